#pragma once
// Real peers for end-to-end tests: an IRC server (ngircd), proxies (tinyproxy for HTTP CONNECT,
// dante for SOCKS), TLS fronts (stunnel, openssl s_server) and the test certificates they use.
// Each peer runs from a generated configuration in a temporary folder of its own, listens on a
// free loopback port, is waited for until it accepts there, and is stopped by its process id
// when its RunningPeer goes away. A peer that cannot start says why, so the test can skip.

#include <QProcess>
#include <QString>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>

namespace Peers {

// A TCP port on 127.0.0.1 that nothing listens on right now.
quint16 freePort();
// True once a connection to 127.0.0.1:port is accepted, false after timeoutMs.
bool waitForPort(quint16 port, int timeoutMs);
// True once process pid listens on 127.0.0.1:port, without connecting to it (a peer that takes one
// connection only is not used up); false after timeoutMs.
bool waitForListener(qint64 pid, quint16 port, int timeoutMs);
// The full path of an installed program, or empty.
QString findProgram(const QString& name);

} // namespace Peers

// One started peer process; stopped (SIGTERM, then SIGKILL) when destroyed.
class RunningPeer {
public:
    RunningPeer();
    ~RunningPeer();
    RunningPeer(const RunningPeer&) = delete;
    RunningPeer& operator=(const RunningPeer&) = delete;

    quint16 port() const { return m_port; }
    qint64 pid() const;
    // The folder holding the peer's configuration and files.
    QString dirPath() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Everything the peer wrote to stdout and stderr so far.
    QString log() const;
    // Writes text to a file in the peer's folder; false on failure.
    bool writeFile(const QString& name, const QString& text) const;

    // Starts program with arguments (output to the log) and waits until it accepts on port itself
    // (not another program that took the port first). On failure the process is stopped and why
    // holds the reason with the end of its log.
    bool start(const QString& program, const QStringList& arguments, quint16 port, QString* why,
               int timeoutMs = 10000);
    // Starts program with arguments (output to the log) for a peer that listens on no port (a
    // client, a terminal server); the caller waits for its own sign of readiness.
    bool launch(const QString& program, const QStringList& arguments, QString* why);
    bool isRunning() const;
    void stop();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

namespace Peers {

// An [Operator] block: "OPER name password" makes a client an IRC operator (KILL, WALLOPS, ...).
// An empty mask accepts the operator from any host.
struct NgircdOperator {
    QString name;
    QString password;
    QString mask;
};

// What every test server sets in [Limits] beyond the defaults of ngircd: every client comes from
// 127.0.0.1, so MaxConnectionsIP is 0 (no limit); MaxJoins is 0 (no limit) and MaxPenaltyTime 0
// (no penalty delays), so a burst from a peer reaches the other clients as it was sent and a
// crowd of hundreds registers and joins at once. The nick length stays ngircd's 9.
struct NgircdConfig {
    QString serverName = QStringLiteral("irc.quor.test");
    QString motd = QStringLiteral("Welcome to the Quor test server");
    QString password;   // [Global] Password, for PASS tests
    QString extraGlobal; // more lines for [Global]
    QString extraOptions; // more lines for [Options] ("CloakHost = ..." shows every client with that host)
    QString extraSections; // whole sections appended at the end ([Channel], ...)
    QList<NgircdOperator> operators;
    // Operators may change channel modes without being channel operators ([Options] OperCanUseMode).
    bool operCanUseMode = false;
    // ngircd asks each client's ident service (port 113 of its address) for its user name (and
    // looks up its host name: ngircd asks ident only along with that).
    bool ident = false;
    int maxJoins = 0;
    int maxNickLength = 9;
    int maxPenaltyTime = 0; // -1: ngircd's own penalties
    int maxListSize = 100;
    // [Limits] PingTimeout and PongTimeout in seconds (0: ngircd's 120 and 20): a server that
    // pings soon and waits briefly drops a client that does not answer in time.
    int pingTimeout = 0;
    int pongTimeout = 0;
};

// The test server's configuration with one operator, accepted from any host.
NgircdConfig withOperator(const QString& name, const QString& password);

// Each starter gives a running peer, or null with why set.
std::unique_ptr<RunningPeer> startNgircd(const NgircdConfig& config, QString* why);
// tinyproxy allowing CONNECT to connectPort only.
std::unique_ptr<RunningPeer> startTinyproxy(quint16 connectPort, QString* why);

enum class SocksAuth { None, Username };
// The one account a dante started with SocksAuth::Username accepts.
struct SocksAccount {
    QString name;
    QString password;
};
// dante serving SOCKS 4 and SOCKS 5 on loopback. extraRules go before the final pass rule (e.g. a
// block). With Username it asks SOCKS 5 clients for a name and password and accepts account's:
// dante checks them against the system's account files, so it runs in a mount namespace of its
// own (root only) where its peer folder's copies of /etc/passwd and /etc/shadow, holding the
// account, stand in for the real ones. The machine's own accounts never change.
std::unique_ptr<RunningPeer> startDante(SocksAuth auth, QString* why, const QString& extraRules = QString(),
                                        const SocksAccount& account = {});

// stunnel accepting TLS on its port and forwarding the plain bytes to 127.0.0.1:connectPort.
std::unique_ptr<RunningPeer> startStunnel(quint16 connectPort, const QString& certFile, const QString& keyFile,
                                          QString* why);
// openssl s_server on its port (-quiet), with extra arguments.
std::unique_ptr<RunningPeer> startOpensslServer(const QString& certFile, const QString& keyFile,
                                                const QStringList& extraArguments, QString* why);

// Test certificates made with the openssl command in dir (EC P-256, valid two days).
struct CertificateFiles {
    QString cert;
    QString key;
};
// A CA certificate for signing test server certificates.
bool makeCA(const QString& dir, const QString& name, CertificateFiles* out, QString* why);
// A server certificate for commonName, with subjectAltNames such as "DNS:localhost" and
// "IP:127.0.0.1"; signed by ca, or self-signed when ca is null.
bool makeServerCertificate(const QString& dir, const QString& name, const QString& commonName,
                           const QStringList& subjectAltNames, const CertificateFiles* ca,
                           CertificateFiles* out, QString* why);

} // namespace Peers
