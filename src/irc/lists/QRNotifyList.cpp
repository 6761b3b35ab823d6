/*
 * Keeps the list of watched nicks, stores it in a property list file and supplies one poller per
 * connection with it. An edit changes m_notifies under m_mutex, lets go of the lock and calls
 * listDidChange(), which saves, posts the notification and has the pollers reload on their
 * connections' threads. Look-ups scan a copy of the list. Saves are serialised by m_writeMutex,
 * taken before m_mutex, while m_managersMutex guards the map from connection to poller. A
 * connection has no poller until start() makes one.
 */
#include "QRNotifyList.h"

#include "IRCConnection.h"
#include "IRCConnectionWorker.h"
#include "IRCUser.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PropertyList.h"
#include "QRMessage.h"
#include "QRNotifyManager.h"
#include "QRSaveProblems.h"
#include "QRServices.h"
#include "SysLog.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

const QString QRNotifyList::NotifiesDidChange = QStringLiteral("NotifiesDidChange");
const QString QRNotifyList::FileName = QStringLiteral("Notifies.plist");

namespace {

const QString VersionKey = QStringLiteral("Version");
const QString NotifiesKey = QStringLiteral("Notifies");
const QString CurrentVersion = QStringLiteral("1.1");

// Look-ups and removals by nick all go through this, so they agree on which nicks are equal.
bool sameNick(const QRNotifyPtr& entry, const QString& nick) { return IRCNickKey{entry->nick()} == IRCNickKey{nick}; }

// A line for the user that belongs to no connection; the display side decides where it goes.
void tellUser(const QString& text)
{
    SysLog::log(text);
    QRMessage::postClientLine(text);
}

} // namespace

// The first call builds the list and reads its file; the language makes other threads wait until
// that is done.
QRNotifyList* QRNotifyList::sharedNotifyList()
{
    // Lives as long as the program: connection threads may still ask it while it shuts down.
    static QRNotifyList* const shared = [] {
        // Made on the asking thread, which is what permits the move below: an object can only be
        // pushed away from the thread it lives on.
        auto* list = new QRNotifyList(Paths::appSupportDir() + u'/' + FileName);
        // Whichever thread asks first, the list belongs to the main thread, as the window's does.
        if (QCoreApplication* app = QCoreApplication::instance())
            list->moveToThread(app->thread());
        return list;
    }();
    return shared;
}

QRNotifyList::QRNotifyList(const QString& path) : m_path(path)
{
    loadNotifies();
}

QRNotifyList::~QRNotifyList() = default;

bool QRNotifyList::loadNotifies()
{
    // No file is a normal first start: nothing is reported and the list stays writable. exists()
    // follows links, so a link with a missing target is asked for separately and goes on to be
    // read instead of passing for a first start.
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return false;
    QString error;
    const std::optional<QVariant> root = PropertyList::readFile(m_path, &error);
    if (!root)
        return setAsideUnreadableFile(error);
    const QVariantMap stored = root->toMap();
    // Any other root converts to an empty map. The second test catches a map whose entry array is
    // absent or of another type.
    if (root->typeId() != QMetaType::QVariantMap || stored.value(NotifiesKey).typeId() != QMetaType::QVariantList)
        return setAsideUnreadableFile(QStringLiteral("it holds no list of entries"));
    // Compared as numbers, as both "1.1" and 1.1 are written by other tools.
    if (stored.value(VersionKey).toString().toDouble() != CurrentVersion.toDouble())
        return setAsideUnreadableFile(QStringLiteral("version %1 is not 1.1").arg(stored.value(VersionKey).toString()));
    // Collected apart and put in place in one step at the end, so m_mutex is not held while the
    // file is read, and a failure further up leaves the current entries alone.
    QList<QRNotifyPtr> entries;
    // A bad element costs only itself, whereas a wrong root or version rejects the whole file.
    int skipped = 0;
    for (const QVariant& item : stored.value(NotifiesKey).toList()) {
        if (QRNotifyPtr entry = QRNotify::fromPropertyList(item))
            entries.append(entry);
        else
            ++skipped;
    }
    if (skipped > 0)
        SysLog::log(QStringLiteral("Notify list: %1 entries of %2 are not valid and were left out.").arg(skipped).arg(m_path));
    QMutexLocker lock(&m_mutex);
    m_notifies = entries;
    return true;
}

bool QRNotifyList::setAsideUnreadableFile(const QString& reason)
{
    const QString keptAs = UserDefaults::setAsideDamagedFile(m_path);
    if (keptAs.isEmpty()) {
        {
            // Released before tellUser() calls out, so nothing reached from there meets a held
            // m_mutex.
            QMutexLocker lock(&m_mutex);
            // The unread file is still at m_path, and a save would overwrite it; saveNotifies()
            // refuses while this is false.
            m_writable = false;
        }
        tellUser(QCoreApplication::translate("QRNotifyList", "The notify list %1 cannot be read (%2) and could not be "
                                                             "moved aside; changes to the list will not be saved.")
                     .arg(m_path, reason));
        return false;
    }
    tellUser(QCoreApplication::translate("QRNotifyList", "The notify list %1 cannot be read (%2); it was kept as %3 "
                                                         "and the list starts empty.")
                 .arg(m_path, reason, keptAs));
    // Also false when the file was moved, since no entries were loaded. Saving stays possible, and
    // the next change writes a new file at m_path.
    return false;
}

bool QRNotifyList::saveNotifies()
{
    // Held from the snapshot to the end of the write. A second saver takes its snapshot only after
    // the first has written, so an older list cannot land on top of a newer one.
    QMutexLocker writing(&m_writeMutex);
    QVariantList stored;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_writable) {
            SysLog::log(QStringLiteral("Notify list: %1 is not written, as it could not be moved aside.").arg(m_path));
            return false;
        }
        // Each entry locks itself inside propertyList() while m_mutex is held. The order is list
        // first, then entry; code holding an entry's lock must not ask for the list's.
        for (const QRNotifyPtr& entry : std::as_const(m_notifies))
            stored.append(entry->propertyList());
    }
    // Stays empty on success; the steps below report failure through this text alone.
    QString error;
    if (!Paths::ensureDir(QFileInfo(m_path).absolutePath()))
        error = QStringLiteral("Cannot write %1: its folder cannot be created").arg(m_path);
    else
        PropertyList::writeXmlFile(m_path, QVariantMap{{VersionKey, CurrentVersion}, {NotifiesKey, stored}}, &error);
    {
        // Stored after a success too, which clears the problem of an earlier save.
        QMutexLocker lock(&m_mutex);
        m_saveProblem = error;
    }
    if (!error.isEmpty()) {
        // The list in memory keeps the change; the next change writes it whole.
        QRSaveProblems::failed(m_path, error);
        return false;
    }
    QRSaveProblems::saved(m_path);
    return true;
}

QString QRNotifyList::saveProblem() const
{
    QMutexLocker lock(&m_mutex);
    return m_saveProblem;
}

void QRNotifyList::listDidChange()
{
    // The result is not used: after a failed save the window and the pollers still follow the list
    // in memory.
    saveNotifies();
    NotificationCenter::defaultCenter()->postOnMainThread(NotifiesDidChange, this, {}, false);
    // The pollers are told from the list's own (the main) thread, where connections are
    // destroyed: none can go while it is being told.
    if (QThread::currentThread() == thread())
        reloadManagers();
    else
        QMetaObject::invokeMethod(this, &QRNotifyList::reloadManagers, Qt::QueuedConnection);
}

void QRNotifyList::reloadManagers()
{
    // start() and the forget function change the map under the same lock, so the iterators stay
    // valid during the walk.
    QMutexLocker lock(&m_managersMutex);
    for (auto it = m_managers.cbegin(); it != m_managers.cend(); ++it) {
        IRCConnection* connection = it.key();
        // The poller lives on its connection's thread and is looked up again there: it may be
        // gone by the time the work runs.
        connection->performOnConnectionThread([this, connection] {
            if (QRNotifyManager* manager = managerForConnection(connection))
                manager->loadFromNotifyList();
        });
    }
}

QRNotifyPtr QRNotifyList::addNotifyWithNick(const QString& nick, const QStringList& masks, qlonglong profileID)
{
    // An entry without a nick could be saved but would be left out at the next load.
    if (nick.isEmpty())
        return nullptr;
    auto entry = std::make_shared<QRNotify>(nick);
    // Set before addNotify(), so the entry is saved and reaches the pollers once, already
    // complete.
    entry->setMaskList(masks);
    entry->setProfileID(profileID);
    addNotify(entry);
    return entry;
}

QRNotifyPtr QRNotifyList::addNotifyWithNick(const QString& nick)
{
    if (nick.isEmpty())
        return nullptr;
    // Keeps the constructor's defaults: the mask "*@*" and profile 0, which covers every
    // connection.
    auto entry = std::make_shared<QRNotify>(nick);
    addNotify(entry);
    return entry;
}

void QRNotifyList::addNotify(const QRNotifyPtr& entry)
{
    if (!entry)
        return;
    {
        // The scope ends before listDidChange(), whose save takes m_mutex again and would
        // otherwise block this thread.
        QMutexLocker lock(&m_mutex);
        // Duplicates are not looked for. When two entries have the same nick, a look-up by nick
        // gives the earlier one.
        m_notifies.append(entry);
    }
    listDidChange();
}

void QRNotifyList::insertNotify(const QRNotifyPtr& entry, qsizetype index)
{
    {
        QMutexLocker lock(&m_mutex);
        // The index is tested under the lock, so the size cannot change before the insertion. An
        // index equal to the size appends; a refused one saves and announces nothing.
        if (!entry || index < 0 || index > m_notifies.size())
            return;
        m_notifies.insert(index, entry);
    }
    listDidChange();
}

void QRNotifyList::removeNotify(const QRNotifyPtr& entry)
{
    {
        QMutexLocker lock(&m_mutex);
        // Compares pointers, so an entry with equal contents is not removed, and of an entry added
        // twice one occurrence stays.
        if (!m_notifies.removeOne(entry))
            return;
    }
    listDidChange();
}

void QRNotifyList::removeNotifyWithNick(const QString& nick, qlonglong profileID)
{
    qsizetype removed = 0;
    {
        QMutexLocker lock(&m_mutex);
        removed = m_notifies.removeIf([&](const QRNotifyPtr& entry) {
            // Profile 0 covers every connection and so goes too: for profile 7 the entries of 7
            // and 0 are removed, one of 3 stays.
            const qlonglong profile = entry->profileID();
            return sameNick(entry, nick) && (profile == profileID || profile == 0);
        });
    }
    if (removed > 0)
        listDidChange();
}

void QRNotifyList::removeNotifyWithNickProfileIDIdenticalTo(const QString& nick, qlonglong profileID)
{
    qsizetype removed = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Here the ids must be equal: for profile 7 an entry of profile 0 stays.
        removed = m_notifies.removeIf(
            [&](const QRNotifyPtr& entry) { return sameNick(entry, nick) && entry->profileID() == profileID; });
    }
    if (removed > 0)
        listDidChange();
}

// For changes made through an entry's own setters, which know nothing of the list. The entry is
// shared, so memory is already right and only saving and telling remain.
void QRNotifyList::notifyEntriesChanged() { listDidChange(); }

bool QRNotifyList::newNotify()
{
    QRNotifySheetOpener* sheets = QRServices::get<QRNotifySheetOpener>();
    if (!sheets)
        return false;
    // Null instead of an entry asks for a new one. The answer true means that the sheet was
    // requested, not that an entry came of it.
    sheets->openNotifySheet(this, nullptr);
    return true;
}

bool QRNotifyList::editNotify(const QRNotifyPtr& entry)
{
    {
        // Has a scope of its own, as m_mutex must be free when the sheet opens: whatever it asks
        // of this list locks again.
        QMutexLocker lock(&m_mutex);
        if (!entry || !m_notifies.contains(entry))
            return false;
    }
    QRNotifySheetOpener* sheets = QRServices::get<QRNotifySheetOpener>();
    if (!sheets)
        return false;
    sheets->openNotifySheet(this, entry);
    return true;
}

QList<QRNotifyPtr> QRNotifyList::notifies() const
{
    QMutexLocker lock(&m_mutex);
    // Copies the pointers, not the entries: a setter called through the result changes the entry
    // in the list itself.
    return QList<QRNotifyPtr>(m_notifies.cbegin(), m_notifies.cend());
}

QStringList QRNotifyList::listOfNotifyNick() const
{
    QStringList nicks;
    // The temporary list lives until the loop ends, and only the entries' own locks are taken
    // during it.
    for (const QRNotifyPtr& entry : notifies())
        nicks.append(entry->nick());
    return nicks;
}

QRNotifyPtr QRNotifyList::notifyWithNick(const QString& nick) const
{
    for (const QRNotifyPtr& entry : notifies()) {
        if (sameNick(entry, nick))
            return entry;
    }
    return nullptr;
}

QRNotifyPtr QRNotifyList::notifyWithNick(const QString& nick, qlonglong profileID) const
{
    for (const QRNotifyPtr& entry : notifies()) {
        const qlonglong profile = entry->profileID();
        // List order decides, not the closer fit: with an entry of profile 0 before one of 7,
        // asking for 7 gives the one of 0.
        if (sameNick(entry, nick) && (profile == profileID || profile == 0))
            return entry;
    }
    return nullptr;
}

QRNotifyPtr QRNotifyList::notifyWithNickProfileIDIdenticalTo(const QString& nick, qlonglong profileID) const
{
    for (const QRNotifyPtr& entry : notifies()) {
        // Asking for 0 finds just the entries meant for every connection; it is no wildcard here.
        if (sameNick(entry, nick) && entry->profileID() == profileID)
            return entry;
    }
    return nullptr;
}

QList<QRNotifyPtr> QRNotifyList::notifiesForProfileID(qlonglong profileID) const
{
    QList<QRNotifyPtr> found;
    for (const QRNotifyPtr& entry : notifies()) {
        const qlonglong profile = entry->profileID();
        // Keeps the list order. A nick with an entry for this profile and one for all appears
        // twice.
        if (profile == profileID || profile == 0)
            found.append(entry);
    }
    return found;
}

int QRNotifyList::numberOfOnUsers() const
{
    int count = 0;
    // The bool adds 0 or 1, so an entry on line on three connections counts once.
    for (const QRNotifyPtr& entry : notifies())
        count += entry->isOnlineOnAnyConnection();
    return count;
}

// --- The engine's notify service --------------------------------------------------------------

QRNotifyManager* QRNotifyList::managerForConnection(IRCConnection* connection) const
{
    // The lock covers the map, not the life of the poller. As the poller belongs to its
    // connection's thread, the result should be used there.
    QMutexLocker lock(&m_managersMutex);
    return m_managers.value(connection);
}

std::shared_ptr<IRCNotifyEntry> QRNotifyList::notifyWithNick(IRCConnection* connection, const QString& nick)
{
    QRNotifyManager* manager = managerForConnection(connection);
    // A connection that was not started has no poller and is answered as if the nick were not
    // watched.
    return manager ? manager->notifyWithNick(nick) : nullptr;
}

bool QRNotifyList::handleUserHost(IRCConnection* connection, const QString& reply)
{
    QRNotifyManager* manager = managerForConnection(connection);
    return manager && manager->handleUserHost(reply);
}

void QRNotifyList::start(IRCConnection* connection)
{
    // A repeated call finds the existing poller and only starts it again.
    QRNotifyManager* manager = managerForConnection(connection);
    if (!manager) {
        // Owned by the connection's worker, so it lives on that thread and goes with it.
        IRCConnectionWorker* owner = connection->worker();
        // Without a worker there is no owner, so nothing is made and a later call can try again.
        if (!owner)
            return;
        manager = new QRNotifyManager(connection, this, owner);
        {
            QMutexLocker lock(&m_managersMutex);
            m_managers.insert(connection, manager);
        }
        // Forgotten when either goes: the poller with the worker, the connection on the main thread.
        const auto forget = [this, connection, manager] {
            QMutexLocker lock(&m_managersMutex);
            // Another poller may by now stand under the same connection, and it must stay. The
            // function can run for both signals; the second run finds nothing to remove.
            if (m_managers.value(connection) == manager)
                m_managers.remove(connection);
        };
        // Runs at once on the thread that destroys the object. A queued call would leave a
        // dangling pointer in the map until it was delivered.
        QObject::connect(manager, &QObject::destroyed, this, forget, Qt::DirectConnection);
        QObject::connect(connection, &QObject::destroyed, this, forget, Qt::DirectConnection);
    }
    // Started after it is in the map, so a reply to its first question finds it through
    // handleUserHost().
    manager->start();
}

void QRNotifyList::stop(IRCConnection* connection)
{
    // The stopped poller stays in the map, and start() takes up the same one again.
    if (QRNotifyManager* manager = managerForConnection(connection))
        manager->stop();
}
