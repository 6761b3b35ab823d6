// What another user sends, byte for byte as a client of the test sends it through ngircd, and
// what our channel shows of it: an action cut before its closing byte in a channel that encrypts,
// an encrypted action whose text begins with a blank, text after empty CTCP requests, and a line
// of UTF-8 with a stray Latin-1 byte. The encrypted texts were made with pycryptodome's Blowfish
// in FiSH's ECB form (tests/data/crypt/fish_reference.py) under Key.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IrcCrowd.h"
#include "Peers.h"
#include "QRCryptManager.h"
#include "QRMessage.h"
#include "RequirePeer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <gtest/gtest.h>

namespace {

const QString Channel = QStringLiteral("#c");
const QString Key = QStringLiteral("Schl\u00fcssel f\u00fcr Fische");
// "waves without an end"
const QByteArray WavesWithoutAnEnd = "+OK BgEcb/HzyNB1kiJEw.Y8RA60Y1/y5.1ugxU/";
// " starts with a blank"
const QByteArray StartsWithABlank = "+OK shr2D0ADzVy0NPCuj/DtKjO.aP7Ss/4cvN01";
// "and this one is cut short by the server", cut short in its last group.
const QByteArray CutShort = "+OK rwZIT.288zs0zCAEY/C6ol/.gpCS1.Kqr.409cLmT.Xulgg/mBih/";

class ReceivedTextPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        server = Peers::startNgircd({}, &m_why);
        if (!server)
            return;
        sender = IrcCrowd::start(server->port(), 1, &m_why, QStringLiteral("sender"));
        if (sender && !sender->join(Channel)) {
            m_why = sender->lastError();
            sender.reset();
        }
        if (sender)
            channel = connectAndJoin(loopbackProfile(server->port(), QStringLiteral("quorbot")), Channel, &connection);
    }

    // The lines of one type the channel has shown from the sender.
    QStringList shown(int type) const
    {
        QStringList texts;
        for (const PostedNotification& posted : recorder.named(QStringLiteral("MessageNeedDisplay"), channel.get())) {
            if (posted.type == type && posted.from == QLatin1String("sender0"))
                texts.append(posted.text);
        }
        return texts;
    }

    bool says(const QByteArray& text) { return sender->rawBytes(0, "PRIVMSG " + Channel.toLatin1() + " :" + text); }

    QString m_why;
    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrcCrowd> sender;
    IRCConnection* connection = nullptr;
    IRCChannelPtr channel;
};

#define REQUIRE_SESSION()                                                                         \
    do {                                                                                          \
        REQUIRE_PEER(server, m_why);                                                              \
        ASSERT_TRUE(sender) << m_why.toStdString();                                               \
        ASSERT_TRUE(channel) << recorder.lines(connection).join(u'\n').toStdString();             \
    } while (false)

} // namespace

// A server cuts a long line at its limit, the closing byte of an action with it. In a channel that
// encrypts, such an action is still an action: decrypted when its text is whole, or told as not
// decryptable when it was cut, never shown as a message of ciphertext. An encrypted action whose
// text begins with a blank keeps it.
TEST_F(ReceivedTextPeersTest, EncryptedActionsAreActionsWithOrWithoutTheirClosingByte)
{
    REQUIRE_SESSION();
    channel->setCryptEngine(QRCryptManager::sharedCryptManager().newCryptEngineWithName(
        QStringLiteral("MIRCryption"), Key, QString()));

    ASSERT_TRUE(says("\1ACTION " + WavesWithoutAnEnd));
    ASSERT_TRUE(says("\1ACTION " + StartsWithABlank + "\1"));
    EXPECT_TRUE(waitUntil([&] { return shown(QRMessage::Action).size() >= 2; }))
        << recorder.lines(channel.get()).join(u'\n').toStdString();
    EXPECT_EQ(shown(QRMessage::Action), (QStringList{QStringLiteral("waves without an end"), QStringLiteral(" starts with a blank")}));

    ASSERT_TRUE(says("\1ACTION " + CutShort));
    EXPECT_TRUE(waitUntil([&] {
        return recorder.hasLine(channel.get(), QStringLiteral("The following message appears to be encrypted, but the "
                                                              "crypto engine failed to decode it: The message could "
                                                              "not be decrypted"));
    })) << recorder.lines(channel.get()).join(u'\n').toStdString();
    // Shown as the action it is, as received.
    EXPECT_TRUE(waitUntil([&] { return shown(QRMessage::Action).size() == 3; }));
    EXPECT_EQ(shown(QRMessage::Action).value(2), QString::fromLatin1(CutShort));
    EXPECT_TRUE(shown(QRMessage::Standard).isEmpty()) << shown(QRMessage::Standard).join(u'\n').toStdString();

    // Without a key an action without its closing byte is no request: the text as it came.
    channel->setCryptEngine(nullptr);
    ASSERT_TRUE(says("\1ACTION " + WavesWithoutAnEnd));
    EXPECT_TRUE(waitUntil([&] { return !shown(QRMessage::Standard).isEmpty(); }));
    EXPECT_EQ(shown(QRMessage::Standard), QStringList{u'\1' + QStringLiteral("ACTION ") + QString::fromLatin1(WavesWithoutAnEnd)});
}

// Empty requests before a text carry nothing; the text after them is the message. Alone, an empty
// request shows nothing.
TEST_F(ReceivedTextPeersTest, TextAfterEmptyCTCPRequestsIsShown)
{
    REQUIRE_SESSION();
    ASSERT_TRUE(says("\1\1"));
    ASSERT_TRUE(says("\1\1\1\1 words after empty requests"));
    ASSERT_TRUE(says("\1\1\1VERSION\1"));
    ASSERT_TRUE(says("the last line"));
    EXPECT_TRUE(waitUntil([&] { return shown(QRMessage::Standard).contains(QStringLiteral("the last line")); }));
    EXPECT_EQ(shown(QRMessage::Standard), (QStringList{QStringLiteral(" words after empty requests"), QStringLiteral("the last line")}));
    // The request after the empty one was answered as any other.
    EXPECT_TRUE(recorder.hasLine(connection, QStringLiteral("CTCP VERSION from sender0")))
        << recorder.lines(connection).join(u'\n').toStdString();
}

// A client that sends UTF-8 and one byte of Latin-1 in the same line: the UTF-8 stays UTF-8.
TEST_F(ReceivedTextPeersTest, ALineOfUtf8WithAStrayLatin1ByteKeepsItsUtf8)
{
    REQUIRE_SESSION();
    ASSERT_TRUE(says("caf\xc3\xa9 and caf\xe9, \xe2\x80\x9cquoted\xe2\x80\x9d"));
    EXPECT_TRUE(waitUntil([&] { return !shown(QRMessage::Standard).isEmpty(); }));
    EXPECT_EQ(shown(QRMessage::Standard), QStringList{QStringLiteral("caf\u00e9 and caf\u00e9, \u201cquoted\u201d")});
}
