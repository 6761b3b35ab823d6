/*
 * Runs the real program as a child process on an X display of its own and lets a test watch and
 * steer it from outside. startDisplay has to succeed first, because environment() puts the chosen
 * display name and the private home folder into each process started here; a window manager, a
 * tray and the program itself follow. Input and window searches go through xdotool, while the
 * content of the windows comes from the program's probe, a local socket answering one JSON line
 * per query, which is unpacked into the Shown structures. Most failures come back as an empty
 * value, so callers poll with waitUntil until the state they want is there.
 */
#include "QuorRun.h"

#include "Peers.h"
#include "PropertyList.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QMap>
#include <QRandomGenerator>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

QuorRun::QuorRun()
{
    // environment() points the XDG variables and HOME at these folders, so they are made before
    // any process can be started with them.
    QDir(m_home.path()).mkpath(QStringLiteral("config/Quor"));
    QDir(m_home.path()).mkpath(QStringLiteral("data/Quor"));
    QDir(m_home.path()).mkpath(QStringLiteral("runtime"));
    QDir(m_home.path()).mkpath(QStringLiteral("logs"));
    // The XDG rules want a runtime folder that only its owner can enter, hence mode 0700. The
    // probe sockets are placed in it too.
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QuorRun::~QuorRun()
{
    // The X clients go first and the display last, so that none of them loses its server while it
    // still runs. The program is killed outright, which means it gets no chance to write anything
    // on its way out.
    if (m_quor && m_quor->state() != QProcess::NotRunning) {
        m_quor->kill();
        m_quor->waitForFinished(5000);
    }
    if (m_tray && m_tray->state() != QProcess::NotRunning) {
        m_tray->kill();
        m_tray->waitForFinished(3000);
    }
    if (m_windowManager && m_windowManager->state() != QProcess::NotRunning) {
        m_windowManager->terminate();
        // A process that does not heed the polite request in 3 s is killed. The wait after it
        // collects the killed process and returns at once when it had already ended.
        if (!m_windowManager->waitForFinished(3000))
            m_windowManager->kill();
        m_windowManager->waitForFinished(3000);
    }
    if (m_display) {
        // An X server asked to terminate removes its lock and its socket under /tmp, which a
        // killed one leaves behind; so the kill is only the second choice.
        m_display->terminate();
        if (!m_display->waitForFinished(3000))
            m_display->kill();
        m_display->waitForFinished(3000);
    }
}

QString QuorRun::binary()
{
    // QUOR_BINARY comes from the build and must be a string literal, as QStringLiteral accepts
    // nothing else.
    return QStringLiteral(QUOR_BINARY);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Clang reports sanitizers through __has_feature. The outer #if defined stands alone because a
// preprocessor without __has_feature cannot parse a line that uses it, even behind an &&.
#define QUOR_RUN_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC's way of telling the same. Should both branches apply, the second definition is identical to
// the first, which the language allows.
#define QUOR_RUN_SANITIZED 1
#endif

// Tells how this test code was compiled, so it speaks for the program only when both are built
// with the same options.
bool QuorRun::sanitized()
{
#if defined(QUOR_RUN_SANITIZED)
    return true;
#else
    return false;
#endif
}

int QuorRun::handledCrashSignal()
{
    // AddressSanitizer puts its own handler on SIGSEGV by default, so a sanitized build uses
    // SIGSYS, a signal which that runtime leaves alone.
    return sanitized() ? SIGSYS : SIGSEGV;
}

QString QuorRun::outputDir()
{
    // There is no current test outside a running one (in global set-up, for instance), and the
    // folder is then "unknown". The name of a parameterised test contains slashes, so its folder
    // is nested, which mkpath handles.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const QString name = test ? QStringLiteral("%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                            QString::fromUtf8(test->name()))
                              : QStringLiteral("unknown");
    const QString dir = QStringLiteral(QUOR_TEST_OUTPUT) + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    return dir;
}

namespace {

// The process that holds display number's lock (an X server writes its process id into
// /tmp/.X<number>-lock before it answers there); 0 when nobody does.
qint64 displayLockHolder(int number)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    // The id is padded with blanks and ends with a newline, so it is trimmed before it is read.
    // Text that is no number gives 0, the same as no lock.
    return lock.readAll().trimmed().toLongLong();
}

} // namespace

bool QuorRun::startDisplay(QString* why)
{
    if (Peers::findProgram(QStringLiteral("Xvfb")).isEmpty()) {
        *why = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // A display number of its own, far from the usual ones: a server that finds its number taken
    // ends, and then another number is tried. Until it has ended, the display answers with the
    // other test's server: the number is ours only once our server holds its lock. (-displayfd
    // can hand two servers started at the same moment the same number.)
    for (int attempt = 0; attempt < 8; ++attempt) {
        // bounded(600) gives 0 to 599, so the numbers run from 300 to 899.
        const int number = 300 + int(QRandomGenerator::global()->bounded(600));
        m_display = std::make_unique<QProcess>();
        m_display->setProcessChannelMode(QProcess::MergedChannels);
        // Keys do not repeat: on a loaded machine xdotool's press and release of one key can lie
        // further apart than the usual repeat delay, and the key would be typed twice. The server
        // does not reset when its last client leaves: a reset drops a client that connected a moment
        // before it (the program starting while the readiness probe or a search of its windows
        // ends), and that client finds no display.
        m_display->start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                                                  QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                                  QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                  QStringLiteral("-noreset"),
                                                  QStringLiteral("-ardelay"), QStringLiteral("60000"),
                                                  QStringLiteral("-arinterval"), QStringLiteral("60000")});
        if (!m_display->waitForStarted(5000))
            continue;
        // Set before the readiness check, since environment() reads it to point the xdotool probe
        // at this server.
        m_displayName = QStringLiteral(":%1").arg(number);
        const qint64 server = m_display->processId();
        // The wait also ends when the server has ended, because waiting out the 15 s for a taken
        // number would be wasted. A true result therefore does not yet mean success, and the state
        // is checked again below.
        const bool ready = waitUntil(
            [this, number, server] {
                if (m_display->state() == QProcess::NotRunning)
                    return true;
                // Asked before xdotool is: on a number that another server holds, xdotool would
                // succeed against that other server.
                if (displayLockHolder(number) != server)
                    return false;
                QProcess probe;
                probe.setProcessEnvironment(environment());
                probe.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
                return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit
                    && probe.exitCode() == 0;
            },
            15000);
        if (ready && m_display->state() == QProcess::Running)
            return true;
        // Ends a server that is alive but did not become ready, before the next round replaces the
        // QProcess object.
        m_display->kill();
        m_display->waitForFinished(3000);
    }
    *why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_display->readAll());
    return false;
}

// Starts a helper program on the display and hands it over once ready() holds. The readiness test
// is run repeatedly, so it must be free of side effects. On failure the result is null and the
// reason is written to why, which must not be null.
std::unique_ptr<QProcess> QuorRun::startBeside(const QString& program, const QStringList& arguments,
                                               const std::function<bool()>& ready, QString* why) const
{
    if (Peers::findProgram(program).isEmpty()) {
        *why = program + QStringLiteral(" is not installed");
        return nullptr;
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, arguments);
    // Started (or failed to) before its readiness is asked: a program can be ready before this
    // side has taken the news that it started (a loaded machine), and is still Starting then.
    if (!process->waitForStarted(15000)) {
        *why = program + QStringLiteral(" did not start: ") + process->errorString();
        return nullptr;
    }
    // An ended process stops the wait as well, so the state decides afterwards between success and
    // failure. On failure the unique_ptr destroys the QProcess, which kills a program that is
    // still running.
    const bool running = waitUntil([&] { return process->state() == QProcess::NotRunning || ready(); }, 15000);
    if (running && process->state() == QProcess::Running)
        return process;
    *why = program + QStringLiteral(" did not start: ") + QString::fromLocal8Bit(process->readAll());
    return nullptr;
}

QString QuorRun::displayState() const
{
    if (!m_display)
        return QStringLiteral("\nno display was started");
    // mid(1) drops the colon: display ":412" has the socket /tmp/.X11-unix/X412.
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_displayName.mid(1);
    // The server's own words are filled in last, so a percent sign followed by a digit in them is
    // not taken for a place still to fill. Reading them empties the buffer: a second call shows
    // only what was said since.
    return QStringLiteral("\nXvfb %1 (%2, %3 %4; its lock held by process %5); it said: %6")
        .arg(m_displayName,
             m_display->state() == QProcess::Running ? QStringLiteral("running as process %1").arg(m_display->processId())
                                                     : QStringLiteral("ended"),
             socket, QFileInfo::exists(socket) ? QStringLiteral("there") : QStringLiteral("gone"))
        .arg(displayLockHolder(m_displayName.mid(1).toInt()))
        .arg(QString::fromLocal8Bit(m_display->readAll()));
}

bool QuorRun::startWindowManager(QString* why)
{
    // Running once it announces itself on the root window (the desktop's check window).
    m_windowManager = startBeside(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, [this] {
        QProcess probe;
        probe.setProcessEnvironment(environment());
        probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        // The words "window id" appear only when the property is set, whereas xprop ends normally
        // without it too; so the text is examined and not the exit code.
        return probe.waitForFinished(5000) && probe.readAllStandardOutput().contains("window id");
    }, why);
    // A window manager also fails when its display has gone, so the state of the display is added
    // to the reason.
    if (!m_windowManager)
        *why += displayState();
    return m_windowManager != nullptr;
}

bool QuorRun::startTray(QString* why)
{
    // Running once its window is there (it owns the tray selection before it maps the window).
    m_tray = startBeside(QStringLiteral("trayer"),
                         {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                          QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                          QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                          QStringLiteral("true")},
                         [this] {
                             return !xdotool({QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")})
                                         .isEmpty();
                         },
                         why);
    return m_tray != nullptr;
}

QRect QuorRun::trayPlace() const
{
    // trayer's shown window (it has a hidden leader window too).
    const QString id = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                QStringLiteral("trayer")})
                           .section(QLatin1Char('\n'), 0, 0);
    // An empty id stands for a missing tray and for a failed search alike, and both give an empty
    // rectangle.
    if (id.isEmpty())
        return {};
    // "X=..\nY=..\nWIDTH=..\nHEIGHT=.." and more.
    QMap<QString, int> values;
    for (const QString& line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        // A line without a name before the equals sign is passed over. "X=1100" is cut at position
        // 1 into "X" and 1100; a name that does not appear counts as 0 below.
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

// The first entry is the program to run, and the rest go before the caller's arguments: command
// {"w", "-a"} with arguments {"b"} runs "w -a b". An empty list goes back to binary(). start,
// startShown and runSecond follow it, but startSecond does not.
void QuorRun::setCommand(const QStringList& command)
{
    m_command = command;
}

// Built anew on each call, so a change of the display name or of the extra variables reaches only
// the processes started afterwards.
QProcessEnvironment QuorRun::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("DISPLAY"), m_displayName);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Keeps the program from being led to the message bus of the session in which the tests run.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The program's own leaks are the leak tests' business; here it runs as a user runs it.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Where the program tells what it shows.
    env.insert(QStringLiteral("QUOR_TEST_PROBE"), probePath());
    // And where the crash reporter a crash starts tells what its window shows.
    env.insert(QStringLiteral("QUOR_CRASH_REPORTER_TEST_PROBE"), reporterProbePath());
    // The test's own variables come last and so replace the ones above, such as QT_QPA_PLATFORM.
    // When a name was given twice, the later value wins.
    for (const auto& [name, value] : m_extraEnvironment)
        env.insert(name, value);
    return env;
}

QString QuorRun::makeTree(const QStringList& ownFolders) const
{
    const QDir built(QFileInfo(binary()).absolutePath() + QStringLiteral("/.."));
    const QString tree = m_home.filePath(QStringLiteral("tree"));
    if (!QDir().mkpath(tree))
        return {};
    for (const QFileInfo& entry : built.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = tree + QLatin1Char('/') + entry.fileName();
        // A link is not made over an existing entry, so a second call in the same home fails at
        // the first linked name and returns an empty path.
        const bool made = ownFolders.contains(entry.fileName()) ? QDir().mkpath(target)
                                                                : QFile::link(entry.absoluteFilePath(), target);
        if (!made)
            return {};
    }
    return tree;
}

// Counts for processes started after this call; a running program keeps the environment it was
// given.
void QuorRun::setEnvironmentVariable(const QString& name, const QString& value)
{
    m_extraEnvironment.append({name, value});
}

bool QuorRun::writePreferences(const QVariantMap& preferences)
{
    return PropertyList::writeXmlFile(m_home.filePath(QStringLiteral("config/Quor/Preferences.plist")), preferences);
}

QVariantMap QuorRun::readPreferences() const
{
    // A file that cannot be read and one whose root is not a dictionary both give an empty map, so
    // the result alone does not tell them from empty preferences.
    return PropertyList::readFile(m_home.filePath(QStringLiteral("config/Quor/Preferences.plist")))
        .value_or(QVariant())
        .toMap();
}

bool QuorRun::start(const QStringList& arguments, QString* why)
{
    return startOnce(arguments, why, true);
}

// Returns as soon as there is a window, while the launch may still be going on; start waits for
// the end of the launch as well.
bool QuorRun::startShown(const QStringList& arguments, QString* why)
{
    return startOnce(arguments, why, false);
}

bool QuorRun::startOnce(const QStringList& arguments, QString* why, bool waitForLaunch)
{
    // Replacing the object kills an earlier program that still runs. Output of that program which
    // output() has not yet fetched is lost with it, while text already fetched stays in m_output
    // ahead of the new program's.
    m_quor = std::make_unique<QProcess>();
    m_quor->setProcessEnvironment(environment());
    m_quor->setWorkingDirectory(m_home.path());
    m_quor->setProcessChannelMode(QProcess::MergedChannels);
    if (!m_ignoredSignals.isEmpty()) {
        // Runs in the child between fork and exec. An ignored signal stays ignored across exec, so
        // the program starts with it ignored, and the test process keeps its own handling. Only
        // async-signal-safe calls such as signal() belong in here.
        m_quor->setChildProcessModifier([ignored = m_ignoredSignals] {
            for (const int signalNumber : ignored)
                ::signal(signalNumber, SIG_IGN);
        });
    }
    m_quor->start(m_command.isEmpty() ? binary() : m_command.first(),
                  m_command.isEmpty() ? arguments : m_command.mid(1) + arguments);
    if (!m_quor->waitForStarted(10000)) {
        if (why)
            *why = QStringLiteral("quor did not start");
        return false;
    }
    // On a platform that shows nothing (QT_QPA_PLATFORM=offscreen), the display has no window of
    // it: there the program's answering its probe stands for the window.
    const bool offscreen = environment().value(QStringLiteral("QT_QPA_PLATFORM")) == QLatin1String("offscreen");
    // A program that ends also stops this wait, so shown can be true for a process that is gone.
    // That is why isRunning() is asked again before success is reported.
    const bool shown = waitUntil(
        [&] { return !(offscreen ? launchState() : QString()).isEmpty() || !windows().isEmpty() || !isRunning(); },
        120000);
    // The window shows before the launch has run through (the plug-ins, the scripts, the start-up
    // script, the automatic connections come after its first paint): the test goes on once the
    // program says the launch is done, or that it waits for the user's answer to a question.
    const auto launched = [this] {
        const QString state = launchState();
        return state == QLatin1String("done") || state == QLatin1String("asking");
    };
    // Without waitForLaunch, a window is enough and the second wait is skipped. Each wait has its
    // own 120 s, so a start can take up to about four minutes before it is given up.
    const bool started = shown && (!waitForLaunch || waitUntil([&] { return launched() || !isRunning(); }, 120000));
    // A program that is alive but stuck in its launch gets its own message, since it did show a
    // window. It is left running, so the test can still inspect it.
    if (shown && !started && isRunning()) {
        if (why)
            *why = QStringLiteral("quor showed its window but never finished its launch: ") + output();
        return false;
    }
    if ((!shown || !isRunning()) && why) {
        *why = QStringLiteral("quor showed no window: ") + output() + displayState();
    }
    return shown && isRunning();
}

QString QuorRun::launchState() const
{
    // Empty when the program is not running or gives no answer, which startOnce takes as not
    // launched yet.
    return probe(QStringLiteral("start")).value(QStringLiteral("start")).toString();
}

int QuorRun::runSecond(const QStringList& arguments, int timeoutMs)
{
    // The second program answers no probe: were it to listen at the first one's place, the first
    // could not be asked any more once it ended.
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("QUOR_TEST_PROBE"));
    return runWith(env, m_command.isEmpty() ? binary() : m_command.first(),
                   m_command.isEmpty() ? arguments : m_command.mid(1) + arguments, timeoutMs);
}

std::unique_ptr<QProcess> QuorRun::startSecond(const QStringList& arguments,
                                               const QList<QPair<QString, QString>>& variables) const
{
    // No probe, as for runSecond.
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("QUOR_TEST_PROBE"));
    // An empty value removes the variable from the environment instead of setting it to nothing.
    for (const auto& [name, value] : variables) {
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    }
    auto second = std::make_unique<QProcess>();
    second->setProcessEnvironment(env);
    second->setProcessChannelMode(QProcess::MergedChannels);
    second->start(binary(), arguments);
    // The process is returned whether or not it started, so the caller has to look at its state.
    second->waitForStarted(15000);
    return second;
}

int QuorRun::runInEnvironment(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    return runWith(environment(), program, arguments, timeoutMs);
}

int QuorRun::runWith(const QProcessEnvironment& env, const QString& program, const QStringList& arguments,
                     int timeoutMs) const
{
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program, arguments);
    // Also false for a program that could not be started, where the kill does nothing. So -1
    // stands for not started, not ended in time or crashed; a normal exit code lies between 0 and
    // 255 and cannot be mistaken for it.
    if (!second.waitForFinished(timeoutMs)) {
        second.kill();
        second.waitForFinished(3000);
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

qint64 QuorRun::pid() const
{
    // 0 before the first start and again once the process has ended, so callers test for a value
    // above 0.
    return m_quor ? m_quor->processId() : 0;
}

bool QuorRun::isRunning() const
{
    return m_quor && m_quor->state() != QProcess::NotRunning;
}

int QuorRun::waitForExit(int timeoutMs)
{
    if (!m_quor)
        return -1;
    // Gives -1 for a crash as well as for a timeout; isRunning() tells the two apart afterwards.
    if (!waitUntil([this] { return !isRunning(); }, timeoutMs))
        return -1;
    return m_quor->exitStatus() == QProcess::NormalExit ? m_quor->exitCode() : -1;
}

void QuorRun::sendSignal(int signalNumber)
{
    // A pid of 0 must not reach kill(): it would send the signal to the whole process group of the
    // test itself.
    if (pid() > 0)
        ::kill(pid_t(pid()), signalNumber);
}

QString QuorRun::output() const
{
    // Reading empties the process's buffer, so the text is gathered in m_output and each call
    // returns everything fetched so far.
    if (m_quor)
        m_output += QString::fromLocal8Bit(m_quor->readAll());
    return m_output;
}

QString QuorRun::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    // After a timeout the tool is ended when its QProcess goes out of scope, and the caller gets
    // whatever it had printed. A failed command usually prints nothing here, which callers read as
    // "nothing found".
    if (!tool.waitForFinished(30000))
        fprintf(stderr, "xdotool %s did not end in 30 s: stopped\n", qPrintable(arguments.join(QLatin1Char(' '))));
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QStringList QuorRun::windows() const
{
    // The search goes by the id of the process that start() launched, so a wrapper given to
    // setCommand has to replace itself with the program (exec) for the windows to be found.
    if (pid() <= 0)
        return {};
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid())})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString QuorRun::focusedWindow() const
{
    // With -f the window holding the focus is reported as it is, without climbing from it to a
    // top-level window.
    return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")});
}

void QuorRun::activate(const QString& window) const
{
    // windowactivate is a request to the window manager and works only with one that runs. Without
    // it the window is raised and given the input focus directly.
    if (m_windowManager && m_windowManager->state() == QProcess::Running) {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        return;
    }
    xdotool({QStringLiteral("windowraise"), window});
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

std::optional<ShownWidget> QuorRun::focusedField() const
{
    for (const ShownWidget& widget : widgets()) {
        if (widget.focused && widget.editable)
            return widget;
    }
    return std::nullopt;
}

void QuorRun::key(const QString& keys) const
{
    xdotool({QStringLiteral("key"), keys});
}

QString QuorRun::screenshot(const QString& name) const
{
    const QString path = outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    QProcess import;
    import.setProcessEnvironment(environment());
    import.start(QStringLiteral("import"), {QStringLiteral("-display"), m_displayName, QStringLiteral("-window"),
                                            QStringLiteral("root"), path});
    import.waitForFinished(20000);
    // The file decides and not the exit code. The empty path lets a test go on when no picture
    // could be taken.
    return QFile::exists(path) ? path : QString();
}

void QuorRun::click(const QPoint& point, int button) const
{
    // Move and click are one command, so no other xdotool call can shift the pointer between them.
    // The point is in screen coordinates.
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
             QString::number(button)});
}

QString QuorRun::probePath() const
{
    // A full path serves as the socket's name. Unix limits such a path to roughly a hundred bytes,
    // so the home folder's path has to stay short.
    return m_home.filePath(QStringLiteral("runtime/probe"));
}

QString QuorRun::reporterProbePath() const
{
    return m_home.filePath(QStringLiteral("runtime/reporter-probe"));
}

QJsonObject QuorRun::probe(const QString& query) const
{
    if (!isRunning())
        return {};
    return probeAt(probePath(), query);
}

// Makes one connection per query: a line of text goes out and a line of JSON comes back. A query
// must not contain a newline. A refused connection, a timeout and an unreadable answer all give an
// empty object, which looks the same as a program that shows nothing.
QJsonObject QuorRun::probeAt(const QString& path, const QString& query)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(query.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(5000))
        return {};
    // The 10 s cover the whole answer. A long one arrives in several pieces, and each wait gets
    // only the time that remains, so a slow trickle cannot stretch the limit.
    QDeadlineTimer deadline(10000);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
    return QJsonDocument::fromJson(socket.readLine()).object();
}

namespace {

QRect rectOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    // The four numbers are left, top, width and height, not two corners: [10, 20, 300, 40] has its
    // right edge at 309 and its bottom at 59. Anything but four elements gives an empty rectangle.
    return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

} // namespace

const ShownViewLine* ShownView::find(const QString& text) const
{
    // A part of a line is enough, and the first such line wins. The pointer leads into this view's
    // own list, so the view must outlive it; do not call this on a temporary and keep the result.
    for (const ShownViewLine& line : lines) {
        if (line.text.contains(text))
            return &line;
    }
    return nullptr;
}

const ShownRow* ShownItems::find(const QString& text) const
{
    for (const ShownRow& row : rows) {
        // Unlike in ShownView::find, the text has to equal a whole cell. The pointer is likewise
        // good only as long as this object.
        if (row.cells.contains(text))
            return &row;
    }
    return nullptr;
}

QRect ShownItems::cellOf(const QString& text) const
{
    for (const ShownRow& row : rows) {
        const qsizetype column = row.cells.indexOf(text);
        // cells and cellRects share their index: a text found in the second cell takes the
        // rectangle at 1. value() gives an empty one where the probe sent fewer rectangles than
        // cells.
        if (column >= 0)
            return row.cellRects.value(column);
    }
    return {};
}

QList<ShownView> QuorRun::views(const QString& text) const
{
    QList<ShownView> views;
    // With a text, the program is asked to look for it too, and its place in a line comes back as
    // "match". The text becomes part of a one-line query, so it must not contain a newline.
    const QJsonObject answer = probe(text.isEmpty() ? QStringLiteral("views") : QStringLiteral("views ") + text);
    for (const QJsonValue& v : answer.value(QStringLiteral("views")).toArray()) {
        const QJsonObject o = v.toObject();
        ShownView view;
        view.window = o.value(QStringLiteral("window")).toString();
        view.context = o.value(QStringLiteral("context")).toString();
        view.viewport = rectOf(o.value(QStringLiteral("viewport")));
        view.gutter = rectOf(o.value(QStringLiteral("gutter")));
        view.following = o.value(QStringLiteral("following")).toBool();
        view.textWidth = o.value(QStringLiteral("textWidth")).toInt();
        view.charWidth = o.value(QStringLiteral("charWidth")).toInt();
        for (const QJsonValue& l : o.value(QStringLiteral("lines")).toArray()) {
            const QJsonObject line = l.toObject();
            // Filled by position: text, line, nick, match. The last three have the same type, so a
            // change in the order of ShownViewLine's fields would mix them up without a compile
            // error.
            view.lines.append({line.value(QStringLiteral("text")).toString(), rectOf(line.value(QStringLiteral("rect"))),
                               rectOf(line.value(QStringLiteral("nick"))), rectOf(line.value(QStringLiteral("match")))});
        }
        views.append(view);
    }
    return views;
}

std::optional<ShownView> QuorRun::viewOf(const QString& context, const QString& text) const
{
    for (const ShownView& view : views(text)) {
        if (view.context == context)
            return view;
    }
    return std::nullopt;
}

QList<ShownItems> QuorRun::itemViews() const
{
    QList<ShownItems> found;
    for (const QJsonValue& v : probe(QStringLiteral("items")).value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        ShownItems items;
        items.className = o.value(QStringLiteral("class")).toString();
        items.name = o.value(QStringLiteral("name")).toString();
        items.window = o.value(QStringLiteral("window")).toString();
        items.viewport = rectOf(o.value(QStringLiteral("viewport")));
        for (const QJsonValue& r : o.value(QStringLiteral("rows")).toArray()) {
            const QJsonObject row = r.toObject();
            QStringList cells;
            for (const QJsonValue& cell : row.value(QStringLiteral("cells")).toArray())
                cells.append(cell.toString());
            QList<QRect> cellRects;
            for (const QJsonValue& cell : row.value(QStringLiteral("cellRects")).toArray())
                cellRects.append(rectOf(cell));
            ShownRow shown;
            shown.cells = cells;
            shown.cellRects = cellRects;
            shown.rect = rectOf(row.value(QStringLiteral("rect")));
            shown.selected = row.value(QStringLiteral("selected")).toBool();
            // -1 marks a count that the probe did not send, which keeps it apart from a real 0.
            shown.unread = row.value(QStringLiteral("unread")).toInt(-1);
            shown.highlights = row.value(QStringLiteral("highlights")).toInt(-1);
            for (const QJsonValue& icon : row.value(QStringLiteral("icons")).toArray())
                shown.icons.append(icon.toBool());
            for (const QJsonValue& check : row.value(QStringLiteral("checks")).toArray()) {
                // checkBoxes and checked grow together, so the same index gives a box's place and
                // its state.
                shown.checkBoxes.append(rectOf(check.toObject().value(QStringLiteral("rect"))));
                shown.checked.append(check.toObject().value(QStringLiteral("checked")).toBool());
            }
            items.rows.append(shown);
        }
        found.append(items);
    }
    return found;
}

std::optional<ShownItems> QuorRun::itemView(const QString& className) const
{
    for (const ShownItems& items : itemViews()) {
        // The first view of that class wins; with several of them on screen, use itemViews() and
        // tell them apart by name or window.
        if (items.className == className)
            return items;
    }
    return std::nullopt;
}

QList<ShownWidget> QuorRun::widgets() const
{
    return widgetsOf(probe(QStringLiteral("widgets")));
}

QList<ShownWidget> QuorRun::reporterWidgets() const
{
    // Goes past probe(), which refuses once the program has ended: the crash reporter is a process
    // of its own and is asked just when the program is gone.
    return widgetsOf(probeAt(reporterProbePath(), QStringLiteral("widgets")));
}

// Shared by the program's answer and the crash reporter's, which therefore have to use the same
// field names. A missing field becomes an empty or false value, so a misspelt name shows up as a
// wrong value and not as an error.
QList<ShownWidget> QuorRun::widgetsOf(const QJsonObject& answer)
{
    QList<ShownWidget> found;
    for (const QJsonValue& v : answer.value(QStringLiteral("widgets")).toArray()) {
        const QJsonObject o = v.toObject();
        ShownWidget widget;
        widget.className = o.value(QStringLiteral("class")).toString();
        widget.name = o.value(QStringLiteral("name")).toString();
        widget.text = o.value(QStringLiteral("text")).toString();
        widget.toolTip = o.value(QStringLiteral("toolTip")).toString();
        widget.window = o.value(QStringLiteral("window")).toString();
        widget.windowId = o.value(QStringLiteral("windowId")).toString();
        widget.inWindowId = o.value(QStringLiteral("inWindow")).toString();
        widget.rect = rectOf(o.value(QStringLiteral("rect")));
        widget.enabled = o.value(QStringLiteral("enabled")).toBool();
        widget.active = o.value(QStringLiteral("active")).toBool();
        widget.exposed = o.value(QStringLiteral("exposed")).toBool();
        widget.popup = o.value(QStringLiteral("popup")).toBool();
        widget.focused = o.value(QStringLiteral("focused")).toBool();
        widget.editable = o.value(QStringLiteral("editable")).toBool();
        widget.checked = o.value(QStringLiteral("checked")).toBool();
        for (const QJsonValue& i : o.value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = i.toObject();
            widget.items.append({item.value(QStringLiteral("text")).toString(), rectOf(item.value(QStringLiteral("rect"))),
                                 item.value(QStringLiteral("enabled")).toBool()});
        }
        for (const QJsonValue& l : o.value(QStringLiteral("links")).toArray())
            widget.links.append(rectOf(l.toObject().value(QStringLiteral("rect"))));
        for (const QJsonValue& d : o.value(QStringLiteral("discs")).toArray()) {
            // discs and litDiscs go by the same index, as do buttons and pressedButtons below.
            widget.discs.append(rectOf(d.toObject().value(QStringLiteral("rect"))));
            widget.litDiscs.append(d.toObject().value(QStringLiteral("lit")).toBool());
        }
        // Here and below, -1 means that the widget has no such value, since 0 can be a real
        // thickness, lag or count.
        widget.thickness = o.value(QStringLiteral("thickness")).toInt(-1);
        widget.lag = o.value(QStringLiteral("lag")).toDouble(-1);
        widget.meterWidth = o.value(QStringLiteral("meterWidth")).toInt(-1);
        widget.level = o.value(QStringLiteral("level")).toInt(-1);
        widget.unread = o.value(QStringLiteral("unread")).toInt(-1);
        widget.lines = o.value(QStringLiteral("lines")).toInt(-1);
        widget.picture = o.value(QStringLiteral("picture")).toString();
        for (const QJsonValue& b : o.value(QStringLiteral("buttons")).toArray()) {
            widget.buttons.append(rectOf(b.toObject().value(QStringLiteral("rect"))));
            widget.pressedButtons.append(b.toObject().value(QStringLiteral("pressed")).toBool());
        }
        found.append(widget);
    }
    return found;
}

std::optional<ShownWidget> QuorRun::widget(const QString& className, const QString& text) const
{
    for (const ShownWidget& widget : widgets()) {
        // Only a null text matches any widget. An empty but non-null one asks for a widget whose
        // text is empty.
        if (widget.className == className && (text.isNull() || widget.text == text))
            return widget;
    }
    return std::nullopt;
}

std::optional<ShownWidget> QuorRun::widgetNamed(const QString& name) const
{
    for (const ShownWidget& widget : widgets()) {
        if (widget.name == name)
            return widget;
    }
    return std::nullopt;
}

bool QuorRun::dragging() const
{
    // Also false when the probe gives no answer, so a false alone does not prove that a drag has
    // ended.
    return probe(QStringLiteral("drag")).value(QStringLiteral("drag")).toBool();
}

std::optional<ShownWidget> QuorRun::openMenu() const
{
    for (const ShownWidget& widget : widgets()) {
        // Entries identify a menu of whatever class, and the class name catches a plain QMenu that
        // lists none.
        if (!widget.items.isEmpty() || widget.className == QLatin1String("QMenu"))
            return widget;
    }
    return std::nullopt;
}

bool QuorRun::waitForActiveWindow(const QString& title, int timeoutMs) const
{
    return waitUntil([&] {
        for (const ShownWidget& widget : widgets()) {
            // An empty title accepts any active window; otherwise the whole text has to match.
            if (widget.active && (title.isEmpty() || widget.text == title))
                return true;
        }
        return false;
    }, timeoutMs);
}

bool QuorRun::waitForFocusedText(const QString& text, int timeoutMs) const
{
    return waitUntil([&] {
        for (const ShownWidget& widget : widgets()) {
            // Compares the whole text of the focused widget, so it can serve to wait until typed
            // keys have arrived.
            if (widget.focused && widget.text == text)
                return true;
        }
        return false;
    }, timeoutMs);
}

bool QuorRun::focusWindow(const QString& id, int timeoutMs) const
{
    // --sync waits only for the X server's side of the change. The program learns of it through an
    // event later, so its own view of the active window is awaited before keys are sent.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    return waitUntil([&] {
        for (const ShownWidget& widget : widgets()) {
            // The ids are compared as text, so id has to be written the way the probe writes
            // windowId.
            if (widget.active && widget.windowId == id)
                return true;
        }
        return false;
    }, timeoutMs);
}
