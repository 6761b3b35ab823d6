// The crash reporter started by a crash of the real quor under Xvfb, in a network of the test's
// own so that quor's ident daemon may take port 113: the crash log the signal handler wrote has
// the layout the reporter cuts, the ident daemon ends with quor, and the reporter's window comes
// up showing the report from its host name to the crashed thread's registers, left out. What the
// window shows is read through the reporter's test probe; a screenshot goes to the test's output
// folder for a person to look at.
#include "CrashLog.h"
#include "PrivateNetwork.h"
#include "QuorRun.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The fields of /proc/<pid>/stat after the command's name: its state first, then its parent.
QStringList processStat(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QString line = QString::fromLatin1(stat.readAll());
    return line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLatin1(comm.readAll()).trimmed() : QString();
}

// The process of that name whose parent is parent; 0 without one.
qint64 childNamed(qint64 parent, const QString& name)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && processStat(pid).value(1).toLongLong() == parent && processName(pid) == name)
            return pid;
    }
    return 0;
}

// Whether pid has ended (gone, or a zombie nobody has collected yet).
bool ended(qint64 pid)
{
    const QStringList stat = processStat(pid);
    return stat.isEmpty() || stat.value(0) == QLatin1String("Z");
}

bool port113Answers()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 113);
    return socket.waitForConnected(3000);
}

std::optional<ShownWidget> shownNamed(const QList<ShownWidget>& widgets, const QString& name)
{
    for (const ShownWidget& widget : widgets)
        if (widget.name == name)
            return widget;
    return std::nullopt;
}

} // namespace

TEST(QuorCrashReporterWindowTest, ACrashOfQuorEndsItsIdentDaemonAndTheReporterShowsTheCutReport)
{
    REQUIRE_PRIVATE_NETWORK();
    QuorRun quor;
    QString why;
    if (!quor.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")},
                                       {QStringLiteral("EnableIdent"), true},
                                       {QStringLiteral("IdentUser"), QStringLiteral("crasher")}}));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    // The daemon quor started answers on port 113.
    qint64 daemon = 0;
    ASSERT_TRUE(waitUntil([&] { return (daemon = childNamed(quor.pid(), QStringLiteral("quor-identd"))) != 0; }, 30000))
        << quor.output().toStdString();
    ASSERT_TRUE(waitUntil([] { return port113Answers(); }, 30000)) << quor.output().toStdString();

    const qint64 crashed = quor.pid();
    const int fatal = QuorRun::handledCrashSignal();
    quor.sendSignal(fatal);
    EXPECT_EQ(quor.waitForExit(30000), 255);
    // The ident daemon does not outlive the crash: it ends, and port 113 is free.
    EXPECT_TRUE(waitUntil([&] { return ended(daemon); }, 30000)) << "quor-identd " << daemon << " still runs";
    EXPECT_TRUE(waitUntil([] { return !port113Answers(); }, 30000));

    const QDir reports(quor.dataDir() + QStringLiteral("/CrashReports"));
    const QStringList logs = reports.entryList({QStringLiteral("Quor_*.crash")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << reports.path().toStdString();
    QFile log(reports.filePath(logs.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // One report: from the host name through the backtrace to the crashed thread's registers.
    const QString head = QStringLiteral("Host Name: %1\nProcess: quor [%2]\n").arg(QHostInfo::localHostName()).arg(crashed);
    EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
    const QString registers = QStringLiteral("\n") + QLatin1String(CrashLog::ThreadStateMarker) + QStringLiteral("\n");
    const qsizetype registersAt = text.indexOf(registers);
    ASSERT_GT(registersAt, 0) << text.toStdString();
    EXPECT_EQ(text.indexOf(QStringLiteral("Host Name: "), 1), -1) << text.toStdString();

    // The reporter's window shows the report up to the registers, which it leaves out.
    std::optional<ShownWidget> report;
    ASSERT_TRUE(waitUntil([&] {
        const QList<ShownWidget> shown = quor.reporterWidgets();
        report = shownNamed(shown, QStringLiteral("reportView"));
        return report && report->window == QStringLiteral("Quor Crash Reporter");
    }, 60000)) << "the reporter's window did not come up";
    EXPECT_EQ(report->text.toStdString(), text.left(registersAt + 1).toStdString());
    EXPECT_TRUE(report->text.startsWith(head)) << report->text.toStdString();
    EXPECT_TRUE(report->text.contains(QStringLiteral("\nException: %1 (%2)\n")
                                          .arg(fatal == SIGSEGV ? QStringLiteral("SIGSEGV") : QStringLiteral("SIGSYS"))
                                          .arg(fatal)))
        << report->text.toStdString();
    EXPECT_TRUE(report->text.contains(QStringLiteral("\nBacktrace of the crashed thread:\n"))) << report->text.toStdString();
    EXPECT_FALSE(report->text.contains(QLatin1String(CrashLog::ThreadStateMarker))) << report->text.toStdString();
    EXPECT_FALSE(report->text.contains(QStringLiteral("rip: "))) << report->text.toStdString();
    // Nothing entered yet, and no address remembered.
    const QList<ShownWidget> shown = quor.reporterWidgets();
    EXPECT_TRUE(shownNamed(shown, QStringLiteral("emailField")).value_or(ShownWidget{}).text.isEmpty());
    EXPECT_TRUE(shownNamed(shown, QStringLiteral("shortDescField")).value_or(ShownWidget{}).text.isEmpty());
    // With no real address to send to (the default), the report can be saved or copied, not sent.
    EXPECT_FALSE(shownNamed(shown, QStringLiteral("sendButton")).has_value());
    EXPECT_TRUE(shownNamed(shown, QStringLiteral("saveButton")).has_value());
    EXPECT_TRUE(shownNamed(shown, QStringLiteral("copyButton")).has_value());
    quor.screenshot(QStringLiteral("crash-reporter"));

    const QString window = quor.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                         QStringLiteral("^Quor Crash Reporter$")})
                               .trimmed()
                               .section(QLatin1Char('\n'), 0, 0);
    const qint64 reporter = window.isEmpty() ? 0 : quor.xdotool({QStringLiteral("getwindowpid"), window}).trimmed().toLongLong();
    if (reporter > 0)
        ::kill(pid_t(reporter), SIGTERM);
}
