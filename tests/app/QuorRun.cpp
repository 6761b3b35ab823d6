/*
 * Runs the program under test on a private X server, with its home, configuration, data and
 * runtime directories under one directory, and drives it through command-line tools such as
 * xdotool. environment() ties the parts together: the window manager, the program and the tools
 * take their variables from it, and its DISPLAY comes from the name startDisplay() stores. The
 * display therefore has to come first, then the window manager if one is wanted, then start(). The
 * destructor takes them down in the opposite order.
 */
#include "QuorRun.h"

#include "Peers.h"
#include "PropertyList.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <csignal>
#include <gtest/gtest.h>

QuorRun::QuorRun()
{
    // These are the directories environment() points the XDG variables at. writePreferences() puts
    // its file in config/Quor.
    QDir(m_home.path()).mkpath(QStringLiteral("config/Quor"));
    QDir(m_home.path()).mkpath(QStringLiteral("data/Quor"));
    QDir(m_home.path()).mkpath(QStringLiteral("runtime"));
    QDir(m_home.path()).mkpath(QStringLiteral("logs"));
    // The XDG rules want the runtime directory open to its owner alone, and Qt complains about one
    // that is not.
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Clients end before the server they are connected to. The waits are bounded, so a stuck process
// cannot hang the test run.
QuorRun::~QuorRun()
{
    if (m_quor && m_quor->state() != QProcess::NotRunning) {
        m_quor->kill();
        m_quor->waitForFinished(5000);
    }
    if (m_windowManager && m_windowManager->state() != QProcess::NotRunning) {
        m_windowManager->terminate();
        if (!m_windowManager->waitForFinished(3000))
            m_windowManager->kill();
        m_windowManager->waitForFinished(3000);
    }
    // No state check is needed here: on a process that has already ended, terminate() and kill()
    // do nothing and the waits return at once.
    if (m_display) {
        m_display->terminate();
        if (!m_display->waitForFinished(3000))
            m_display->kill();
        m_display->waitForFinished(3000);
    }
}

QString QuorRun::binary()
{
    return QStringLiteral(QUOR_BINARY);
}

QString QuorRun::outputDir()
{
    // Outside a running test there is no test info, and such calls share the "unknown" directory.
    // Test Open of suite Window gets Window.Open.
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
    // The number is padded with blanks and followed by a newline. A file that is still empty
    // converts to 0 and so counts as held by nobody.
    return lock.readAll().trimmed().toLongLong();
}

} // namespace

// On failure the reason goes into why, which must not be null here, unlike in start().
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
        // bounded(600) gives 0 to 599, so the display numbers run from 300 to 899.
        const int number = 300 + int(QRandomGenerator::global()->bounded(600));
        m_display = std::make_unique<QProcess>();
        m_display->setProcessChannelMode(QProcess::MergedChannels);
        m_display->start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                                                  QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_display->waitForStarted(5000))
            continue;
        // Must be set before the probe below, which finds the display through environment().
        m_displayName = QStringLiteral(":%1").arg(number);
        const qint64 server = m_display->processId();
        const bool ready = waitUntil(
            [this, number, server] {
                // A server that has ended also stops the wait, so a taken number does not cost the
                // full 15 seconds. The state check after the wait tells the two outcomes apart.
                if (m_display->state() == QProcess::NotRunning)
                    return true;
                if (displayLockHolder(number) != server)
                    return false;
                // Holding the lock does not yet mean accepting clients; xdotool exits with 0 here
                // only after it has really talked to the display.
                QProcess probe;
                probe.setProcessEnvironment(environment());
                probe.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
                return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit
                    && probe.exitCode() == 0;
            },
            15000);
        if (ready && m_display->state() == QProcess::Running)
            return true;
        m_display->kill();
        m_display->waitForFinished(3000);
    }
    *why = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_display->readAll());
    return false;
}

// Needs a successful startDisplay() first. As there, why must not be null.
bool QuorRun::startWindowManager(QString* why)
{
    if (Peers::findProgram(QStringLiteral("openbox")).isEmpty()) {
        *why = QStringLiteral("openbox is not installed");
        return false;
    }
    m_windowManager = std::make_unique<QProcess>();
    m_windowManager->setProcessEnvironment(environment());
    m_windowManager->setWorkingDirectory(m_home.path());
    m_windowManager->setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(5000)) {
        *why = QStringLiteral("openbox did not start");
        return false;
    }
    // A window manager announces itself on the root window once it manages the screen.
    const bool ready = waitUntil(
        [this] {
            if (m_windowManager->state() == QProcess::NotRunning)
                return true;
            QProcess probe;
            probe.setProcessEnvironment(environment());
            probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            // The text is tested rather than the exit code, because xprop can end normally when
            // the property is missing. "window id" appears only when the property names a window.
            return probe.waitForFinished(5000) && probe.readAllStandardOutput().contains("window id");
        },
        15000);
    if (!ready || m_windowManager->state() != QProcess::Running) {
        *why = QStringLiteral("openbox did not take the display: ") + QString::fromLocal8Bit(m_windowManager->readAll());
        return false;
    }
    return true;
}

// Starts from the test's own environment, so PATH and the like still apply, and then overrides
// whatever would tie a child to the user's desktop or settings.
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
    // Without this, children would reach the session bus of whoever runs the tests.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The program's own leaks are the leak tests' business; here it runs as a user runs it.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

bool QuorRun::writePreferences(const QVariantMap& preferences)
{
    return PropertyList::writeXmlFile(m_home.filePath(QStringLiteral("config/Quor/Preferences.plist")), preferences);
}

QVariantMap QuorRun::readPreferences() const
{
    // A read without a value, or one that is not a map, comes back as an empty map, so callers
    // cannot tell it from empty preferences.
    return PropertyList::readFile(m_home.filePath(QStringLiteral("config/Quor/Preferences.plist")))
        .value_or(QVariant())
        .toMap();
}

// Returns true once the program is running and shows a window. why may be null.
bool QuorRun::start(const QStringList& arguments, QString* why)
{
    // Under a heavily loaded machine the X server now and then refuses the first client; a
    // program that could not reach the display at all is started once more (after a new
    // server, when the old one is gone).
    for (int attempt = 0;; ++attempt) {
        if (startOnce(arguments, why))
            return true;
        // At most two attempts are made, numbered 0 and 1. A program that still runs without a
        // window, or that failed for another reason, is not retried.
        if (attempt == 1 || isRunning() || !output().contains(QStringLiteral("could not connect to display")))
            return false;
        // Drops the first attempt's message, so that output() afterwards tells only of the second.
        m_output.clear();
        QString displayWhy;
        // A separate string keeps the program's own failure in why when the new server fails too.
        if ((!m_display || m_display->state() != QProcess::Running) && !startDisplay(&displayWhy))
            return false;
    }
}

bool QuorRun::startOnce(const QStringList& arguments, QString* why)
{
    m_quor = std::make_unique<QProcess>();
    m_quor->setProcessEnvironment(environment());
    m_quor->setWorkingDirectory(m_home.path());
    m_quor->setProcessChannelMode(QProcess::MergedChannels);
    m_quor->start(binary(), arguments);
    if (!m_quor->waitForStarted(10000)) {
        if (why)
            *why = QStringLiteral("quor did not start");
        return false;
    }
    // Ends on a visible window or on the program's exit, whichever comes first, which is why
    // isRunning() is asked again below.
    const bool shown = waitUntil([this] { return !windows().isEmpty() || !isRunning(); }, 60000);
    if ((!shown || !isRunning()) && why) {
        *why = QStringLiteral("quor showed no window: ") + output()
            + QStringLiteral("\nXvfb %1: ").arg(m_display && m_display->state() == QProcess::Running
                                                    ? QStringLiteral("running")
                                                    : QStringLiteral("ended"))
            + (m_display ? QString::fromLocal8Bit(m_display->readAll()) : QString());
    }
    return shown && isRunning();
}

int QuorRun::runSecond(const QStringList& arguments, int timeoutMs)
{
    return runInEnvironment(binary(), arguments, timeoutMs);
}

// Runs a program to its end beside the one under test, in the same environment but in the test's
// working directory. -1 stands for a failed start, a timeout or a crash; it cannot be mistaken for
// an exit code, as those run from 0 to 255 on Unix.
int QuorRun::runInEnvironment(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess second;
    second.setProcessEnvironment(environment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(program, arguments);
    if (!second.waitForFinished(timeoutMs)) {
        second.kill();
        second.waitForFinished(3000);
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

qint64 QuorRun::pid() const
{
    return m_quor ? m_quor->processId() : 0;
}

bool QuorRun::isRunning() const
{
    return m_quor && m_quor->state() != QProcess::NotRunning;
}

// Gives the exit code, or -1 when nothing was started, the time ran out or a signal ended the
// program. A program that catches the signal and exits by itself still yields its code.
int QuorRun::waitForExit(int timeoutMs)
{
    if (!m_quor)
        return -1;
    if (!waitUntil([this] { return !isRunning(); }, timeoutMs))
        return -1;
    return m_quor->exitStatus() == QProcess::NormalExit ? m_quor->exitCode() : -1;
}

void QuorRun::sendSignal(int signalNumber)
{
    // pid() is 0 when nothing runs, and kill() with 0 would signal the test's whole process group.
    if (pid() > 0)
        ::kill(pid_t(pid()), signalNumber);
}

QString QuorRun::output() const
{
    // readAll() hands out each byte once, so the text is gathered in m_output and every call
    // returns all of it so far, standard error included.
    if (m_quor)
        m_output += QString::fromLocal8Bit(m_quor->readAll());
    return m_output;
}

// Returns the trimmed standard output. The exit code is not looked at: a failed call and a search
// without matches both give an empty string.
QString QuorRun::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QStringList QuorRun::windows() const
{
    if (pid() <= 0)
        return {};
    // xdotool prints one window id per line. Skipping empty parts turns no output into an empty
    // list instead of a list with one empty string, which startOnce() relies on when it waits for
    // a window.
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid())})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void QuorRun::type(const QString& text, bool pressReturn) const
{
    // No window is named, so the keys go to whichever has the focus, 20 milliseconds apart. The
    // call returns after xdotool ends, so Return follows the text.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    if (pressReturn)
        key(QStringLiteral("Return"));
}

void QuorRun::key(const QString& keys) const
{
    // Takes xdotool's key names, with modifiers joined by a plus sign, as in ctrl+s.
    xdotool({QStringLiteral("key"), keys});
}

QString QuorRun::screenshot(const QString& name) const
{
    // Captures the whole root window, not just the program's, into the current test's output
    // directory. An empty result means there is no file at that path.
    const QString path = outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    QProcess import;
    import.setProcessEnvironment(environment());
    import.start(QStringLiteral("import"), {QStringLiteral("-display"), m_displayName, QStringLiteral("-window"),
                                            QStringLiteral("root"), path});
    import.waitForFinished(20000);
    return QFile::exists(path) ? path : QString();
}
