/*
 * Runs a real HexChat for tests, each with its own temporary home, virtual X display and D-Bus
 * session bus. startAll checks the installed programs, launches every client, then waits until
 * each has registered with the server. After that, commands go to HexChat over D-Bus, first
 * choosing a window and then running the command in it. Results are read back from the log files
 * HexChat writes, which the waiting methods poll.
 */
#include "HexChatPeer.h"

#include "DBusPeer.h"
#include "Peers.h"
#include "TestWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t NobodyId = 65534;

const QString Service = QStringLiteral("org.hexchat.service");

// FiSH ships in hexchat-plugins; HexChat loads every plug-in of its folder at start.
QString fishPlugin()
{
    // The first path that exists wins. An empty result makes startAll refuse to start.
    const QStringList candidates = {QStringLiteral("/usr/lib/x86_64-linux-gnu/hexchat/plugins/fishlim.so"),
                                    QStringLiteral("/usr/lib/aarch64-linux-gnu/hexchat/plugins/fishlim.so"),
                                    QStringLiteral("/usr/lib/hexchat/plugins/fishlim.so"),
                                    QStringLiteral("/usr/lib64/hexchat/plugins/fishlim.so")};
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// An X server writes its process id into this file as padded text, so "      1234\n" gives 1234. A
// missing or unreadable file gives 0, which matches no running server.
qint64 displayLockHolder(int number)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    return lock.readAll().trimmed().toLongLong();
}

// The settings a user's HexChat would have after its first start, with the windows that ask
// questions at start off and every window logged without time stamps.
const char* const Configuration = "version = 2.16.1\n"
                                  "gui_slist_skip = 1\n"
                                  "gui_join_dialog = 0\n"
                                  "gui_tab_newtofront = 1\n"
                                  "irc_logging = 1\n"
                                  "irc_logmask = %c.log\n"
                                  "stamp_log = 0\n";

// Works down the tree, hidden entries included, and stops at the first failure, leaving what was
// already changed. Changing the owner needs root, so launch calls it only then.
bool giveToNobody(const QString& path)
{
    if (::chown(QFile::encodeName(path).constData(), NobodyId, NobodyId) != 0)
        return false;
    const QFileInfo info(path);
    if (info.isDir()) {
        const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& entry : entries) {
            if (!giveToNobody(QDir(path).filePath(entry)))
                return false;
        }
    }
    return true;
}

// Asks politely first and kills after 5 seconds, so it may block for about 10. A null process is
// fine, and the pointer is null afterwards.
void stopProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

} // namespace

HexChatPeer::HexChatPeer() = default;

// The order matters: the test's own bus connection goes first, then HexChat, and only then the bus
// and the display HexChat depends on. The bus name is still empty when start-up failed before
// waitUntilRegistered.
HexChatPeer::~HexChatPeer()
{
    if (!m_busName.isEmpty())
        QDBusConnection::disconnectFromBus(m_busName);
    stopProcess(m_hexchat);
    m_bus.reset();
    stopProcess(m_display);
}

QString HexChatPeer::configDir() const
{
    return m_dir.filePath(QStringLiteral("home/hexchat"));
}

// Reading drains the process's buffer, so a second call returns only what was printed since the
// first.
QString HexChatPeer::output() const
{
    return m_hexchat ? QString::fromLocal8Bit(m_hexchat->readAll()) : QString();
}

// Null means failure, with the reason in why, which must not be null because it is written without
// a check.
std::unique_ptr<HexChatPeer> HexChatPeer::start(quint16 port, const QString& nick, QString* why, int timeoutMs)
{
    std::vector<std::unique_ptr<HexChatPeer>> peers = startAll({{port, nick}}, why, timeoutMs);
    return peers.empty() ? nullptr : std::move(peers.front());
}

// Either every client comes up or the result is empty: an early return destroys the peers made so
// far, and their destructors stop what was started.
std::vector<std::unique_ptr<HexChatPeer>> HexChatPeer::startAll(const QList<Client>& clients, QString* why,
                                                                int timeoutMs)
{
    for (const QString& program : {QStringLiteral("hexchat"), QStringLiteral("Xvfb")}) {
        if (Peers::findProgram(program).isEmpty()) {
            *why = program + QStringLiteral(" is not installed");
            return {};
        }
    }
    if (fishPlugin().isEmpty()) {
        *why = QStringLiteral("HexChat's FiSH plug-in (hexchat-plugins) is not installed");
        return {};
    }
    std::vector<std::unique_ptr<HexChatPeer>> peers;
    for (const Client& client : clients) {
        std::unique_ptr<HexChatPeer> peer(new HexChatPeer);
        peer->m_nick = client.nick;
        if (!peer->m_dir.isValid()) {
            *why = QStringLiteral("no temporary folder for HexChat");
            return {};
        }
        if (!peer->startDisplay(why))
            return {};
        peer->m_bus = std::make_unique<DBusPeer>();
        if (!peer->m_bus->start(why))
            return {};
        if (!peer->launch(client.port, why))
            return {};
        peers.push_back(std::move(peer));
    }
    // Waiting begins only after all clients were launched, so their start-ups overlap. The timeout
    // applies to each peer anew, not to the whole group.
    for (const std::unique_ptr<HexChatPeer>& peer : peers) {
        if (!peer->waitUntilRegistered(why, timeoutMs)) {
            if (peers.size() > 1)
                *why = peer->m_nick + QStringLiteral(": ") + *why;
            return {};
        }
    }
    return peers;
}

bool HexChatPeer::startDisplay(QString* why)
{
    // A display number of its own; the number is ours once our server holds its lock. The server
    // does not reset when its last client leaves (a reset drops a client connecting just then).
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Gives 300 to 899. A draw of 42 means display :342, with lock /tmp/.X342-lock and socket
        // /tmp/.X11-unix/X342.
        const int number = 300 + int(QRandomGenerator::global()->bounded(600));
        m_display = std::make_unique<QProcess>();
        m_display->setProcessChannelMode(QProcess::MergedChannels);
        m_display->start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                                                  QStringLiteral("0"), QStringLiteral("1024x768x24"),
                                                  QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                  QStringLiteral("-noreset")});
        if (!m_display->waitForStarted(5000))
            continue;
        const qint64 server = m_display->processId();
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        // The wait also ends when Xvfb exits, as it does when the number is taken, so the next
        // attempt need not wait out the 15 seconds. The state check below tells the two endings
        // apart. Comparing the lock's process id keeps another server on the same number from
        // passing for ours.
        const bool ready = waitUntil(
            [&] {
                return m_display->state() == QProcess::NotRunning
                    || (displayLockHolder(number) == server && QFileInfo::exists(socket));
            },
            15000);
        if (ready && m_display->state() == QProcess::Running) {
            m_displayName = QStringLiteral(":%1").arg(number);
            return true;
        }
        stopProcess(m_display);
    }
    *why = QStringLiteral("Xvfb did not start");
    return false;
}

// Writes the settings, prepares the folders and their access rights, then starts HexChat pointed
// at the local server. True means only that the process started; waitUntilRegistered checks the
// rest.
bool HexChatPeer::launch(quint16 port, QString* why)
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const QString config = configDir();
    QDir().mkpath(config);
    for (const char* folder : {"config", "data", "cache", "runtime"})
        QDir().mkpath(QDir(home).filePath(QString::fromLatin1(folder)));
    QFile settings(QDir(config).filePath(QStringLiteral("hexchat.conf")));
    // Every %1 takes the nick, so "bob" gives the nicks bob, bob_ and bob__, the later two being
    // fallbacks when the first is in use. A negative result from write means it failed.
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write(QByteArray(Configuration)
                          + QStringLiteral("irc_nick1 = %1\nirc_nick2 = %1_\nirc_nick3 = %1__\nirc_user_name = %1\n"
                                           "irc_real_name = %1\n")
                                .arg(m_nick)
                                .toUtf8())
            < 0) {
        *why = QStringLiteral("cannot write HexChat's settings");
        return false;
    }
    // Closing flushes the settings before HexChat can read them. QTemporaryDir opens its folder to
    // its owner alone, and only home inside it changes hands, so the outer folder must let others
    // through. The runtime folder stays private to its owner.
    settings.close();
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(QDir(home).filePath(QStringLiteral("runtime"))).constData(), 0700);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot && !giveToNobody(home)) {
        *why = QStringLiteral("cannot give HexChat's home to nobody");
        return false;
    }
    if (asRoot) {
        // The bus's socket lies in a folder of root's: nobody may pass through it.
        QString socket = m_bus->address().section(u',', 0, 0);
        // An address such as "unix:path=/tmp/x/bus,guid=..." was cut at the comma and now loses
        // its prefix, leaving /tmp/x/bus. Its folder /tmp/x gets mode 0711, which lets others pass
        // through but not list it.
        socket.remove(QStringLiteral("unix:path="));
        ::chmod(QFile::encodeName(QFileInfo(socket).path()).constData(), 0711);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG folders all point into the temporary home, so the settings and data of
    // whoever runs the tests stay out of it.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(home).filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("DISPLAY"), m_displayName);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    // Together with GDK_BACKEND this keeps HexChat on the Xvfb display when the tests run inside a
    // Wayland session.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QStringList arguments = {QStringLiteral("-d"), config, QStringLiteral("--url=irc://127.0.0.1:%1/").arg(port)};
    QString program = QStringLiteral("hexchat");
    if (asRoot) {
        // As root HexChat stops at a warning window until someone closes it.
        if (Peers::findProgram(QStringLiteral("setpriv")).isEmpty()) {
            *why = QStringLiteral("setpriv is not installed");
            return false;
        }
        // Builds "setpriv --reuid=65534 --regid=65534 --clear-groups hexchat -d ...", so program
        // must be put in the list before it is replaced below. setpriv then becomes HexChat in the
        // same process, so m_hexchat still controls HexChat itself.
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(NobodyId), QStringLiteral("--regid=%1").arg(NobodyId),
                                QStringLiteral("--clear-groups"), program}
            + arguments;
        program = QStringLiteral("setpriv");
    }
    m_hexchat = std::make_unique<QProcess>();
    m_hexchat->setProcessEnvironment(environment);
    m_hexchat->setProcessChannelMode(QProcess::MergedChannels);
    m_hexchat->start(program, arguments);
    if (!m_hexchat->waitForStarted(15000)) {
        *why = QStringLiteral("HexChat did not start: ") + m_hexchat->errorString();
        return false;
    }
    return true;
}

// Waits twice, first for HexChat's service on the bus and then for the end of the server's
// welcome, each for up to timeoutMs, so the whole may take twice that.
bool HexChatPeer::waitUntilRegistered(QString* why, int timeoutMs)
{
    // Qt keeps connection names for the whole process, so each peer needs a unique one to reach
    // its own bus. The other methods find the connection again by this name.
    m_busName = QStringLiteral("hexchat-peer-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), m_busName);
    // Also ends when HexChat exits, hence the second look at its state below. The bus interface is
    // asked only once the connection is up.
    const bool onBus = waitUntil(
        [&] {
            return m_hexchat->state() == QProcess::NotRunning
                || (bus.isConnected() && bus.interface()->isServiceRegistered(Service).value());
        },
        timeoutMs);
    if (!onBus || m_hexchat->state() == QProcess::NotRunning) {
        *why = QStringLiteral("HexChat did not come up on its bus: ") + output();
        return false;
    }
    // Registered once the server's welcome ended (ngircd ends it with its message of the day).
    const bool registered = waitForLog(
        QStringLiteral("server"),
        [](const QStringList& lines) {
            for (const QString& line : lines) {
                if (line.contains(QLatin1String("End of MOTD")) || line.contains(QLatin1String("MOTD File is missing")))
                    return true;
            }
            return false;
        },
        timeoutMs);
    if (!registered) {
        *why = QStringLiteral("HexChat did not register: ") + windowLog(QStringLiteral("server")).join(u'\n')
            + output();
        return false;
    }
    return true;
}

// Connects once and keeps the object path, so the SetContext and the Command after it go to the
// same object. A failed attempt leaves the path empty, and the next call tries again.
QString HexChatPeer::pluginPath()
{
    if (!m_pluginPath.isEmpty())
        return m_pluginPath;
    QDBusInterface remote(Service, QStringLiteral("/org/hexchat/Remote"), QStringLiteral("org.hexchat.connection"),
                          QDBusConnection(m_busName));
    const QDBusReply<QString> path =
        remote.call(QStringLiteral("Connect"), QStringLiteral("quor-tests"), QStringLiteral("quor tests"),
                    QStringLiteral("the test's hands"), QStringLiteral("1.0"));
    if (path.isValid())
        m_pluginPath = path.value();
    return m_pluginPath;
}

// Blocks until the answer comes. True means that HexChat replied without a D-Bus error, not that
// the method achieved anything. The result is the reply's first value, or an invalid QVariant when
// it has none, and may be null if not wanted.
bool HexChatPeer::call(const QString& method, const QVariantList& arguments, QVariant* result)
{
    const QString path = pluginPath();
    if (path.isEmpty())
        return false;
    QDBusInterface plugin(Service, path, QStringLiteral("org.hexchat.plugin"), QDBusConnection(m_busName));
    const QDBusMessage answer = plugin.callWithArgumentList(QDBus::Block, method, arguments);
    if (answer.type() != QDBusMessage::ReplyMessage)
        return false;
    if (result)
        *result = answer.arguments().value(0);
    return true;
}

// A context of 0 means that no such window exists. The context is handed back as the same QVariant
// it came in, which keeps its D-Bus type.
bool HexChatPeer::setWindow(const QString& window)
{
    QVariant context;
    // The server's window is found by the server's name alone; an empty name finds the front one.
    if (!call(QStringLiteral("FindContext"), {QString(), window}, &context) || context.toUInt() == 0)
        return false;
    QVariant done;
    return call(QStringLiteral("SetContext"), {context}, &done) && done.toBool();
}

// True says only that HexChat took the command. Its effect shows up in the logs, which is why join
// and setKey wait for a line there.
bool HexChatPeer::command(const QString& window, const QString& command)
{
    if (!setWindow(window))
        return false;
    return call(QStringLiteral("Command"), {command});
}

// Runs in the front window, because the channel has no window yet, and then waits for the line in
// the channel's own log.
bool HexChatPeer::join(const QString& channel, int timeoutMs)
{
    return command(QString(), QStringLiteral("JOIN ") + channel)
        && waitForLogLine(channel, QStringLiteral("Now talking on ") + channel, timeoutMs);
}

bool HexChatPeer::setKey(const QString& target, const QString& key, int timeoutMs)
{
    // FiSH says so in the window where SETKEY ran: the target's, or the front one.
    const QString window = setWindow(target) ? target : QString();
    if (!command(window, QStringLiteral("SETKEY %1 %2").arg(target, key)))
        return false;
    const QString stored = QStringLiteral("Stored key for ") + target;
    const QDir logs(QDir(configDir()).filePath(QStringLiteral("logs")));
    // The front window's name is not known here, so every log is searched for the confirmation.
    return waitUntil(
        [&] {
            const QStringList files = logs.entryList(QDir::Files);
            for (const QString& file : files) {
                QFile log(logs.filePath(file));
                if (log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(stored))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool HexChatPeer::say(const QString& window, const QString& text)
{
    return command(window, QStringLiteral("SAY ") + text);
}

bool HexChatPeer::me(const QString& window, const QString& text)
{
    return command(window, QStringLiteral("ME ") + text);
}

// The command names no channel, so the window it runs in decides whose topic is set.
bool HexChatPeer::setEncryptedTopic(const QString& channel, const QString& topic)
{
    return command(channel, QStringLiteral("TOPIC+ ") + topic);
}

// Asking for "#Test" also finds "#test.log". With no match it returns the path as asked for, which
// windowLog cannot open and so reads as empty.
QString HexChatPeer::logPath(const QString& window) const
{
    const QDir logs(QDir(configDir()).filePath(QStringLiteral("logs")));
    // HexChat may change the case of a window's name in its file's name.
    const QStringList files = logs.entryList(QDir::Files);
    for (const QString& file : files) {
        if (file.compare(window + QStringLiteral(".log"), Qt::CaseInsensitive) == 0)
            return logs.filePath(file);
    }
    return logs.filePath(window + QStringLiteral(".log"));
}

QStringList HexChatPeer::windowLog(const QString& window) const
{
    QFile file(logPath(window));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The piece after the last line break is dropped: "a\nb\npar" gives a and b, and so does
    // "a\nb\n", whose last piece is empty. Splitting gives at least one piece even for an empty
    // file, so there is one to remove.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A line still being written is not a line yet.
    lines.removeLast();
    return lines;
}

// Reads the whole log again at each check, and done gets an empty list until the file exists, so
// it must cope with that.
bool HexChatPeer::waitForLog(const QString& window, const std::function<bool(const QStringList&)>& done,
                             int timeoutMs) const
{
    return waitUntil([&] { return done(windowLog(window)); }, timeoutMs);
}

// Matches text anywhere in a line and looks at the whole log, so a line written before the call
// counts too.
bool HexChatPeer::waitForLogLine(const QString& window, const QString& text, int timeoutMs) const
{
    return waitForLog(
        window,
        [&](const QStringList& lines) {
            for (const QString& line : lines) {
                if (line.contains(text))
                    return true;
            }
            return false;
        },
        timeoutMs);
}
