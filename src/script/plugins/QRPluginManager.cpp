// The script plug-ins' manager: bundles, lazy loads, the unload sweep and event subscriptions.
#include "QRPluginManager.h"
#include "PropertyList.h"
#include "QRCommand.h"
#include "QRError.h"
#include "QRScriptPluginInterface.h"
#include "QuorThread.h"
#include "SysLog.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QThread>
#include <chrono>

namespace {

// Finds plug-in bundles in a directory, loads one when its prefix is first asked for, and hands
// out shared pointers that keep it alive during calls. The directory scan fills a table from
// upper-case prefix to path; pluginForPrefix turns an entry into a cached object, and the command
// and function calls go through it. Events take another way, through subscriptions tied to the
// plug-in that made them. m_mutex guards these tables and is released before a plug-in's methods
// are called, since they may call back in. m_loadMutex lets one load run at a time and is taken
// before m_mutex.
std::atomic<QRPluginManager*> s_shared{nullptr};

qint64 steadySeconds()
{
    using namespace std::chrono;
    // A steady clock, so changing the system time neither ages a plug-in nor keeps it young.
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

// A plug-in object is deleted on the main thread, where its information view lives, whichever
// thread let go of it last.
void deletePlugin(QRScriptPluginProtocol* plugin)
{
    // Without an application object there is no event loop to post to, so the object is deleted
    // right here.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QuorThread::inMainThread())
        delete plugin;
    else
        QMetaObject::invokeMethod(app, QuorThread::handedOver([plugin] { delete plugin; }), Qt::QueuedConnection);
}

qlonglong integerOf(const QVariant& value)
{
    // Goes through text so that numbers and numeric strings in a property list read alike. A
    // missing or non-numeric value gives 0, which the callers take as "not set".
    return value.toString().trimmed().toLongLong();
}

} // namespace

QRPluginManager* QRPluginManager::sharedPluginManager()
{
    // Pairs with the release in setShared: a thread that sees the pointer also sees the finished
    // manager behind it.
    return s_shared.load(std::memory_order_acquire);
}

void QRPluginManager::setShared(QRPluginManager* manager)
{
    s_shared.store(manager, std::memory_order_release);
}

QRPluginManager::QRPluginManager(const QString& plugInsDir, Clock clock, int hostVersion, QObject* parent)
    : QObject(parent), m_dir(plugInsDir), m_clock(clock ? std::move(clock) : Clock(steadySeconds)),
      m_hostVersion(hostVersion), m_interface(std::make_unique<QRScriptPluginInterface>(this))
{
    // Created but not started; the first successful load does that. As a child of the manager it
    // lives on the manager's thread, the one that has to start and stop it.
    m_cleanupTimer = new QTimer(this);
    m_cleanupTimer->setInterval(SweepIntervalSeconds * 1000);
    connect(m_cleanupTimer, &QTimer::timeout, this, &QRPluginManager::pluginCacheCleanup);
}

QRPluginManager::~QRPluginManager()
{
    // Cleared only if it still points here, so destroying one manager does not take away another
    // that has replaced it.
    if (sharedPluginManager() == this)
        setShared(nullptr);
    unloadCachedPlugins();
    QMutexLocker lock(&m_mutex);
    // Unloading removes only subscriptions owned by a cached plug-in; this clears those made by
    // other objects.
    m_events.clear();
    updateEventFilterLocked();
}

bool QRPluginManager::loadPluginList()
{
    QStringList startup;
    {
        // Held for the whole scan, so a second caller waits for a complete table and then returns
        // at once. Its block ends before the start-up loads, because pluginForPrefix takes the
        // same mutex.
        QMutexLocker lock(&m_mutex);
        if (m_listed)
            return true;
        m_listed = true;
        // Sorted by name, which settles duplicates: when two bundles claim one prefix, the later
        // name replaces the earlier.
        const QFileInfoList entries = QDir(m_dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.suffix() != QLatin1String("plugin"))
                continue;
            const std::optional<QVariant> plist = PropertyList::readFile(entry.filePath() + QStringLiteral("/Info.plist"));
            if (!plist || plist->typeId() != QMetaType::QVariantMap) {
                SysLog::log(QStringLiteral("I cannot load the file Info.plist for %1").arg(entry.fileName()));
                continue;
            }
            const QVariantMap info = plist->toMap();
            const QString prefix = info.value(QStringLiteral("QRPluginScriptPrefix")).toString().toUpper();
            if (prefix.isEmpty())
                continue;
            qlonglong minimum = integerOf(info.value(QStringLiteral("QRMinAppKitVersionNumber")));
            qlonglong maximum = integerOf(info.value(QStringLiteral("QRMaxAppKitVersionNumber")));
            // A missing bound takes the host's own version and so cannot exclude it. With no
            // minimum, a maximum of 5 and a host of 7, the bundle is still skipped.
            if (minimum == 0)
                minimum = m_hostVersion;
            if (maximum == 0)
                maximum = m_hostVersion;
            if (m_hostVersion < minimum || maximum < m_hostVersion)
                continue;
            m_pluginDict.insert(prefix, entry.filePath());
            // A bundle that takes over a prefix also decides about start-up, so an earlier
            // bundle's request is withdrawn if this one makes none.
            if (integerOf(info.value(QStringLiteral("QRLoadOnStartup"))) != 0)
                startup.append(prefix);
            else
                startup.removeAll(prefix);
        }
    }
    for (const QString& prefix : std::as_const(startup))
        pluginForPrefix(prefix);
    return true;
}

QRPluginPtr QRPluginManager::loadPluginAtPath(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).suffix() != QLatin1String("plugin"))
        return nullptr;
    const QString bundleName = QFileInfo(path).fileName();
    const std::optional<QVariant> plist = PropertyList::readFile(path + QStringLiteral("/Info.plist"));
    QString executable = plist ? plist->toMap().value(QStringLiteral("CFBundleExecutable")).toString() : QString();
    // Without a name in the property list, foo.plugin is expected to hold foo.so. Further down
    // only the file name is used, so the library is looked for directly in the bundle.
    if (executable.isEmpty())
        executable = QFileInfo(path).completeBaseName() + QStringLiteral(".so");
    // A loaded library stays mapped: plug-in objects it made may outlive the loader.
    QPluginLoader loader(QDir(path).filePath(QFileInfo(executable).fileName()));
    // Has to be set before instance(), which is the call that loads the library.
    loader.setLoadHints(QLibrary::PreventUnloadHint);
    // The root object belongs to the library and is not deleted here. It serves as a factory, and
    // each load asks it for a new plug-in object.
    QObject* root = loader.instance();
    if (!root) {
        SysLog::log(QStringLiteral("Error: i cannot load bundle for plugin %1").arg(bundleName));
        SysLog::log(loader.errorString());
        return nullptr;
    }
    auto* factory = qobject_cast<QRScriptPluginFactory*>(root);
    if (!factory) {
        SysLog::log(QStringLiteral("Error: %1 is not a Quor plugin").arg(bundleName));
        return nullptr;
    }
    std::unique_ptr<QRScriptPluginProtocol> made = factory->create(m_interface.get());
    if (!made) {
        SysLog::log(QStringLiteral("Error: i cannot load plugin %1").arg(bundleName));
        return nullptr;
    }
    // Qt lets an object be moved only from the thread it lives in, hence the last test. It is
    // moved before pluginDidLoad runs, and deletePlugin later deletes it on the main thread too.
    if (QThread* main = QuorThread::mainThread(); main && made->thread() != main && made->thread() == QThread::currentThread())
        made->moveToThread(main);
    QRPluginPtr plugin(made.release(), deletePlugin);
    {
        QMutexLocker lock(&m_mutex);
        // pluginDidLoad may subscribe to events before the plug-in is in the cache. This list lets
        // ownerOf recognise it; otherwise those subscriptions would have no owner and would
        // outlast the plug-in's unloading.
        m_loading.append(plugin);
    }
    // Called without m_mutex, which addEvent takes.
    plugin->pluginDidLoad();
    {
        QMutexLocker lock(&m_mutex);
        m_loading.removeOne(plugin);
    }
    return plugin;
}

QRPluginPtr QRPluginManager::pluginForPrefix(const QString& prefix)
{
    const QString key = prefix.toUpper();
    {
        QMutexLocker lock(&m_mutex);
        // The usual way out: a cached plug-in or an unknown prefix is answered without waiting for
        // a load in progress.
        if (QRPluginPtr cached = m_cachedPlugins.value(key))
            return cached;
        if (!m_pluginDict.contains(key))
            return nullptr;
    }
    // Held through the load, so two threads asking for one prefix do not create two objects.
    // m_mutex stays free for most of that time, and other look-ups go on.
    QMutexLocker loading(&m_loadMutex);
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        // Another thread may have loaded it while this one waited.
        if (QRPluginPtr cached = m_cachedPlugins.value(key))
            return cached;
        path = m_pluginDict.value(key);
    }
    QRPluginPtr plugin = loadPluginAtPath(path);
    // A failure is not remembered: the bundle stays listed and the next request tries again.
    if (!plugin)
        return nullptr;
    bool startSweep = false;
    {
        QMutexLocker lock(&m_mutex);
        m_cachedPlugins.insert(key, plugin);
        m_lastAccessDict.insert(key, m_clock());
        // The flag changes under the lock, so of several loading threads just one starts the
        // timer. The call itself waits until the lock is gone, because scheduleSweep takes it
        // again.
        if (!m_sweepScheduled)
            startSweep = m_sweepScheduled = true;
    }
    if (startSweep)
        scheduleSweep();
    return plugin;
}

QRPluginPtr QRPluginManager::commandPluginWithPrefix(const QString& prefix)
{
    QRPluginPtr plugin = pluginForPrefix(prefix);
    // The property list's prefix finds the bundle, but the plug-in must also claim it for
    // commands. One that offers functions alone gives null here. Its own prefix is compared as it
    // stands, so it has to be in upper case.
    return plugin && plugin->commandsPrefix() == prefix.toUpper() ? plugin : nullptr;
}

QRPluginPtr QRPluginManager::functionPluginWithPrefix(const QString& prefix)
{
    QRPluginPtr plugin = pluginForPrefix(prefix);
    // The same test for functions; a plug-in may answer to one kind and not to the other.
    return plugin && plugin->functionsPrefix() == prefix.toUpper() ? plugin : nullptr;
}

// Drops the plug-in of prefix and the subscriptions it made; the caller holds m_mutex.
void QRPluginManager::dropPluginLocked(const QString& prefix)
{
    const QRPluginPtr plugin = m_cachedPlugins.take(prefix);
    m_lastAccessDict.remove(prefix);
    if (!plugin)
        return;
    // Entries without an owner, or with another, stay. An emptied list keeps its name in the
    // table, which is why the filter is rebuilt from the lists that still hold something.
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
        const qsizetype removed = it->removeIf([&](const Subscription& entry) { return entry.owner == plugin; });
        m_subscriptionCount.fetch_sub(int(removed), std::memory_order_relaxed);
    }
    updateEventFilterLocked();
}

void QRPluginManager::unloadPluginForPrefix(const QString& prefix)
{
    const QString key = prefix.toUpper();
    // Declared outside the locked blocks, so this reference is let go after the mutex is released
    // and a deletion does not run under it.
    QRPluginPtr plugin;
    {
        QMutexLocker lock(&m_mutex);
        plugin = m_cachedPlugins.value(key);
    }
    // Asked outside the lock: the plug-in's answer is its own code.
    if (!plugin || plugin->pluginShouldUnload().value_or(false) != true)
        return;
    QMutexLocker lock(&m_mutex);
    // While the plug-in was being asked, the prefix may have been dropped or loaded anew. Only the
    // object that agreed is removed.
    if (m_cachedPlugins.value(key) == plugin)
        dropPluginLocked(key);
}

void QRPluginManager::unloadCachedPlugins()
{
    // Unlike the sweep, this does not ask the plug-ins. The list keeps each of them alive while
    // the cache and the subscriptions let go under the lock.
    QList<QRPluginPtr> dropped;
    {
        QMutexLocker lock(&m_mutex);
        dropped = m_cachedPlugins.values();
        // keys() is a copy, so taking entries out during the loop is fine.
        for (const QString& prefix : m_cachedPlugins.keys())
            dropPluginLocked(prefix);
        m_sweepScheduled = false;
    }
    scheduleSweep();
    // The plug-ins go here, outside the lock, unless a running call still holds one.
    dropped.clear();
}

void QRPluginManager::pluginCacheCleanup()
{
    // Collected first and unloaded afterwards, because unloadPluginForPrefix takes the mutex
    // itself and changes the table being walked.
    QStringList due;
    {
        QMutexLocker lock(&m_mutex);
        const qint64 now = m_clock();
        for (auto it = m_lastAccessDict.cbegin(); it != m_lastAccessDict.cend(); ++it) {
            // Strictly greater: an age of exactly the limit stays until a later sweep.
            if (now - it.value() > UnloadAgeSeconds)
                due.append(it.key());
        }
    }
    for (const QString& prefix : std::as_const(due))
        unloadPluginForPrefix(prefix);
    bool stop = false;
    {
        QMutexLocker lock(&m_mutex);
        // Checked under the lock that guards inserts, so a load on another thread either shows up
        // as a filled cache or finds the flag cleared and starts the timer again.
        if (m_cachedPlugins.isEmpty() && m_sweepScheduled) {
            m_sweepScheduled = false;
            stop = true;
        }
    }
    if (stop)
        scheduleSweep();
}

bool QRPluginManager::sweepScheduled() const
{
    QMutexLocker lock(&m_mutex);
    return m_sweepScheduled;
}

// Starts or stops the timer on the manager's (the main) thread to match sweepScheduled().
void QRPluginManager::scheduleSweep()
{
    auto apply = [this] {
        // Read when this runs rather than when it was queued, so a late call still follows the
        // newest state. The isActive tests keep a running timer from starting its interval over.
        const bool wanted = sweepScheduled();
        if (wanted && !m_cleanupTimer->isActive())
            m_cleanupTimer->start();
        else if (!wanted && m_cleanupTimer->isActive())
            m_cleanupTimer->stop();
    };
    // A QTimer may be started and stopped only from its own thread; other threads queue the work
    // there.
    if (thread() == QThread::currentThread())
        apply();
    else
        QMetaObject::invokeMethod(this, QuorThread::handedOver(apply), Qt::QueuedConnection);
}

QRPluginPtr QRPluginManager::ownerOf(const QObject* target) const
{
    // The caller holds m_mutex. The walk goes up the parents, so an object that a plug-in created
    // as its child counts as the plug-in's. Null means that no cached or loading plug-in stands
    // above it.
    for (const QObject* object = target; object; object = object->parent()) {
        for (const QRPluginPtr& plugin : m_cachedPlugins) {
            if (plugin.get() == object)
                return plugin;
        }
        for (const QRPluginPtr& plugin : m_loading) {
            if (plugin.get() == object)
                return plugin;
        }
    }
    return nullptr;
}

void QRPluginManager::addEvent(const QString& name, QObject* target, const QByteArray& method)
{
    if (name.isEmpty() || !target || method.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    // Subscribing twice makes two entries; duplicates are not merged. The owner is kept with the
    // entry, so the plug-in can be recognised when its subscriptions have to go.
    m_events[name].append(Subscription{target, target, method, ownerOf(target)});
    m_subscriptionCount.fetch_add(1, std::memory_order_relaxed);
    // Adding can only set a bit, so no rebuild is needed as it is after a removal.
    m_eventFilter.fetch_or(QREventNameFilter::bitOf(name), std::memory_order_release);
}

void QRPluginManager::removeEvent(const QString& name, const QObject* target, const QByteArray& method)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_events.find(name);
    if (it == m_events.end())
        return;
    // Every matching entry goes, duplicates included, and the counter falls by the same number.
    // Identity is only compared, so it can still be used after the object is gone.
    const qsizetype removed = it->removeIf([&](const Subscription& entry) {
        // A freed target (null) matches the entries whose object is gone.
        const bool same = target ? entry.identity == target : entry.target.isNull();
        return same && entry.method == method;
    });
    m_subscriptionCount.fetch_sub(int(removed), std::memory_order_relaxed);
    if (removed > 0)
        updateEventFilterLocked();
}

void QRPluginManager::updateEventFilterLocked()
{
    // A name whose last subscription went may share its bit with one that keeps some.
    quint64 filter = 0;
    for (auto it = m_events.cbegin(); it != m_events.cend(); ++it) {
        // Names with an emptied list remain in the table and must not keep their bit set.
        if (!it->isEmpty())
            filter |= QREventNameFilter::bitOf(it.key());
    }
    m_eventFilter.store(filter, std::memory_order_release);
}

bool QRPluginManager::hasTargetsForEvent(const QString& name) const
{
    // The connection threads ask this for every event they might fire: nothing subscribed at all,
    // or nothing to a name of the event's bit, costs no lock; otherwise one look-up under the lock.
    // None of it allocates.
    if (m_subscriptionCount.load(std::memory_order_relaxed) == 0)
        return false;
    // A clear bit proves that nobody listens. A set bit does not prove the opposite, since names
    // can share one, so the list itself decides below.
    if (!(m_eventFilter.load(std::memory_order_acquire) & QREventNameFilter::bitOf(name)))
        return false;
    QMutexLocker lock(&m_mutex);
    const auto it = m_events.constFind(name);
    return it != m_events.cend() && !it->isEmpty();
}

QList<QREventPluginTarget> QRPluginManager::targetsForEvent(const QString& name) const
{
    // A copy, so the caller can deliver the event without the lock. Each entry carries its owner,
    // which holds the plug-in while the event is delivered.
    QList<QREventPluginTarget> targets;
    if (m_subscriptionCount.load(std::memory_order_relaxed) == 0)
        return targets;
    QMutexLocker lock(&m_mutex);
    const auto it = m_events.constFind(name);
    if (it == m_events.cend())
        return targets;
    targets.reserve(it->size());
    for (const Subscription& entry : *it)
        targets.append(QREventPluginTarget{entry.target, entry.method, entry.owner});
    return targets;
}

QMap<QString, QString> QRPluginManager::pluginDictionary() const
{
    QMutexLocker lock(&m_mutex);
    return m_pluginDict;
}

QList<QRPluginManager::LoadedPlugin> QRPluginManager::loadedPlugins() const
{
    QMutexLocker lock(&m_mutex);
    QList<LoadedPlugin> plugins;
    // The display name is the bundle's file name without its last suffix, so foo.bar.plugin shows
    // as foo.bar.
    for (auto it = m_cachedPlugins.cbegin(); it != m_cachedPlugins.cend(); ++it)
        plugins.append(LoadedPlugin{it.key(), QFileInfo(m_pluginDict.value(it.key())).completeBaseName(), it.value()});
    return plugins;
}

// --- The interpreter's side ------------------------------------------------------------------------

bool QRPluginManager::hasCommandPrefix(const QString& prefix) const
{
    // The cast is needed because asking may load the plug-in, which changes the cache and may
    // start the sweep.
    return const_cast<QRPluginManager*>(this)->commandPluginWithPrefix(prefix) != nullptr;
}

bool QRPluginManager::hasCommand(const QString& prefix, const QString& name) const
{
    const QRPluginPtr plugin = const_cast<QRPluginManager*>(this)->commandPluginWithPrefix(prefix);
    // True only if the plug-in offers something for this name; the name is passed on as given.
    return plugin && plugin->selectorForCommand(name);
}

bool QRPluginManager::runCommand(const QString& prefix, const QString& name, QRCommand& frame)
{
    // The plug-in is held for the call: a sweep meanwhile cannot free it.
    const QRPluginPtr plugin = commandPluginWithPrefix(prefix);
    // Tested again even after hasCommand said yes: the plug-in may have been unloaded in between,
    // and loading it anew can fail.
    if (!plugin)
        return frame.error(QRError::UnknownPlugin, prefix);
    const QRPluginCommand command = plugin->selectorForCommand(name);
    if (!command)
        return frame.error(QRError::NoSuchPluginCommand, QStringLiteral("Plugin '%1', Command '%2'").arg(prefix, name));
    return command(frame);
}

bool QRPluginManager::hasFunctionPrefix(const QString& prefix) const
{
    return const_cast<QRPluginManager*>(this)->functionPluginWithPrefix(prefix) != nullptr;
}

bool QRPluginManager::hasFunction(const QString& prefix, const QString& name) const
{
    const QRPluginPtr plugin = const_cast<QRPluginManager*>(this)->functionPluginWithPrefix(prefix);
    return plugin && plugin->selectorForFunction(name);
}

bool QRPluginManager::runFunction(const QString& prefix, const QString& name, QRCommand& frame,
                                  const QStringList& params, QString& result)
{
    // Kept in a local for the whole call, as in runCommand, so that an unload on another thread
    // does not free the code's object.
    const QRPluginPtr plugin = functionPluginWithPrefix(prefix);
    if (!plugin)
        return frame.error(QRError::UnknownPlugin, prefix);
    const QRPluginFunction function = plugin->selectorForFunction(name);
    if (!function)
        return frame.error(QRError::NoSuchPluginFunction, QStringLiteral("Plugin '%1', Function '%2'").arg(prefix, name));
    // Stays unset when the function has nothing to return, and then no text is added. If the
    // function fails, result is left as it was.
    std::optional<QString> value;
    if (!function(frame, params, value))
        return false;
    if (value)
        result += *value;
    return true;
}
