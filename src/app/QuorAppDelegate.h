#pragma once
// The application delegate: creates the shared managers in their fixed order, runs the start-up
// script and "OnQuorStartup", connects the profiles marked for it, asks before quitting while
// connections are open and tears everything down in order (also on SIGTERM, SIGINT and SIGHUP).
// It is the window services the engine calls (QRAppServices). Main thread only, except the
// QRAppServices members, which any thread may call.

#include "QRAppServices.h"
#include "QRHandedOver.h"

#include <QObject>
#include <QStringList>
#include <memory>

class QRContext;
class QRDBusService;
class QRDCCController;
class QRDCCPrompts;
class QRAudioChatWindows;
class QRActionAppServices;

class QRScriptAppBridge;
class QRAppMenus;
class QRMainWindowActions;
class QRScriptUIServices;
class QRScriptHost;
class QRSessionScripts;
class QRSignalHandlers;
class QRSingleInstance;
class QRSoundAppServices;
class QRSoundController;
class QRWindowPresence;
class QRUserParserHost;
class QRUpdateController;
class QuorConnectionController;
class QuorPreferences;
class QuorWindowController;
class IRCContactPictures;

class QuorAppDelegate : public QObject, public QRAppServices {
    Q_OBJECT
public:
    QuorAppDelegate();
    ~QuorAppDelegate() override;

    // Start-up in three parts: the managers, the main window and its menus; what only a session
    // needs (the script plug-ins, the user's scripts, the start-up script, the user's events and
    // aliases), once; and the end of the launch ("OnQuorStartup", the files queued meanwhile,
    // ident, the update check, the D-Bus service, the automatic connections), which loads the
    // session first when that has not run. The last is false when a core manager is missing (the
    // program then quits through the normal path).
    void applicationWillFinishLaunching();
    void loadSession();
    bool applicationDidFinishLaunching();
    // The whole run: launch, the event loop, shutdown. Returns the exit status. The main window
    // goes on the screen after the first part; the rest runs once it has been painted, in the
    // event loop, and what the user types meanwhile waits in the input line.
    int run(const QStringList& arguments);
    // True once the whole launch has run.
    bool hasFinishedLaunching() const { return m_launched; }

    // True when the user allows quitting now (asks while IRC or DCC connections are open).
    bool applicationShouldTerminate();
    // The settings saved before a quit the user asked for, or given up by the user: false when the
    // user chose to stay.
    bool settingsSavedOrGivenUp();
    // The shutdown steps, once.
    void applicationWillTerminate();
    // Quit request from the menu (asks first) or from a signal (asks nothing). Once the shutdown
    // steps have run the windows close; the questions of the closed connections go unanswered.
    void terminate(bool ask);
    // The main window is being closed (its close button, the window manager's close key): true
    // when it may go. With nothing connected the program quits; with connections the window
    // hides where the tray icon can bring it back, and elsewhere closing is Quit, asked first
    // (false: the window stays while the question is open, and after a "No").
    bool mainWindowShouldClose();

    // Script files (".qrs", any case) and irc/ircs URLs handed to the program; during launch they
    // wait until "OnQuorStartup" has run (only the last list is kept).
    void openFiles(const QStringList& paths);
    void openURL(const QString& url);

    QuorPreferences* preferenceController() const { return m_preferences; }
    QuorConnectionController* connectionController() const { return m_connections; }
    QuorWindowController* windowController() const { return m_windowController.get(); }
    QRScriptUIServices* scriptServices() const { return m_scriptServices.get(); }
    QRScriptHost* scriptHost() const { return m_scripts; }
    // Replaces the interpreter's entry points (tests; the interpreter registers itself).
    void setScriptHost(QRScriptHost* host);
    bool isLaunching() const { return m_stage.stillLaunching; }

    // --- QRAppServices (any thread) -----------------------------------------------------------
    QRUserParser* userParser() const override;
    void beep() override;
    void removeSpinningCellForItem(const QString& contextID) override;
    void toggleContext(QRContext* context) override;
    void playSoundForType(const QString& type) override;
    bool playSystemSound(const QString& name) override;

private:
    void runScriptFile(const QString& path, QRContext* context);
    void installSignalHandling();
    void installUpdateCheck();
    void handOverArguments(const QStringList& arguments);
    void removeStaleSaveFiles();
    void finishLaunching();

    QuorPreferences* m_preferences = nullptr;
    QuorConnectionController* m_connections = nullptr;
    std::unique_ptr<IRCContactPictures> m_pictures;
    std::unique_ptr<QRDCCController> m_dcc;
    std::unique_ptr<QRDCCPrompts> m_dccPrompts;
    std::unique_ptr<QRAudioChatWindows> m_audioChatWindows;
    std::unique_ptr<QRUserParserHost> m_parserHost;
    QRScriptHost* m_scripts = nullptr;
    std::unique_ptr<QRSoundController> m_sounds;
    std::unique_ptr<QRActionAppServices> m_actionServices;
    std::unique_ptr<QuorWindowController> m_windowController;
    std::unique_ptr<QRScriptAppBridge> m_appBridge;
    std::unique_ptr<QRScriptUIServices> m_scriptServices;
    std::unique_ptr<QRMainWindowActions> m_windowActions;
    std::unique_ptr<QRAppMenus> m_menus;
    std::unique_ptr<QRWindowPresence> m_presence;
    std::unique_ptr<QRSignalHandlers> m_signals;
    std::unique_ptr<QRSingleInstance> m_instance;
    std::unique_ptr<QRUpdateController> m_updates;
    // The script plug-ins and the user's scripts, from the session's loading on.
    std::unique_ptr<QRSessionScripts> m_session;
    std::unique_ptr<QRDBusService> m_dbus;
    QRLaunchStage m_stage;
    bool m_loadingSession = false;
    bool m_launched = false;
    // The files and addresses handed over, waiting for the session or the end of the launch.
    QRHandedOver m_handedOver{m_stage};
    // What the event sounds ask of the app; reset after m_sounds, which does not use it when it ends.
    std::unique_ptr<QRSoundAppServices> m_soundServices;
};
