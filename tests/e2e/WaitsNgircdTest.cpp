// Script waits for server replies against a real server (ngircd): a wait queued after a WHOIS runs
// once the WHOIS has been answered, waits run in order, a redirect is in force while its code runs
// and lasts until the server has answered the lines of its code, and a caller blocked until the
// server caught up is released by the answer, a lost link or the time limit, and refused on the
// connection's own thread. The waits' code is shown, not interpreted, so the test sees when and
// how it runs.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "IrcCrowd.h"
#include "Peers.h"
#include "QRWaitControllerRegistry.h"
#include "QStringPrinting.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <ostream>
#include <thread>

namespace {

using OutputWait = QRWaitController::OutputWait;

class WaitsNgircdTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        IRCEngineServices::setWaitControllers(&registry);
        QString why;
        server = Peers::startNgircd({}, &why);
        REQUIRE_PEER(server, why);
        crowd = IrcCrowd::start(server->port(), 1, &why, QStringLiteral("pal"));
        REQUIRE_PEER(crowd, why);
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_NE(connection, nullptr);
        waits = registry.controllerForConnection(connection);
    }
    void TearDown() override
    {
        if (server && server->pid() > 0)
            ::kill(pid_t(server->pid()), SIGCONT);
        SessionFixture::TearDown();
        IRCEngineServices::setWaitControllers(nullptr);
    }

    qsizetype lineIndex(const QString& text) const { return recorder.lines(connection).indexOf(text); }
    qsizetype lineIndexContaining(const QString& part) const
    {
        const QStringList lines = recorder.lines(connection);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(part))
                return i;
        }
        return -1;
    }
    QStringList sent() const
    {
        QStringList lines;
        for (const QStringList& params : events.paramsOf(QStringLiteral("OnSendRaw")))
            lines.append(params.value(0));
        return lines;
    }

    // The waits' code is shown as a line of the connection, with the redirect in force and the
    // parameters, as it runs.
    QRWaitControllerRegistry registry{[](IRCConnection* c, const QString& code, const QStringList& params) {
        QString text = code;
        if (!c->redirect().isEmpty())
            text += QStringLiteral(" >") + c->redirect();
        if (!params.isEmpty())
            text += QStringLiteral(" ") + params.join(u',');
        c->postMessage(text, QString(), QRMessage::Client, c, false);
    }};
    FakeScriptEvents events;
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrcCrowd> crowd;
    IRCConnection* connection = nullptr;
    std::shared_ptr<QRWaitController> waits;
};

TEST_F(WaitsNgircdTest, WaitsRunInOrderEachAfterTheRepliesToWhatWasSentBefore)
{
    // The server is held while the waits are added, so neither can have been answered when they are
    // counted; it answers once it runs again.
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGSTOP), 0);
    connection->sendWHOIS(QStringLiteral("pal0"));
    QRWait first(QStringLiteral("first wait"));
    first.setParamsList({QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(waits->addWait(first));
    ASSERT_TRUE(waits->addWait(QRWait(QStringLiteral("second wait"))));
    EXPECT_EQ(waits->numberOfPendingWaits(), 2);
    EXPECT_LT(lineIndex(QStringLiteral("first wait a,b")), 0);
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGCONT), 0);
    ASSERT_TRUE(waitUntil([&] { return lineIndex(QStringLiteral("second wait")) >= 0; }))
        << recorder.lines(connection).join(u'\n').toStdString();
    // The idle line is the last one the WHOIS reply shows.
    const qsizetype whoisIdle = lineIndexContaining(QStringLiteral("has been idle"));
    ASSERT_GE(whoisIdle, 0) << recorder.lines(connection).join(u'\n').toStdString();
    EXPECT_LT(whoisIdle, lineIndex(QStringLiteral("first wait a,b")));
    EXPECT_LT(lineIndex(QStringLiteral("first wait a,b")), lineIndex(QStringLiteral("second wait")));
    EXPECT_FALSE(waits->isWaiting());
    // The markers themselves never show.
    EXPECT_LT(lineIndexContaining(QStringLiteral("#WAIT#")), 0);
}

TEST_F(WaitsNgircdTest, ARedirectLastsUntilTheServerAnsweredItsCode)
{
    ASSERT_TRUE(waits->addWait(QRWait(QStringLiteral("redirected code"), QStringLiteral("#target"))));
    ASSERT_TRUE(waitUntil([&] { return lineIndex(QStringLiteral("redirected code >#target")) >= 0; }))
        << recorder.lines(connection).join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return waits->numberOfPendingRedirects() == 0; }));
    EXPECT_TRUE(connection->redirect().isEmpty());
    const QStringList wire = sent();
    EXPECT_LT(wire.indexOf(QStringLiteral("#RED#")), wire.indexOf(QStringLiteral("#ENDRED#")));
    EXPECT_GE(wire.indexOf(QStringLiteral("#RED#")), 0);
}

TEST_F(WaitsNgircdTest, ABlockedCallerIsReleasedByTheAnswerAndRefusedOnTheConnectionsThread)
{
    // On the main thread, which keeps handling its events meanwhile.
    connection->sendWHOIS(QStringLiteral("pal0"));
    EXPECT_EQ(waits->waitUntilConnectionOutputFinished(), OutputWait::Finished);
    // On another thread.
    std::atomic<int> result{-1};
    std::thread caller([&] { result = int(waits->waitUntilConnectionOutputFinished()); });
    EXPECT_TRUE(waitUntil([&] { return result.load() >= 0; }));
    caller.join();
    EXPECT_EQ(result.load(), int(OutputWait::Finished));
    // On the connection's own thread it would wait for itself.
    result = -1;
    connection->performOnConnectionThread([&] { result = int(waits->waitUntilConnectionOutputFinished()); });
    EXPECT_TRUE(waitUntil([&] { return result.load() >= 0; }));
    EXPECT_EQ(result.load(), int(OutputWait::Refused));
    EXPECT_TRUE(waitUntil([&] { return lineIndexContaining(QStringLiteral("connection's own thread")) >= 0; }));
}

TEST_F(WaitsNgircdTest, AServerThatDoesNotAnswerReleasesTheCallerAtTheTimeLimit)
{
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGSTOP), 0);
    EXPECT_EQ(waits->waitUntilConnectionOutputFinished(300), OutputWait::TimedOut);
    EXPECT_FALSE(waits->isSuspended());
    EXPECT_TRUE(waitUntil([&] { return lineIndexContaining(QStringLiteral("did not answer")) >= 0; }));
    ::kill(pid_t(server->pid()), SIGCONT);
}

TEST_F(WaitsNgircdTest, AKilledConnectionReleasesABlockedCaller)
{
    ASSERT_TRUE(waits->addWait(QRWait(QStringLiteral("never"))));
    // The server stops answering; the caller blocks on another thread.
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGSTOP), 0);
    std::atomic<int> result{-1};
    std::thread caller([&] { result = int(waits->waitUntilConnectionOutputFinished()); });
    // The caller reads as suspended just before it sends its marker: the link is cut once the
    // marker went out, or the caller rightly finds nothing to wait on.
    ASSERT_TRUE(waitUntil([&] { return waits->isSuspended() && sent().contains(QStringLiteral("#SUSPEND#")); }));
    // The server dies: the link is gone.
    ASSERT_EQ(::kill(pid_t(server->pid()), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return result.load() >= 0; }));
    caller.join();
    EXPECT_EQ(result.load(), int(OutputWait::LinkLost));
    EXPECT_TRUE(waitUntil([&] { return lineIndexContaining(QStringLiteral("connection was lost")) >= 0; }));
    EXPECT_LT(lineIndex(QStringLiteral("never")), 0);
}

} // namespace
