/*
 * Keeps one ignore list per preferences object and profile, shared by the connections that use it,
 * and matches senders against it. m_mutex guards the entries: load and edit build a new list and
 * swap it in, while readers work on a snapshot. m_count repeats the size so that find can skip the
 * lock when the list is empty. edit changes memory only; save writes the list to the attached
 * connections and the preferences, taking m_saveMutex first and m_mutex inside it, an order that
 * other code must keep.
 */
#include "QRIgnoreList.h"

#include "IRCConnection.h"
#include "QRIgnoreManager.h"
#include "QuorPreferences.h"
#include "SysLog.h"
#include "Utf8Buffer.h"
#include "WildcardMatch.h"

#include <QHash>
#include <QMutexLocker>
#include <QVariantList>

namespace {

const QString IgnoresKey = QStringLiteral("Ignores");

// The weak pointers leave the lists' lifetime to their users; an entry here does not keep a list
// alive.
struct Registry {
    QMutex mutex;
    QHash<QPair<QuorPreferences*, qlonglong>, std::weak_ptr<QRIgnoreList>> lists;
};

Registry& registry()
{
    static Registry shared;
    return shared;
}

} // namespace

std::shared_ptr<QRIgnoreList> QRIgnoreList::listForProfile(QuorPreferences* preferences, qlonglong profileID)
{
    // Profile 0 gets a new list on each call, which is not entered in the registry.
    if (profileID == 0)
        return std::make_shared<QRIgnoreList>(preferences, profileID);
    Registry& shared = registry();
    // Held from the search to the insert, so two threads asking for one profile get the same list.
    QMutexLocker lock(&shared.mutex);
    const QPair<QuorPreferences*, qlonglong> key(preferences, profileID);
    if (std::shared_ptr<QRIgnoreList> list = shared.lists.value(key).lock())
        return list;
    // Lists whose connections are all gone are forgotten here, so the table stays small.
    for (auto it = shared.lists.begin(); it != shared.lists.end();)
        it = it->expired() ? shared.lists.erase(it) : std::next(it);
    auto list = std::make_shared<QRIgnoreList>(preferences, profileID);
    shared.lists.insert(key, list);
    return list;
}

QRIgnoreList::QRIgnoreList(QuorPreferences* preferences, qlonglong profileID)
    : m_preferences(preferences), m_profileID(profileID)
{
}

void QRIgnoreList::attach(QRIgnoreManager* manager)
{
    QMutexLocker lock(&m_saveMutex);
    if (!m_managers.contains(manager))
        m_managers.append(manager);
}

void QRIgnoreList::detach(QRIgnoreManager* manager)
{
    // Waits for a running save, which walks m_managers, so a save on another thread no longer uses
    // the manager once this returns.
    QMutexLocker lock(&m_saveMutex);
    m_managers.removeAll(manager);
}

QRIgnoreList::Entry QRIgnoreList::entryFor(const QRIgnore& ignore)
{
    // The UTF-8 mask is made once here, so it must be rebuilt whenever the nick changes; edit does
    // so for the whole list.
    return Entry{ignore, ignore.nick().toUtf8()};
}

QRIgnoreList::LoadResult QRIgnoreList::load(const QVariant& stored)
{
    if (!stored.isValid() || (stored.typeId() == QMetaType::QVariantList && stored.toList().isEmpty())
        || (stored.typeId() == QMetaType::QByteArray && stored.toByteArray().isEmpty()))
        return LoadResult::Empty;
    QList<Entry> entries;
    bool readable = stored.typeId() == QMetaType::QVariantList;
    if (readable) {
        const QVariantList values = stored.toList();
        entries.reserve(values.size());
        for (const QVariant& value : values) {
            const QRIgnore ignore = QRIgnore::fromPropertyList(value);
            if (!ignore.isValid()) {
                // One bad value rejects the whole list: with the third of five unreadable, the
                // first two are dropped too and m_entries stays as it was.
                readable = false;
                break;
            }
            entries.append(entryFor(ignore));
        }
    }
    if (!readable) {
        // Nothing is written back until the user edits the list, so the stored value survives.
        SysLog::log(QStringLiteral("Ignore list: the stored list of profile %1 cannot be read (%2); it is kept "
                                   "unchanged until the list is edited.")
                        .arg(m_profileID)
                        .arg(QString::fromLatin1(stored.typeName())));
        return LoadResult::Unreadable;
    }
    QMutexLocker lock(&m_mutex);
    m_entries = std::move(entries);
    m_count.store(m_entries.size(), std::memory_order_release);
    return LoadResult::Loaded;
}

QVariant QRIgnoreList::propertyList() const
{
    const QList<Entry> entries = snapshot();
    QVariantList values;
    values.reserve(entries.size());
    for (const Entry& entry : entries)
        values.append(entry.ignore.propertyList());
    return values;
}

void QRIgnoreList::save()
{
    QMutexLocker saveLock(&m_saveMutex);
    // Taken under the save lock: whichever save runs last writes a list that holds every edit
    // made before it started.
    const QVariant value = propertyList();
    // The connections' copies too: a connection that later stores its whole profile (a changed
    // indent, say) must not bring back an older list.
    for (QRIgnoreManager* manager : std::as_const(m_managers)) {
        if (IRCConnection* connection = manager->connection())
            connection->setAttribute(IgnoresKey, value);
    }
    if (m_preferences)
        m_preferences->saveConnectionAttribute(m_profileID, IgnoresKey, value);
}

QList<QRIgnoreList::Entry> QRIgnoreList::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    // A QList copy shares its data, so the lock is short; writers replace m_entries, so the copy
    // stays as it was.
    return m_entries;
}

QList<QRIgnore> QRIgnoreList::ignores() const
{
    const QList<Entry> entries = snapshot();
    QList<QRIgnore> ignores;
    ignores.reserve(entries.size());
    for (const Entry& entry : entries)
        ignores.append(entry.ignore);
    return ignores;
}

qsizetype QRIgnoreList::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

bool QRIgnoreList::edit(const std::function<bool(QList<QRIgnore>&)>& edit)
{
    // Held throughout, so no other edit is lost between the copy and the swap. The callback runs
    // under it and must work on the list it is given, as count, find and save take the same lock.
    QMutexLocker lock(&m_mutex);
    QList<QRIgnore> ignores;
    ignores.reserve(m_entries.size());
    for (const Entry& entry : std::as_const(m_entries))
        ignores.append(entry.ignore);
    // On false the working copy is dropped and the entries stay untouched.
    if (!edit(ignores))
        return false;
    QList<Entry> entries;
    entries.reserve(ignores.size());
    for (const QRIgnore& ignore : std::as_const(ignores))
        entries.append(entryFor(ignore));
    m_entries = std::move(entries);
    m_count.store(m_entries.size(), std::memory_order_release);
    return true;
}

std::optional<QRIgnore> QRIgnoreList::find(const QString& text, bool useWildCards) const
{
    if (text.isEmpty() || m_count.load(std::memory_order_acquire) == 0)
        return std::nullopt;
    const QList<Entry> entries = snapshot();
    if (!useWildCards) {
        for (const Entry& entry : entries) {
            if (entry.ignore.nick().compare(text, Qt::CaseInsensitive) == 0)
                return entry.ignore;
        }
        return std::nullopt;
    }
    const Utf8Buffer bytes(text);
    // Points into the local snapshot, so it stays valid while another thread replaces m_entries.
    const Entry* best = nullptr;
    // Starting at 0 makes a score of 0 no match. Scores of 3, 5 and 5 give the second entry.
    int bestScore = 0;
    for (const Entry& entry : entries) {
        // The same score as QuorExtension::stringMatchWild(text, nick), without converting the
        // mask again for every message. Only a higher score replaces: on a tie the earlier wins.
        const int score = wildcardMatchCaseInsensitive(entry.mask, bytes.view());
        if (score > bestScore) {
            bestScore = score;
            best = &entry;
        }
    }
    if (!best)
        return std::nullopt;
    return best->ignore;
}
