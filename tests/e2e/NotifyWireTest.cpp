// The notify poller against a scripted server, for what a real server does not do on demand: a
// poll that is never answered, and the user's own USERHOST answered while a poll waits.
#include "IRCConnection.h"
#include "QRNotifyList.h"
#include "QRNotifyManager.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class NotifyWireTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QRNotifyManager::setPollTimes(20, 300, 50);
        list = std::make_unique<QRNotifyList>(m_dir.filePath(QStringLiteral("Notifies.plist")));
        IRCEngineServices::setNotifyService(list.get());
        list->addNotifyWithNick(QStringLiteral("pal"));
        server.answerRegistration();
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        IRCEngineServices::setNotifyService(nullptr);
        QRNotifyManager::setPollTimes(QRNotifyManager::StartDelayMs, QRNotifyManager::PollIntervalMs,
                                      QRNotifyManager::RetryDelayMs);
    }

    int polls() const { return int(server.receivedLines().count("USERHOST pal")); }

    ScriptedServer server;
    std::unique_ptr<QRNotifyList> list;

private:
    QTemporaryDir m_dir;
};

TEST_F(NotifyWireTest, APollThatIsNeverAnsweredIsGivenUpAndPollingGoesOn)
{
    IRCConnection* connection = connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return polls() == 1; }));
    // No answer comes: after two intervals the round is given up and a new one asks again.
    ASSERT_TRUE(waitUntil([&] { return polls() == 2; }));
    server.send(":srv 302 quorbot :pal=+u@h\r\n");
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("pal is on")); }));
}

TEST_F(NotifyWireTest, AReplyAboutOthersWhileAPollWaitsIsTheUsers)
{
    IRCConnection* connection = connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(waitUntil([&] { return polls() == 1; }));
    // The user asked about someone else; that answer arrives first and is shown to the user.
    server.send(":srv 302 quorbot :other=+u@elsewhere\r\n");
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(connection, QStringLiteral("u@elsewhere")); }))
        << recorder.lines(connection).join(u'\n').toStdString();
    // The poll's own answer still counts.
    server.send(":srv 302 quorbot :pal*=-u@h\r\n");
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QStringLiteral("pal is on")); }));
    EXPECT_EQ(list->notifyWithNick(QStringLiteral("pal"))->userHost(), QStringLiteral("u@h"));
}

} // namespace
