// The channel-mode and user-mode discs against a real server (ngircd), offscreen: a click on a
// dark disc sets the mode on the server and the disc lights when the server's MODE comes back; a
// second click takes it off; the key and limit discs ask for the value first (a limit that is not
// a number above 0 is refused with a line); the user-mode discs do the same for the user's own
// modes; the user-commands button fires its script event in the current context.
#include "IRCConnection.h"
#include "Peers.h"
#include "QRContext.h"
#include "QRScriptHost.h"
#include "QRUserParser.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "channelbar/QRChannelBarController.h"
#include "channelbar/QRLagMeterModeView.h"
#include "channelbar/QRUCButton.h"

#include "QuorInputFieldSheet.h"
#include <QtTest/QTest>

namespace {

class RecordingScripts : public QRScriptHost {
public:
    void parseUserCommand(const QString&, QRContext*) override {}
    bool parseCommandBuffer(const QString&, QRContext*, const QStringList&) override { return true; }
    bool runScriptFile(const QString&, QRContext*) override { return true; }
    bool checkIfTriggeringEventForType(const QString& type) const override { return handled.contains(type); }
    bool doEventForType(const QString& type, QRContext* context, const QStringList& params) override
    {
        fired.append({type, context, params});
        return false;
    }
    void displayLine(const QString&, QRContext*) override {}

    struct Event {
        QString type;
        QRContext* context;
        QStringList params;
    };
    QStringList handled;
    QList<Event> fired;
};

class QRChannelBarControllerTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        ASSERT_TRUE(server) << why.toStdString();
        bar = std::make_unique<QRChannelBarController>(
            [this] { return current; }, [this] { return current; }, [this] { return &scripts; });
        connect(bar.get());
    }
    void TearDown() override
    {
        bar.reset();
        SessionFixture::TearDown();
    }

    void connect(QRChannelBarController* controller)
    {
        QObject::connect(controller, &QRChannelBarController::clientLine,
                         [this](const QString& text) { lines.append(text); });
    }

    void answer(const QString& text)
    {
        auto* question = qobject_cast<QuorInputFieldSheet*>(bar->openQuestion());
        ASSERT_NE(question, nullptr);
        question->setInputString(text);
        question->accept();
        QCoreApplication::processEvents();
    }

    bool disc(int index) const { return bar->channelModeView()->modeAtIndex(index); }

    std::unique_ptr<RunningPeer> server;
    RecordingScripts scripts;
    QRContext* current = nullptr;
    std::unique_ptr<QRChannelBarController> bar;
    QStringList lines;
};

} // namespace

TEST_F(QRChannelBarControllerTest, DiscClicksSetAndClearTheChannelsModesOnTheServer)
{
    IRCConnection* connection = nullptr;
    const IRCChannelPtr channel =
        connectAndJoin(loopbackProfile(server->port(), QStringLiteral("discs")), QStringLiteral("#discs"), &connection);
    ASSERT_TRUE(channel);
    current = channel.get();
    bar->contextDidChange(current);
    EXPECT_TRUE(bar->channelModeView()->isEnabled());
    EXPECT_FALSE(disc(6));
    EXPECT_FALSE(disc(3));

    bar->channelMode(6); // m
    EXPECT_TRUE(waitUntil([&] { return channel->moderatedChannel() && disc(6); }));
    bar->channelMode(3); // s
    EXPECT_TRUE(waitUntil([&] { return channel->secretChannel() && disc(3); }));
    bar->channelMode(6);
    EXPECT_TRUE(waitUntil([&] { return !channel->moderatedChannel() && !disc(6); }));
    EXPECT_TRUE(disc(3));

    bar->channelMode(QRChannelBarController::KeyDisc);
    answer(QStringLiteral("sesame"));
    EXPECT_TRUE(waitUntil([&] { return channel->keyedChannel() && disc(7); }));
    bar->channelMode(QRChannelBarController::KeyDisc);
    ASSERT_NE(bar->openQuestion(), nullptr);
    EXPECT_EQ(qobject_cast<QuorInputFieldSheet*>(bar->openQuestion())->inputString(), QStringLiteral("sesame"));
    answer(QStringLiteral("sesame"));
    EXPECT_TRUE(waitUntil([&] { return !channel->keyedChannel() && !disc(7); }));

    // A limit that is not a whole number above 0 is refused with a line.
    for (const QString& refused : {QStringLiteral("ten"), QStringLiteral("0")}) {
        bar->channelMode(QRChannelBarController::LimitDisc);
        answer(refused);
    }
    EXPECT_EQ(lines, QStringList(2, QStringLiteral("Error: the users limit must be a number above 0.")));
    bar->channelMode(QRChannelBarController::LimitDisc);
    answer(QStringLiteral("10"));
    EXPECT_TRUE(waitUntil([&] { return channel->maxUsers() == 10 && disc(8); }));

    // Another context: no channel, every disc dark and the view disabled.
    current = connection;
    bar->contextDidChange(current);
    EXPECT_FALSE(bar->channelModeView()->isEnabled());
    EXPECT_FALSE(disc(1));
}

TEST_F(QRChannelBarControllerTest, UserModeDiscsAndTheUserCommandsButton)
{
    IRCConnection* connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("umodes")));
    ASSERT_NE(connection, nullptr);
    current = connection;
    bar->contextDidChange(current);
    ASSERT_TRUE(bar->userModeView()->isEnabled());
    const bool invisible = connection->invisible();
    bar->userMode(1); // i
    EXPECT_TRUE(waitUntil([&] { return connection->invisible() != invisible && bar->userModeView()->modeAtIndex(1) != invisible; }));

    bar->userMode(QRChannelBarController::AwayDisc);
    EXPECT_TRUE(waitUntil([&] { return connection->isAway() && bar->userModeView()->modeAtIndex(0); }));

    scripts.handled = {QStringLiteral("OnUserCommandsPopup")};
    QTest::mouseClick(bar->userCommandsButton(), Qt::RightButton);
    EXPECT_TRUE(scripts.fired.isEmpty());
    QTest::mouseClick(bar->userCommandsButton(), Qt::LeftButton);
    ASSERT_EQ(scripts.fired.size(), 1);
    EXPECT_EQ(scripts.fired[0].type, QStringLiteral("OnUserCommandsPopup"));
    EXPECT_EQ(scripts.fired[0].context, connection);
    EXPECT_TRUE(scripts.fired[0].params.isEmpty());
}

// CRYPTO lights the lock disc at once, and "crypto clear" puts it out, as the channel sheet does.
TEST_F(QRChannelBarControllerTest, TheLockDiscFollowsCrypto)
{
    IRCConnection* connection = nullptr;
    const IRCChannelPtr channel =
        connectAndJoin(loopbackProfile(server->port(), QStringLiteral("locks")), QStringLiteral("#locks"), &connection);
    ASSERT_TRUE(channel);
    current = channel.get();
    bar->contextDidChange(current);
    // The join's own mode replies are in (they refresh the discs): the answer to our MODE query
    // comes after them.
    ASSERT_EQ(connection->sendMODE(QStringLiteral("#locks")), SendResult::Sent);
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(connection, QStringLiteral("Mode for the channel #locks")); }));
    EXPECT_FALSE(disc(QRChannelBarController::LockDisc));

    QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/crypto MIRCryption sesame"), channel.get());
    ASSERT_TRUE(channel->cryptEngine());
    EXPECT_TRUE(waitUntil([&] { return disc(QRChannelBarController::LockDisc); }));
    QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/crypto clear"), channel.get());
    ASSERT_FALSE(channel->cryptEngine());
    EXPECT_TRUE(waitUntil([&] { return !disc(QRChannelBarController::LockDisc); }));
}

// A key set with CRYPTO stays with the channel's name: left with /part and joined again with /join,
// the channel's lock disc is lit again. A key longer than Blowfish takes is refused with a line in
// the channel, which keeps the key it had.
TEST_F(QRChannelBarControllerTest, TheLockDiscIsLitAgainWhenTheChannelIsJoinedAgain)
{
    IRCConnection* connection = nullptr;
    IRCChannelPtr channel =
        connectAndJoin(loopbackProfile(server->port(), QStringLiteral("locks")), QStringLiteral("#locks"), &connection);
    ASSERT_TRUE(channel);
    QRUserParser* parser = QRUserParser::sharedUserParser();
    parser->parseUserCommand(QStringLiteral("/crypto MIRCryption sesame"), channel.get());
    const std::shared_ptr<QRCryptEngine> engine = channel->cryptEngine();
    ASSERT_TRUE(engine);
    parser->parseUserCommand(QStringLiteral("/crypto MIRCryption ") + QString(73, u'k'), channel.get());
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLineContaining(channel.get(), QStringLiteral("The key is 73 bytes long: a Blowfish key is at most 72 bytes"));
    })) << recorder.lines(channel.get()).join(u'\n').toStdString();
    EXPECT_EQ(channel->cryptEngine(), engine);

    parser->parseUserCommand(QStringLiteral("/part"), channel.get());
    ASSERT_TRUE(waitUntil([&] { return !connection->channelWithName(QStringLiteral("#locks")); }));
    channel.reset();
    parser->parseUserCommand(QStringLiteral("/join #locks"), connection);
    channel = joinedChannel(connection, QStringLiteral("#locks"));
    ASSERT_TRUE(channel);
    current = channel.get();
    bar->contextDidChange(current);
    EXPECT_TRUE(waitUntil([&] { return disc(QRChannelBarController::LockDisc); }));
    EXPECT_EQ(channel->cryptEngine(), engine);
}
