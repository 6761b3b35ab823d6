// Voice chat offers through a real ngircd with irssi: DCC.AUDIOSTREAM sends irssi the offer
// "DCC AUDIO STREAM <address> <port>" and listens on that port; an offer irssi sends (as a CTCP)
// is shown and, auto-accepted, makes quor connect to the offered port, where a scripted peer
// plays the listening side. In a network of the test's own (the voice chat's UDP ports are fixed).
#include "../e2e/ConnectionHarness.h"
#include "DCCRoomPeersFixture.h"
#include "DCCTestSupport.h"
#include "PrivateNetwork.h"
#include "QRDCCAudioChats.h"
#include "QRDCCController.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "ScriptPeer.h"
#include "TestWait.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

class DCCAudioOfferPeersTest : public DCCRoomPeersFixture {
protected:
    DCCAudioOfferPeersTest() : DCCRoomPeersFixture(&QuorPreferences::setAutoAcceptDCCAudioChat) {}
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETWORK();
        DCCRoomPeersFixture::SetUp();
    }
};

TEST_F(DCCAudioOfferPeersTest, TheCommandOffersAndListensOnTheOfferedPort)
{
    DisplayLines shown;
    ASSERT_TRUE(QRUserParser::sharedUserParser()->parseUserCommand(QStringLiteral("/dcc.audiostream -p=40131 irsbot"), connection));
    // irssi shows the request, a DCC type it does not know, with its words: the own address
    // (127.0.0.1) as a number and the port.
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("DCC unknown ctcp AUDIO from quorbot [STREAM 2130706433 40131]"), 20000))
        << irssi->logs().toStdString();
    // The chat listens there and sends its format to whoever connects.
    QTcpSocket peer;
    peer.connectToHost(QStringLiteral("127.0.0.1"), 40131);
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QAbstractSocket::ConnectedState; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return peer.canReadLine(); }, 10000));
    EXPECT_EQ(peer.readLine(), QByteArray("AUDIOFORMAT 8000,16,1,4ami\n"));
}

TEST_F(DCCAudioOfferPeersTest, AnOfferFromIrssiIsShownAndAutoAcceptedConnects)
{
    DisplayLines shown;
    ScriptPeer listener;
    QString why;
    const std::optional<QString> ready = listener.start(QStringLiteral("audiochat_peer.py"), {QStringLiteral("listen")}, &why);
    ASSERT_TRUE(ready) << why.toStdString();
    const QString port = ready->section(u' ', 1);
    irssi->type(QStringLiteral("/ctcp quorbot DCC AUDIO STREAM 2130706433 %1").arg(port));
    EXPECT_TRUE(waitUntil([&] { return shown.contains(QStringLiteral("Audio Chat offer from irsbot@127.0.0.1:%1").arg(port)); }, 20000))
        << shown.lines().join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return shown.contains(QStringLiteral("Auto-accepting DCC AUDIO CHAT request from irsbot!")); }, 20000));
    // quor connected: it takes the listener's format and answers.
    EXPECT_EQ(listener.request(QStringLiteral("send AUDIOFORMAT 8000,16,1,4ami")), QStringLiteral("ok send"));
    EXPECT_EQ(listener.request(QStringLiteral("read")), QStringLiteral("ok read b'OK'"));
}

TEST_F(DCCAudioOfferPeersTest, AnOfferWithTooFewWordsIsRefused)
{
    irssi->type(QStringLiteral("/ctcp quorbot DCC AUDIO STREAM"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("Sorry, your DCC AUDIO CHAT request can't be satisfied: Insufficient parameters"), 20000))
        << irssi->logs().toStdString();
}

// The windows the app would open, as a list of what was asked.
class AudioOfferWindowsFake : public QRAudioChatWindows {
public:
    bool openWindow(std::shared_ptr<QRDCCAudioChat> chat, Mode mode) override
    {
        opened.append({chat, mode});
        return true;
    }
    QList<std::pair<std::shared_ptr<QRDCCAudioChat>, Mode>> opened;
};

// An offer the user must answer asks in its window when "OpenAudioChatGUI" is on, else in the
// connection's sheet 1013; it connects nowhere before the answer.
TEST_F(DCCAudioOfferPeersTest, AnOfferNotTakenAtOnceAsksInTheWindowOrElseInASheet)
{
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    preferences->setAutoAcceptDCCAudioChat(false);
    AudioOfferWindowsFake windows;
    QRAudioChatWindows::setShared(&windows);
    NotificationRecorder recorder;
    const auto sheets = [&] {
        QList<QVariantMap> found;
        for (const PostedNotification& n : recorder.named(IRCConnection::ConnectionDidReceiveError, connection))
            if (n.userInfo.value(QStringLiteral("Code")).toInt() == QRDCCAudioChats::OfferSheetCode)
                found.append(n.userInfo);
        return found;
    };
    for (const bool openWindow : {true, false}) {
        preferences->setOpenAudioChatGUI(openWindow);
        const qsizetype windowsBefore = windows.opened.size();
        irssi->type(QStringLiteral("/ctcp quorbot DCC AUDIO STREAM 2130706433 40133"));
        if (openWindow) {
            ASSERT_TRUE(waitUntil([&] { return windows.opened.size() > windowsBefore; }, 20000));
            EXPECT_EQ(windows.opened.last().second, QRAudioChatWindows::Mode::Offered);
            EXPECT_EQ(windows.opened.last().first->remoteNickname(), QStringLiteral("irsbot"));
            EXPECT_TRUE(sheets().isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !sheets().isEmpty(); }, 20000));
            EXPECT_EQ(sheets().first().value(QStringLiteral("Message")).toString(),
                      QStringLiteral("irsbot offer you the DCC Audio Chat!"));
            EXPECT_EQ(sheets().first().value(QStringLiteral("Title")).toString(), QStringLiteral("Audio Chat offering"));
            EXPECT_EQ(windows.opened.size(), windowsBefore);
        }
    }
    QRAudioChatWindows::setShared(nullptr);
    preferences->setOpenAudioChatGUI(true);
}

} // namespace
