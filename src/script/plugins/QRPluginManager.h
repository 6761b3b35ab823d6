#pragma once
// The script plug-ins' manager: it lists the bundles of the tree's PlugIns folder once at
// start-up, loads a plug-in when its prefix is first used (or at start-up when its bundle asks
// for it), drops the plug-ins that agree to it at a sweep every three minutes once they have been
// loaded for more than 179 s, and keeps the plug-ins' event subscriptions.
//
// Any thread: scripts run on the main thread, the connections' and the DCC threads, so lookups,
// loads, subscriptions and deliveries come from all of them. One mutex guards the maps; the event
// dispatch delivers from a copy of a subscription list; a plug-in is loaded by one thread at a
// time, so it is never loaded twice; a caller holds the plug-in it got (shared), so a sweep never
// frees one that is running. The sweep timer lives on the main thread whatever thread started it.
// A dropped plug-in's subscriptions go with it: the instance a later use loads subscribes anew,
// and each event reaches it once.
#include "QREventTargets.h"
#include "QRScriptPluginProtocol.h"
#include "QRScriptServices.h"
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class QRScriptPluginInterface;

using QRPluginPtr = std::shared_ptr<QRScriptPluginProtocol>;

class QRPluginManager : public QObject, public QRScriptPluginHost, public QREventPluginTargets {
    Q_OBJECT
public:
    // Seconds on a steady clock.
    using Clock = std::function<qint64()>;
    static constexpr int SweepIntervalSeconds = 180;
    // A plug-in loaded longer ago than this is asked at a sweep whether it may go.
    static constexpr qint64 UnloadAgeSeconds = 179;
    // The host version the bundles' QRMin/QRMaxAppKitVersionNumber bounds are compared with: the
    // version of this plug-in interface.
    static constexpr int HostVersion = 2;

    // The shared manager the application makes at start-up (null before); tests make their own.
    static QRPluginManager* sharedPluginManager();
    static void setShared(QRPluginManager* manager);

    // A manager over the bundles of plugInsDir. Made on the main thread.
    explicit QRPluginManager(const QString& plugInsDir, Clock clock = {}, int hostVersion = HostVersion,
                             QObject* parent = nullptr);
    ~QRPluginManager() override;

    QRScriptPluginInterface* pluginInterface() const { return m_interface.get(); }
    QString plugInsDir() const { return m_dir; }

    // Scans the plug-ins folder (once; later calls change nothing) and loads the bundles that ask
    // for it. True.
    bool loadPluginList();
    // Loads one bundle: a new plug-in, or null (logged) when it cannot be made.
    QRPluginPtr loadPluginAtPath(const QString& path);
    // The loaded plug-in of prefix (any case), loading it on first use; null when none.
    QRPluginPtr pluginForPrefix(const QString& prefix);
    // The plug-in of prefix only when it offers commands (functions) under exactly that prefix,
    // upper-cased.
    QRPluginPtr commandPluginWithPrefix(const QString& prefix);
    QRPluginPtr functionPluginWithPrefix(const QString& prefix);
    // Drops the loaded plug-in of prefix if it agrees (pluginShouldUnload answers true).
    void unloadPluginForPrefix(const QString& prefix);
    // Drops every loaded plug-in without asking (shutdown) and stops the sweep.
    void unloadCachedPlugins();
    // The sweep: asks every plug-in loaded more than UnloadAgeSeconds ago; stops the timer when
    // nothing is loaded any more.
    void pluginCacheCleanup();
    bool sweepScheduled() const;

    // Subscriptions. The same pair may be added twice and is then called twice; a removal takes
    // every entry of the pair. target must stay alive while it is subscribed unless it belongs to a
    // plug-in (the plug-in object or one of its children), which the subscription keeps alive.
    void addEvent(const QString& name, QObject* target, const QByteArray& method);
    void removeEvent(const QString& name, const QObject* target, const QByteArray& method) override;
    bool hasTargetsForEvent(const QString& name) const override;
    QList<QREventPluginTarget> targetsForEvent(const QString& name) const override;

    // Upper-case prefix to bundle path.
    QMap<QString, QString> pluginDictionary() const;
    struct LoadedPlugin {
        QString prefix;
        QString bundleName;
        QRPluginPtr plugin;
    };
    // The loaded plug-ins, by prefix.
    QList<LoadedPlugin> loadedPlugins() const;

    // --- The interpreter's side (QRScriptPluginHost) ----------------------------------------------
    bool hasCommandPrefix(const QString& prefix) const override;
    bool hasCommand(const QString& prefix, const QString& name) const override;
    bool runCommand(const QString& prefix, const QString& name, QRCommand& frame) override;
    bool hasFunctionPrefix(const QString& prefix) const override;
    bool hasFunction(const QString& prefix, const QString& name) const override;
    bool runFunction(const QString& prefix, const QString& name, QRCommand& frame, const QStringList& params,
                     QString& result) override;

private:
    struct Subscription {
        QPointer<QObject> target;
        const QObject* identity = nullptr;
        QByteArray method;
        QRPluginPtr owner;
    };
    QRPluginPtr ownerOf(const QObject* target) const;
    void dropPluginLocked(const QString& prefix);
    void scheduleSweep();
    // Under m_mutex: makes m_eventFilter anew from the events that have subscriptions.
    void updateEventFilterLocked();

    const QString m_dir;
    const Clock m_clock;
    const int m_hostVersion;
    std::unique_ptr<QRScriptPluginInterface> m_interface;

    mutable QMutex m_mutex;
    bool m_listed = false;
    QMap<QString, QString> m_pluginDict;
    QMap<QString, QRPluginPtr> m_cachedPlugins;
    QHash<QString, qint64> m_lastAccessDict;
    // Plug-ins being made (their initialisation may subscribe before they are cached).
    QList<QRPluginPtr> m_loading;
    QHash<QString, QList<Subscription>> m_events;
    std::atomic<int> m_subscriptionCount{0};
    // The name filter (QREventNameFilter) of the events with subscriptions: a clear bit answers
    // hasTargetsForEvent without the lock.
    std::atomic<quint64> m_eventFilter{0};
    bool m_sweepScheduled = false;

    // Held while a plug-in is made: one load at a time (a plug-in may use another while it loads).
    QRecursiveMutex m_loadMutex;
    QTimer* m_cleanupTimer = nullptr;
};
