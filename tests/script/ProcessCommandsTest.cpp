// EXTPROC, WAIT and REDIRECT through the interpreter, with real programs (/bin/sh, cat): the
// refusals and their warnings, arguments split at single blanks without a shell, unique names,
// re-routing, input, signals by name that reach a trap, stopping, and exit code that runs as
// script through the interpreter. Waits and redirects on a live server are in the e2e suite.
#include "IRCConnection.h"
#include "QRProcessController.h"
#include "ScriptTestSupport.h"
#include "TestWait.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

// Types EXTPROC, WAIT and REDIRECT into the interpreter and compares the lines shown, including
// warnings in the form built here. The fixture supplies a connection with the nickname "me" and a
// temporary folder for shell scripts. Commands go in through type(), which gathers their output in
// seen, and waitForShown() keeps gathering while a program runs. Launched processes belong to a
// shared controller, so TearDown empties it before the next test counts them.
QString parserWarning(const QString& name, const QString& text)
{
    return QStringLiteral("[parser warning in '%1'] : %2").arg(name, text);
}

class ProcessCommandsTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<IRCConnection>(QVariantMap{{QStringLiteral("ConnectionID"), 7},
                                                                 {QStringLiteral("Nickname"), QStringLiteral("me")}});
        connection->setNickname(QStringLiteral("me"));
    }
    void TearDown() override
    {
        // Done while the connection and the folder still exist, as members are destroyed after
        // TearDown. A process left behind would also spoil the next test's processCount().
        QRProcessController::shared()->removeAllRunningProcesses();
        ScriptTest::TearDown();
    }

    // A shell script in the test's folder; its path.
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = dir.filePath(name);
        // The file is closed, and so flushed, when it goes out of scope on return, so the caller
        // can run it at once. It gets no execute permission, which is why the tests pass the path
        // to /bin/sh.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        return path;
    }
    // Runs text in the connection's context and collects what it showed.
    void type(const QString& text)
    {
        seen += run(text, connection.get());
    }
    // Waits until a line equal to text was shown.
    bool waitForShown(const QString& text)
    {
        // The match is against whole entries of seen, not parts of them. Earlier lines stay in the
        // list, so a text that was already shown succeeds at once; wait for one that is new.
        return waitUntil([&] {
            seen += takeShown();
            return seen.contains(text);
        }, 15000);
    }
    int processCount() const { return int(QRProcessController::shared()->processes().size()); }

    QTemporaryDir dir;
    std::unique_ptr<IRCConnection> connection;
    QStringList seen;
};

TEST_F(ProcessCommandsTest, RefusalsWarnAndLaunchNothing)
{
    // The bytes \xc2\xb0 are the degree sign in UTF-8, the mark in front of a logical name.
    // Without it, as in -C=job, the name counts as missing instead of unknown.
    const struct {
        const char* text;
        const char* context;
        const char* warning;
    } cases[] = {
        {"EXTPROC -M=bob,ME /bin/echo x", "extproc", "You may not send a message or open query to yourself!"},
        {"EXTPROC -N=, /bin/echo x", "extproc", "No nicknames specified"},
        {"EXTPROC -O /bin/echo x", "extproc", "You are not on a channel, select it in the 'Channel List'!"},
        {"EXTPROC -L /bin/echo x", "extproc", "You must specify a logical name"},
        {"EXTPROC -C=job", "extproc", "Missing process number or logical name."},
        {"EXTPROC -C=\xc2\xb0nosuch", "extproc", "Invalid process number or logical name."},
        {"EXTPROC -I=\xc2\xb0nosuch hello", "extproc", "Invalid process number or logical name."},
        {"EXTPROC -S=USR1 \xc2\xb0nosuch", "extproc", "Invalid process specification"},
        {"EXTPROC -S=NOSUCHSIGNAL \xc2\xb0nosuch", "extproc", "Unknown signal name NOSUCHSIGNAL"},
        {"EXTPROC -E \xc2\xb0nosuch", "extproc", "Invalid process specification"},
        {"WAIT(\xc2\xb0nosuch) { ECHO never }", "wait", "Not a valid process!"},
        {"REDIRECT bob ECHO x", "redirect", "You are not on an IRC Server!"},
    };
    for (const auto& c : cases) {
        // The texts hold UTF-8, so reading them as Latin-1 would turn the degree sign into two
        // characters. The added ECHO shows that a refused command does not stop the ones after it.
        const QStringList shown = run(QString::fromUtf8(c.text) + QStringLiteral("; ECHO after"), connection.get());
        EXPECT_EQ(shown, (QStringList{parserWarning(QLatin1String(c.context), QLatin1String(c.warning)), "after"}))
            << c.text;
    }
    EXPECT_EQ(processCount(), 0);
    // Without a connection nothing can start, wait or redirect.
    EXPECT_EQ(run(QStringLiteral("EXTPROC /bin/echo x")), QStringList{parserWarning("extproc", "Invalid irc connection")});
    EXPECT_EQ(run(QStringLiteral("WAIT() { ECHO x }")), QStringList{parserWarning("wait", "Invalid irc connection")});
    EXPECT_EQ(run(QStringLiteral("REDIRECT bob ECHO x")), QStringList{parserWarning("redirect", "Invalid irc connection")});
    EXPECT_EQ(processCount(), 0);
}

TEST_F(ProcessCommandsTest, WaitNeedsItsParenthesesAndItsBlock)
{
    // Parsed directly instead of through run(), so that the error code can be read from the frame.
    // Each text gets a new frame: without parentheses the code is 64, with parentheses but no
    // block it is 65.
    auto frame = std::make_unique<QRCommand>(QStringLiteral("WAIT { ECHO x }"), nullptr, connection.get());
    EXPECT_FALSE(parser().parseCommand(*frame));
    EXPECT_EQ(frame->errorCode(), 64);
    frame = std::make_unique<QRCommand>(QStringLiteral("WAIT() ECHO x"), nullptr, connection.get());
    EXPECT_FALSE(parser().parseCommand(*frame));
    EXPECT_EQ(frame->errorCode(), 65);
}

TEST_F(ProcessCommandsTest, ArgumentsAreSplitAtSingleBlanksWithoutAShell)
{
    // The quoted "$@" prints each argument in its own brackets, which makes the boundaries
    // visible. A shell parsing the command line would drop the quotes around q; here they must
    // arrive.
    const QString path = script(QStringLiteral("args.sh"), "for a in \"$@\"; do echo \"[$a]\"; done\n");
    type(QStringLiteral("EXTPROC -E /bin/sh %1 one  two* 'q'").arg(path));
    // Arguments are printed in order, so once the last one is shown the earlier ones are in seen
    // too.
    ASSERT_TRUE(waitForShown(QStringLiteral("['q']"))) << seen.join(u'\n').toStdString();
    const qsizetype first = seen.indexOf(QStringLiteral("[one]"));
    ASSERT_GE(first, 0);
    // The reader makes one blank of a run of blanks, so no argument is empty.
    EXPECT_EQ(seen.mid(first, 3), (QStringList{"[one]", "[two*]", "['q']"}));
}

TEST_F(ProcessCommandsTest, ANamedProcessIsUniqueTakesInputSignalsAndRerouting)
{
    // The loop keeps the program alive between inputs. A failed read skips the echo, and the short
    // sleep lets a pending trap run soon, since a shell runs it after the current command ends.
    const QString path = script(QStringLiteral("job.sh"),
                                "trap 'echo got USR1' USR1\n"
                                "trap 'echo got TERM; exit 3' TERM\n"
                                "echo ready\n"
                                "while :; do read line && echo \"in:$line\"; sleep 0.05; done\n");
    type(QStringLiteral("EXTPROC -E -L=job /bin/sh %1").arg(path));
    // The traps are set before "ready" is printed. A signal sent earlier could end the shell with
    // its default action.
    ASSERT_TRUE(waitForShown(QStringLiteral("ready")));
    // Differs from the running job in case alone, and is still refused as a duplicate.
    type(QStringLiteral("EXTPROC -E -L=JOB /bin/echo second"));
    EXPECT_TRUE(seen.contains(QStringLiteral("Name JOB is not unique!")));
    EXPECT_EQ(processCount(), 1);

    type(QStringLiteral("EXTPROC -I=\u00b0job hello there"));
    // The shell's read succeeds on a complete line, so the text must reach the program with a line
    // end.
    EXPECT_TRUE(waitForShown(QStringLiteral("in:hello there"))) << seen.join(u'\n').toStdString();
    type(QStringLiteral("EXTPROC -I=\u00b0job"));
    EXPECT_TRUE(seen.contains(parserWarning("extproc", "No text to send to the process!")));

    type(QStringLiteral("EXTPROC -S=usr1 \u00b0job"));
    EXPECT_TRUE(waitForShown(QStringLiteral("got USR1")));

    // Looked up while the job runs, because the result is used without a null check. The name is
    // given here without the degree sign.
    const int id = QRProcessController::shared()->processWithName(QStringLiteral("job"))->processId();
    // With a process and no program, -E launches nothing and moves the output of the running job.
    type(QStringLiteral("EXTPROC -E \u00b0job"));
    EXPECT_TRUE(seen.contains(QStringLiteral("Output from process %1 (job) now going to you").arg(id)));

    // The exit code runs through the interpreter once the program has ended.
    type(QStringLiteral("WAIT(\u00b0job) { ECHO job ended }"));
    type(QStringLiteral("EXTPROC -S=SIGTERM \u00b0job"));
    EXPECT_TRUE(waitForShown(QStringLiteral("got TERM")));
    // Both conditions are polled together, and output is gathered on each round, since the exit
    // and the block's line come from later events.
    EXPECT_TRUE(waitUntil([&] {
        seen += takeShown();
        return processCount() == 0 && seen.contains(QStringLiteral("job ended"));
    }, 15000)) << seen.join(u'\n').toStdString();
}

TEST_F(ProcessCommandsTest, StopEndsTheProgramAndWaitWithoutCodeBlocksUntilItExits)
{
    type(QStringLiteral("EXTPROC -E -Q -L=sleeper /bin/sleep 30"));
    // Checked first, so that the count of 0 below means the program ended and not that it failed
    // to start.
    ASSERT_EQ(processCount(), 1);
    type(QStringLiteral("EXTPROC -C=\u00b0sleeper"));
    EXPECT_TRUE(waitUntil([&] { return processCount() == 0; }));

    // The sleep keeps the program running when WAIT is typed; "done" comes out only after it.
    type(QStringLiteral("EXTPROC -E -L=short /bin/sh %1").arg(script(QStringLiteral("short.sh"), "sleep 0.3; echo done\n")));
    // Returns once the program has exited, its last line delivered.
    type(QStringLiteral("WAIT(\u00b0short) {}; ECHO after wait"));
    seen += takeShown();
    const qsizetype done = seen.indexOf(QStringLiteral("done"));
    ASSERT_GE(done, 0) << seen.join(u'\n').toStdString();
    // The order in seen is the proof of blocking: a WAIT that returned early would put "after
    // wait" before "done".
    EXPECT_GT(seen.indexOf(QStringLiteral("after wait")), done);
}

TEST_F(ProcessCommandsTest, WithoutArgumentsTheListIsShown)
{
    const QStringList listed = run(QStringLiteral("EXTPROC"), connection.get());
    EXPECT_TRUE(listed.contains(QStringLiteral("no process running"))) << listed.join(u'\n').toStdString();
}

} // namespace
