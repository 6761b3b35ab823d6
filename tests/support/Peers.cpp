/*
 * Starts real servers as child processes for tests and makes the certificates they need. A start
 * function for one server supplies a lambda that writes the configuration and arguments for a
 * given port; startWithRetries() picks the port, calls the lambda and hands the result to
 * RunningPeer::start(). That launches the program and waits until the process itself listens
 * there, judged by the kernel's socket tables. The configuration holds the port, so port, files
 * and launch must come in this order. Each RunningPeer owns its process and its folder.
 */
#include "Peers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Attempts at a peer whose freshly picked port was taken by a parallel test in the meantime.
constexpr int startAttempts = 3;

// Runs a tool to its end and takes only a normal exit with status 0 as success. Both output
// channels are merged, so the message in why also shows what the tool wrote to standard error. On
// a timeout the local QProcess is destroyed while the tool still runs, which kills it.
bool runTool(const QString& program, const QStringList& arguments, QString* why, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        if (why)
            *why = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    // Without the end of input a tool that reads its standard input would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (why)
            *why = QStringLiteral("%1 %2 failed: %3").arg(program, arguments.join(QLatin1Char(' ')),
                                                           QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// The sockets listening on port, on any local address, from the kernel's tables; named as the
// links in /proc/<pid>/fd name them ("socket:[inode]").
QSet<QByteArray> listeningSockets(quint16 port)
{
    QSet<QByteArray> inodes;
    // IPv6 sockets have a table of their own. A table that cannot be opened is passed over, so a
    // system without IPv6 still gets its IPv4 sockets.
    for (const QString& table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            constexpr QByteArrayView listening("0A");
            // The queue sizes form one field, as do the timer values, so a row has fewer fields
            // than the heading has names, and the inode is field 9. The state is hexadecimal, 0A
            // being "listening".
            if (fields.size() < 10 || fields[3] != listening)
                continue;
            const QByteArray& local = fields[1];
            bool ok = false;
            // Ports are hexadecimal after the colon: "0100007F:1A0B" is port 6667. ok is tested
            // after the conversion has set it, which keeps an unreadable field from passing as
            // port 0.
            if (local.mid(local.lastIndexOf(':') + 1).toUShort(&ok, 16) == port && ok)
                inodes.insert("socket:[" + fields[9] + "]");
        }
    }
    return inodes;
}

// True when process pid itself holds a socket listening on port. Something else accepting there
// may be another test's peer that took the port between Peers::freePort() and this peer's start.
bool listensOn(qint64 pid, quint16 port)
{
    // Looks up the sockets first, so the folder of descriptors is read only when something listens
    // on the port at all.
    const QSet<QByteArray> sockets = listeningSockets(port);
    if (sockets.isEmpty() || pid <= 0)
        return false;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    // The links of sockets point to names that are no files, and QDir lists such broken links only
    // with QDir::System. Without that flag no socket would be found.
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        // readlink() writes no closing zero, so length bounds the text below. A descriptor that
        // was closed since the listing gives -1 and is skipped.
        const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
        if (length > 0 && sockets.contains(QByteArray(target, length)))
            return true;
    }
    return false;
}

} // namespace

// Waits without connecting, so the server sees no extra client. The check comes before the
// deadline test, so even a timeout of 0 looks once.
bool Peers::waitForListener(qint64 pid, quint16 port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (listensOn(pid, port))
            return true;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}

namespace {

// Tries up to startAttempts times, each with a new port and a new RunningPeer, hence a fresh
// folder and log. configure gets the peer, the port, the arguments to fill and why. After a failed
// attempt and a later good one, why still holds the earlier message, so success is told by the
// returned pointer.
template <typename Configure>
std::unique_ptr<RunningPeer> startWithRetries(const QString& programName, QString* why, Configure configure)
{
    const QString program = Peers::findProgram(programName);
    if (program.isEmpty()) {
        if (why)
            *why = programName + QStringLiteral(" is not installed");
        return nullptr;
    }
    for (int attempt = 0; attempt < startAttempts; ++attempt) {
        auto peer = std::make_unique<RunningPeer>();
        const quint16 port = Peers::freePort();
        QStringList arguments;
        // Another port would not mend a configuration that cannot be written, so this ends the
        // attempts at once.
        if (!configure(*peer, port, &arguments, why))
            return nullptr;
        if (peer->start(program, arguments, port, why))
            return peer;
    }
    return nullptr;
}

// Copies of the system's account files with account added, in the peer's folder.
bool writeAccountFiles(RunningPeer& peer, const Peers::SocksAccount& account, QString* error)
{
    // Makes the password's hash in the form the shadow file takes. The password goes through
    // standard input and so does not show in the process list.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")});
    openssl.write(account.password.toUtf8() + '\n');
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl passwd failed: ") + QString::fromUtf8(openssl.readAllStandardError());
        return false;
    }
    const QString hash = QString::fromUtf8(openssl.readAllStandardOutput()).trimmed();
    // Reading the shadow file usually takes root, which startDante() checks before it gets here.
    QFile passwd(QStringLiteral("/etc/passwd"));
    QFile shadow(QStringLiteral("/etc/shadow"));
    if (!passwd.open(QIODevice::ReadOnly) || !shadow.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the system's account files");
        return false;
    }
    // The "x" in the password field refers to the shadow file, so the account needs its line in
    // both copies under the same name. The system's own entries stay, as dante also looks up the
    // users root and nobody named in its configuration.
    const QString passwdText = QString::fromUtf8(passwd.readAll())
        + QStringLiteral("%1:x:64999:65534::/nonexistent:/usr/sbin/nologin\n").arg(account.name);
    const QString shadowText = QString::fromUtf8(shadow.readAll())
        + QStringLiteral("%1:%2:19000:0:99999:7:::\n").arg(account.name, hash);
    if (!peer.writeFile(QStringLiteral("passwd"), passwdText) || !peer.writeFile(QStringLiteral("shadow"), shadowText)) {
        *error = QStringLiteral("cannot write the account files for dante");
        return false;
    }
    return true;
}

} // namespace

namespace Peers {

// Port 0 lets the kernel choose. The socket closes on return, so the number is only a proposal
// that another process may take before the peer does. 0 means that no port could be had.
quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// Tells that something accepts on the port, not who; RunningPeer::start() adds listensOn() for
// that.
bool waitForPort(quint16 port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        // This is a real connection: a server that logs or counts its clients sees the probe
        // before the test's own.
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

QString findProgram(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    // Servers are often installed in the sbin folders, which an ordinary user's PATH may lack.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

} // namespace Peers

RunningPeer::RunningPeer() = default;

RunningPeer::~RunningPeer()
{
    stop();
}

qint64 RunningPeer::pid() const
{
    // 0 stands for no process, which listensOn() turns down.
    return m_process ? m_process->processId() : 0;
}

QString RunningPeer::log() const
{
    // Reads the file that launch() set as the output, so the text is still there after stop(), as
    // long as this object and its folder live.
    QFile file(m_dir.filePath(QStringLiteral("peer.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}

bool RunningPeer::writeFile(const QString& name, const QString& text) const
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

// Launches the program and returns true once this very process listens on port. It gives up when
// the process ends or the time is over, and then leaves no process behind.
bool RunningPeer::start(const QString& program, const QStringList& arguments, quint16 port, QString* why,
                        int timeoutMs)
{
    if (!launch(program, arguments, why))
        return false;
    // Set after launch(), which resets it to 0.
    m_port = port;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A peer whose port was taken first ends at once. Without an event loop state() never
        // learns of that; waiting for the end, without blocking, does.
        if (m_process->waitForFinished(0) || m_process->state() != QProcess::Running)
            break;
        // The short limit brings the loop back to the check for an ended process above. The
        // connection shows that the port accepts, and listensOn() that the listener is this peer
        // and not a stranger on the same port.
        if (Peers::waitForPort(port, 250) && listensOn(m_process->processId(), port))
            return true;
    }
    if (why)
        *why = QStringLiteral("%1 did not accept on port %2; its log:\n%3").arg(program).arg(port).arg(log().right(2000));
    stop();
    return false;
}

bool RunningPeer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool RunningPeer::launch(const QString& program, const QStringList& arguments, QString* why)
{
    // Ends an earlier process, so one object can be launched again. The port stays 0 when launch()
    // is used without start().
    stop();
    m_port = 0;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Output goes straight to a file, so a talkative server cannot block on a full pipe that
    // nobody reads. The file is emptied at each launch.
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("peer.log")));
    m_process->setWorkingDirectory(m_dir.path());
    // A peer must not outlive a test process that crashed.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The signal set above is sent when the thread that started the child ends, even if the test
    // process goes on. Start peers from a thread that outlives them.
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(5000)) {
        if (why)
            *why = QStringLiteral("%1 did not start: %2").arg(program, m_process->errorString());
        // The message is built first, since stop() deletes the process that errorString() is asked
        // of.
        stop();
        return false;
    }
    return true;
}

// Asks the process to end, kills it after three seconds and deletes it. Without a process it does
// nothing, so launch(), a failed start() and the destructor can each call it freely.
void RunningPeer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

namespace Peers {

// The empty mask makes startNgircd() leave out the Mask line, so the operator's login is not tied
// to a host.
NgircdConfig withOperator(const QString& name, const QString& password)
{
    NgircdConfig config;
    config.operators = {{name, password, QString()}};
    return config;
}

// Builds the configuration section by section, so the order of the additions decides which section
// a line falls into. The option -n keeps ngircd in the foreground; as a daemon it would leave the
// process whose listening socket start() looks for.
std::unique_ptr<RunningPeer> startNgircd(const NgircdConfig& config, QString* why)
{
    return startWithRetries(QStringLiteral("ngircd"), why,
                            [&](RunningPeer& peer, quint16 port, QStringList* arguments, QString* error) {
        // ngircd drops root for "nobody" and reads its folder afterwards as that user.
        QFile::setPermissions(peer.dirPath(), QFile::permissions(peer.dirPath()) | QFile::ReadOther
                                                  | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        QString text = QStringLiteral("[Global]\nName = %1\nInfo = Quor test server\nListen = 127.0.0.1\n"
                                      "Ports = %2\nMotdPhrase = %3\n")
                           .arg(config.serverName).arg(port).arg(config.motd);
        if (!config.password.isEmpty())
            text += QStringLiteral("Password = %1\n").arg(config.password);
        // Still inside [Global], as the next section's heading follows it.
        text += config.extraGlobal;
        text += QStringLiteral("\n[Limits]\nMaxConnectionsIP = 0\nMaxJoins = %1\nMaxNickLength = %2\n"
                               "MaxPenaltyTime = %3\nMaxListSize = %4\n")
                    .arg(config.maxJoins)
                    .arg(config.maxNickLength)
                    .arg(config.maxPenaltyTime)
                    .arg(config.maxListSize);
        // These two lines belong to [Limits]. A value of 0 or less writes nothing and leaves
        // ngircd's own default.
        if (config.pingTimeout > 0)
            text += QStringLiteral("PingTimeout = %1\n").arg(config.pingTimeout);
        if (config.pongTimeout > 0)
            text += QStringLiteral("PongTimeout = %1\n").arg(config.pongTimeout);
        // ngircd asks ident only from its resolver, so ident turns that on too.
        text += QStringLiteral("[Options]\nPAM = no\nIdent = %1\nDNS = %1\nOperCanUseMode = %2\n")
                    .arg(config.ident ? QStringLiteral("yes") : QStringLiteral("no"),
                         config.operCanUseMode ? QStringLiteral("yes") : QStringLiteral("no"));
        // Belongs to [Options] and must end with a line break, because the next heading is added
        // directly behind it.
        text += config.extraOptions;
        for (const NgircdOperator& oper : config.operators) {
            text += QStringLiteral("[Operator]\nName = %1\nPassword = %2\n").arg(oper.name, oper.password);
            if (!oper.mask.isEmpty())
                text += QStringLiteral("Mask = %1\n").arg(oper.mask);
        }
        // Comes after the last section, so this text has to open with a heading of its own;
        // otherwise its lines would count to the section before.
        text += config.extraSections;
        if (!peer.writeFile(QStringLiteral("ngircd.conf"), text)) {
            *error = QStringLiteral("cannot write the ngircd configuration");
            return false;
        }
        *arguments = {QStringLiteral("-n"), QStringLiteral("-f"), peer.filePath(QStringLiteral("ngircd.conf"))};
        return true;
    });
}

// Starts an HTTP proxy that allows CONNECT to connectPort alone. The option -d keeps it in the
// foreground, so the launched process is the one that listens.
std::unique_ptr<RunningPeer> startTinyproxy(quint16 connectPort, QString* why)
{
    return startWithRetries(QStringLiteral("tinyproxy"), why,
                            [&](RunningPeer& peer, quint16 port, QStringList* arguments, QString* error) {
        const QString text = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 600\nMaxClients 100\n"
                                            "Allow 127.0.0.1\nConnectPort %2\nLogLevel Info\n")
                                 .arg(port).arg(connectPort);
        if (!peer.writeFile(QStringLiteral("tinyproxy.conf"), text)) {
            *error = QStringLiteral("cannot write the tinyproxy configuration");
            return false;
        }
        *arguments = {QStringLiteral("-d"), QStringLiteral("-c"), peer.filePath(QStringLiteral("tinyproxy.conf"))};
        return true;
    });
}

// Starts a SOCKS server, either open or with one account. Dante checks user names against the
// system's accounts, so with an account it runs behind unshare, in a mount namespace where changed
// copies cover the account files; the system's own files are not written.
std::unique_ptr<RunningPeer> startDante(SocksAuth auth, QString* why, const QString& extraRules,
                                        const SocksAccount& account)
{
    const bool withAccount = auth == SocksAuth::Username;
    QString danted;
    if (withAccount) {
        if (::geteuid() != 0) {
            if (why)
                *why = QStringLiteral("a private account file for dante needs root (a mount namespace)");
            return nullptr;
        }
        // With an account the program launched is unshare, and startWithRetries() looks for that
        // one alone. Dante is therefore looked up here, and its full path goes to the script.
        danted = findProgram(QStringLiteral("danted"));
        if (danted.isEmpty()) {
            if (why)
                *why = QStringLiteral("danted is not installed");
            return nullptr;
        }
    }
    return startWithRetries(withAccount ? QStringLiteral("unshare") : QStringLiteral("danted"), why,
                            [&](RunningPeer& peer, quint16 port, QStringList* arguments, QString* error) {
        const QString method = withAccount ? QStringLiteral("username") : QStringLiteral("none");
        // Dante applies the first rule that matches, so extraRules stand before the general "socks
        // pass" and can block or change what that would let through.
        const QString text = QStringLiteral("logoutput: stderr\ninternal: 127.0.0.1 port = %1\nexternal: 127.0.0.1\n"
                                            "socksmethod: %2\nclientmethod: none\n"
                                            "user.privileged: root\nuser.unprivileged: nobody\n"
                                            "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n%3\n"
                                            "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n")
                                 .arg(port).arg(method, extraRules);
        if (!peer.writeFile(QStringLiteral("danted.conf"), text)) {
            *error = QStringLiteral("cannot write the dante configuration");
            return false;
        }
        // The pid file goes into the peer's folder, so servers running side by side do not share
        // one. Without -D dante stays in the foreground.
        const QStringList danteArguments = {QStringLiteral("-f"), peer.filePath(QStringLiteral("danted.conf")),
                                            QStringLiteral("-N"), QStringLiteral("1"), QStringLiteral("-p"),
                                            peer.filePath(QStringLiteral("danted.pid"))};
        if (!withAccount) {
            *arguments = danteArguments;
            return true;
        }
        // The copies must exist before the script below mounts them. In it "sh" is $0, the passwd
        // copy $1 and the shadow copy $2; after "shift 2" the rest, "$@", is danted with its
        // arguments.
        if (!writeAccountFiles(peer, account, error))
            return false;
        // The bind mounts live in dante's own mount namespace and end with it; exec keeps the
        // process the peer started, so the peer still finds its listening socket.
        const QString script = QStringLiteral("mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/shadow "
                                              "&& shift 2 && exec \"$@\"");
        *arguments = QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                 QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                                 QStringLiteral("sh"), peer.filePath(QStringLiteral("passwd")),
                                 peer.filePath(QStringLiteral("shadow")), danted}
            + danteArguments;
        return true;
    });
}

std::unique_ptr<RunningPeer> startStunnel(quint16 connectPort, const QString& certFile, const QString& keyFile,
                                          QString* why)
{
    // Some distributions name the program stunnel4. If neither name is found, the plain one goes
    // on and appears in the "is not installed" message.
    const QString name = findProgram(QStringLiteral("stunnel4")).isEmpty() ? QStringLiteral("stunnel")
                                                                           : QStringLiteral("stunnel4");
    return startWithRetries(name, why, [&](RunningPeer& peer, quint16 port, QStringList* arguments, QString* error) {
        // Accepts TLS on the picked port and passes the decrypted stream to connectPort.
        // "foreground" keeps the launched process as the listener.
        const QString text = QStringLiteral("foreground = yes\npid =\ndebug = 5\n[irc]\naccept = 127.0.0.1:%1\n"
                                            "connect = 127.0.0.1:%2\ncert = %3\nkey = %4\n")
                                 .arg(port).arg(connectPort).arg(certFile, keyFile);
        if (!peer.writeFile(QStringLiteral("stunnel.conf"), text)) {
            *error = QStringLiteral("cannot write the stunnel configuration");
            return false;
        }
        *arguments = {peer.filePath(QStringLiteral("stunnel.conf"))};
        return true;
    });
}

std::unique_ptr<RunningPeer> startOpensslServer(const QString& certFile, const QString& keyFile,
                                                const QStringList& extraArguments, QString* why)
{
    // No configuration file is needed: the port and the certificate go in as arguments, and
    // extraArguments follow them.
    return startWithRetries(QStringLiteral("openssl"), why,
                            [&](RunningPeer&, quint16 port, QStringList* arguments, QString*) {
        *arguments = QStringList{QStringLiteral("s_server"), QStringLiteral("-accept"),
                                 QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), certFile,
                                 QStringLiteral("-key"), keyFile, QStringLiteral("-quiet")}
            + extraArguments;
        return true;
    });
}

bool makeCA(const QString& dir, const QString& name, CertificateFiles* out, QString* why)
{
    // The paths are filled in before openssl runs, so they are set even on failure; go by the
    // return value.
    out->cert = dir + QLatin1Char('/') + name + QStringLiteral(".pem");
    out->key = dir + QLatin1Char('/') + name + QStringLiteral(".key");
    // -nodes leaves the key without a passphrase, so openssl does not stop to ask for one. CA:TRUE
    // and keyCertSign let verifiers accept this certificate as an issuer.
    return runTool(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/O=Quor Tests/CN=%1").arg(name), QStringLiteral("-addext"),
                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"), out->key,
                    QStringLiteral("-out"), out->cert},
                   why);
}

// Without ca a single openssl call makes a self-signed certificate; with ca one call makes a key
// and a request and a second one signs it. Files are named after name, so in the CA's folder it
// must differ from the CA's name, or the CA's key would be overwritten.
bool makeServerCertificate(const QString& dir, const QString& name, const QString& commonName,
                           const QStringList& subjectAltNames, const CertificateFiles* ca,
                           CertificateFiles* out, QString* why)
{
    out->cert = dir + QLatin1Char('/') + name + QStringLiteral(".pem");
    out->key = dir + QLatin1Char('/') + name + QStringLiteral(".key");
    const QString san = QStringLiteral("subjectAltName=") + subjectAltNames.join(QLatin1Char(','));
    const QStringList keyArguments = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                      QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                      QStringLiteral("-subj"), QStringLiteral("/O=Quor Tests/CN=%1").arg(commonName),
                                      QStringLiteral("-keyout"), out->key};
    if (!ca) {
        return runTool(QStringLiteral("openssl"),
                       QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-days"),
                                   QStringLiteral("2"), QStringLiteral("-addext"), san, QStringLiteral("-out"), out->cert}
                           + keyArguments,
                       why);
    }
    // By default "openssl x509 -req" does not take over extensions from a request, so the names
    // reach the signed certificate through a file of their own.
    const QString request = dir + QLatin1Char('/') + name + QStringLiteral(".csr");
    const QString extensions = dir + QLatin1Char('/') + name + QStringLiteral(".ext");
    QFile extFile(extensions);
    if (!extFile.open(QIODevice::WriteOnly) || extFile.write((san + QStringLiteral("\nbasicConstraints=CA:FALSE\n")).toUtf8()) < 0) {
        if (why)
            *why = QStringLiteral("cannot write %1").arg(extensions);
        return false;
    }
    // The text must be on disk before openssl opens the file.
    extFile.close();
    // The signing runs only if the request was made, so why keeps the message of the step that
    // failed. -CAcreateserial makes the CA's serial number file if there is none yet.
    return runTool(QStringLiteral("openssl"),
                   QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-out"), request} + keyArguments,
                   why)
        && runTool(QStringLiteral("openssl"),
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request, QStringLiteral("-CA"),
                    ca->cert, QStringLiteral("-CAkey"), ca->key, QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), extensions,
                    QStringLiteral("-out"), out->cert},
                   why);
}

} // namespace Peers
