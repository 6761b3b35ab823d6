#include "IrssiPeer.h"

#include "TestWait.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Settings read before irssi connects. Logging: every window into all.log, each channel and
// query window into logs/<name>.log. irssi's own command queue sends at most a few commands at
// once and then one every 2.2 s; tests type faster than that, fast enough on a busy machine for
// irssi to take the typed lines for a paste and ask before sending them (paste_detect_time 0
// turns that off). settings_autosave off keeps the home folder as written.
QByteArray startupText(const QString& home)
{
    return "/set settings_autosave off\n/set window_auto_change on\n/set cmd_queue_speed 0\n"
           "/set max_cmds_at_once 1000\n/set paste_detect_time 0\n/set autolog on\n/set autolog_level all\n"
           // "$$" stands for one "$" here: the path keeps "$0", the name of each window.
           "/set autolog_path " + home.toUtf8() + "/logs/$$0.log\n"
           "/log open " + home.toUtf8() + "/all.log all\n";
}

QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// irssi lists a channel's users in columns of "[", the prefix or a space, the nick, padding and
// "]"; an entry ends at a "]" followed by a space or the line's end, so nicks may hold brackets.
const QRegularExpression& nickEntry()
{
    static const QRegularExpression entry(QStringLiteral(R"(\[([~&@%+ ])(\S+?) *\](?= |$))"));
    return entry;
}

} // namespace

std::unique_ptr<IrssiPeer> IrssiPeer::start(quint16 port, const QString& nick, QString* why, int timeoutMs)
{
    std::unique_ptr<IrssiPeer> peer(new IrssiPeer);
    peer->m_tmux = Peers::findProgram(QStringLiteral("tmux"));
    const QString irssi = Peers::findProgram(QStringLiteral("irssi"));
    if (peer->m_tmux.isEmpty() || irssi.isEmpty()) {
        *why = (peer->m_tmux.isEmpty() ? QStringLiteral("tmux") : QStringLiteral("irssi")) + QStringLiteral(" is not installed");
        return nullptr;
    }
    peer->m_nick = nick;
    const QString home = peer->m_server.dirPath();
    if (!peer->m_server.writeFile(QStringLiteral("startup"), QString::fromUtf8(startupText(home)))) {
        *why = QStringLiteral("cannot write the irssi start-up file");
        return nullptr;
    }
    // A tmux server in the foreground is our child; the session it runs ends with it.
    peer->m_socket = peer->m_server.filePath(QStringLiteral("tmux.socket"));
    if (!peer->m_server.launch(peer->m_tmux, {QStringLiteral("-S"), peer->m_socket, QStringLiteral("-D")}, why))
        return nullptr;
    if (!waitUntil([&] { return QFileInfo::exists(peer->m_socket) || !peer->m_server.isRunning(); }, 5000)
        || !peer->m_server.isRunning()) {
        *why = QStringLiteral("the tmux server did not start: ") + peer->m_server.log();
        return nullptr;
    }
    const QString command = QStringLiteral("%1 --home=%2 -c 127.0.0.1 -p %3 -n %4").arg(irssi, home).arg(port).arg(nick);
    if (!peer->tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("irssi"),
                     QStringLiteral("-x"), QStringLiteral("200"), QStringLiteral("-y"), QStringLiteral("50"), command},
                    why))
        return nullptr;
    // The welcome reply, as irssi shows it, is the sign of a finished registration.
    if (!peer->waitForLog(QStringLiteral("Welcome to the Internet Relay Network ") + nick, timeoutMs)) {
        *why = QStringLiteral("irssi did not register on port %1; it shows:\n%2").arg(port).arg(peer->screen());
        return nullptr;
    }
    return peer;
}

IrssiPeer::~IrssiPeer()
{
    if (m_server.isRunning())
        tmux({QStringLiteral("kill-server")});
    m_server.stop();
}

bool IrssiPeer::tmux(const QStringList& arguments, QString* why, QString* output) const
{
    QProcess process;
    process.start(m_tmux, QStringList{QStringLiteral("-S"), m_socket} + arguments);
    // Generous: on a loaded machine starting a session (and irssi in it) can take many seconds.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (why)
            *why = QStringLiteral("tmux %1 failed: %2")
                       .arg(arguments.value(0), QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

void IrssiPeer::type(const QString& text)
{
    // As bytes (send-keys -H): tmux reads a trailing ";" as a command separator and words such
    // as "Enter" as key names, whatever the text means to irssi.
    QStringList arguments{QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("irssi"), QStringLiteral("-H")};
    for (const char byte : text.toUtf8())
        arguments.append(QString::number(quint8(byte), 16));
    arguments.append(QStringLiteral("0d"));
    QString why;
    if (!tmux(arguments, &why))
        qWarning("IrssiPeer: %s", qPrintable(why));
}

bool IrssiPeer::join(const QString& channel, int timeoutMs)
{
    const qsizetype offset = logSize();
    type(QStringLiteral("/join ") + channel);
    const QString total = QStringLiteral("Irssi: %1: Total of ").arg(channel);
    return waitUntil([&] {
        return linesAfter(offset).join(QLatin1Char('\n')).contains(total, Qt::CaseInsensitive);
    }, timeoutMs);
}

QString IrssiPeer::logPath() const
{
    return m_server.filePath(QStringLiteral("all.log"));
}

qsizetype IrssiPeer::logSize() const
{
    return QFileInfo(logPath()).size();
}

QStringList IrssiPeer::linesAfter(qsizetype offset) const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    // Only whole lines: irssi may be writing the last one.
    QByteArray bytes = file.readAll();
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString IrssiPeer::logs() const
{
    return readFile(logPath());
}

QString IrssiPeer::windowLog(const QString& name) const
{
    const QString exact = m_server.filePath(QStringLiteral("logs/") + name + QStringLiteral(".log"));
    if (QFileInfo::exists(exact))
        return readFile(exact);
    return readFile(m_server.filePath(QStringLiteral("logs/") + name.toLower() + QStringLiteral(".log")));
}

qsizetype IrssiPeer::joinsSeen(const QString& window, const QString& nick) const
{
    const QStringList lines = windowLog(window).split(QLatin1Char('\n'));
    return std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
        return line.contains(QStringLiteral("-!- ") + nick + QStringLiteral(" [")) && line.contains(QStringLiteral("has joined"));
    });
}

bool IrssiPeer::waitForLog(const QString& text, int timeoutMs) const
{
    return waitUntil([&] { return logs().contains(text); }, timeoutMs);
}

std::optional<QStringList> IrssiPeer::names(const QString& channel, int timeoutMs)
{
    const qsizetype offset = logSize();
    type(QStringLiteral("/names ") + channel);
    // "[Users #c]", lines of nick columns, then "Irssi: #c: Total of N nicks [...]".
    const QRegularExpression header(QStringLiteral("^\\S+ \\[Users %1\\]$").arg(QRegularExpression::escape(channel)),
                                    QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression footer(
        QStringLiteral("^\\S+ -!- Irssi: %1: Total of (\\d+) nicks").arg(QRegularExpression::escape(channel)),
        QRegularExpression::CaseInsensitiveOption);
    std::optional<QStringList> listed;
    waitUntil([&] {
        const QStringList lines = linesAfter(offset);
        qsizetype first = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (first < 0 && header.match(lines[i]).hasMatch()) {
                first = i;
                continue;
            }
            const QRegularExpressionMatch end = footer.match(lines[i]);
            if (first < 0 || !end.hasMatch())
                continue;
            QStringList nicks;
            for (qsizetype j = first + 1; j < i; ++j) {
                for (const QRegularExpressionMatch& m : nickEntry().globalMatch(lines[j])) {
                    const QString prefix = m.captured(1).trimmed();
                    nicks.append(prefix + m.captured(2));
                }
            }
            if (nicks.size() == end.captured(1).toInt()) {
                nicks.sort();
                listed = nicks;
            }
            return true;
        }
        return false;
    }, timeoutMs);
    return listed;
}

std::optional<QString> IrssiPeer::modes(const QString& channel, int timeoutMs)
{
    const qsizetype offset = logSize();
    type(QStringLiteral("/mode ") + channel);
    // The reply to the query reads "mode/#c [+nt]"; a change reads "mode/#c [+o x] by nick".
    const QRegularExpression reply(QStringLiteral("^\\S+ -!- mode/%1 \\[(.*)\\]$").arg(QRegularExpression::escape(channel)),
                                   QRegularExpression::CaseInsensitiveOption);
    std::optional<QString> shown;
    waitUntil([&] {
        for (const QString& line : linesAfter(offset)) {
            const QRegularExpressionMatch m = reply.match(line);
            if (m.hasMatch()) {
                shown = m.captured(1);
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return shown;
}

QString IrssiPeer::screen() const
{
    QString shown;
    tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), QStringLiteral("irssi")}, nullptr,
         &shown);
    return shown;
}
