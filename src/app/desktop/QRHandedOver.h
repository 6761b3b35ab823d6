#pragma once
// What the program is handed to open: script files (".qrs", any case) and irc/ircs URLs, from its
// own command line, a second launch or the session bus. Addresses and files wait for the session
// (its start-up script first), in the order given; files handed over during the launch wait until
// "OnQuorStartup" has run (only the last list is kept); a quitting program opens nothing. Any other
// address is the desktop's to open. Main thread only.

#include <QList>
#include <QStringList>
#include <functional>

class QRContext;
class QuorConnectionController;
class QuorPreferences;
class QuorWindowController;

// Where the run stands, as the delegate keeps it; what is handed over reads it.
struct QRLaunchStage {
    bool stillLaunching = true;
    bool sessionLoaded = false;
    bool quitting = false;
    bool terminated = false;

    bool isQuitting() const { return quitting || terminated; }
};

class QRHandedOver {
public:
    // runScript runs a script file for a context (null: none).
    using ScriptRunner = std::function<void(const QString& path, QRContext* context)>;

    explicit QRHandedOver(const QRLaunchStage& stage) : m_stage(stage) {}

    // What opens the files and addresses: given once the main window exists. None is owned.
    void attach(QuorPreferences* preferences, QuorConnectionController* connections, QuorWindowController* windows,
                ScriptRunner runScript);

    // A launch's arguments: its addresses, then its files (options are skipped); the main window
    // comes forward once the launch is over.
    void handOver(const QStringList& arguments);
    // What was handed over while the session was not loaded yet, in order.
    void handOverWaiting();
    void openFiles(const QStringList& paths);
    void openURL(const QString& url);
    // The files handed over during the launch, taken.
    QStringList takeQueuedFiles();

private:
    QRContext* currentConnectionOrChannel() const;

    const QRLaunchStage& m_stage;
    QuorPreferences* m_preferences = nullptr;
    QuorConnectionController* m_connections = nullptr;
    QuorWindowController* m_windows = nullptr;
    ScriptRunner m_runScript;
    // What this launch and others were handed while the session was not loaded yet, in order.
    QList<QStringList> m_waitingArguments;
    QStringList m_queuedFiles;
};
