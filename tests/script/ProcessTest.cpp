// External processes with real programs (/bin/sh, cat, sleep): output cut into lines as it comes
// (the last unfinished line delivered at exit), routed to the window with its events, input that
// arrives, signals by name that reach the program's traps, the exit report with its status and
// signal, quiet processes, exit commands, look-ups by number and name, and a program that cannot
// start.
#include "FakeEngineServices.h"
#include "NotificationCenter.h"
#include "QRMessage.h"
#include "QRProcessController.h"
#include "QStringPrinting.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>
#include <csignal>
#include <thread>

namespace {

class ProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QRMessageNeedDisplay, nullptr,
                                                         [this](const Notification& n) {
            if (const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>())
                shown.append((*message)->from() + u'|' + (*message)->message());
        });
    }
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&m_observer); }

    QRProcess* start(const QString& name, const QString& program, const QStringList& arguments,
                     int outputType = QRProcess::Display)
    {
        auto* process = new QRProcess(name, QStringLiteral("0"));
        process->setLaunchPath(program);
        process->setArguments(arguments);
        process->setOutputType(outputType);
        started.append(process);
        controller.addProcessAndLaunch(process);
        return process;
    }
    QStringList outputEvents() const
    {
        QStringList all;
        for (const QStringList& params : events.paramsOf(QStringLiteral("OnExternalProcessOutput")))
            all.append(params.join(u'|'));
        return all;
    }
    QStringList exitEvents() const
    {
        QStringList all;
        for (const QStringList& params : events.paramsOf(QStringLiteral("OnExternalProcessExit")))
            all.append(params.join(u'|'));
        return all;
    }
    bool hasShown(const QString& entry) const { return shown.contains(entry); }

    FakeScriptEvents events;
    QStringList exitCommands;
    QRProcessController controller{[this](QRContext*, const QString& command) { exitCommands.append(command); }};
    QStringList shown;
    QList<QRProcess*> started;

private:
    QObject m_observer;
};

TEST_F(ProcessTest, OutputIsCutIntoLinesAtEveryKindOfLineEnd)
{
    const struct {
        QString input;
        QStringList lines;
        QString rest;
    } cases[] = {
        {QStringLiteral("a\nb"), {"a"}, "b"},
        {QStringLiteral("a\n\nb\n"), {"a", "\n", "b"}, ""},
        {QStringLiteral("a\r\nb\rc\u2028d\u0085e"), {"a", "b", "c", "d"}, "e"},
        // A CR at the end may be half of CR LF: it waits.
        {QStringLiteral("a\r"), {}, "a\r"},
    };
    for (const auto& c : cases) {
        QString buffer = c.input;
        EXPECT_EQ(QRProcess::takeLines(buffer), c.lines) << c.input.toStdString();
        EXPECT_EQ(buffer, c.rest) << c.input.toStdString();
    }
}

TEST_F(ProcessTest, SignalNamesAreTheLinuxNumbers)
{
    EXPECT_EQ(QRProcess::signalNumber(QStringLiteral("usr1")), 10);
    EXPECT_EQ(QRProcess::signalNumber(QStringLiteral("SIGTERM")), 15);
    EXPECT_EQ(QRProcess::signalNumber(QStringLiteral("Cont")), 18);
    // No Linux signal: a probe.
    EXPECT_EQ(QRProcess::signalNumber(QStringLiteral("INFO")), 0);
    EXPECT_EQ(QRProcess::signalNumber(QStringLiteral("nonsense")), 0);
}

TEST_F(ProcessTest, OutputGoesToTheWindowInOrderAndTheLastUnfinishedLineAtExit)
{
    start(QString(), QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf 'a\\n\\nb'")});
    ASSERT_TRUE(waitUntil([&] { return !exitEvents().isEmpty(); }));
    EXPECT_EQ(outputEvents(), (QStringList{"0|a", "0|\n", "0|b"}));
    EXPECT_EQ(exitEvents(), QStringList{"0|0|0"});
    ASSERT_TRUE(waitUntil([&] { return hasShown(QStringLiteral("|Process 0 (sh) has exited with status 0.")); }));
    EXPECT_EQ(shown.mid(0, 3), (QStringList{"sh|a", "sh|\n", "sh|b"}));
    EXPECT_TRUE(controller.processes().isEmpty());
}

TEST_F(ProcessTest, InputArrivesAndOnlyLatin1TextIsWritten)
{
    QRProcess* cat = start(QStringLiteral("Echoer"), QStringLiteral("/bin/cat"), {});
    ASSERT_TRUE(cat->isRunning());
    EXPECT_EQ(controller.processFromString(QStringLiteral("0")), cat);
    EXPECT_EQ(controller.processFromString(QStringLiteral("echoer")), cat);
    EXPECT_EQ(controller.processFromString(QStringLiteral("1")), nullptr);
    EXPECT_TRUE(cat->writeString(QStringLiteral("caf\u00e9")));
    EXPECT_FALSE(cat->writeString(QStringLiteral("\u20ac")));
    // From another thread, through the engine's process targets.
    bool written = false;
    std::thread other([&] { written = controller.writeStringToProcess(QStringLiteral("ECHOER"), QStringLiteral("two")); });
    other.join();
    EXPECT_TRUE(written);
    EXPECT_FALSE(controller.writeStringToProcess(QStringLiteral("nobody"), QStringLiteral("x")));
    ASSERT_TRUE(waitUntil([&] { return outputEvents().size() >= 2; }));
    EXPECT_EQ(outputEvents(), (QStringList{"Echoer|caf\u00e9", "Echoer|two"}));
    cat->terminate();
    ASSERT_TRUE(waitUntil([&] { return !exitEvents().isEmpty(); }));
}

TEST_F(ProcessTest, SignalsByNameReachTheProgramsTraps)
{
    QRProcess* trapper = start(
        QStringLiteral("trapper"), QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("trap 'echo got USR1' USR1; trap 'echo got TERM; exit 3' TERM; "
                                              "echo ready; while :; do sleep 0.05; done")});
    ASSERT_TRUE(waitUntil([&] { return outputEvents().contains(QStringLiteral("trapper|ready")); }));
    EXPECT_TRUE(trapper->sendSignal(QStringLiteral("usr1")));
    ASSERT_TRUE(waitUntil([&] { return outputEvents().contains(QStringLiteral("trapper|got USR1")); }));
    EXPECT_TRUE(trapper->sendSignal(QStringLiteral("SIGTERM")));
    ASSERT_TRUE(waitUntil([&] { return !exitEvents().isEmpty(); }));
    EXPECT_TRUE(outputEvents().contains(QStringLiteral("trapper|got TERM")));
    // Name, the last signal sent, the exit status.
    EXPECT_EQ(exitEvents(), QStringList{"trapper|15|3"});
}

TEST_F(ProcessTest, AProgramKilledBySignalReportsIt)
{
    QRProcess* sleeper = start(QStringLiteral("sleeper"), QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper->isRunning());
    EXPECT_TRUE(sleeper->sendSignal(QStringLiteral("KILL")));
    ASSERT_TRUE(waitUntil([&] { return !exitEvents().isEmpty(); }));
    EXPECT_EQ(exitEvents(), QStringList{"sleeper|9|9"});
}

TEST_F(ProcessTest, AQuietProcessShowsNoExitLineButRunsItsExitCommandsAndFiresTheEvent)
{
    auto* process = new QRProcess(QStringLiteral("q"), QStringLiteral("0"));
    process->setLaunchPath(QStringLiteral("/bin/sh"));
    process->setArguments({QStringLiteral("-c"), QStringLiteral("exit 2")});
    process->setQuiet(true);
    process->executeCommandOnExit(QStringLiteral("ECHO first"));
    process->executeCommandOnExit(QString());
    process->executeCommandOnExit(QStringLiteral("ECHO second"));
    controller.addProcessAndLaunch(process);
    ASSERT_TRUE(waitUntil([&] { return !exitEvents().isEmpty(); }));
    EXPECT_EQ(exitEvents(), QStringList{"q|0|2"});
    EXPECT_EQ(exitCommands, (QStringList{"ECHO first", "ECHO second"}));
    QCoreApplication::processEvents();
    for (const QString& line : shown)
        EXPECT_FALSE(line.contains(QLatin1String("has exited"))) << line.toStdString();
}

TEST_F(ProcessTest, AProgramThatCannotStartSaysWhyAndStaysListed)
{
    QRProcess* missing = start(QStringLiteral("missing"), QStringLiteral("/nonexistent/program"), {});
    EXPECT_FALSE(missing->isRunning());
    EXPECT_EQ(controller.processWithName(QStringLiteral("MISSING")), missing);
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_FALSE(shown.first().endsWith(u'|'));
    // Numbers are never reused.
    QRProcess* next = start(QStringLiteral("next"), QStringLiteral("/bin/true"), {});
    EXPECT_EQ(next->processId(), missing->processId() + 1);
}

TEST_F(ProcessTest, RunningProgramsEndWithTheirController)
{
    qint64 pid = 0;
    {
        QRProcessController ending{[](QRContext*, const QString&) {}};
        auto* process = new QRProcess(QStringLiteral("long"), QStringLiteral("0"));
        process->setLaunchPath(QStringLiteral("/bin/sh"));
        // A program that ignores the polite request is ended by force.
        process->setArguments(
            {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.05; done")});
        process->setOutputType(QRProcess::Display);
        ASSERT_TRUE(ending.addProcessAndLaunch(process));
        ASSERT_TRUE(waitUntil([&] { return outputEvents().contains(QStringLiteral("long|ready")); }));
        pid = process->pid();
        ASSERT_GT(pid, 0);
    }
    EXPECT_NE(::kill(pid_t(pid), 0), 0);
}

} // namespace
