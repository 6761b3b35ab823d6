// WAIT and EXTPROC typed as scripts on a real server (ngircd) with irssi in the channel: a wait
// runs through the interpreter after the server has answered what was sent before it, waits run
// in order, a blocked WAIT is released by the answer or by a killed link; a program's output
// reaches irssi in order, its input, signals by name and exit code work, and its exit line is
// shown where it was started.
#include "IRCConnection.h"
#include "QRProcessController.h"
#include "QRUserParser.h"
#include "QRWaitControllerRegistry.h"
#include "QuorPreferences.h"
#include "RoomPeersFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"
#include "QStringPrinting.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>


namespace {

class ProcessWaitCommandsPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        IRCEngineServices::setWaitControllers(QRWaitControllerRegistry::shared());
        if (!peersUp())
            return;
        ASSERT_TRUE(dir.isValid());
        channel = joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_NE(channel, nullptr);
    }
    void TearDown() override
    {
        QRProcessController* processes = QRProcessController::shared();
        processes->removeAllRunningProcesses();
        if (server && server->pid() > 0)
            ::kill(pid_t(server->pid()), SIGCONT);
        channel.reset();
        RoomPeersFixture::TearDown();
        IRCEngineServices::setWaitControllers(nullptr);
    }

    static bool type(const QString& text, QRContext* context)
    {
        return QRUserParser::sharedUserParser()->parseCommandBuffer(text, context);
    }
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        return path;
    }
    qsizetype lineIndex(const QObject* context, const QString& part) const
    {
        const QStringList lines = recorder.lines(context);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(part))
                return i;
        }
        return -1;
    }
    bool heard(const QString& text) const
    {
        return waitUntil([&] { return heardInRoom().contains(text); }, 20000);
    }

    QTemporaryDir dir;
    IRCChannelPtr channel;
};

TEST_F(ProcessWaitCommandsPeersTest, WaitsRunThroughTheInterpreterInOrderAfterTheServersAnswer)
{
    connection->sendWHOIS(QStringLiteral("irsbot"));
    ASSERT_TRUE(type(QStringLiteral("WAIT(x, y) { ECHO first $0 $1 }; WAIT() { ECHO second }"), connection));
    ASSERT_TRUE(waitUntil([&] { return lineIndex(connection, QStringLiteral("second")) >= 0; }))
        << recorder.lines(connection).join(u'\n').toStdString();
    const qsizetype whoisIdle = lineIndex(connection, QStringLiteral("has been idle"));
    ASSERT_GE(whoisIdle, 0) << recorder.lines(connection).join(u'\n').toStdString();
    EXPECT_LT(whoisIdle, lineIndex(connection, QStringLiteral("first x y")));
    EXPECT_LT(lineIndex(connection, QStringLiteral("first x y")), lineIndex(connection, QStringLiteral("second")));

    // Typed in the channel: the wait belongs to the channel's connection, and the caller goes on
    // once the server has caught up.
    connection->sendWHOIS(QStringLiteral("irsbot"));
    const qsizetype idleLines = recorder.lines(connection).filter(QStringLiteral("has been idle")).size();
    EXPECT_TRUE(type(QStringLiteral("WAIT() {}; ECHO caught up"), channel.get()));
    EXPECT_TRUE(recorder.hasLine(channel.get(), QStringLiteral("caught up")));
    EXPECT_TRUE(waitUntil([&] {
        return recorder.lines(connection).filter(QStringLiteral("has been idle")).size() > idleLines;
    }));
}

TEST_F(ProcessWaitCommandsPeersTest, ARedirectRunsItsCommandWhileItsTargetHoldsAndRefusesTheOwnNick)
{
    ASSERT_TRUE(type(QStringLiteral("REDIRECT irsbot ECHO redirected code"), channel.get()));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("redirected code")); }))
        << recorder.lines(connection).join(u'\n').toStdString();
    std::shared_ptr<QRWaitController> waits = QRWaitControllerRegistry::shared()->existingController(connection);
    ASSERT_NE(waits, nullptr);
    EXPECT_TRUE(waitUntil([&] { return waits->numberOfPendingRedirects() == 0 && connection->redirect().isEmpty(); }));

    const struct {
        const char* typed;
        const char* warning;
    } refused[] = {
        {"REDIRECT QuorBot ECHO x", "You may not redirect output to yourself"},
        {"REDIRECT irsbot", "Missing argument"},
        {"REDIRECT", "Missing target"},
    };
    for (const auto& r : refused) {
        ASSERT_TRUE(type(QString::fromLatin1(r.typed), channel.get()));
        const QString line = QStringLiteral("[parser warning in 'redirect'] : ") + QLatin1String(r.warning);
        EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(channel.get(), line); })) << r.typed;
    }
}

TEST_F(ProcessWaitCommandsPeersTest, TheServersRepliesToARedirectedCommandGoToItsTarget)
{
    const auto shownAnywhere = [&](const QString& part) {
        for (const PostedNotification& posted : recorder.named(QStringLiteral("MessageNeedDisplay"))) {
            if (posted.text.contains(part))
                return true;
        }
        return false;
    };
    // To a nick: irssi gets ngircd's WHOIS replies as messages, and they are not shown here.
    ASSERT_TRUE(type(QStringLiteral("REDIRECT irsbot WHOIS irsbot"), channel.get()));
    EXPECT_TRUE(waitUntil([&] { return irssi->windowLog(QStringLiteral("quorbot")).contains(QStringLiteral("End of WHOIS list")); }, 15000))
        << irssi->logs().toStdString();
    // The user line of the reply: its parameters after quor's own nick.
    EXPECT_TRUE(irssi->windowLog(QStringLiteral("quorbot")).contains(QStringLiteral("> irsbot ")))
        << irssi->windowLog(QStringLiteral("quorbot")).toStdString();
    std::shared_ptr<QRWaitController> waits = QRWaitControllerRegistry::shared()->existingController(connection);
    ASSERT_NE(waits, nullptr);
    EXPECT_TRUE(waitUntil([&] { return waits->numberOfPendingRedirects() == 0 && connection->redirect().isEmpty(); }));
    // To a channel: the error reply of a nick that is not there.
    ASSERT_TRUE(type(QStringLiteral("REDIRECT #room WHOIS nosuchnick"), connection));
    EXPECT_TRUE(waitUntil([&] { return !heardInRoom().filter(QStringLiteral("nosuchnick")).isEmpty(); }, 15000))
        << irssi->windowLog(QStringLiteral("#room")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return waits->numberOfPendingRedirects() == 0 && connection->redirect().isEmpty(); }));
    EXPECT_FALSE(shownAnywhere(QStringLiteral("WHOIS request for")));
    EXPECT_TRUE(recorder.named(QStringLiteral("ConnectionDidReceiveError")).isEmpty());

    // Once the redirect is over, replies are handled and shown here again.
    ASSERT_TRUE(type(QStringLiteral("WHOIS irsbot"), connection));
    EXPECT_TRUE(waitUntil([&] { return shownAnywhere(QStringLiteral("WHOIS request for irsbot")); }));
}

TEST_F(ProcessWaitCommandsPeersTest, AKilledConnectionReleasesABlockedWaitAndDropsPendingCode)
{
    ASSERT_TRUE(type(QStringLiteral("WAIT() {}"), connection));
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGSTOP), 0);
    ASSERT_TRUE(type(QStringLiteral("WAIT() { ECHO never }"), connection));
    // A script on another thread blocks until the server has answered.
    std::atomic<bool> done{false};
    std::thread caller([&] {
        type(QStringLiteral("WAIT() {}; ECHO released"), connection);
        done = true;
    });
    std::shared_ptr<QRWaitController> waits = QRWaitControllerRegistry::shared()->existingController(connection);
    ASSERT_NE(waits, nullptr);
    ASSERT_TRUE(waitUntil([&] { return waits->isSuspended() || done.load(); }));
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    caller.join();
    EXPECT_TRUE(waitUntil([&] { return lineIndex(connection, QStringLiteral("released")) >= 0; }))
        << recorder.lines(connection).join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return lineIndex(connection, QStringLiteral("connection was lost")) >= 0; }))
        << recorder.lines(connection).join(u'\n').toStdString();
    EXPECT_LT(lineIndex(connection, QStringLiteral("never")), 0);

    // Once the link is gone a wait has nothing to wait on: the script is told so and goes on.
    ASSERT_TRUE(waitUntil([&] { return !connection->isConnected(); }));
    ASSERT_TRUE(type(QStringLiteral("WAIT() {}; ECHO after"), connection));
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLine(connection, QStringLiteral("[parser warning in 'wait'] : You are not on an IRC Server!"))
            && lineIndex(connection, QStringLiteral("after")) >= 0;
    })) << recorder.lines(connection).join(u'\n').toStdString();
}

TEST_F(ProcessWaitCommandsPeersTest, OutputInputSignalsAndExitCodeOfProgramsReachIrssi)
{
    const QString job = script(QStringLiteral("job.sh"),
                               "trap 'echo got USR1' USR1\n"
                               "trap 'echo got TERM; exit 0' TERM\n"
                               "echo one; echo; echo two\n"
                               "while :; do sleep 0.1; done\n");
    ASSERT_TRUE(type(QStringLiteral("EXTPROC -M=#room -L=job /bin/sh %1").arg(job), channel.get()));
    ASSERT_TRUE(heard(QStringLiteral("two"))) << irssi->windowLog(QStringLiteral("#room")).toStdString();
    EXPECT_EQ(heardInRoom(), (QStringList{"one", "two"}));

    ASSERT_TRUE(type(QStringLiteral("EXTPROC -S=USR1 \u00b0job"), channel.get()));
    EXPECT_TRUE(heard(QStringLiteral("got USR1")));
    // The exit code is script: it starts another program from the connection.
    ASSERT_TRUE(type(QStringLiteral("WAIT(\u00b0job) { EXTPROC -M=#room /bin/echo exit code ran }"), channel.get()));
    ASSERT_TRUE(type(QStringLiteral("EXTPROC -S=TERM \u00b0job"), channel.get()));
    EXPECT_TRUE(heard(QStringLiteral("exit code ran"))) << irssi->windowLog(QStringLiteral("#room")).toStdString();
    EXPECT_EQ(heardInRoom(), (QStringList{"one", "two", "got USR1", "got TERM", "exit code ran"}));

    // Input typed for cat comes back to irssi as notices.
    ASSERT_TRUE(type(QStringLiteral("EXTPROC -N=irsbot -L=echoer /bin/cat"), connection));
    ASSERT_TRUE(type(QStringLiteral("EXTPROC -I=\u00b0echoer hello from cat"), connection));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("hello from cat")));
    ASSERT_TRUE(type(QStringLiteral("EXTPROC -C=\u00b0echoer"), connection));
    EXPECT_TRUE(waitUntil([] { return QRProcessController::shared()->processes().isEmpty(); }));
}

TEST_F(ProcessWaitCommandsPeersTest, TheExitLineIsShownInTheContextThatStartedTheProcess)
{
    ASSERT_TRUE(type(QStringLiteral("EXTPROC -E /bin/echo from the channel"), channel.get()));
    EXPECT_TRUE(waitUntil([&] { return lineIndex(channel.get(), QStringLiteral("(echo) has exited with status 0.")) >= 0; }))
        << recorder.lines(channel.get()).join(u'\n').toStdString();
    // The program's own lines for the user go there too.
    EXPECT_GE(lineIndex(channel.get(), QStringLiteral("from the channel")), 0);
    ASSERT_TRUE(type(QStringLiteral("EXTPROC -E /bin/echo from the console"), connection));
    EXPECT_TRUE(waitUntil([&] { return lineIndex(connection, QStringLiteral("(echo) has exited with status 0.")) >= 0; }))
        << recorder.lines(connection).join(u'\n').toStdString();
}

} // namespace
