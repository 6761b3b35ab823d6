#pragma once
// The client side of the ident daemon (libexec/quor-identd): starts it, talks to it over its
// standard input and output, and tells it to answer ident queries, stop answering or quit. The
// daemon quits by itself when this side goes away, also after a crash.
//
// The daemon needs the right to bind port 113. It is run directly when it can bind it without
// asking anyone (Quor runs as root, the file carries the capability cap_net_bind_service, or the
// system lets every user bind port 113), else through pkexec, which asks for an administrator's
// password through the polkit action Quor installs. It is run only from a file owned by root or
// by the user running Quor and writable by nobody else; through pkexec only from one owned by root.
//
// Main thread only. authorizeAndLaunchIfNeeded waits for the daemon to start (for pkexec, until
// the password was answered) and the other calls for the daemon's one-line answer.

#include <QString>
#include <memory>

class QProcess;
class QuorPreferences;

class QRIdentManager {
public:
    // How the daemon can be started.
    enum class LaunchMethod { Direct, ThroughPkexec, Impossible };

    // A manager that reads the ident user name from preferences (the shared model when null).
    explicit QRIdentManager(QuorPreferences* preferences = nullptr);
    ~QRIdentManager(); // quits the daemon
    QRIdentManager(const QRIdentManager&) = delete;
    QRIdentManager& operator=(const QRIdentManager&) = delete;

    // The application's manager, made on first use.
    static QRIdentManager* sharedIdentManager();
    // Quits the daemon of the shared manager, if one was made and holds a daemon.
    static void quitSharedIdent();

    // The daemon program: libexec/quor-identd of the tree unless set.
    QString daemonPath() const;
    void setDaemonPath(const QString& path);

    // True when path is a regular file owned by root or by the user running Quor, with no write
    // permission for group or others; else false with why set.
    static bool isTrustedDaemonFile(const QString& path, QString* why);
    // How the daemon at daemonPath() can be started; why says what is missing for Impossible.
    LaunchMethod launchMethod(QString* why = nullptr) const;

    // A daemon is running and answering this manager.
    bool identIsLaunched() const;
    // The daemon answers ident queries now.
    bool identIsListening();
    // The daemon can be started without asking for a password.
    bool isAuthenticated() const;
    // 1 when the daemon runs (already, or started now); 0 when it was started but never said it
    // was ready; -1 when it may not or cannot be started, or the password was refused.
    int authorizeAndLaunchIfNeeded();
    // Has the daemon answer for the ident user name of the preferences; true when it listens.
    bool startIdent();
    // The daemon stops listening and frees port 113; it keeps running.
    void suspendIdent();
    // The daemon quits; the manager holds none afterwards.
    void quitIdent();

    // Why the last authorizeAndLaunchIfNeeded or startIdent failed, for the user; empty after
    // a success.
    QString lastError() const { return m_lastError; }

private:
    // Sends line and gives the daemon's answer; empty when it did not answer (it is then dropped).
    QString command(const QByteArray& line);
    QString readLine(int timeoutMs);
    void dropDaemon();
    QString identUser() const;

    QuorPreferences* m_preferences;
    QString m_daemonPath;
    std::unique_ptr<QProcess> m_daemon;
    QString m_lastError;
};
