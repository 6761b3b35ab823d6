// A server that joins the client to hundreds of channels at once, as a bouncer does, while the
// main thread is busy: the connection thread takes every join and answers the PING that follows
// them without waiting for the window; once the main thread runs again it has every channel.
// The same holds for a busy channel's parts, kicks and quits, whose lines it posts without waiting.
// The server runs on a thread of its own, so the test's main thread can stay busy meanwhile.
#include "IRCConnection.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QThread>
#include <algorithm>
#include <functional>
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

    // Connects and waits until the window has taken the registration, whose post waits for the
    // main thread: only then may the test hold the main thread.
    IRCConnection* connectAndAnnounce()
    {
        return connectAndRegister(loopbackProfile(m_port, QStringLiteral("quorbot")), [this](IRCConnection* c) {
            return !recorder.named(IRCConnection::ConnectionDidRegistered, c).isEmpty();
        });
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

TEST_F(ForcedJoinsTest, APingAfterAJoinBurstIsAnsweredWhileTheMainThreadIsBusy)
{
    IRCConnection* connection = connectAndAnnounce();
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

// A burst of parts, kicks and quits in a channel while the main thread is busy: the PONG after
// them comes, and once the main thread runs again every line arrived, each before its member left
// the users change the window was told about, and the members that stayed are there.
TEST_F(ForcedJoinsTest, APingAfterPartsKicksAndQuitsIsAnsweredWhileTheMainThreadIsBusy)
{
    constexpr int Leaving = 60; // of each kind
    IRCConnection* connection = connectAndAnnounce();
    ASSERT_NE(connection, nullptr);
    QByteArray names;
    for (int i = 0; i < 3 * Leaving + 1; ++i)
        names += " m" + QByteArray::number(i);
    send(":quorbot!q@h JOIN #busy\r\n:srv 353 quorbot = #busy :quorbot @op" + names + "\r\n:srv 366 quorbot #busy :End\r\n");
    IRCChannelPtr channel = joinedChannel(connection, QStringLiteral("#busy"));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return channel->hasUser(QStringLiteral("m%1").arg(3 * Leaving)); }));

    QByteArray burst;
    for (int i = 0; i < Leaving; ++i) {
        burst += ":m" + QByteArray::number(i) + "!u@h PART #busy :bye\r\n";
        burst += ":op!o@h KICK #busy m" + QByteArray::number(Leaving + i) + " :out\r\n";
        burst += ":m" + QByteArray::number(2 * Leaving + i) + "!u@h QUIT :gone\r\n";
    }
    burst += "PING :after-the-joins\r\n";
    send(burst);
    const std::future_status answered = m_pong.get_future().wait_for(std::chrono::seconds(30));
    EXPECT_EQ(answered, std::future_status::ready) << "no PONG while the main thread was busy";

    const QString last = QStringLiteral("m%1 quit (gone)").arg(3 * Leaving - 1);
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(channel.get(), last); }));
    const QStringList lines = recorder.lines(channel.get());
    EXPECT_TRUE(lines.contains(QStringLiteral("m0 has left #busy (bye)")) || lines.contains(QStringLiteral("m0 (u@h) has left #busy (bye)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("m%1 has been kicked off by op (out)").arg(Leaving)));
    EXPECT_FALSE(channel->hasUser(QStringLiteral("m0")));
    EXPECT_FALSE(channel->hasUser(QStringLiteral("m%1").arg(Leaving)));
    EXPECT_FALSE(channel->hasUser(QStringLiteral("m%1").arg(2 * Leaving)));
    EXPECT_TRUE(channel->hasUser(QStringLiteral("m%1").arg(3 * Leaving)));
    EXPECT_TRUE(channel->hasUser(QStringLiteral("op")));

    // The window learns of each line before the users change of its member.
    const QList<PostedNotification> posted = recorder.all();
    const auto indexOf = [&](const std::function<bool(const PostedNotification&)>& match) {
        const auto found = std::find_if(posted.begin(), posted.end(), match);
        return found == posted.end() ? -1 : int(found - posted.begin());
    };
    for (const QString& nick : {QStringLiteral("m0"), QStringLiteral("m%1").arg(Leaving), QStringLiteral("m%1").arg(2 * Leaving)}) {
        const int line = indexOf([&](const PostedNotification& n) { return n.object == channel.get() && n.from == nick; });
        const int change = indexOf([&](const PostedNotification& n) {
            return n.name == IRCChannel::UsersDidChange && n.object == channel.get()
                && n.userInfo.value(QStringLiteral("Nicks")).toStringList().contains(nick);
        });
        EXPECT_GE(line, 0) << nick.toStdString();
        EXPECT_LT(line, change) << nick.toStdString();
    }
}

} // namespace
