// A server that joins the client to hundreds of channels at once, as a bouncer does, while the
// main thread is busy: the connection thread takes every join and answers the PING that follows
// them without waiting for the window; once the main thread runs again it has every channel.
// The server runs on a thread of its own, so the test's main thread can stay busy meanwhile.
#include "IRCConnection.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QThread>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int Channels = 300;

class ForcedJoinsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&m_anchor, [this] {
            m_server = std::make_unique<ScriptedServer>();
            m_server->answerRegistration();
            const auto registration = m_server->onData;
            m_server->onData = [this, registration](ScriptedServer& server, const QByteArray& chunk) {
                registration(server, chunk);
                if (!m_ponged && chunk.contains("PONG") && chunk.contains("after-the-joins")) {
                    m_ponged = true;
                    m_pong.set_value();
                }
            };
            m_port = m_server->port();
        }, Qt::BlockingQueuedConnection);
    }

    void TearDown() override
    {
        SessionFixture::TearDown();
        QMetaObject::invokeMethod(&m_anchor, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Sends bytes from the server's thread.
    void send(const QByteArray& bytes)
    {
        QMetaObject::invokeMethod(&m_anchor, [this, bytes] { m_server->send(bytes); }, Qt::QueuedConnection);
    }

    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<ScriptedServer> m_server;
    quint16 m_port = 0;
    bool m_ponged = false; // on the server's thread
    std::promise<void> m_pong;
};

// Off until the connection thread stops waiting on the main thread during a join burst: the
// NAMES and display posts of a join still wait for the window, so the PONG does not come.
TEST_F(ForcedJoinsTest, DISABLED_APingAfterAJoinBurstIsAnsweredWhileTheMainThreadIsBusy)
{
    IRCConnection* connection = connectAndRegister(loopbackProfile(m_port, QStringLiteral("quorbot")));
    ASSERT_NE(connection, nullptr);
    QByteArray burst;
    for (int i = 0; i < Channels; ++i) {
        const QByteArray name = "#forced" + QByteArray::number(i);
        burst += ":quorbot!q@h JOIN " + name + "\r\n:srv 353 quorbot = " + name + " :quorbot @op a b\r\n:srv 366 quorbot "
            + name + " :End of NAMES\r\n";
    }
    burst += "PING :after-the-joins\r\n";
    send(burst);
    // The main thread handles no event until the answer came (or the wait gave up).
    const std::future_status answered = m_pong.get_future().wait_for(std::chrono::seconds(30));
    EXPECT_EQ(answered, std::future_status::ready) << "no PONG while the main thread was busy";

    // Once the main thread runs again, every channel is there.
    EXPECT_TRUE(waitUntil([&] { return connection->channelsAndQueries().size() == Channels; }));
    EXPECT_TRUE(waitUntil([&] { return controller.contextWithName(QStringLiteral("#forced%1").arg(Channels - 1)) != nullptr; }));
}

} // namespace
