#include "DCCStatusMonitor.h"
#include "QRDBusService.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QRDCCPrompts.h"
#include "QuorAppDelegate.h"
#include "QRSheetServices.h"
#include "QRWindowOpeners.h"
#include "QRUserScripts.h"

#include "QRActionAppServices.h"
#include "QREventDispatch.h"
#include "QRPluginAppServices.h"
#include "QRPluginManager.h"
#include "QRActionManager.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCContactPictures.h"
#include "IRCEngineServices.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "QRContext.h"
#include "QRAliasManager.h"
#include "QREventDispatch.h"
#include "QREventManager.h"
#include "QRIRCURL.h"
#include "QRIdentManager.h"
#include "QRMainMenu.h"
#include "QRMainWindowActions.h"
#include "QRObject.h"
#include "QRPopupMenuPresenter.h"
#include "QRPopupsManager.h"
#include "QRPreferencesWindowOpener.h"
#include "QRScriptAppBridge.h"
#include "QRProcessController.h"
#include "QRScriptAppServices.h"
#include "QRScriptUIServices.h"
#include "QRSignalHandlers.h"
#include "QRSingleInstance.h"
#include "QRAudioChat.h"
#include "QRAudioDevices.h"
#include "QRModule.h"
#include "QRSoundAppServices.h"
#include "QRSoundPlayer.h"
#include "QRSoundController.h"
#include "QRSpeechSynthesizer.h"
#include "QRTimerManager.h"
#include "QRTrayBadge.h"
#include "QRUserParser.h"
#include "QRUserParserHost.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QRPromptDialog.h"
#include "QuorWindowController.h"
#include "QRUsersTable.h"
#include "QRChannelsBarKeeper.h"
#include "QRToolbarController.h"
#include "QRDuplicateChannelAction.h"
#include "QRSWWindowController.h"
#include "QRUpdateController.h"
#include "SysLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {


// Asks the delegate whether the main window may close (QuorAppDelegate::mainWindowShouldClose).
class MainWindowCloseFilter : public QObject {
public:
    explicit MainWindowCloseFilter(QuorAppDelegate* delegate) : QObject(delegate), m_delegate(delegate) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && !m_delegate->mainWindowShouldClose()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QuorAppDelegate* m_delegate;
};

// Calls then once window has been painted for the first time, in the event loop: Qt paints a
// window as it handles its first expose and hands the picture to the window system before it goes
// back to the loop. A window the window system never exposes (one it keeps hidden) does not hold
// the call longer than FirstPaintWait.
class FirstPaintWatch : public QObject {
public:
    static void whenPainted(QWidget* window, std::function<void()> then)
    {
        constexpr int FirstPaintWait = 2000;
        auto* watch = new FirstPaintWatch(window, std::move(then));
        if (QWindow* handle = window->windowHandle()) {
            handle->installEventFilter(watch);
            if (handle->isExposed())
                QTimer::singleShot(0, watch, [watch] { watch->fire(); });
        } else {
            QTimer::singleShot(0, watch, [watch] { watch->fire(); });
        }
        QTimer::singleShot(FirstPaintWait, watch, [watch] { watch->fire(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window paints while it handles this event; the call comes after that.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QTimer::singleShot(0, this, [this] { fire(); });
        return QObject::eventFilter(watched, event);
    }

private:
    FirstPaintWatch(QObject* parent, std::function<void()> then) : QObject(parent), m_then(std::move(then)) {}

    void fire()
    {
        if (!m_then)
            return;
        const std::function<void()> then = std::exchange(m_then, {});
        deleteLater();
        then();
    }

    std::function<void()> m_then;
};

} // namespace

QuorAppDelegate::QuorAppDelegate()
{
    // Every QRObject takes the delegate when it is made: register before any of them exists.
    QRObject::setSharedQuorInstance(this);
}

QuorAppDelegate::~QuorAppDelegate()
{
    if (!m_terminated)
        applicationWillTerminate();
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_tray.reset();
    m_updates.reset();
    // The plug-ins go while the menus and the interpreter they use still exist.
    QRUserParser::sharedUserParser()->setPluginHost(nullptr);
    QREventDispatch::setPluginTargets(nullptr);
    m_pluginServices.reset();
    m_plugins.reset();
    QRScriptMenuServices::setShared(nullptr);
    QRScriptAppServices::setShared(nullptr);
    m_mainMenu.reset();
    m_popups.reset();
    m_appBridge.reset();
    m_scriptServices.reset();
    m_windowActions.reset();
    m_actionServices.reset();
    QRSpeechSynthesizer::setReport({});
    m_windowController.reset();
    m_sounds.reset();
    m_soundServices.reset();
    DCCStatusMonitor::releaseShared();
    m_dcc.reset();
    QRDCCUserPrompts::setShared(nullptr);
    QRAudioChatWindows::setShared(nullptr);
    m_dccPrompts.reset();
    IRCEngineServices::setActions(nullptr);
    IRCEngineServices::setUserPictures(nullptr);
    IRCEngineServices::setScriptEvents(nullptr);
    QRObject::setSharedQuorInstance(nullptr);
}

void QuorAppDelegate::setScriptHost(QRScriptHost* host)
{
    m_scripts = host ? host : m_parserHost.get();
    if (m_windowController)
        m_windowController->setScriptHost(m_scripts);
    if (m_popups)
        m_popups->setScriptHost(m_scripts);
}

// --- Start-up ---------------------------------------------------------------------------------

void QuorAppDelegate::applicationWillFinishLaunching()
{
    IRCConnection::setLastOutgoingMessageTime(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    const QString support = Paths::appSupportDir();
    if (!Paths::ensureDir(support))
        SysLog::log(QStringLiteral("Error: i can't to create the directory %1").arg(support));
    m_preferences = QuorPreferences::sharedPreferences();
    m_connections = QuorConnectionController::sharedConnectionController();
    // The interpreter, and through it the engine's script events.
    m_parserHost = std::make_unique<QRUserParserHost>(QRUserParser::sharedUserParser());
    if (!m_scripts)
        m_scripts = m_parserHost.get();
    QRUserParser::registerWithEngine();
    // The user's action rules (a small file), evaluated by the connections from their start.
    QRActionManager::sharedActionManager();
    QRActionManager::registerWithEngine();
    m_pictures = std::make_unique<IRCContactPictures>();
    IRCEngineServices::setUserPictures(m_pictures.get());
    // The DCC offers, transfers and commands, before any connection or script runs.
    m_dccPrompts = std::make_unique<QRDCCPrompts>();
    QRDCCUserPrompts::setShared(m_dccPrompts.get());
    m_dcc = std::make_unique<QRDCCController>();
    m_dcc->registerShared();
    m_soundServices = std::make_unique<QRSoundAppServices>([this](const QString& text) {
        if (m_windowController)
            m_windowController->displayClientLine(text, nullptr);
    });
    m_sounds = std::make_unique<QRSoundController>(m_soundServices.get());
    m_audioChatWindows = std::make_unique<QRAudioChatWindowOpener>();
    QRAudioChatWindows::setShared(m_audioChatWindows.get());
    // A voice chat loads the sound module for its microphone and output on first use.
    QRAudioDevices::setLoader([]() -> QRAudioDevices* {
        const auto make = QRModule::function<QRMakeAudioDevices>(QString::fromLatin1(QRSoundModuleName), QRAudioDevicesName);
        return make ? make() : nullptr;
    });
    m_windowController = std::make_unique<QuorWindowController>(m_connections, m_scripts);
    QRSpeechSynthesizer::setReport([this](const QString& text) {
        if (m_windowController)
            m_windowController->displayClientLine(text, nullptr);
    });
    m_windowController->window()->installEventFilter(new MainWindowCloseFilter(this));
    // What the action responses ask of the application: sounds, attention, speech, user scripts.
    m_actionServices = std::make_unique<QRActionAppServices>(m_sounds.get(), m_windowController->window());
    m_actionServices->registerShared();
    // The windows and the quit the script functions and commands ask for, before any script runs.
    m_scriptServices = std::make_unique<QRScriptUIServices>(m_windowController.get(), [this] { terminate(false); });
    m_scriptServices->registerShared();
    m_windowActions = std::make_unique<QRMainWindowActions>(m_windowController.get(), m_connections);
    new QRDuplicateChannelAction(m_windowController.get(), m_windowController.get());
    // The popup list starts empty; the start-up script may define menus before the file is read.
    QRPopupsManager::load();
    m_popups = std::make_unique<QRPopupMenuPresenter>(m_scripts);
    m_popups->setMultipleSelection([this] {
        // A popup of a separate window counts that window's selection; a context window has none.
        QWidget* active = QApplication::activeWindow();
        if (auto* separate = qobject_cast<QRSWWindowController*>(active))
            return separate->usersTable()->numberOfSelectedUsers() >= 2;
        if (active && active != m_windowController->window())
            return false;
        return m_windowController->usersTable()->numberOfSelectedUsers() >= 2;
    });
    QRScriptMenuServices::setShared(m_popups.get());
    buildMenus();
    m_appBridge = std::make_unique<QRScriptAppBridge>(m_windowController.get());
    QRScriptAppServices::setShared(m_appBridge.get());
}

void QuorAppDelegate::loadSession()
{
    if (m_sessionLoaded || m_loadingSession || !m_windowController)
        return;
    // A script may run an event loop while it loads: what is handed over meanwhile still waits.
    m_loadingSession = true;
    // The script plug-ins: listed, and those that ask for it loaded, before the start-up script.
    m_plugins = std::make_unique<QRPluginManager>(Paths::plugInsDir());
    QRPluginManager::setShared(m_plugins.get());
    QRUserParser::sharedUserParser()->setPluginHost(m_plugins.get());
    QREventDispatch::setPluginTargets(m_plugins.get());
    m_pluginServices = std::make_unique<QRPluginAppServices>(m_plugins.get(),
                                                             m_windowController->window()->findChild<QMenuBar*>());
    m_pluginServices->registerShared();
    m_plugins->loadPluginList();
    // The user's scripts: their handlers hear events and stand in for unknown commands. Their
    // module (Qt Qml) is loaded now only when the scripts folder holds a script.
    QRUserScripts* userScripts = QRUserScripts::shared();
    QREventDispatch::setScriptTargets(userScripts);
    QRUserParser::sharedUserParser()->setAppleScriptHost(userScripts);
    userScripts->loadIfFolderHasScripts();
    // The window is up while the scripts load (their loop goes on handling events): a quit asked
    // meanwhile ends the launch here.
    if (m_quitting || m_terminated) {
        m_loadingSession = false;
        return;
    }
    runStartupScript();
    // The user's event handlers and aliases, after the start-up script as the order has it.
    QREventManager::sharedEventManager()->loadEvents();
    QRAliasManager::sharedAliasManager()->loadAlias();
    m_loadingSession = false;
    m_sessionLoaded = true;
}

void QuorAppDelegate::runStartupScript()
{
    const QString script = Paths::resourcesDir() + QStringLiteral("/initscript.qrs");
    if (!QFileInfo(script).isFile()) {
        m_windowController->displayClientLine(tr("The start-up script %1 is missing.").arg(script), nullptr);
        return;
    }
    // Its menus are the program's own: they alone are no change to write to the user's file.
    QRPopupsManager::defineProgramMenus([&] { runScriptFile(script, nullptr); });
}

void QuorAppDelegate::runScriptFile(const QString& path, QRContext* context)
{
    m_scripts->runScriptFile(path, context);
}

bool QuorAppDelegate::applicationDidFinishLaunching()
{
    const QString reports = Paths::crashReportsDir();
    Paths::ensureDir(reports);
    QRSignalHandlers::configureCrashReporter(reports, Paths::libexecDir() + QStringLiteral("/quor-crash-reporter"));
    QRSignalHandlers::ignoreSIGPIPE();
    installSignalHandling();
    if (!m_preferences || !m_windowController || !m_connections || !m_scripts) {
        QMetaObject::invokeMethod(this, [this] { terminate(false); }, Qt::QueuedConnection);
        return false;
    }
    loadSession();
    // Shown already when the run put it on the screen first: the user may have moved on in it.
    if (!m_windowController->window()->isVisible())
        m_windowController->showWindow();
    QRPopupsManager::loadPopupMenus();
    if (m_scripts->checkIfTriggeringEventForType(QStringLiteral("OnQuorStartup")))
        m_scripts->doEventForType(QStringLiteral("OnQuorStartup"), nullptr, {});
    const QStringList queued = std::exchange(m_queuedFiles, {});
    m_stillLaunching = false;
    openFiles(queued);
    configureQuorIdent();
    installUpdateCheck();
    // Outside programs reach the object model and the commands over the session bus.
    m_dbus = std::make_unique<QRDBusService>(m_windowController.get(), [this](const QString& url) { openURL(url); });
    if (QString why; !m_dbus->registerOnSessionBus(&why))
        SysLog::log(QStringLiteral("Quor: the D-Bus service is not available: %1").arg(why));
    m_connections->checkAutoConnections();
    m_launched = true;
    return true;
}

// The launch after the main window's first paint: the session, what was handed over meanwhile
// (this launch's arguments first), then the end of the launch.
void QuorAppDelegate::finishLaunching()
{
    if (m_quitting || m_terminated)
        return;
    loadSession();
    if (m_quitting || m_terminated)
        return;
    for (const QStringList& arguments : std::exchange(m_waitingArguments, {}))
        handOverArguments(arguments);
    applicationDidFinishLaunching();
}

// With ident on in the preferences, the ident daemon is started and set answering. When it
// started but could not answer (port 113 taken, or it never said it was ready), the user may try
// again or go on without it; a refused authorisation is not asked about again.
void QuorAppDelegate::configureQuorIdent()
{
    if (!m_preferences || !m_preferences->enableIdent())
        return;
    QRIdentManager* ident = QRIdentManager::sharedIdentManager();
    for (;;) {
        int result = ident->authorizeAndLaunchIfNeeded();
        if (result == 1)
            result = ident->startIdent() ? 1 : 0;
        if (result != 0) {
            if (result < 0 && !ident->lastError().isEmpty())
                m_windowController->displayClientLine(ident->lastError(), nullptr);
            return;
        }
        QMessageBox box(QMessageBox::Warning, tr("Unable to start 'Quor Ident'"), ident->lastError(),
                        QMessageBox::NoButton, m_windowController->window());
        box.setObjectName(QStringLiteral("QuorIdentPrompt"));
        QPushButton* again = box.addButton(tr("Try Again"), QMessageBox::AcceptRole);
        box.addButton(tr("Ignore"), QMessageBox::RejectRole);
        box.setDefaultButton(again);
        box.exec();
        if (box.clickedButton() != again)
            return;
    }
}

// "Check for Updates..." in the Help menu, and the automatic check a few seconds from now.
void QuorAppDelegate::installUpdateCheck()
{
    m_updates = QRUpdateController::installInMainWindow(
        m_windowController->window(), [this](const QString& text) {
            if (m_windowController)
                m_windowController->displayClientLine(text, nullptr);
        });
    m_mainMenu->setHandler(QStringLiteral("checkForUpdatesAction"), [this] { m_updates->checkForUpdatesAction(); });
}

void QuorAppDelegate::installSignalHandling()
{
    m_signals = std::make_unique<QRSignalHandlers>();
    connect(m_signals.get(), &QRSignalHandlers::terminationRequested, this, [this](int) { terminate(false); });
    m_signals->installTerminationHandlers();

    m_tray = std::make_unique<QRTrayBadge>(QApplication::windowIcon(), m_windowController->window());
    connect(m_tray.get(), &QRTrayBadge::activated, m_windowController.get(), &QuorWindowController::showWindow);
    connect(m_windowController.get(), &QuorWindowController::privateMessageCountChanged, m_tray.get(),
            &QRTrayBadge::setCount);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &QuorAppDelegate::applicationStateChanged);
    // The DCC activity window is made (not shown) when the first transfer starts and keeps a row
    // for it and every later one.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("DCCConnectionDidEstablished"), nullptr, [](const Notification& n) {
            if (auto* transfer = qobject_cast<QRDCCSend*>(n.object.data()))
                DCCStatusMonitor::sharedDCCStatusMonitor()->transferDidStart(transfer);
        });
}

// While another program is active, Quor's opaque windows take the user's transparency; they are
// opaque again when Quor comes back.
void QuorAppDelegate::applicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    const double transparency = qBound(0.1, double(m_preferences->windowTransparency()), 1.0);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (!active && window->windowOpacity() == 1.0)
            window->setWindowOpacity(transparency);
        else if (active && window->windowOpacity() != 1.0)
            window->setWindowOpacity(1.0);
    }
    if (active)
        m_windowController->applicationBecomeActive();
    else
        m_windowController->applicationResignActive();
}

void QuorAppDelegate::buildMenus()
{
    m_mainMenu = std::make_unique<QRMainMenu>(m_windowController.get(), m_connections, m_windowActions.get(),
                                              m_popups.get());
    m_mainMenu->setHandler(QStringLiteral("openDocument"), [this] { openSheet(&QRSheetServices::manualConnection); });
    m_mainMenu->setHandler(QStringLiteral("newDocument"), [this] { openSheet(&QRSheetServices::addConnection); });
    m_mainMenu->setHandler(QStringLiteral("terminate"), [this] { terminate(true); });
    if (QRPreferencesWindowOpener::shared())
        m_mainMenu->setHandler(QStringLiteral("preferencesWindowOpen"),
                               [] { QRPreferencesWindowOpener::shared()->showPreferencesWindow(); });
    if (auto* duplicate = m_windowController->findChild<QRDuplicateChannelAction*>())
        m_mainMenu->setHandler(QStringLiteral("duplicateChannel"), [duplicate] { duplicate->duplicateChannel(); });
    QuorWindowController* windows = m_windowController.get();
    m_mainMenu->setHandler(QStringLiteral("toggleDrawer"), [windows] { windows->toggleDrawer(); });
    m_mainMenu->setFavoritesOpen([windows] { return windows->drawer()->isVisible(); });
    m_mainMenu->setHandler(QStringLiteral("channelsBar"), [windows] { windows->channelsBarKeeper()->toggleChannelsBar(); });

    // The toolbar's items that open the windows beside the main one.
    QRToolbarController::Services services;
    if (QRWindowOpeners::has(QStringLiteral("scriptCenter")))
        services.scriptCenter = [] { QRWindowOpeners::open(QStringLiteral("scriptCenter")); };
    services.drawerIsOpen = [windows] { return windows->drawer()->isVisible(); };
    services.setDrawerOpen = [windows](bool open) { windows->setDrawerOpen(open); };
    services.duplicateChannel = [windows](QRContext* context) { QRSWWindowController::openForContext(context, windows); };
    services.channelAttributes = [windows](IRCChannel* channel) {
        if (QRSheetServices* sheets = QRSheetServices::shared())
            sheets->channelAttributes(windows->window(), channel, QRSheetServices::ModesTab);
    };
    if (QRPreferencesWindowOpener::shared())
        services.preferencesWindowOpen = [] { QRPreferencesWindowOpener::shared()->showPreferencesWindow(); };
    // A voice chat offered to the selected user, in its window, as DCC.AUDIOSTREAM -W does.
    services.audioChat = [](IRCChannel* channel, const QString& nick) {
        QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/dcc.audiostream -w ") + nick, channel);
    };
    windows->toolbarController()->setServices(services);
}

void QuorAppDelegate::openSheet(void (QRSheetServices::*opener)(QWidget*))
{
    if (QRSheetServices* sheets = QRSheetServices::shared())
        (sheets->*opener)(m_windowController->window());
}

int QuorAppDelegate::run(const QStringList& arguments)
{
    if (QRSingleInstance::sendToRunningInstance(arguments, 1000))
        return 0;
    m_instance = std::make_unique<QRSingleInstance>();
    if (!m_instance->listen())
        SysLog::log(QStringLiteral("Quor: cannot listen for other instances on %1").arg(QRSingleInstance::serverName()));
    connect(m_instance.get(), &QRSingleInstance::argumentsReceived, this, &QuorAppDelegate::handOverArguments);
    QApplication::setQuitOnLastWindowClosed(false);
    applicationWillFinishLaunching();
    handOverArguments(arguments);
    // The window goes on the screen as soon as it and its menus are made; the session is read
    // while the user looks at it.
    m_windowController->showWindow();
    FirstPaintWatch::whenPainted(m_windowController->window(), [this] { finishLaunching(); });
    const int status = QApplication::exec();
    if (!m_terminated)
        applicationWillTerminate();
    return status;
}

void QuorAppDelegate::handOverArguments(const QStringList& arguments)
{
    // A quitting Quor takes no new work: what a second launch hands over now is not opened.
    if (m_quitting || m_terminated) {
        if (!arguments.isEmpty())
            SysLog::log(QStringLiteral("Quor: quitting; not opening what another launch handed over: %1").arg(arguments.join(u' ')));
        return;
    }
    // Addresses and files wait for the session (its start-up script first), in the order given.
    if (!m_sessionLoaded) {
        m_waitingArguments.append(arguments);
        return;
    }
    QStringList files;
    for (const QString& argument : arguments) {
        if (QRIRCURL::isIRCURL(argument))
            openURL(argument);
        else if (!argument.startsWith(QLatin1Char('-')))
            files << QFileInfo(argument).absoluteFilePath();
    }
    if (!files.isEmpty())
        openFiles(files);
    if (!m_stillLaunching && m_windowController)
        m_windowController->showWindow();
}

// --- Opened files and addresses ---------------------------------------------------------------

void QuorAppDelegate::openFiles(const QStringList& paths)
{
    if (m_quitting || m_terminated)
        return;
    if (m_stillLaunching) {
        if (!paths.isEmpty())
            m_queuedFiles = paths;
        return;
    }
    for (const QString& path : paths) {
        if (QFileInfo(path).suffix().toLower() == QLatin1String("qrs"))
            runScriptFile(path, currentConnectionOrChannel());
    }
}

void QuorAppDelegate::openURL(const QString& text)
{
    if (m_quitting || m_terminated)
        return;
    const QUrl url(text);
    if (!QRIRCURL::hasIRCScheme(url)) {
        // Any other address is the desktop's to open, with the user's handler for its scheme.
        if (url.isValid() && !url.scheme().isEmpty())
            QDesktopServices::openUrl(url);
        return;
    }
    const QRIRCURL::Defaults defaults{m_preferences->defaultNickname(), m_preferences->defaultUsername(),
                                      m_preferences->defaultRealname()};
    QString why;
    const QVariantMap profile = QRIRCURL::profileForURL(url, defaults, QRIRCURL::shippedServerGroups(), &why);
    if (profile.isEmpty()) {
        m_windowController->displayClientLine(
            tr("Error: %1 cannot be opened: %2.").arg(url.toDisplayString(QUrl::RemovePassword), why), nullptr);
        return;
    }
    m_connections->connectWithProfile(profile);
}

QRContext* QuorAppDelegate::currentConnectionOrChannel() const
{
    if (QRContext* connection = m_connections->currentConnection())
        return connection;
    return m_connections->currentChannel().get();
}

// --- Quitting ---------------------------------------------------------------------------------

bool QuorAppDelegate::mainWindowShouldClose()
{
    if (m_quitting)
        return true;
    if (m_connections->ircConnections().isEmpty() && m_connections->dccConnections().isEmpty()) {
        QMetaObject::invokeMethod(this, [this] { terminate(false); }, Qt::QueuedConnection);
        return true;
    }
    // Hidden, the window comes back from the tray icon. Without a tray nothing could bring it
    // back: closing it is quitting, and the connections make that a question first. The window
    // stays while it is asked (and when the answer is no).
    if (m_tray && m_tray->showIcon())
        return true;
    QMetaObject::invokeMethod(this, [this] { terminate(true); }, Qt::QueuedConnection);
    return false;
}

bool QuorAppDelegate::applicationShouldTerminate()
{
    if (m_connections->ircConnections().isEmpty() && m_connections->dccConnections().isEmpty())
        return true;
    QMessageBox box(QMessageBox::Question, QString(),
                    tr("There are active connections, are you sure you wish to quit Quor?"), QMessageBox::NoButton,
                    m_windowController->window());
    box.setObjectName(QStringLiteral("QuorQuitPrompt"));
    QPushButton* no = box.addButton(tr("No"), QMessageBox::RejectRole);
    box.addButton(tr("Yes"), QMessageBox::AcceptRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    // The question takes the keyboard at once, also where no window manager hands it over.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
    if (box.clickedButton() != no)
        return true;
    m_windowController->showWindow();
    return false;
}

void QuorAppDelegate::terminate(bool ask)
{
    if (m_quitting)
        return;
    if (ask && !applicationShouldTerminate())
        return;
    m_quitting = true;
    applicationWillTerminate();
    // The connections are closed: nobody is left to act on an answer to their questions, and a
    // window whose questions still wait would refuse to close and so cancel the quit.
    QRPromptDialog::closeAll();
    QApplication::quit();
}

void QuorAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    // No outside call reaches the model while it is torn down.
    m_dbus.reset();
    QRIdentManager::quitSharedIdent();
    NotificationCenter::defaultCenter()->setShuttingDown(true);
    if (m_scripts && m_scripts->checkIfTriggeringEventForType(QStringLiteral("OnQuorShutdown")))
        m_scripts->doEventForType(QStringLiteral("OnQuorShutdown"), nullptr, {});
    if (QREventDispatch::scriptTargets() == QRUserScripts::shared())
        QRUserScripts::shared()->shutdown();
    // Every connection sends its QUIT with the user's quit message; the main thread keeps
    // handling events meanwhile, so nothing waits on a connection thread. No connection starts
    // from now on (a script, an address handed over, a reconnection).
    if (m_connections)
        m_connections->stopTakingConnections();
    if (m_connections && !m_connections->closeAllConnectionsAndWait(QString(), 10000))
        SysLog::log(QStringLiteral("Quor: some connections did not close in time"));
    // Every DCC transfer ends and its thread is joined.
    if (m_dcc)
        m_dcc->closeAllAndWait();
    if (m_plugins)
        m_plugins->unloadCachedPlugins();
    if (DCCStatusMonitor::isInitializedShared())
        DCCStatusMonitor::sharedDCCStatusMonitor()->saveEntries();
    QRTimerManager::sharedTimerManager()->removeAllTimers();
    QRPopupsManager::savePopupMenus();
    if (QRProcessController::isAllocated())
        QRProcessController::shared()->removeAllRunningProcesses();
    // The page shown in the preferences window stores its values before they are saved.
    if (QRPreferencesWindowOpener* preferencesWindow = QRPreferencesWindowOpener::shared())
        preferencesWindow->closePreferencesWindow();
    if (m_preferences) {
        m_preferences->setNeedsSave(true);
        if (!m_preferences->synchronize())
            SysLog::log(QStringLiteral("Quor: the preferences could not be saved"));
    }
}

// --- QRAppServices ----------------------------------------------------------------------------

QRUserParser* QuorAppDelegate::userParser() const
{
    return QRUserParser::sharedUserParser();
}

void QuorAppDelegate::beep()
{
    QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

void QuorAppDelegate::removeSpinningCellForItem(const QString& contextID)
{
    QMetaObject::invokeMethod(this, [this, contextID] {
        if (m_windowController)
            m_windowController->removeSpinningCellForItem(contextID);
    }, Qt::QueuedConnection);
}

void QuorAppDelegate::toggleContext(QRContext* context)
{
    QPointer<QRContext> held(context);
    QMetaObject::invokeMethod(this, [this, held, context] {
        if (m_windowController && (held || !context))
            m_windowController->toggleContext(held);
    }, Qt::QueuedConnection);
}

void QuorAppDelegate::playSoundForType(const QString& type)
{
    if (m_sounds)
        m_sounds->playSoundForType(type);
}

bool QuorAppDelegate::playSystemSound(const QString& name)
{
    return m_sounds && m_sounds->playSystemSound(name);
}
