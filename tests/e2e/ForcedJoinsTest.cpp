// A server that joins the client to thousands of channels at once, as a bouncer does, while the
// main thread is busy: the connection thread answers the PING that follows them as it arrives,
// ahead of the joins held for the window; once the main thread runs again it has every channel,
// in the order of the joins, and the PING was answered once.
// The same holds for a busy channel's parts, kicks and quits, whose lines it posts without waiting.
// The server runs on a thread of its own, so the test's main thread can stay busy meanwhile.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRMessage.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace {

// More channels than lines the window may have waiting (each channel's replayed line waits for
// it), so the joins must be held for the window and the PING overtakes them.
constexpr int Channels = int(NotificationCenter::BacklogLimit) + 500;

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
                m_pongs = int(server.receivedLines().count("PONG :after-the-joins"));
                if (!m_ponged && m_pongs > 0) {
                    m_ponged = true;
                    IRCConnection* connection = m_connection.load();
                    m_channelsAtPong = connection ? int(connection->channelsAndQueries().size()) : -1;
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
    std::atomic<int> m_pongs{0};
    std::atomic<int> m_channelsAtPong{-1}; // the connection's channels when the PONG came
    std::atomic<IRCConnection*> m_connection{nullptr};
    std::promise<void> m_pong;
};

TEST_F(ForcedJoinsTest, APingAfterAJoinBurstIsAnsweredWhileTheMainThreadIsBusy)
{
    IRCConnection* connection = connectAndAnnounce();
    ASSERT_NE(connection, nullptr);
    m_connection = connection;
    QByteArray burst;
    QStringList names;
    for (int i = 0; i < Channels; ++i) {
        const QByteArray name = "#forced" + QByteArray::number(i);
        names.append(QString::fromLatin1(name));
        // As a bouncer replays them: the topic, the names and the last line said there (each by
        // someone else, so that flood protection lets them all through).
        burst += ":quorbot!q@h JOIN " + name + "\r\n:srv 332 quorbot " + name + " :topic of " + name + "\r\n:srv 353 quorbot = "
            + name + " :quorbot @op a b\r\n:srv 366 quorbot " + name + " :End of NAMES\r\n:op" + QByteArray::number(i)
            + "!o@h PRIVMSG " + name + " :welcome back\r\n";
    }
    burst += "PING :after-the-joins\r\n:srv NOTICE quorbot :after-the-ping\r\n";
    send(burst);
    // The main thread handles no event until the answer came (or the wait gave up).
    const std::future_status answered = m_pong.get_future().wait_for(std::chrono::seconds(30));
    EXPECT_EQ(answered, std::future_status::ready) << "no PONG while the main thread was busy";
    // The answer overtook the joins that wait for the window.
    EXPECT_LT(m_channelsAtPong.load(), Channels);

    // Once the main thread runs again, every channel is there, in the order of the joins, and the
    // window was told of each once, in that order.
    ASSERT_TRUE(waitUntil([&] { return connection->channelsAndQueries().size() == Channels; }, 60000));
    QStringList joined;
    for (const IRCChannelPtr& channel : connection->channelsAndQueries())
        joined.append(channel->contextName());
    EXPECT_EQ(joined, names);
    // The PING itself was handled in its turn (the line behind it came) without a second answer.
    ASSERT_TRUE(waitUntil([&] {
        const QList<PostedNotification> shown = recorder.named(QRMessageNeedDisplay);
        return std::any_of(shown.begin(), shown.end(), [](const PostedNotification& n) { return n.text.contains(QStringLiteral("after-the-ping")); });
    }));
    // Everything posted before that line was delivered by now.
    EXPECT_TRUE(waitUntil([&] { return controller.contextWithName(names.last()) != nullptr; }));
    QStringList announced;
    for (const PostedNotification& n : recorder.named(IRCConnection::ChannelDidJoin, connection)) {
        if (auto* channel = qobject_cast<IRCChannel*>(n.userInfo.value(QStringLiteral("Channel")).value<QObject*>()))
            announced.append(channel->contextName());
    }
    EXPECT_EQ(announced, names);
    // No line was lost or shown out of order: each channel's replayed line, in the order of joins.
    QStringList welcomed;
    for (const PostedNotification& n : recorder.named(QRMessageNeedDisplay)) {
        if (auto* channel = qobject_cast<IRCChannel*>(n.object); channel && n.text.contains(QStringLiteral("welcome back")))
            welcomed.append(channel->contextName());
    }
    EXPECT_EQ(welcomed, names);
    EXPECT_EQ(m_pongs.load(), 1);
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
