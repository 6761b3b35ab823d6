// The crash reporter started by a crash of the real quor under Xvfb: the crash log the signal
// handler wrote has the layout the reporter cuts, and the reporter's window comes up with it.
#include "CrashLog.h"
#include "QRCrashReport.h"
#include "QuorRun.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

TEST(QuorCrashReporterWindowTest, ACrashOfQuorBringsUpTheReporterWithTheCutReport)
{
    QuorRun quor;
    QString why;
    if (!quor.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    quor.sendSignal(SIGSEGV);
    EXPECT_EQ(quor.waitForExit(30000), 255);

    const QDir reports(quor.dataDir() + QStringLiteral("/CrashReports"));
    const QStringList logs = reports.entryList({QStringLiteral("Quor_*.crash")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << reports.path().toStdString();
    QFile log(reports.filePath(logs.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // From the host name through the backtrace to the crashed thread's registers.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Host Name: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n") + QLatin1String(CrashLog::ThreadStateMarker) + QStringLiteral("\n")))
        << text.toStdString();
    const QString cut = QRCrashReport::cutLastReport(text);
    EXPECT_TRUE(cut.contains(QStringLiteral("Exception: SIGSEGV (11)"))) << cut.toStdString();
    EXPECT_TRUE(cut.contains(QStringLiteral("Backtrace of the crashed thread:")));
    EXPECT_FALSE(cut.contains(QLatin1String(CrashLog::ThreadStateMarker)));

    QString window;
    EXPECT_TRUE(waitUntil([&] {
        window = quor.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                               QStringLiteral("^Quor Crash Reporter$")})
                     .trimmed()
                     .section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
    }, 60000));
    EXPECT_FALSE(quor.screenshot(QStringLiteral("crash-reporter")).isEmpty());
    const qint64 reporter = quor.xdotool({QStringLiteral("getwindowpid"), window}).trimmed().toLongLong();
    if (reporter > 0)
        ::kill(pid_t(reporter), SIGTERM);
}
