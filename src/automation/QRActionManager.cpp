// The list of action rules: its changes, its file and the evaluation of events against it.
#include "QRActionManager.h"
#include "QRActionEditorOpener.h"
#include "QRServices.h"

#include "IRCConnection.h"
#include "KeyedArchive.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "QRScriptDataFile.h"
#include "UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QObject>
#include <limits>

namespace {

// The saved root array is the version header map followed by one archived object per rule in list
// order, so index 0 is never a rule.
const QString VersionKey = QStringLiteral("Version");
const QString CurrentVersion = QStringLiteral("1.0");
const QString ActionClass = QStringLiteral("QRAction");
const QString ResponseClass = QStringLiteral("QRActionResponse");
const QString ResponseListKey = QStringLiteral("ResponseList");
const QString ProfileIDKey = QStringLiteral("ProfileID");

void tellUser(const QString& text)
{
    QRScriptDataFile::report(QStringLiteral("Actions: ") + text);
}

// The archived form of a rule: its keyed fields, the profile as a number object and the
// responses as objects of their class.
KeyedArchive::Object archivedRule(const QRAction& rule)
{
    KeyedArchive::Object object{ActionClass, {QStringLiteral("NSObject")}, rule.toArchiveMap()};
    // A rule without a profile has no such key and stays that way; only a present value is wrapped
    // as a number object.
    if (object.fields.contains(ProfileIDKey))
        object.fields.insert(ProfileIDKey, QVariant::fromValue(KeyedArchive::Number{object.fields.value(ProfileIDKey)}));
    QVariantList responses;
    // The rule hands over its responses as plain maps. Each is wrapped with its class name here,
    // because ruleFromArchive accepts nothing else on the way back.
    for (const QVariant& response : object.fields.value(ResponseListKey).toList())
        responses.append(QVariant::fromValue(KeyedArchive::Object{ResponseClass, {QStringLiteral("NSObject")}, response.toMap()}));
    object.fields.insert(ResponseListKey, responses);
    return object;
}

bool isObjectOf(const QVariant& value, const QString& className)
{
    // The type is tested first, since value() on a variant of another type would give a
    // default-made object instead of failing.
    return value.typeId() == qMetaTypeId<KeyedArchive::Object>() && value.value<KeyedArchive::Object>().className == className;
}

// A rule from its archived object; responses of another class are left out (*dropped set).
QRActionPtr ruleFromArchive(const KeyedArchive::Object& object, bool* dropped)
{
    // Works on a copy of the fields, so the unwrapped responses can replace the archived ones
    // under the same key before the rule decodes them.
    QVariantMap fields = object.fields;
    QVariantList responses;
    for (const QVariant& response : fields.value(ResponseListKey).toList()) {
        if (isObjectOf(response, ResponseClass))
            responses.append(response.value<KeyedArchive::Object>().fields);
        else
            *dropped = true;
    }
    fields.insert(ResponseListKey, responses);
    return QRAction::fromArchiveMap(fields);
}

// "Version" of the header read as a number ("1.0" is 1); 0 when there is none.
double versionOf(const QVariant& header)
{
    if (header.typeId() != QMetaType::QVariantMap)
        return 0.0;
    const QVariant version = header.toMap().value(VersionKey);
    // Text that is no number converts to 0, so it counts as another version just like a missing
    // header; "1.1" gives 1.1 and is refused as well.
    if (version.typeId() == QMetaType::QString)
        return version.toString().trimmed().toDouble();
    return version.canConvert<double>() ? version.toDouble() : 0.0;
}

} // namespace

QRActionManager::QRActionManager(const QString& path)
    : m_path(path)
    , m_changeObserver(std::make_unique<QObject>())
{
    // Each change reaches the disk through this observer: the changing methods only post, and the
    // save follows on the main thread.
    NotificationCenter::defaultCenter()->addObserver(m_changeObserver.get(), ActionsDidChange, nullptr,
                                                     [this](const Notification&) { saveActions(); });
}

QRActionManager::~QRActionManager()
{
    // The registered lambda holds this, so it has to be gone before the members it would use are
    // destroyed.
    NotificationCenter::defaultCenter()->removeObserver(m_changeObserver.get());
}

QRActionManager* QRActionManager::sharedActionManager()
{
    // The static initialiser runs once, and the manager is never deleted, so the pointer given to
    // the engine stays valid until the process ends.
    static QRActionManager* const shared = [] {
        auto* manager = new QRActionManager(actionsFilePath());
        manager->loadActions();
        return manager;
    }();
    return shared;
}

void QRActionManager::registerWithEngine()
{
    IRCEngineServices::setActions(sharedActionManager());
}

QString QRActionManager::actionsFilePath()
{
    return Paths::appSupportDir() + QLatin1Char('/') + FileName;
}

QList<QRActionPtr> QRActionManager::actions() const
{
    // A copy of its own, not one sharing the list's storage: a shared block would be written in
    // place by the next change once the copy on another thread is gone, and the reference count
    // Qt checks for that does not order the other thread's reads before those writes.
    QMutexLocker lock(&m_lock);
    return QList<QRActionPtr>(m_actions.cbegin(), m_actions.cend());
}

namespace {

quint64 eventBit(int event)
{
    // Event 5 gives bit 5 (value 32); -1, 63 and 200 all share bit 63. Sharing can only make
    // mayMatch say yes too often, which evaluateActionsForEvent corrects by comparing the exact
    // event.
    return event >= 0 && event < 63 ? quint64(1) << event : quint64(1) << 63;
}

} // namespace

bool QRActionManager::mayMatch(int event) const
{
    return (m_events.load(std::memory_order_acquire) & eventBit(event)) != 0;
}

void QRActionManager::noteEventsLocked()
{
    // Rebuilt from the whole list, because a removed rule's bit may still be needed by another
    // rule for the same event. The caller holds m_lock, so the mask stored matches the list.
    quint64 events = 0;
    for (const QRActionPtr& rule : std::as_const(m_actions))
        events |= eventBit(rule->actionEvent());
    m_events.store(events, std::memory_order_release);
}

qsizetype QRActionManager::count() const
{
    QMutexLocker lock(&m_lock);
    return m_actions.size();
}

void QRActionManager::postChange()
{
    NotificationCenter::defaultCenter()->postOnMainThread(ActionsDidChange, nullptr);
}

void QRActionManager::addAction(const QRActionPtr& action)
{
    if (!action)
        return;
    {
        QMutexLocker lock(&m_lock);
        m_actions.append(action);
        noteEventsLocked();
    }
    // Posted after the inner block has released the lock. saveActions takes the same non-recursive
    // mutex through actions(), so a notification delivered while it was held would deadlock.
    postChange();
}

void QRActionManager::removeAction(const QRActionPtr& action)
{
    {
        QMutexLocker lock(&m_lock);
        // Shared pointers compare by address, so an equal copy of a rule is not found; then
        // nothing is posted and the file is not rewritten.
        if (!m_actions.removeOne(action))
            return;
        noteEventsLocked();
    }
    postChange();
}

void QRActionManager::replaceAction(const QRActionPtr& old, const QRActionPtr& replacement)
{
    if (!replacement)
        return;
    {
        QMutexLocker lock(&m_lock);
        const qsizetype at = m_actions.indexOf(old);
        if (at < 0)
            return;
        // The replacement takes the same position, which keeps the evaluation order. A thread that
        // copied the list earlier still owns the old rule and finishes with it.
        m_actions[at] = replacement;
        noteEventsLocked();
    }
    postChange();
}

void QRActionManager::moveActionAtIndex(qsizetype from, qsizetype to)
{
    {
        QMutexLocker lock(&m_lock);
        if (from < 0 || to < 0 || from >= m_actions.size() || to >= m_actions.size())
            return;
        // The event mask needs no update here, as a swap changes only the order and not which
        // events are listened to.
        m_actions.swapItemsAt(from, to);
    }
    postChange();
}

void QRActionManager::setActionActive(const QRActionPtr& action, bool active)
{
    if (!action || action->isActive() == active)
        return;
    // The flag is set on a copy made through the archive form, since other threads may be reading
    // the listed rule. Any field the archive map lacked would be lost here, and the caller's
    // pointer no longer names a listed rule afterwards.
    QRActionPtr copy = QRAction::fromArchiveMap(action->toArchiveMap());
    copy->setIsActive(active);
    replaceAction(action, copy);
}

bool QRActionManager::loadActions()
{
    const QFileInfo info(m_path);
    // exists() follows links and is false for one whose target is gone. Such a link goes on to the
    // read and is treated as a damaged file, not as a missing one.
    if (!info.exists() && !info.isSymLink())
        return false;
    QString error;
    const std::optional<QVariant> root = KeyedArchive::readFile(m_path, &error);
    if (!root || root->typeId() != QMetaType::QVariantList) {
        const QString reason = root ? QStringLiteral("its root is not an array") : error;
        const QString keptAs = UserDefaults::setAsideDamagedFile(m_path);
        // An empty name means the move failed. The damaged file is then still in place, and
        // saveActions refuses to write for as long as this flag is set.
        m_fileBlocked = keptAs.isEmpty();
        if (m_fileBlocked)
            tellUser(QStringLiteral("%1 cannot be read (%2) and could not be moved aside; it will not be overwritten.")
                         .arg(m_path, reason));
        else
            tellUser(QStringLiteral("%1 cannot be read (%2); it was kept as %3.").arg(m_path, reason, keptAs));
        return false;
    }
    const QVariantList list = root->toList();
    if (list.isEmpty())
        return false;
    // The list stays empty and the file untouched for now; keepCopyBeforeOverwriting deals with it
    // at the first save.
    if (versionOf(list.first()) != 1.0) {
        m_keepCopyBeforeSave = true;
        return false;
    }
    bool dropped = false;
    QList<QRActionPtr> rules;
    // Starts after the header. A root of header, rule, plain string yields one rule and sets
    // dropped.
    for (qsizetype i = 1; i < list.size(); ++i) {
        if (isObjectOf(list.at(i), ActionClass))
            rules.append(ruleFromArchive(list.at(i).value<KeyedArchive::Object>(), &dropped));
        else
            dropped = true;
    }
    if (dropped) {
        m_keepCopyBeforeSave = true;
        tellUser(QStringLiteral("%1 holds entries that are not action rules; they were left out.").arg(m_path));
    }
    // The list is replaced only once everything is decoded, so the early returns leave it as it
    // was. No change is posted, so loading does not rewrite the file.
    QMutexLocker lock(&m_lock);
    m_actions = rules;
    noteEventsLocked();
    return true;
}

bool QRActionManager::keepCopyBeforeOverwriting()
{
    // With no file present there is nothing to preserve, and the save may go ahead.
    if (!m_keepCopyBeforeSave || !QFileInfo::exists(m_path))
        return true;
    const QString target = Paths::freeSidePath(m_path, QStringLiteral("before"));
    // QFile::copy does not overwrite an existing target, so an earlier copy cannot be lost. On
    // failure the flag stays set and the next save tries again.
    if (target.isEmpty() || !QFile::copy(m_path, target)) {
        tellUser(QStringLiteral("could not keep a copy of %1, which holds what this version cannot read; the "
                                "rules were not saved over it.").arg(m_path));
        return false;
    }
    tellUser(QStringLiteral("%1 holds what this version cannot read; a copy was kept as %2 before saving the rules.")
                 .arg(m_path, target));
    // Cleared only after a successful copy, so later saves, which overwrite this program's own
    // output, make no further copies.
    m_keepCopyBeforeSave = false;
    return true;
}

bool QRActionManager::saveActions()
{
    // Takes a snapshot first, so encoding and writing to disk happen without the lock and do not
    // hold up evaluating threads.
    const QList<QRActionPtr> rules = actions();
    if (m_fileBlocked) {
        // The exchange returns the old value, so only the first refused save tells the user; later
        // ones fail silently.
        if (!std::exchange(m_blockedReported, true))
            tellUser(QStringLiteral("%1 was damaged and could not be moved aside; the rules were not saved over it.")
                         .arg(m_path));
        return false;
    }
    if (!keepCopyBeforeOverwriting())
        return false;
    QVariantList root{QVariantMap{{VersionKey, CurrentVersion}}};
    for (const QRActionPtr& rule : rules)
        root.append(QVariant::fromValue(archivedRule(*rule)));
    Paths::ensureDir(QFileInfo(m_path).absolutePath());
    QString error;
    if (KeyedArchive::writeFile(m_path, root, &error))
        return true;
    tellUser(QStringLiteral("could not save %1 (%2); the file keeps its previous content.").arg(m_path, error));
    return false;
}

void QRActionManager::newAction()
{
    editAction(nullptr);
}

void QRActionManager::editAction(const QRActionPtr& action)
{
    if (QRActionEditorOpener* editor = QRServices::get<QRActionEditorOpener>())
        editor->openActionEditor(action);
    else
        tellUser(QStringLiteral("the action editor is not available."));
}

QRActionManager::ActionList QRActionManager::evaluateActionsForEvent(int event, IRCConnection* connection, const QString& from,
                                                              const QString& channel, const QString& userhost,
                                                              const QString& message)
{
    // The rules are taken under the lock and tested outside it: listed rules never change, and
    // the main thread's changes never wait for a connection's tests.
    const QList<QRActionPtr> rules = actions();
    ActionList matches;
    if (rules.isEmpty())
        return matches;
    // Without a connection the smallest qlonglong is passed as the profile number.
    const qlonglong profile = connection ? connection->profileID() : std::numeric_limits<qlonglong>::min();
    for (const QRActionPtr& rule : rules) {
        // evaluate is not given the event, so the event and the active flag are settled here,
        // before the costlier condition tests.
        if (rule->actionEvent() != event || !rule->isActive())
            continue;
        if (!rule->evaluate(profile, from, channel, userhost, message))
            continue;
        matches.append(QVariant::fromValue(rule));
        // Only a rule that matched can end the search. If A, B and C all match and B has the flag,
        // the result is A and B; if B does not match, it is A and C.
        if (rule->stopEvaluatingActions())
            break;
    }
    return matches;
}
