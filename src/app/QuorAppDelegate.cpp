#include "DCCStatusMonitor.h"
#include "QRAppMenus.h"
#include "QRDBusService.h"
#include "QRFirstPaintWatch.h"
#include "QRIdentLaunch.h"
#include "QRIdentManager.h"
#include "QRMainMenu.h"
#include "QRSessionScripts.h"
#include "QRWindowPresence.h"
#include "QRDCCController.h"
#include "QRDCCSend.h"
#include "QRDCCPrompts.h"
#include "QuorAppDelegate.h"
#include "QRUserScripts.h"

#include "QRActionAppServices.h"
#include "QREventDispatch.h"
#include "QRActionManager.h"
#include "IRCConnection.h"
#include "IRCContactPictures.h"
#include "IRCEngineServices.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "QRSaveProblems.h"
#include "StaleSaveFiles.h"
#include "QRContext.h"
#include "QRMainWindowActions.h"
#include "QRObject.h"
#include "QRPopupMenuPresenter.h"
#include "QRPopupsManager.h"
#include "QRPreferencesWindowOpener.h"
#include "QRServices.h"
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
#include "QRUserParser.h"
#include "QRUserParserHost.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "QRPromptDialog.h"
#include "QuorWindowController.h"
#include "QRDuplicateChannelAction.h"
#include "QRUpdateController.h"
#include "SysLog.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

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

// Whether the platform shows windows to someone: offscreen and minimal show none, so a window
// there can be neither seen nor closed.
bool platformShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

QuorAppDelegate::QuorAppDelegate()
{
    // Every QRObject takes the delegate when it is made: register before any of them exists.
    QRObject::setSharedQuorInstance(this);
}

QuorAppDelegate::~QuorAppDelegate()
{
    if (!m_stage.terminated)
        applicationWillTerminate();
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (QRServices::get<QuorConnectionController>() == m_connections)
        QRServices::set<QuorConnectionController>(nullptr);
    m_presence.reset();
    m_updates.reset();
    // The plug-ins go while the menus and the interpreter they use still exist.
    m_session.reset();
    QRScriptAppServices::setShared(nullptr);
    m_menus.reset();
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
    if (m_menus)
        m_menus->popups()->setScriptHost(m_scripts);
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
    // The windows that show a connection's lines (the raw log) find the connections here.
    QRServices::set<QuorConnectionController>(m_connections);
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
    m_handedOver.attach(m_preferences, m_connections, m_windowController.get(),
                        [this](const QString& path, QRContext* context) { runScriptFile(path, context); });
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
    m_menus = std::make_unique<QRAppMenus>(m_windowController.get(), m_connections, m_windowActions.get(), m_scripts,
                                           [this](bool ask) { terminate(ask); });
    m_appBridge = std::make_unique<QRScriptAppBridge>(m_windowController.get());
    QRScriptAppServices::setShared(m_appBridge.get());
}

void QuorAppDelegate::loadSession()
{
    if (m_stage.sessionLoaded || m_loadingSession || !m_windowController)
        return;
    // A script may run an event loop while it loads: what is handed over meanwhile still waits.
    m_loadingSession = true;
    // The script plug-ins, then the user's scripts, before the start-up script.
    m_session = std::make_unique<QRSessionScripts>(m_windowController.get());
    m_session->loadUserScripts();
    // The window is up while the scripts load (their loop goes on handling events): a quit asked
    // meanwhile ends the launch here.
    if (m_stage.isQuitting()) {
        m_loadingSession = false;
        return;
    }
    m_session->runStartup(m_scripts);
    m_loadingSession = false;
    m_stage.sessionLoaded = true;
}

void QuorAppDelegate::runScriptFile(const QString& path, QRContext* context)
{
    m_scripts->runScriptFile(path, context);
}

bool QuorAppDelegate::applicationDidFinishLaunching()
{
    const QString reports = Paths::crashReportsDir();
    Paths::ensureDir(reports);
    // With no screen to show it on, the reporter's window would stay for good: the crash is only logged.
    QRSignalHandlers::configureCrashReporter(
        reports, platformShowsWindows() ? Paths::libexecDir() + QStringLiteral("/quor-crash-reporter") : QString());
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
    const QStringList queued = m_handedOver.takeQueuedFiles();
    m_stage.stillLaunching = false;
    openFiles(queued);
    // With ident on in the preferences, the ident daemon is started and set answering.
    if (m_preferences->enableIdent())
        QRIdentLaunch::start(m_windowController.get());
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
    if (m_stage.isQuitting())
        return;
    loadSession();
    if (m_stage.isQuitting())
        return;
    m_handedOver.handOverWaiting();
    applicationDidFinishLaunching();
}

// "Check for Updates..." in the Help menu, and the automatic check a few seconds from now.
void QuorAppDelegate::installUpdateCheck()
{
    m_updates = QRUpdateController::installInMainWindow(
        m_windowController->window(), [this](const QString& text) {
            if (m_windowController)
                m_windowController->displayClientLine(text, nullptr);
        });
    m_menus->mainMenu()->setHandler(QStringLiteral("checkForUpdatesAction"), [this] { m_updates->checkForUpdatesAction(); });
}

void QuorAppDelegate::installSignalHandling()
{
    m_signals = std::make_unique<QRSignalHandlers>();
    connect(m_signals.get(), &QRSignalHandlers::terminationRequested, this, [this](int) { terminate(false); });
    m_signals->installTerminationHandlers();

    m_presence = std::make_unique<QRWindowPresence>(m_windowController.get(), m_preferences);
    // The DCC activity window is made (not shown) when the first transfer starts and keeps a row
    // for it and every later one.
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("DCCConnectionDidEstablished"), nullptr, [](const Notification& n) {
            if (auto* transfer = qobject_cast<QRDCCSend*>(n.object.data()))
                DCCStatusMonitor::sharedDCCStatusMonitor()->transferDidStart(transfer);
        });
}

namespace {

// Another Quor holds the settings folder and did not take this launch's arguments: a second one
// on the same settings would undo the first one's saves, so this one says why and leaves.
void refuseToStart(const QString& why)
{
    std::fprintf(stderr, "quor: %s\n", qPrintable(why));
    if (!platformShowsWindows())
        return;
    QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("QuorAppDelegate", "Quor cannot start"), why, QMessageBox::Ok);
    box.exec();
}

} // namespace

int QuorAppDelegate::run(const QStringList& arguments)
{
    m_instance = std::make_unique<QRSingleInstance>();
    QString why;
    switch (m_instance->start(arguments, &why)) {
    case QRSingleInstance::Start::HandedOver:
        return 0;
    case QRSingleInstance::Start::Refused:
        refuseToStart(why);
        return 1;
    case QRSingleInstance::Start::First:
        break;
    }
    // This one holds the settings folder: what a save cut off midway left there is nobody's.
    removeStaleSaveFiles();
    if (!m_instance->listen(&why))
        SysLog::log(QStringLiteral("Quor: cannot listen for other instances: %1").arg(why));
    connect(m_instance.get(), &QRSingleInstance::argumentsReceived, this, &QuorAppDelegate::handOverArguments);
    QApplication::setQuitOnLastWindowClosed(false);
    applicationWillFinishLaunching();
    handOverArguments(arguments);
    // The window goes on the screen as soon as it and its menus are made; the session is read
    // while the user looks at it.
    m_windowController->showWindow();
    QRFirstPaintWatch::whenPainted(m_windowController->window(), [this] { finishLaunching(); });
    const int status = QApplication::exec();
    if (!m_stage.terminated)
        applicationWillTerminate();
    return status;
}

// The temporary files of saves of the config folder's files that a kill ended before this start;
// no other instance runs, so no save can still be writing one.
void QuorAppDelegate::removeStaleSaveFiles()
{
    const QStringList own{QFileInfo(Paths::preferencesFile()).fileName(),
                          QFileInfo(Paths::crashReporterSettingsFile()).fileName()};
    for (const QString& name : StaleSaveFiles::removeStale(Paths::configDir(), own, StaleSaveFiles::processStartTime()))
        SysLog::log(QStringLiteral("Quor: removed %1, left by a save that did not end").arg(name));
}

void QuorAppDelegate::handOverArguments(const QStringList& arguments)
{
    m_handedOver.handOver(arguments);
}

void QuorAppDelegate::openFiles(const QStringList& paths)
{
    m_handedOver.openFiles(paths);
}

void QuorAppDelegate::openURL(const QString& url)
{
    m_handedOver.openURL(url);
}

// --- Quitting ---------------------------------------------------------------------------------

bool QuorAppDelegate::mainWindowShouldClose()
{
    if (m_stage.quitting)
        return true;
    if (m_connections->ircConnections().isEmpty() && m_connections->dccConnections().isEmpty()) {
        QMetaObject::invokeMethod(this, [this] { terminate(false); }, Qt::QueuedConnection);
        return true;
    }
    // Hidden, the window comes back from the tray icon. Without a tray nothing could bring it
    // back: closing it is quitting, and the connections make that a question first. The window
    // stays while it is asked (and when the answer is no).
    if (m_presence && m_presence->trayIconShown())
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

bool QuorAppDelegate::settingsSavedOrGivenUp()
{
    if (!m_preferences)
        return true;
    // The page shown in the preferences window stores its values before they are saved.
    if (QRPreferencesWindowOpener* preferencesWindow = QRPreferencesWindowOpener::shared())
        preferencesWindow->closePreferencesWindow();
    for (;;) {
        m_preferences->setNeedsSave(true);
        if (m_preferences->synchronize())
            return true;
        // The disk is full or the folder takes no files: the user may make room and try again,
        // stay, or quit without the changes.
        QString problem = QRSaveProblems::problem(Paths::preferencesFile());
        if (problem.isEmpty())
            problem = tr("%1 could not be written.").arg(Paths::preferencesFile());
        QMessageBox box(QMessageBox::Critical, tr("Your settings could not be saved"),
                        tr("%1\n\nMake room on the disk or let the folder take files, then try again. If you quit "
                           "now, the changes since the settings were last saved are lost.")
                            .arg(problem),
                        QMessageBox::NoButton, m_windowController->window());
        box.setObjectName(QStringLiteral("QuorSettingsNotSavedPrompt"));
        QPushButton* again = box.addButton(tr("Try Again"), QMessageBox::AcceptRole);
        QPushButton* stay = box.addButton(tr("Don't Quit"), QMessageBox::RejectRole);
        QPushButton* quit = box.addButton(tr("Quit Anyway"), QMessageBox::DestructiveRole);
        box.setDefaultButton(again);
        box.setEscapeButton(stay);
        QTimer::singleShot(0, &box, [&box] {
            box.raise();
            box.activateWindow();
        });
        box.exec();
        if (box.clickedButton() == quit)
            return true;
        if (box.clickedButton() != again) {
            m_windowController->showWindow();
            return false;
        }
    }
}

void QuorAppDelegate::terminate(bool ask)
{
    if (m_stage.quitting)
        return;
    if (ask && !applicationShouldTerminate())
        return;
    // A quit the user asked for does not drop settings the disk refused without asking; a quit by
    // a signal or a script does not wait for anyone (the settings are tried once more below).
    if (ask && !settingsSavedOrGivenUp())
        return;
    m_stage.quitting = true;
    applicationWillTerminate();
    // The connections are closed: nobody is left to act on an answer to their questions, and a
    // window whose questions still wait would refuse to close and so cancel the quit.
    QRPromptDialog::closeAll();
    QApplication::quit();
}

void QuorAppDelegate::applicationWillTerminate()
{
    if (m_stage.terminated)
        return;
    m_stage.terminated = true;
    // No outside call reaches the model while it is torn down.
    m_dbus.reset();
    QRIdentManager::quitSharedIdent();
    NotificationCenter::defaultCenter()->setShuttingDown(true);
    if (m_scripts && m_scripts->checkIfTriggeringEventForType(QStringLiteral("OnQuorShutdown")))
        m_scripts->doEventForType(QStringLiteral("OnQuorShutdown"), nullptr, {});
    // A script still running (a loop on a connection's thread, or the one the main thread was
    // running when the quit came) stops now rather than hold up the quit.
    QRUserParser::stopRunningScripts();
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
    if (m_session)
        m_session->unloadCachedPlugins();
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
