/*
 * Turns ignore requests for one connection into edits and look-ups on the entry list it shares
 * with the other connections of the profile. An edit runs as a function under the list's lock and
 * answers whether it changed anything; after a change saveIgnores() stores the list and informs
 * the preference group. That call comes back through preferencesChangedForGroup() and ends in the
 * posted notification. Queries go straight to the list and hand out copies, so no caller holds a
 * reference into it.
 */
#include "QRIgnoreManager.h"

#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRIgnoreList.h"
#include "QuorPreferences.h"

#include <array>

const QString QRIgnoreManager::IgnoresDidChange = QStringLiteral("IgnoresDidChange");

namespace {

const QString ConnectionsGroup = QStringLiteral("Connections");
const QString IgnoresKey = QStringLiteral("Ignores");

// Both conversions between bits and names read the same table, so the two directions cannot drift
// apart.
struct TypeName {
    int bits;
    const char* name;
};

// The single bits in the order their names are looked up.
constexpr std::array<TypeName, 9> BitNames{{
    {QRIgnore::Msgs, "MSGS"},
    {QRIgnore::Public, "PUBLIC"},
    {QRIgnore::Walls, "WALLS"},
    {QRIgnore::Wallops, "WALLOPS"},
    {QRIgnore::Invites, "INVITES"},
    {QRIgnore::Notices, "NOTICES"},
    {QRIgnore::Notes, "NOTES"},
    {QRIgnore::Ctcps, "CTCPS"},
    {QRIgnore::Crap, "CRAP"},
}};

QuorPreferences* preferencesOrShared(QuorPreferences* preferences)
{
    return preferences ? preferences : QuorPreferences::sharedPreferences();
}

} // namespace

// m_preferences is declared before m_list and the initialiser of m_list reads it, so that order
// must stay. A null connection counts as profile 0 and gets a list of its own.
QRIgnoreManager::QRIgnoreManager(IRCConnection* connection, QuorPreferences* preferences)
    : m_connection(connection), m_preferences(preferencesOrShared(preferences)),
      m_list(QRIgnoreList::listForProfile(m_preferences, connection ? connection->profileID() : 0))
{
    m_list->attach(this);
    // Registering calls back at once. There is nothing to announce yet (the list is read at
    // registration), and the connection that owns this manager is still being made.
    m_registering = true;
    m_preferences->registerPreferenceObserver(this, ConnectionsGroup);
    m_registering = false;
}

QRIgnoreManager::~QRIgnoreManager()
{
    // No preference change may arrive once this manager starts leaving the list, so observing ends
    // first.
    m_preferences->unregisterPreferenceObserver(this);
    m_list->detach(this);
}

void QRIgnoreManager::loadIgnores()
{
    QVariant stored;
    bool found = false;
    const qlonglong id = m_list->profileID();
    // A profile without a "ConnectionID" reads as 0 and would match an unsaved connection, so id 0
    // skips the search.
    if (id != 0) {
        for (const QVariantMap& profile : m_preferences->connections()) {
            if (profile.value(QStringLiteral("ConnectionID")).toLongLong() == id) {
                stored = profile.value(IgnoresKey);
                // Kept apart from stored: a profile that exists but has no ignores counts as
                // found, and the connection's own copy is then not consulted.
                found = true;
                break;
            }
        }
    }
    if (!found && m_connection)
        stored = m_connection->attribute(IgnoresKey);
    if (m_list->load(stored) != QRIgnoreList::LoadResult::Empty)
        postIgnoresDidChange();
}

void QRIgnoreManager::saveIgnores()
{
    // Stored before anyone is informed, so an observer that reads the preferences at once finds
    // the new entries.
    m_list->save();
    m_preferences->informObserversForChangedInGroup(ConnectionsGroup);
}

QString QRIgnoreManager::unstoredListText()
{
    return tr("This connection has no stored profile: its ignores are kept only until it closes. "
              "To keep them, connect with a connection profile (File > New Connection Profile).");
}

void QRIgnoreManager::tellWhereKept()
{
    // The exchange stands last, so the flag is set only when there is something to tell, and of
    // several threads arriving together just one goes on to post.
    if (!m_connection || m_list->profileID() != 0 || m_toldWhereKept.exchange(true))
        return;
    m_connection->postMessage(unstoredListText(), QString(), QRMessage::Client, m_connection);
}

void QRIgnoreManager::addIgnore(const QString& nick, int types, int dontTypes)
{
    m_list->edit([&](QList<QRIgnore>& ignores) {
        for (QRIgnore& ignore : ignores) {
            if (ignore.nick().compare(nick, Qt::CaseInsensitive) == 0) {
                ignore.addType(types);
                ignore.addDontType(dontTypes);
                // Answers true even when the bits were already set; the save below does not depend
                // on it.
                return true;
            }
        }
        ignores.append(QRIgnore(nick, types, dontTypes));
        return true;
    });
    saveIgnores();
    tellWhereKept();
}

void QRIgnoreManager::addIgnore(const QRIgnore& ignore)
{
    // Appends without looking for the nick, so two entries may share one; removeIgnoreWithNick()
    // then takes the first and leaves the other.
    m_list->edit([&](QList<QRIgnore>& ignores) {
        ignores.append(ignore);
        return true;
    });
    saveIgnores();
    tellWhereKept();
}

bool QRIgnoreManager::insertIgnore(const QRIgnore& ignore, qsizetype index)
{
    const bool inserted = m_list->edit([&](QList<QRIgnore>& ignores) {
        // Tested under the lock, against the size the insertion will meet. With three entries,
        // index 3 appends and 4 is refused.
        if (index < 0 || index > ignores.size())
            return false;
        ignores.insert(index, ignore);
        return true;
    });
    if (inserted) {
        saveIgnores();
        tellWhereKept();
    }
    return inserted;
}

bool QRIgnoreManager::removeIgnore(const QRIgnore& ignore)
{
    const bool removed = m_list->edit([&](QList<QRIgnore>& ignores) {
        // The serial number decides, not the nick, so a copy whose nick was changed still finds
        // its entry.
        return ignores.removeIf([&](const QRIgnore& i) { return i.uniqueID() == ignore.uniqueID(); }) > 0;
    });
    if (removed)
        saveIgnores();
    return removed;
}

bool QRIgnoreManager::removeIgnoreWithNick(const QString& nick)
{
    const bool removed = m_list->edit([&](QList<QRIgnore>& ignores) {
        for (qsizetype i = 0; i < ignores.size(); ++i) {
            if (ignores[i].nick().compare(nick, Qt::CaseInsensitive) == 0) {
                ignores.removeAt(i);
                return true;
            }
        }
        return false;
    });
    if (removed)
        saveIgnores();
    return removed;
}

bool QRIgnoreManager::replaceIgnore(const QRIgnore& ignore)
{
    const bool replaced = m_list->edit([&](QList<QRIgnore>& ignores) {
        for (QRIgnore& entry : ignores) {
            if (entry.uniqueID() == ignore.uniqueID()) {
                // Assigned in place to keep the position, which decides between equal scores in a
                // wildcard look-up.
                entry = ignore;
                return true;
            }
        }
        return false;
    });
    if (replaced)
        saveIgnores();
    return replaced;
}

QList<QRIgnore> QRIgnoreManager::ignores() const
{
    return m_list->ignores();
}

qsizetype QRIgnoreManager::numberOfIgnores() const
{
    return m_list->count();
}

std::optional<QRIgnore> QRIgnoreManager::ignoreAtIndex(qsizetype index) const
{
    // One copy serves both the bounds test and the read, so an edit on another thread cannot
    // shorten the list in between.
    const QList<QRIgnore> all = m_list->ignores();
    if (index < 0 || index >= all.size())
        return std::nullopt;
    return all.at(index);
}

std::optional<QRIgnore> QRIgnoreManager::ignoreWithNick(const QString& text, bool useWildCards) const
{
    return m_list->find(text, useWildCards);
}

int QRIgnoreManager::isIgnoredNick(const QString& text, int types) const
{
    if (m_list->isEmpty())
        return 0;
    const std::optional<QRIgnore> ignore = m_list->find(text, true);
    if (!ignore)
        return 0;
    // The exceptions are asked first and win when an entry has the same bits in both sets. Only
    // the best match is consulted, so a weaker mask that would ignore the text has no say.
    if (ignore->userDontIgnoreTypes(types))
        return 2;
    return ignore->userIgnoreTypes(types) ? 1 : 0;
}

QString QRIgnoreManager::stringFromIgnoreType(int types)
{
    // -1 has every bit set and 0x1FF the lowest one too: both are named before the bit rule.
    if (types == QRIgnore::None)
        return QStringLiteral("NONE");
    if (types == QRIgnore::All)
        return QStringLiteral("ALL");
    // A combination gets just one name: Public together with Walls gives "PUBLIC", the earlier in
    // the table.
    for (const TypeName& bit : BitNames) {
        if (types & bit.bits)
            return QString::fromLatin1(bit.name);
    }
    return QString(QLatin1String(""));
}

int QRIgnoreManager::ignoreTypeFromString(const QString& name)
{
    if (name.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0)
        return QRIgnore::None;
    if (name.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0)
        return QRIgnore::All;
    for (const TypeName& bit : BitNames) {
        if (name.compare(QLatin1String(bit.name), Qt::CaseInsensitive) == 0)
            return bit.bits;
    }
    // An unknown name differs from "NONE", which gives -1.
    return 0;
}

void QRIgnoreManager::preferencesChangedForGroup(const QString& group)
{
    // The group does not say what changed, so a change to some other connection setting is
    // announced as well.
    if (group == ConnectionsGroup && !m_registering)
        postIgnoresDidChange();
}

void QRIgnoreManager::postIgnoresDidChange()
{
    // The connection, not this manager, goes along with the notification.
    NotificationCenter::defaultCenter()->postOnMainThread(IgnoresDidChange, m_connection, {}, false);
}
