// External processes whose output goes to IRC, on a real server (ngircd) with irssi in the
// channel: the lines arrive in order as messages or notices, empty lines are not sent, none is
// dropped however fast a program writes, and the send queue's pace keeps a flood from the server.
#include "FakeEngineServices.h"
#include "IRCConnection.h"
#include "QRProcessController.h"
#include "QStringPrinting.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "RoomPeersFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <QPointer>
#include <gtest/gtest.h>
#include <ostream>

namespace {

class ProcessPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        if (!peersUp())
            return;
        // The test's own pace of the send queue, set before the connection starts it.
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(queueTimeout());
        ASSERT_NE(joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot"))), nullptr);
    }
    // No pace unless a test says otherwise.
    virtual float queueTimeout() const { return 0.0f; }

    QRProcess* run(const QString& script, int outputType, const QString& target)
    {
        auto* process = new QRProcess(QString(), QuorConnectionController::idForConnection(connection));
        process->setLaunchPath(QStringLiteral("/bin/sh"));
        process->setArguments({QStringLiteral("-c"), script});
        process->setOutputType(outputType);
        process->setOutputTo(target);
        processes.addProcessAndLaunch(process);
        return process;
    }

    QRProcessController processes{[](QRContext*, const QString&) {}};
};

TEST_F(ProcessPeersTest, OutputLinesReachTheChannelInOrderWithoutEmptyMessages)
{
    run(QStringLiteral("echo one; echo; echo two; printf three"), QRProcess::Message, QStringLiteral("#room"));
    ASSERT_TRUE(waitUntil([&] { return heardInRoom().contains(QStringLiteral("three")); }, 20000))
        << irssi->windowLog(QStringLiteral("#room")).toStdString();
    EXPECT_EQ(heardInRoom(), (QStringList{"one", "two", "three"}));
    // As notices to irssi itself.
    run(QStringLiteral("echo noticed"), QRProcess::Notice, QStringLiteral("irsbot"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("noticed")));
}

TEST_F(ProcessPeersTest, EveryLineOfAFastProgramReachesTheChannelInOrder)
{
    // The send queue is off (the fixture's pace is 0): the lines go as fast as the program writes.
    run(QStringLiteral("seq 1 1500"), QRProcess::Message, QStringLiteral("#room"));
    ASSERT_TRUE(waitUntil([&] { return heardInRoom().contains(QStringLiteral("1500")); }, 60000))
        << heardInRoom().size();
    QStringList expected;
    for (int i = 1; i <= 1500; ++i)
        expected.append(QString::number(i));
    EXPECT_EQ(heardInRoom(), expected);
}

class PacedProcessPeersTest : public ProcessPeersTest {
protected:
    float queueTimeout() const override { return 0.5f; } // the default pace
};

TEST_F(PacedProcessPeersTest, TheSendQueuePacesAProgramThatFloodsWhileTheSessionGoesOn)
{
    // The process is deleted once its exit was reported.
    QPointer<QRProcess> flood = run(QStringLiteral("yes flood | head -n 20000"), QRProcess::Message, QStringLiteral("#room"));
    ASSERT_TRUE(waitUntil([&] { return !flood || !flood->isRunning(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return heardInRoom().size() >= 3; }, 20000));
    // Paced: far fewer than the program wrote reached the channel so far, all of them whole.
    const QStringList heard = heardInRoom();
    EXPECT_LT(heard.size(), 1000);
    EXPECT_EQ(heard.count(QStringLiteral("flood")), heard.size());
    // The server never cut the session off for flooding, and lines keep coming.
    EXPECT_TRUE(waitUntil([&] { return heardInRoom().size() > heard.size(); }, 20000));
    EXPECT_TRUE(connection->isConnected());
}

TEST_F(ProcessPeersTest, TheSelectedChannelGetsTheOutputAndWithoutOneNothingIsSent)
{
    FakeScriptEvents events;
    run(QStringLiteral("echo nowhere"), QRProcess::CurrentChannel, QString());
    ASSERT_TRUE(waitUntil([&] { return !events.paramsOf(QStringLiteral("OnExternalProcessExit")).isEmpty(); }));
    // The event still saw the line.
    EXPECT_EQ(events.paramsOf(QStringLiteral("OnExternalProcessOutput")).value(0).value(1), QStringLiteral("nowhere"));
    controller.setCurrentChannel(connection->channelWithName(QStringLiteral("#room")));
    run(QStringLiteral("echo selected"), QRProcess::CurrentChannel, QString());
    ASSERT_TRUE(waitUntil([&] { return heardInRoom().contains(QStringLiteral("selected")); }, 20000));
    EXPECT_EQ(heardInRoom(), QStringList{"selected"});
    controller.setCurrentChannel(nullptr);
}

} // namespace
