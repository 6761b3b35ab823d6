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

using OutputLine = QRProcessOutputLines::Line;

// Everything one QRProcessOutputLines makes of output fed in the pieces cut at the given offsets:
// the lines, then what is left at the end as a last line marked "rest".
QList<OutputLine> cutOutput(const QByteArray& output, const QList<qsizetype>& cuts)
{
    QRProcessOutputLines cutter;
    QList<OutputLine> lines;
    qsizetype from = 0;
    for (qsizetype to : cuts + QList<qsizetype>{output.size()}) {
        lines += cutter.feed(QByteArrayView(output).sliced(from, to - from));
        from = to;
    }
    lines.append({QStringLiteral("rest:") + cutter.finish(), false});
    return lines;
}

// However the output is split into reads, the same lines come out: at every line end (LF, CR,
// CR LF, NEL), with a CR LF split between two reads ending one line, and a line longer than the
// limit cut once, the lines after it whole.
TEST_F(ProcessTest, OutputGivesTheSameLinesHoweverItIsSplitIntoReads)
{
    constexpr qsizetype limit = QRProcessOutputLines::MaxLineLength;
    const QByteArray full(limit, 'x');
    const struct {
        const char* name;
        QByteArray output;
        QList<OutputLine> lines;
    } cases[] = {
        {"an unfinished last line", "a\nb", {{"a"}, {"rest:b"}}},
        {"empty lines", "a\n\nb\n", {{"a"}, {"\n"}, {"b"}, {"rest:"}}},
        {"every line end", "a\r\nb\rc\x85" "d\n\xe9", {{"a"}, {"b"}, {"c"}, {"d"}, {"rest:\u00e9"}}},
        {"a CR at the end", "a\r", {{"a"}, {"rest:"}}},
        {"CR CR LF", "a\r\r\nb", {{"a"}, {"\n"}, {"rest:b"}}},
        {"LF CR", "\n\r", {{"\n"}, {"\n"}, {"rest:"}}},
        {"a line as long as the limit", full + "\nz", {{QString::fromLatin1(full)}, {"rest:z"}}},
        {"a line one longer than the limit", full + "yy\r\nz\n",
         {{QString::fromLatin1(full), true}, {"z"}, {"rest:"}}},
        {"a line of three limits", full + full + full + "\r\rz",
         {{QString::fromLatin1(full), true}, {"\n"}, {"rest:z"}}},
        {"an unfinished line past the limit", "a\n" + full + "yy", {{"a"}, {QString::fromLatin1(full), true}, {"rest:"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype size = c.output.size();
        // Whole, a byte at a time, every two-way split of a short output, and the splits around
        // the limit and the line ends of a long one.
        QList<QList<qsizetype>> splits{{}};
        QList<qsizetype> bytes;
        for (qsizetype at = 1; at < size; ++at)
            bytes.append(at);
        splits.append(bytes);
        for (qsizetype at = 1; at < size; ++at) {
            if (size < 64 || (at >= limit - 2 && at <= limit + 3) || at >= size - 4 || (at > 2 * limit - 2 && at < 2 * limit + 2))
                splits.append(QList<qsizetype>{at});
        }
        splits.append(QList<qsizetype>{1, limit, limit + 1});
        for (const QList<qsizetype>& cuts : splits) {
            if (!cuts.isEmpty() && cuts.last() >= size)
                continue;
            const QList<OutputLine> lines = cutOutput(c.output, cuts);
            ASSERT_EQ(lines.size(), c.lines.size()) << cuts.size() + 1 << " reads, the second from "
                                                    << (cuts.isEmpty() ? size : cuts.first());
            for (qsizetype i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].text.size(), c.lines[i].text.size()) << "line " << i;
                EXPECT_TRUE(lines[i] == c.lines[i]) << "line " << i << ": " << lines[i].text.left(20).toStdString();
            }
        }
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

// A program writing far more than a line may hold without a line end: the line is cut at the
// limit and shown once with a line saying so; the lines after it come whole, the last one at exit.
TEST_F(ProcessTest, AnOverlongLineIsCutWithALineSayingSoAndTheRestComesWhole)
{
    const qsizetype limit = QRProcessOutputLines::MaxLineLength;
    start(QStringLiteral("long"), QStringLiteral("/bin/sh"),
          {QStringLiteral("-c"), QStringLiteral("echo first; head -c 3000000 /dev/zero | tr '\\0' x; "
                                                "printf '\\nafter\\r\\nlast'")});
    ASSERT_TRUE(waitUntil([&] { return hasShown(QStringLiteral("|Process long (sh) has exited with status 0.")); }));
    const QString cut = QStringLiteral("|Process long (sh) wrote a line longer than %1 characters: the line was cut "
                                       "there and the rest of it dropped.")
                            .arg(limit);
    EXPECT_EQ(shown, (QStringList{"sh|first", QStringLiteral("sh|") + QString(limit, u'x'), cut, "sh|after", "sh|last",
                                  "|Process long (sh) has exited with status 0."}));
    EXPECT_EQ(outputEvents(), (QStringList{"long|first", QStringLiteral("long|") + QString(limit, u'x'), "long|after",
                                           "long|last"}));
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
