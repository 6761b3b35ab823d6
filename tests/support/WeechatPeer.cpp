/*
 * Runs one weechat-headless process and turns its text interfaces into calls. Commands go out as
 * lines written to its FIFO, and results come back by reading its log files afresh at each
 * question, so nothing is cached here. A command that returns true has only been put into the
 * pipe; to see its effect, a test waits on a log, as join and waitForLog do. These waits run the
 * caller's event loop through waitUntil. start must succeed first, since it makes sure that the
 * server welcomed the nick and that the pipe exists.
 */
#include "WeechatPeer.h"

#include "TestWait.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Part of weechat's option, buffer and log file names, so the commands and the log paths below all
// depend on it.
const QString kServer = QStringLiteral("test");
const QString kRegistered = QStringLiteral("quor-peer-registered");

// A file that does not exist yet reads as empty, which lets the waits poll a log before weechat
// has created it.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Commands run at start-up, before the connection: the FIFO pipe at a known path, log files
// written at once, no anti-flood delay, no automatic reconnect, and a line in the core buffer
// once the server welcomed us (the server's "command" runs then).
QString startupCommands(const QString& dir, quint16 port, const QString& nick)
{
    // The order matters: the server is added before its own options are set, and the connection
    // comes last so that all of them apply to it. The commands are joined with semicolons, so dir
    // and nick must not contain one.
    const QString server = QStringLiteral("irc.server.") + kServer;
    return QStringList{
        QStringLiteral("/set fifo.file.enabled on"),
        QStringLiteral("/set fifo.file.path %1/weechat_fifo").arg(dir),
        QStringLiteral("/set logger.file.flush_delay 0"),
        QStringLiteral("/set irc.server_default.anti_flood_prio_high 0"),
        QStringLiteral("/set irc.server_default.anti_flood_prio_low 0"),
        QStringLiteral("/server add %1 127.0.0.1/%2 -notls").arg(kServer).arg(port),
        QStringLiteral("/set %1.nicks %2").arg(server, nick),
        QStringLiteral("/set %1.autoreconnect off").arg(server),
        QStringLiteral("/set %1.command \"/print -core %2\"").arg(server, kRegistered),
        QStringLiteral("/connect %1").arg(kServer),
    }.join(QStringLiteral("; "));
}

} // namespace

std::unique_ptr<WeechatPeer> WeechatPeer::start(quint16 port, const QString& nick, QString* why, int timeoutMs)
{
    const QString weechat = Peers::findProgram(QStringLiteral("weechat-headless"));
    if (weechat.isEmpty()) {
        *why = QStringLiteral("weechat-headless is not installed");
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<WeechatPeer> peer(new WeechatPeer);
    peer->m_nick = nick;
    const QString dir = peer->m_process.dirPath();
    // Only the plugins the peer uses: start-up stays quick and nothing else reads the folder.
    if (!peer->m_process.writeFile(QStringLiteral("weechat.conf"),
                                   QStringLiteral("[plugin]\nautoload = \"irc,logger,fifo,xfer\"\n"))) {
        *why = QStringLiteral("cannot write the weechat configuration");
        return nullptr;
    }
    if (!peer->m_process.launch(weechat, {QStringLiteral("--dir"), dir, QStringLiteral("-r"),
                                          startupCommands(dir, port, nick)},
                                why))
        return nullptr;
    // The wait also ends when weechat exits, so an early failure does not take the whole timeout.
    // The second isRunning() then tells that case from a registration.
    if (!waitUntil([&] {
            return !peer->m_process.isRunning()
                // The printed line, not the option's echo that names it: "date<TAB><TAB>text".
                || readFile(dir + QStringLiteral("/logs/core.weechat.weechatlog"))
                       .contains(QStringLiteral("\t\t") + kRegistered + QLatin1Char('\n'));
        }, timeoutMs)
        || !peer->m_process.isRunning()) {
        *why = QStringLiteral("weechat did not register on port %1; its server buffer:\n%2").arg(port).arg(peer->log());
        return nullptr;
    }
    // Debian ships the FIFO plugin apart from the core ones (weechat-plugins).
    if (!QFileInfo::exists(peer->m_process.filePath(QStringLiteral("weechat_fifo")))) {
        // The core log tells why the pipe is missing: an unknown fifo option means the plugin was
        // not loaded, and for other causes the whole log is handed on.
        const QString core = readFile(dir + QStringLiteral("/logs/core.weechat.weechatlog"));
        *why = core.contains(QStringLiteral("\"fifo.file.enabled\" not found"))
            ? QStringLiteral("the weechat FIFO plugin (weechat-plugins) is not installed")
            : QStringLiteral("weechat made no FIFO pipe; its core buffer:\n") + core;
        return nullptr;
    }
    return peer;
}

WeechatPeer::~WeechatPeer()
{
    m_process.stop();
}

bool WeechatPeer::command(const QString& text, const QString& buffer)
{
    // An empty buffer gives "irc.server.test", and "#c" gives "irc.test.#c".
    const QString target = buffer.isEmpty() ? QStringLiteral("irc.server.") + kServer
                                            : QStringLiteral("irc.%1.%2").arg(kServer, buffer);
    return writeFifo(target, text);
}

bool WeechatPeer::writeFifo(const QString& target, const QString& text)
{
    // One write of a line shorter than PIPE_BUF reaches weechat whole.
    const QByteArray line = (target + QStringLiteral(" *") + text).toUtf8() + '\n';
    const QByteArray path = m_process.filePath(QStringLiteral("weechat_fifo")).toLocal8Bit();
    // With O_NONBLOCK, opening a pipe that nobody reads fails at once instead of blocking, so a
    // weechat that has gone away gives false.
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t written;
    // Only an interrupted write is tried again. A full pipe gives -1 and a partial write a smaller
    // count, and both return false below.
    do {
        written = ::write(fd, line.constData(), size_t(line.size()));
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    return written == line.size();
}

bool WeechatPeer::enableChats()
{
    // Both lines go through the same pipe, so weechat reads them in this order; the second is not
    // sent when the first could not be written.
    return command(QStringLiteral("/plugin load xfer")) && command(QStringLiteral("/set xfer.file.auto_accept_chats on"));
}

bool WeechatPeer::sayInChat(const QString& nick, const QString& text)
{
    // Chat buffers belong to xfer and not to irc, so the full buffer name is built here instead of
    // going through command().
    return writeFifo(QStringLiteral("xfer.irc_dcc.%1.%2").arg(kServer, nick), text);
}

QString WeechatPeer::chatLog(const QString& nick) const
{
    // The log's file name is in lower case, while the buffer name in sayInChat keeps the nick as
    // given.
    return readFile(m_process.filePath(QStringLiteral("logs/xfer.irc_dcc.%1.%2.weechatlog").arg(kServer, nick.toLower())));
}

bool WeechatPeer::join(const QString& channel, int timeoutMs)
{
    if (!command(QStringLiteral("/join ") + channel))
        return false;
    // Matches a line such as "Channel #c: 3 nicks". The channel is escaped, as its name may hold
    // characters special to a regular expression, and case is ignored because the server may spell
    // it differently.
    const QRegularExpression shown(QStringLiteral("\tChannel %1: \\d+ nick").arg(QRegularExpression::escape(channel)),
                                   QRegularExpression::CaseInsensitiveOption);
    return waitUntil([&] { return shown.match(log(channel)).hasMatch(); }, timeoutMs);
}

bool WeechatPeer::say(const QString& target, const QString& text)
{
    // Sent from the server buffer, so target needs no buffer of its own. Both values are filled in
    // by one arg() call, so a "%1" inside target is not replaced by text.
    return command(QStringLiteral("/msg %1 %2").arg(target, text));
}

bool WeechatPeer::burst(const QString& target, int count, const QString& text)
{
    // The burst is a single pipe line, "/repeat 3 /msg #c hi" for three messages, and weechat does
    // the repeating.
    return command(QStringLiteral("/repeat %1 /msg %2 %3").arg(count).arg(target, text));
}

QString WeechatPeer::logPath(const QString& buffer) const
{
    const QString name = buffer.isEmpty() ? QStringLiteral("irc.server.") + kServer
                                          : QStringLiteral("irc.%1.%2").arg(kServer, buffer);
    // Lower-cased as a whole: "#Chan" is read from "logs/irc.test.#chan.weechatlog".
    return m_process.filePath(QStringLiteral("logs/") + name.toLower() + QStringLiteral(".weechatlog"));
}

QString WeechatPeer::log(const QString& buffer) const
{
    return readFile(logPath(buffer));
}

QStringList WeechatPeer::messagesFrom(const QString& sender, const QString& buffer) const
{
    QStringList messages;
    for (const QString& line : log(buffer).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // A message line has a date, a prefix and a text; lines with fewer fields cannot be one.
        if (fields.size() < 3)
            continue;
        QString prefix = fields[1];
        // The sender's channel prefix ("@", "+", ...) comes first.
        while (!prefix.isEmpty() && QStringLiteral("~&@%+").contains(prefix.front()))
            prefix.remove(0, 1);
        // The comparison is exact, case included: "@+bob" has become "bob" by now. Tabs inside the
        // message were split above and are joined again.
        if (prefix == sender)
            messages.append(fields.mid(2).join(QLatin1Char('\t')));
    }
    return messages;
}

bool WeechatPeer::waitForLog(const QString& text, const QString& buffer, int timeoutMs) const
{
    // The whole log is searched at each try, so text logged before the call counts as well.
    return waitUntil([&] { return log(buffer).contains(text); }, timeoutMs);
}
