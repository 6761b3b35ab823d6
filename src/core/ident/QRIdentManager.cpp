/*
 * Runs a separate daemon process and drives it with one-line commands over its standard input and
 * output, each met by one answer line. authorizeAndLaunchIfNeeded picks a way to start it and
 * waits for a greeting; only then can startIdent, suspendIdent and quitIdent do anything, since
 * they return early without a running process. Commands go through command and readLine, which
 * block with a time limit. m_daemon is the shared state: dropDaemon empties it, and a command left
 * unanswered does so too, so a call may find the process gone after an earlier one.
 */
#include "QRIdentManager.h"

#include "Paths.h"
#include "QuorPreferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Limits the wait for the process to start and, separately, the write and the answer of each
// command.
constexpr int AnswerTimeoutMs = 5000;
// The daemon says it is ready at once; pkexec first waits for the password.
constexpr int DirectStartTimeoutMs = 2500;
constexpr int PkexecStartTimeoutMs = 120000;
// pkexec's exit statuses: authorisation refused or dismissed, and program not run.
constexpr int PkexecNotAuthorized = 126;

// Returned by reference so that sharedIdentManager can fill it, while quitSharedIdent can look
// without creating a manager. Static destruction at exit runs the manager's destructor.
std::unique_ptr<QRIdentManager>& sharedInstance()
{
    static std::unique_ptr<QRIdentManager> instance;
    return instance;
}

// Reads the file capability straight from its extended attribute. The permitted bit alone is not
// enough: without the effective flag the program would have to raise the capability itself after
// it starts.
bool fileCarriesBindRight(const QByteArray& path)
{
    vfs_ns_cap_data data{};
    const ssize_t size = ::getxattr(path.constData(), "security.capability", &data, sizeof data);
    // The first three 32-bit words (flags, permitted, inheritable) are all that is read below, so
    // 12 bytes suffice. The cast keeps the comparison signed: a missing attribute gives -1, which
    // would otherwise become a huge size and pass.
    if (size < ssize_t(sizeof(uint32_t) * 3))
        return false;
    const bool effective = data.magic_etc & VFS_CAP_FLAGS_EFFECTIVE;
    return effective && (data.data[0].permitted & (1u << CAP_NET_BIND_SERVICE));
}

// The kernel file holds the first port open to every user: 1024 gives false, 113 or 0 gives true.
// An unreadable or non-numeric file counts as false.
bool everyUserMayBind113()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const int start = file.readAll().trimmed().toInt(&ok);
    return ok && start <= 113;
}

} // namespace

QRIdentManager::QRIdentManager(QuorPreferences* preferences) : m_preferences(preferences) {}

QRIdentManager::~QRIdentManager()
{
    quitIdent();
}

QRIdentManager* QRIdentManager::sharedIdentManager()
{
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<QRIdentManager>();
    return instance.get();
}

void QRIdentManager::quitSharedIdent()
{
    if (auto& instance = sharedInstance(); instance && instance->identIsLaunched())
        instance->quitIdent();
}

QString QRIdentManager::daemonPath() const
{
    return m_daemonPath.isEmpty() ? Paths::libexecDir() + QStringLiteral("/quor-identd") : m_daemonPath;
}

void QRIdentManager::setDaemonPath(const QString& path)
{
    // Used from the next start on; a daemon already running is left alone.
    m_daemonPath = path;
}

// The first failed test sets why, which must not be null. stat follows symbolic links, so owner
// and mode are those of the target. Mode 0755 passes, 0775 fails on the group write bit.
bool QRIdentManager::isTrustedDaemonFile(const QString& path, QString* why)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        *why = QCoreApplication::translate("QRIdentManager", "The ident daemon %1 is missing.").arg(path);
        return false;
    }
    if (!S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR)) {
        *why = QCoreApplication::translate("QRIdentManager", "The ident daemon %1 is not a program.").arg(path);
        return false;
    }
    if (info.st_uid != 0 && info.st_uid != ::getuid()) {
        *why = QCoreApplication::translate("QRIdentManager",
                                           "The ident daemon %1 belongs to another user: it is not started.")
                   .arg(path);
        return false;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        *why = QCoreApplication::translate("QRIdentManager",
                                           "Others may change the ident daemon %1: it is not started.")
                   .arg(path);
        return false;
    }
    return true;
}

QRIdentManager::LaunchMethod QRIdentManager::launchMethod(QString* why) const
{
    QString reason;
    const QString path = daemonPath();
    // The file is checked before any start method, even for root. A local string takes the reason
    // because the caller may pass no why.
    if (!isTrustedDaemonFile(path, &reason)) {
        if (why)
            *why = reason;
        return LaunchMethod::Impossible;
    }
    if (::geteuid() == 0 || fileCarriesBindRight(QFile::encodeName(path)) || everyUserMayBind113())
        return LaunchMethod::Direct;
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // A file owned by the user passes the check above, but pkexec would run it as root, so here
    // only root's own file will do.
    if (!QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty() && info.st_uid == 0)
        return LaunchMethod::ThroughPkexec;
    if (why)
        *why = QCoreApplication::translate(
                   "QRIdentManager",
                   "The ident daemon %1 may not listen on port 113: give it the capability "
                   "(setcap cap_net_bind_service=+ep), or install pkexec and the daemon as root.")
                   .arg(path);
    return LaunchMethod::Impossible;
}

bool QRIdentManager::identIsLaunched() const
{
    return m_daemon && m_daemon->state() == QProcess::Running;
}

bool QRIdentManager::identIsListening()
{
    return identIsLaunched() && command("RUNNING") == QLatin1String("1");
}

bool QRIdentManager::isAuthenticated() const
{
    // Worked out afresh from the file and the system settings; whether a daemon is running plays
    // no part.
    return launchMethod() == LaunchMethod::Direct;
}

int QRIdentManager::authorizeAndLaunchIfNeeded()
{
    if (identIsLaunched())
        return 1;
    // Clears away a process that has ended, before a new one takes its place.
    dropDaemon();
    m_lastError.clear();
    const LaunchMethod method = launchMethod(&m_lastError);
    if (method == LaunchMethod::Impossible)
        return -1;
    m_daemon = std::make_unique<QProcess>();
    // Standard output carries the protocol, so error text is kept out of the lines readLine
    // returns.
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon->setStandardErrorFile(QProcess::nullDevice());
    if (method == LaunchMethod::Direct)
        m_daemon->start(daemonPath(), {});
    else
        m_daemon->start(QStringLiteral("pkexec"), {daemonPath()});
    // For pkexec this covers only the start of pkexec itself; the time spent on the password falls
    // in the readLine below.
    if (!m_daemon->waitForStarted(AnswerTimeoutMs)) {
        m_lastError = QCoreApplication::translate("QRIdentManager", "The ident daemon could not be started: %1")
                          .arg(m_daemon->errorString());
        dropDaemon();
        return -1;
    }
    const QString hello = readLine(method == LaunchMethod::Direct ? DirectStartTimeoutMs : PkexecStartTimeoutMs);
    if (hello.startsWith(QLatin1String("HELLO ")))
        return 1;
    // It ended before it was ready: refused, or it could not drop its privileges.
    if (m_daemon->state() != QProcess::Running || m_daemon->waitForFinished(100)) {
        // The process has ended by now, so its exit code is valid. 126 means a refusal only from
        // pkexec; a directly started daemon ending with 126 is reported as "status 126".
        const bool refused = method == LaunchMethod::ThroughPkexec && m_daemon->exitCode() == PkexecNotAuthorized;
        m_lastError = refused ? QCoreApplication::translate("QRIdentManager", "The ident daemon was not authorised.")
                              : QCoreApplication::translate("QRIdentManager", "The ident daemon ended at start: %1")
                                    .arg(hello.isEmpty() ? QStringLiteral("status %1").arg(m_daemon->exitCode()) : hello);
        dropDaemon();
        return -1;
    }
    m_lastError = QCoreApplication::translate("QRIdentManager", "The ident daemon started but never answered.");
    dropDaemon();
    return 0;
}

// The order is ENV, LAUNCH, then RUNNING to confirm. A daemon already listening gets no new ENV,
// so a changed user name is sent only by a call that finds it not listening, such as after
// suspendIdent.
bool QRIdentManager::startIdent()
{
    if (!identIsLaunched())
        return false;
    if (identIsListening())
        return true;
    m_lastError.clear();
    const QString user = identUser();
    QByteArray env = "ENV";
    // A null name leaves the setting out; an empty one is sent as "IdentUser=".
    if (!user.isNull()) {
        QByteArray name = user.toUtf8();
        // A line break would end the command and make the rest a second one: "a\nQUIT" is sent as
        // "a QUIT".
        name.replace('\r', ' ').replace('\n', ' ');
        env += " IdentUser=" + name;
    }
    if (command(env) != QLatin1String("OK"))
        return false;
    const QString launched = command("LAUNCH");
    if (launched.startsWith(QLatin1String("ERROR "))) {
        // The number after the six characters of "ERROR " is read as an errno value: "ERROR 98"
        // gives 98, on Linux usually "Address already in use".
        const int error = launched.mid(6).toInt();
        m_lastError = QCoreApplication::translate("QRIdentManager", "Port 113 cannot be used: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    return command("RUNNING") == QLatin1String("1");
}

void QRIdentManager::suspendIdent()
{
    if (identIsLaunched())
        command("SUSPEND");
}

void QRIdentManager::quitIdent()
{
    if (!identIsLaunched()) {
        dropDaemon();
        return;
    }
    command("QUIT");
    dropDaemon();
}

// A silent daemon is dropped because its late answer would otherwise be taken for the reply to the
// next command. An empty line counts as silence too.
QString QRIdentManager::command(const QByteArray& line)
{
    if (!identIsLaunched())
        return {};
    m_daemon->write(line + '\n');
    m_daemon->waitForBytesWritten(AnswerTimeoutMs);
    const QString answer = readLine(AnswerTimeoutMs);
    if (answer.isEmpty()) {
        m_lastError = QCoreApplication::translate("QRIdentManager", "The ident daemon stopped answering.");
        dropDaemon();
    }
    return answer;
}

// Needs a non-null m_daemon. One deadline covers the whole loop, so output arriving in pieces does
// not extend it. A complete line already buffered is returned even if the process has ended.
QString QRIdentManager::readLine(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_daemon->canReadLine()) {
        if (m_daemon->state() != QProcess::Running || deadline.hasExpired())
            return {};
        // At least 1 ms, as the deadline may run out between the check above and this call.
        m_daemon->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return QString::fromUtf8(m_daemon->readLine()).trimmed();
}

void QRIdentManager::dropDaemon()
{
    if (!m_daemon)
        return;
    // Its input ends: the daemon quits by itself; one that does not is stopped.
    m_daemon->closeWriteChannel();
    // Waits up to 3 seconds for a voluntary end and 3 more after the kill, so callers can block
    // for about 6 seconds.
    if (m_daemon->state() != QProcess::NotRunning && !m_daemon->waitForFinished(3000)) {
        m_daemon->kill();
        m_daemon->waitForFinished(3000);
    }
    m_daemon.reset();
}

// Null when there is no preferences model at all, which startIdent tells apart from an empty name.
QString QRIdentManager::identUser() const
{
    QuorPreferences* preferences = m_preferences ? m_preferences : QuorPreferences::sharedPreferences();
    return preferences ? preferences->identUser() : QString();
}
