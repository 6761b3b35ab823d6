// The real program under Xvfb against ngircd and irssi: what another user says reaches the
// window styled and the channel log, the window's screenshot is kept, quitting sends QUIT, a
// second `quor` hands its address to the running one, and signals end it as they should; text
// in UTF-8 both ways with the default settings; a private request left unclosed.
#include "IrcCrowd.h"
#include "QuorPeersFixture.h"
#include "TestFiles.h"
#include "TestWait.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// The processes whose parent is this one that run one of quor's programs: quor itself (a child it
// forked, before that runs another program) or quor-crash-reporter. The display, window manager,
// server and peer client the fixture started run other programs.
QList<qint64> childProcesses()
{
    QList<qint64> children;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: comm may hold spaces, so the fields are read after its ")".
        const QString text = QString::fromLocal8Bit(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() < 2 || fields.at(1) != self)
            continue;
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (QFileInfo(program).fileName().startsWith(QStringLiteral("quor")))
            children.append(pid);
    }
    return children;
}

class QuorWindowPeersTest : public QuorPeersFixture {
protected:
    QVariantMap preferences(const QString& nick = QStringLiteral("quor")) const
    {
        return {{QStringLiteral("DefaultNickname"), nick},
                {QStringLiteral("EnableLogs"), true},
                {QStringLiteral("ChannelLog"), true},
                {QStringLiteral("LogsPath"), quor.logsDir()}};
    }

    QString channelURL() const { return QStringLiteral("irc://127.0.0.1:%1/quor").arg(server->port()); }
};

} // namespace

TEST_F(QuorWindowPeersTest, StyledLinesFromAnotherClientReachTheChannel)
{
    ASSERT_TRUE(quor.writePreferences(preferences()));
    QString why;
    ASSERT_TRUE(quor.start({channelURL()}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();

    irssi->type(QStringLiteral("/msg #quor \x03" "4red\x03 and \x03" "12,8blue on yellow\x03 plain"));
    irssi->type(QStringLiteral("/msg #quor \x02" "bold\x02 \x1F" "underlined\x1F \x16" "reversed\x16 end"));
    irssi->type(QStringLiteral("/me waves at quor"));
    irssi->type(QStringLiteral("/msg #quor last line"));
    // The last line shows in the window once irssi has it; then the screen is kept.
    ASSERT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("last line")); },
                          15000));
    ASSERT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("last line"))) << "the last line is not shown";
    quor.screenshot(QStringLiteral("channel"));

    // SIGTERM is a clean quit: the QUIT reaches the server and the others.
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("quor"), 5000));
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("has quit")); },
                          15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    // The lines went through the display road into the channel's log (flushed at the quit),
    // their styles taken off.
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("irssi:last line")));
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("irssi:red and blue on yellow plain")));
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("bold underlined reversed end")));
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("irssi waves at quor")));
}

TEST_F(QuorWindowPeersTest, TextTravelsInUtf8BothWaysWithTheDefaultsAndStylesNotDrawnAreDropped)
{
    // irssi shows the bytes as they come (no guessing of another encoding), as HexChat does; it
    // takes its typed commands in order, so this holds before anything else is said.
    irssi->type(QStringLiteral("/set recode off"));
    QString why;
    auto crowd = IrcCrowd::start(server->port(), 1, &why, QStringLiteral("styler"));
    ASSERT_TRUE(crowd) << why.toStdString();
    ASSERT_TRUE(crowd->join(QStringLiteral("#quor")));
    // No encoding anywhere in the preferences: the registered default holds.
    ASSERT_TRUE(quor.writePreferences(preferences()));
    ASSERT_TRUE(quor.start({channelURL()}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();

    const QString fromIrssi = QStringLiteral("h\u00e9llo w\u00f6rld \u2014 \u2713 \u65e5\u672c\u8a9e");
    irssi->type(QStringLiteral("/msg #quor ") + fromIrssi);
    ASSERT_TRUE(crowd->say(QStringLiteral("#quor"), QStringLiteral("\x1D" "slanted\x1D \x1E" "struck\x1E \x11" "mono\x11 end")));
    // Typed as keys: é and ü by their key names (xdotool's typing of text leaves them out here).
    // xdotool maps such a key onto a spare key code only while it presses it: a busy program may
    // read the press after the mapping is gone and see no letter, so each is pressed again while
    // the input line shows no letter for it.
    const auto inputLine = [&] {
        const std::optional<ShownWidget> line = quor.widgetNamed(QStringLiteral("QuorInputLine"));
        return line ? line->text : QString();
    };
    const auto pressUntilShown = [&](const QString& key) {
        const QString before = inputLine();
        return quor.repeatUntil(QStringLiteral("the key ") + key, [&] {
            if (inputLine() == before)
                (void)quor.keyOnce(key);
        }, [&] { return inputLine() != before; });
    };
    ASSERT_TRUE(quor.type(QStringLiteral("caf"), false));
    ASSERT_EQ(inputLine(), QStringLiteral("caf"));
    ASSERT_TRUE(pressUntilShown(QStringLiteral("eacute")));
    ASSERT_EQ(inputLine(), QStringLiteral("caf\u00e9"));
    ASSERT_TRUE(quor.type(QStringLiteral(" f"), false));
    ASSERT_EQ(inputLine(), QStringLiteral("caf\u00e9 f"));
    ASSERT_TRUE(pressUntilShown(QStringLiteral("udiaeresis")));
    ASSERT_EQ(inputLine(), QStringLiteral("caf\u00e9 f\u00fc"));
    ASSERT_TRUE(quor.type(QStringLiteral("r dich")));
    EXPECT_TRUE(waitUntil([&] {
        return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("caf\u00e9 f\u00fcr dich"));
    }, 15000)) << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("caf\u00e9 f\u00fcr dich")));
    quor.screenshot(QStringLiteral("utf8-channel"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("irssi:") + fromIrssi));
    EXPECT_TRUE(someFileContains(quor.logsDir(), QStringLiteral("styler0:slanted struck mono end")));
}

// A private request without its closing CTCP byte is no request: it is shown as the message it
// is, its opening byte shown as a symbol, so the line does not read as an action of the sender.
TEST_F(QuorWindowPeersTest, AnUnclosedPrivateRequestShowsItsOpeningByte)
{
    QString why;
    auto crowd = IrcCrowd::start(server->port(), 1, &why, QStringLiteral("halfsent"));
    ASSERT_TRUE(crowd) << why.toStdString();
    ASSERT_TRUE(quor.writePreferences(preferences()));
    ASSERT_TRUE(quor.start({channelURL()}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    ASSERT_TRUE(crowd->say(QStringLiteral("quor"), QStringLiteral("\x01VERSION")));
    ASSERT_TRUE(crowd->say(QStringLiteral("quor"), QStringLiteral("\x01" "DCC CHAT chat")));
    // Shown where private lines go (the channel in view, with the default settings).
    const auto shown = [&](const QString& text) {
        for (const ShownView& view : quor.views(text)) {
            if (view.find(text))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("\u2401VERSION")) && shown(QStringLiteral("\u2401" "DCC CHAT chat"));
    }, 20000)) << quor.describe().toStdString();
}

TEST_F(QuorWindowPeersTest, SecondInstanceHandsItsAddressToTheRunningOne)
{
    ASSERT_TRUE(quor.writePreferences(preferences(QStringLiteral("handed"))));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    EXPECT_EQ(quor.runSecond({channelURL()}), 0);
    EXPECT_TRUE(joined(QStringLiteral("handed"))) << irssi->logs().toStdString();
    EXPECT_TRUE(quor.isRunning());
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorWindowPeersTest, XdgOpenOfAnIrcLinkOpensItInTheRunningQuor)
{
    if (Peers::findProgram(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed";
    // The built desktop entry, made to start this build, registered for irc links in the
    // test's own home.
    QFile entry(QFileInfo(QuorRun::binary()).dir().filePath(QStringLiteral("../Resources/quor.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(entry.readAll());
    text.replace(QStringLiteral("Exec=quor %U"), QStringLiteral("Exec=%1 %U").arg(QuorRun::binary()));
    const QString applications = quor.homeDir() + QStringLiteral("/data/applications");
    QDir().mkpath(applications);
    QFile installed(applications + QStringLiteral("/quor.desktop"));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.write(text.toUtf8());
    installed.close();
    ASSERT_EQ(quor.runInEnvironment(QStringLiteral("xdg-mime"),
                                    {QStringLiteral("default"), QStringLiteral("quor.desktop"),
                                     QStringLiteral("x-scheme-handler/irc")}),
              0);

    ASSERT_TRUE(quor.writePreferences(preferences(QStringLiteral("linked"))));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    // xdg-open starts a second quor that hands the link over: on a loaded machine that takes a while.
    EXPECT_EQ(quor.runInEnvironment(QStringLiteral("xdg-open"), {channelURL()}, 90000), 0);
    EXPECT_TRUE(joined(QStringLiteral("linked"))) << irssi->logs().toStdString();
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0);
}

TEST_F(QuorWindowPeersTest, SigpipeIsIgnoredAndAFatalSignalWritesACrashLog)
{
    ASSERT_TRUE(quor.writePreferences(preferences()));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    quor.sendSignal(SIGPIPE);
    EXPECT_EQ(quor.waitForExit(1000), -1);
    ASSERT_TRUE(quor.isRunning());

    const int fatal = QuorRun::handledCrashSignal();
    quor.sendSignal(fatal);
    EXPECT_EQ(quor.waitForExit(30000), 255) << quor.output().toStdString();
    const QDir reports(quor.dataDir() + QStringLiteral("/CrashReports"));
    const QStringList logs = reports.entryList({QStringLiteral("Quor_*.crash")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << reports.path().toStdString();
    QFile log(reports.filePath(logs.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const QString exception = QStringLiteral("Exception: %1 (%2)")
                                  .arg(fatal == SIGSEGV ? QStringLiteral("SIGSEGV") : QStringLiteral("SIGSYS"))
                                  .arg(fatal);
    EXPECT_TRUE(text.contains(exception)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Backtrace")));
    // The unwinder loaded at start walks the crashed stack: its frames are listed, the log writer's in
    // libquor among the first (a sanitizer's own backtrace may come before it).
    const QString frames = text.section(QStringLiteral("Backtrace of the crashed thread:\n"), 1);
    EXPECT_TRUE(frames.section(QLatin1Char('\n'), 0, 2).contains(QStringLiteral("libquor.so(")))
        << text.toStdString();
}

// On a platform that shows nothing, the reporter's window could be neither seen nor closed and would
// stay running for good: the crash is logged and no reporter starts. The test process takes the
// crashed program's orphans (a child subreaper), so a reporter started by the crash, whether or not
// it has run its program yet, is among its children once the program has ended.
TEST_F(QuorWindowPeersTest, WithNoScreenToShowItACrashIsLoggedAndStartsNoReporter)
{
    ASSERT_TRUE(quor.writePreferences(preferences()));
    quor.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    quor.sendSignal(QuorRun::handledCrashSignal());
    const int status = quor.waitForExit(30000);
    const QList<qint64> orphans = childProcesses();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    for (const qint64 pid : orphans)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_EQ(status, 255) << quor.output().toStdString();
    EXPECT_EQ(QDir(quor.dataDir() + QStringLiteral("/CrashReports")).entryList({QStringLiteral("Quor_*.crash")}, QDir::Files).size(), 1);
    EXPECT_TRUE(orphans.isEmpty()) << "the crash started " << orphans.size() << " process(es)";
}

// Under a sanitizer a bad access is the sanitizer's to report, with its stacks: the program's own
// handler does not take SIGSEGV over it, and writes no crash log of its own.
TEST_F(QuorWindowPeersTest, UnderASanitizerSigsegvIsReportedByTheSanitizer)
{
    if (!QuorRun::sanitized())
        GTEST_SKIP() << "not a sanitizer build";
    ASSERT_TRUE(quor.writePreferences(preferences()));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    quor.sendSignal(SIGSEGV);
    const int status = quor.waitForExit(60000);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 255) << "the program's own crash handler took the signal";
    EXPECT_TRUE(quor.output().contains(QStringLiteral("Sanitizer: SEGV"))) << quor.output().toStdString();
    const QDir reports(quor.dataDir() + QStringLiteral("/CrashReports"));
    EXPECT_TRUE(reports.entryList({QStringLiteral("Quor_*.crash")}, QDir::Files).isEmpty());
}

// Started as `nohup quor &` starts it (SIGHUP ignored), a hang-up leaves it running; SIGTERM
// still quits.
TEST_F(QuorWindowPeersTest, StartedWithHangUpsIgnoredItOutlivesSighup)
{
    ASSERT_TRUE(quor.writePreferences(preferences()));
    quor.setIgnoredSignals({SIGHUP});
    QString why;
    ASSERT_TRUE(quor.start({channelURL()}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("quor"))) << irssi->logs().toStdString();
    quor.sendSignal(SIGHUP);
    // A line typed after the hang-up still reaches the channel: the program went on.
    ASSERT_TRUE(quor.type(QStringLiteral("still here after the hang-up")));
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("still here after the hang-up")); },
                          15000))
        << irssi->windowLog(QStringLiteral("#quor")).toStdString();
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("has quit")));
    EXPECT_TRUE(quor.isRunning());
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

TEST_F(QuorWindowPeersTest, AnAutoConnectProfileRunsItsStartScriptAndTypedCommandsOpenAndCloseContexts)
{
    ASSERT_TRUE(irssi->join(QStringLiteral("#quor2")));
    QVariantMap prefs = preferences(QStringLiteral("auto"));
    prefs.insert(QStringLiteral("Connections"),
                 QVariantList{QVariantMap{{QStringLiteral("ConnectionID"), 1},
                                          {QStringLiteral("ConnectionName"), QStringLiteral("local")},
                                          {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
                                          {QStringLiteral("Port"), server->port()},
                                          {QStringLiteral("NickName"), QStringLiteral("auto")},
                                          {QStringLiteral("AutoConnect"), true},
                                          {QStringLiteral("StartScript"), QStringLiteral("join #quor")}}});
    ASSERT_TRUE(quor.writePreferences(prefs));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("auto"))) << irssi->logs().toStdString();

    irssi->type(QStringLiteral("/msg #quor \x03" "4red\x03, \x03" "3green\x03 and \x02" "bold\x02 from irssi"));
    ASSERT_TRUE(waitUntil([&] { return someFileContains(quor.logsDir(), QStringLiteral("irssi:red, green and bold from irssi")); },
                          15000));
    EXPECT_TRUE(shows(QStringLiteral("#quor"), QStringLiteral("red, green and bold from irssi")));
    // The channel in the tree under its connection, both nicks in the users list, the line styled.
    quor.screenshot(QStringLiteral("autoconnect-channel"));

    const auto seen = [&](const QString& window, const QString& text) {
        return waitUntil([&] { return irssi->windowLog(window).contains(text); }, 15000);
    };
    // /join opens the channel and makes it the current one: the action goes there.
    ASSERT_TRUE(quor.type(QStringLiteral("/join #quor2")));
    ASSERT_TRUE(seen(QStringLiteral("#quor2"), QStringLiteral("-!- auto ["))) << irssi->logs().toStdString();
    ASSERT_TRUE(shows(QStringLiteral("#quor2"), QString())) << "#quor2 is not the current channel";
    ASSERT_TRUE(quor.type(QStringLiteral("/me waves in quor2")));
    EXPECT_TRUE(seen(QStringLiteral("#quor2"), QStringLiteral("* auto waves in quor2")))
        << irssi->windowLog(QStringLiteral("#quor2")).toStdString();
    quor.screenshot(QStringLiteral("autoconnect-joined"));

    ASSERT_TRUE(quor.type(QStringLiteral("/part #quor2")));
    EXPECT_TRUE(seen(QStringLiteral("#quor2"), QStringLiteral("has left #quor2")))
        << irssi->windowLog(QStringLiteral("#quor2")).toStdString();

    // /query opens a query with irssi and shows it, sending its text to irssi alone; the line
    // typed next goes to the query too, never to the channel shown before.
    // (Typed once the part is through: #quor2 is no longer the shown channel.)
    waitUntil([&] {
        const std::optional<ShownItems> outline = quor.itemView(QStringLiteral("QRChannelTable"));
        const ShownRow* row = outline ? outline->find(QStringLiteral("#quor2")) : nullptr;
        return outline && !(row && row->selected);
    }, 5000);
    ASSERT_TRUE(quor.type(QStringLiteral("/query irssi just between us")));
    EXPECT_TRUE(seen(QStringLiteral("auto"), QStringLiteral("just between us"))) << irssi->logs().toStdString();
    ASSERT_TRUE(waitUntil([&] { return quor.viewOf(QStringLiteral("irssi")).has_value(); }, 15000)) << "the query is not shown";
    ASSERT_TRUE(quor.type(QStringLiteral("and this is private too")));
    EXPECT_TRUE(seen(QStringLiteral("auto"), QStringLiteral("and this is private too"))) << irssi->logs().toStdString();
    ASSERT_TRUE(quor.type(QStringLiteral("/msg #quor a public mark")));
    EXPECT_TRUE(seen(QStringLiteral("#quor"), QStringLiteral("a public mark")));
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("just between us")));
    EXPECT_FALSE(irssi->windowLog(QStringLiteral("#quor")).contains(QStringLiteral("and this is private too")));
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<ShownItems> outline = quor.itemView(QStringLiteral("QRChannelTable"));
        return outline && outline->find(QStringLiteral("irssi"));
    }, 15000)) << "the query is not in the outline";
    quor.screenshot(QStringLiteral("autoconnect-query"));

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// Under a window manager on a 1280-pixel screen the main window, where it was left last time,
// with its drawer open fits the screen: the window moves back onto the screen instead of hanging
// past its right edge, and the drawer is in it.
TEST_F(QuorWindowPeersTest, TheMainWindowWithItsDrawerOpenFitsTheScreen)
{
    QString why;
    ASSERT_TRUE(quor.startWindowManager(&why)) << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("ShowFavorites"), true},
                                       {QStringLiteral("QuorMainWindow"), QStringLiteral("300 100 960 620")}}));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(quor.waitForActiveWindow()) << "no window takes the keys";
    std::optional<ShownWidget> window;
    std::optional<ShownWidget> drawer;
    ASSERT_TRUE(waitUntil([&] {
        window = quor.widget(QStringLiteral("QMainWindow"));
        drawer = quor.widget(QStringLiteral("QDockWidget"));
        return window && drawer && drawer->rect.width() > 0;
    }, 15000)) << "no main window with a drawer";
    quor.screenshot(QStringLiteral("drawer-open"));
    EXPECT_GE(window->rect.left(), 0);
    EXPECT_LE(window->rect.right(), 1279) << "the window hangs past the screen's right edge";
    EXPECT_LE(drawer->rect.right(), 1279) << "the drawer is cut off";

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}

// Two profiles on one server read as their names: in the connections list and in the names of
// their consoles' logs, never as the host they share.
TEST_F(QuorWindowPeersTest, ProfilesOnOneServerAreNamedByTheirConnectionNames)
{
    const auto profile = [&](int id, const QString& name, const QString& nick) {
        return QVariantMap{{QStringLiteral("ConnectionID"), id},
                           {QStringLiteral("ConnectionName"), name},
                           {QStringLiteral("IRCServerName"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("Port"), server->port()},
                           {QStringLiteral("NickName"), nick},
                           {QStringLiteral("AutoConnect"), true},
                           {QStringLiteral("StartScript"), QStringLiteral("join #quor")}};
    };
    QVariantMap prefs = preferences();
    prefs.insert(QStringLiteral("ConnectionLog"), true);
    prefs.insert(QStringLiteral("Connections"),
                 QVariantList{profile(1, QStringLiteral("Home"), QStringLiteral("home")),
                              profile(2, QStringLiteral("Work: desk"), QStringLiteral("work"))});
    ASSERT_TRUE(quor.writePreferences(prefs));
    QString why;
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(joined(QStringLiteral("home"))) << irssi->logs().toStdString();
    ASSERT_TRUE(joined(QStringLiteral("work"))) << irssi->logs().toStdString();

    std::optional<ShownItems> outline;
    EXPECT_TRUE(waitUntil([&] {
        outline = quor.itemView(QStringLiteral("QRChannelTable"));
        return outline && outline->find(QStringLiteral("Home")) && outline->find(QStringLiteral("Work: desk"));
    }, 15000)) << "the connections are not listed by their names";
    ASSERT_TRUE(outline);
    EXPECT_FALSE(outline->find(QStringLiteral("127.0.0.1"))) << "a connection is listed by its host";
    quor.screenshot(QStringLiteral("profiles-by-name"));

    // Each console's log is named by its profile, the colon of a name made a full stop.
    const QString date = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
    const QStringList logs = QDir(quor.logsDir()).entryList(QDir::Files);
    EXPECT_TRUE(logs.contains(QStringLiteral("Home_%1.txt").arg(date))) << logs.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("Work. desk_%1.txt").arg(date))) << logs.join(QLatin1Char(' ')).toStdString();
    for (const QString& file : logs)
        EXPECT_FALSE(file.startsWith(QStringLiteral("127.0.0.1"))) << file.toStdString();

    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
