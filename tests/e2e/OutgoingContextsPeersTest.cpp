// What we send to channels and queries, on a real ngircd, as a mircryption user reads it: text,
// actions, notices and topics encrypted with the context's engine, ">" for a line in clear, an
// engine that fails, the echo of each own line in the place the user reads it, the outgoing
// ignore test, and joining and leaving through the registry as the GUI does.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCQuery.h"
#include "MircryptionPeer.h"
#include "Peers.h"
#include "QRCryptEngine.h"
#include "QRCryptManager.h"
#include "QRIgnore.h"
#include "QRIgnoreManager.h"
#include "QRMessage.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <gtest/gtest.h>

namespace {

const QString Key = QStringLiteral("s\u00e9same ouvre-toi");

class OutgoingContextsPeersTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        if (!server) {
            m_why = why;
            return;
        }
        fishy = MircryptionPeer::start(server->port(), QStringLiteral("fishy"), Key, &why);
        m_why = why;
    }
    void TearDown() override
    {
        if (connection) {
            for (const QString& nick : {QStringLiteral("fishy"), QStringLiteral("#s")})
                connection->ignoreManager()->removeIgnoreWithNick(nick);
        }
        controller.setCurrentChannel(nullptr);
        SessionFixture::TearDown();
    }

    // Our connection, registered and selected as the GUI's current connection, in #s (which it
    // opened, so it holds the channel's operator status), with fishy there too.
    IRCChannelPtr joinBoth()
    {
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        if (!connection)
            return nullptr;
        controller.setCurrentConnection(connection);
        if (!controller.joinChannelOnCurrentConnection(QStringLiteral("#s")))
            return nullptr;
        const IRCChannelPtr channel = joinedChannel(connection, QStringLiteral("#s"));
        if (!channel || !fishy->join(QStringLiteral("#s")))
            return nullptr;
        return channel;
    }

    static std::shared_ptr<QRCryptEngine> engine()
    {
        return QRCryptManager::sharedCryptManager().newCryptEngineWithName(QStringLiteral("MIRCryption"), Key, Key);
    }

    // What fishy heard, once it heard count things.
    QList<MircryptionPeer::Heard> heard(qsizetype count)
    {
        EXPECT_TRUE(waitUntil([&] { return fishy->heard().size() >= count; }))
            << "heard " << fishy->heard().size() << " of " << count;
        return fishy->heard();
    }

    // The line as the display gets it: text, sender, type and where.
    bool shown(const QObject* where, const QString& text, const QString& from, int type) const
    {
        for (const PostedNotification& posted : recorder.named(QRMessageNeedDisplay)) {
            if (posted.object == where && posted.text == text && posted.from == from && posted.type == type)
                return true;
        }
        return false;
    }

    bool showsSoon(const QObject* where, const QString& text, const QString& from, int type) const
    {
        return waitUntil([&] { return shown(where, text, from, type); });
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<MircryptionPeer> fishy;
    IRCConnection* connection = nullptr;
    QString m_why;
};

void expectHeard(const MircryptionPeer::Heard& heard, const char* kind, const QString& plain, bool encrypted)
{
    EXPECT_EQ(heard.kind, QString::fromLatin1(kind)) << heard.wire.toStdString();
    EXPECT_EQ(heard.from, QStringLiteral("quorbot"));
    if (encrypted) {
        EXPECT_TRUE(heard.wire.startsWith(QStringLiteral("+OK "))) << heard.wire.toStdString();
        EXPECT_EQ(heard.plain, plain.toUtf8()) << heard.wire.toStdString();
    } else {
        EXPECT_EQ(heard.wire, plain);
        EXPECT_FALSE(heard.plain);
    }
}

TEST_F(OutgoingContextsPeersTest, EncryptedChannelTextIsReadWithTheKeyAndEchoedAsTyped)
{
    REQUIRE_PEER(server, m_why);
    REQUIRE_PEER(fishy, m_why);
    const IRCChannelPtr channel = joinBoth();
    ASSERT_TRUE(channel);
    channel->setCryptEngine(engine());

    // The lone ">" leaves nothing to send.
    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("#s"), QStringLiteral("gr\u00fc\u00dfe in secret\n>in clear\n>")),
              SendResult::Sent);
    EXPECT_EQ(connection->sendCTCPACTION(QStringLiteral("waves in secret"), QStringLiteral("#s")), SendResult::Sent);
    EXPECT_EQ(connection->sendNOTICE(QStringLiteral("#s"), QStringLiteral("a sealed notice")), SendResult::Sent);
    EXPECT_EQ(connection->sendTOPIC(QStringLiteral("#s"), QStringLiteral("a hidden topic")), SendResult::Sent);
    EXPECT_EQ(connection->sendTOPIC(QStringLiteral("#s"), QStringLiteral(">an open topic")), SendResult::Sent);
    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("#s"), QStringLiteral(">end")), SendResult::Sent);

    const QList<MircryptionPeer::Heard> all = heard(7);
    ASSERT_EQ(all.size(), 7);
    expectHeard(all[0], "PRIVMSG", QStringLiteral("gr\u00fc\u00dfe in secret"), true);
    expectHeard(all[1], "PRIVMSG", QStringLiteral("in clear"), false);
    expectHeard(all[2], "ACTION", QStringLiteral("waves in secret"), true);
    expectHeard(all[3], "NOTICE", QStringLiteral("a sealed notice"), true);
    expectHeard(all[4], "TOPIC", QStringLiteral("a hidden topic"), true);
    expectHeard(all[5], "TOPIC", QStringLiteral("an open topic"), false);
    expectHeard(all[6], "PRIVMSG", QStringLiteral("end"), false);

    // The own lines as the user wrote them, where the user reads them.
    const QString me = QStringLiteral("quorbot");
    EXPECT_TRUE(showsSoon(channel.get(), QStringLiteral("gr\u00fc\u00dfe in secret"), me, QRMessage::Standard));
    EXPECT_TRUE(shown(channel.get(), QStringLiteral(">in clear"), me, QRMessage::Standard));
    EXPECT_FALSE(shown(channel.get(), QStringLiteral(">"), me, QRMessage::Standard));
    EXPECT_TRUE(shown(channel.get(), QStringLiteral("-> * waves in secret"), me, QRMessage::Action));
    EXPECT_TRUE(shown(nullptr, QStringLiteral("-> - a sealed notice"), QStringLiteral("#s"), QRMessage::Notice));
    // The server sends the topics back; the channel reads the encrypted one with its key.
    for (const QString& topic : {QStringLiteral("a hidden topic"), QStringLiteral("an open topic")}) {
        EXPECT_TRUE(waitUntil([&] { return recorder.hasLineContaining(channel.get(), u'"' + topic + u'"'); }))
            << recorder.lines(channel.get()).join(u'\n').toStdString();
    }
    EXPECT_EQ(channel->topic(), QStringLiteral("an open topic"));
}

TEST_F(OutgoingContextsPeersTest, AnEngineThatFailsSendsNothingOfThatTextAndSaysWhy)
{
    REQUIRE_PEER(server, m_why);
    REQUIRE_PEER(fishy, m_why);
    const IRCChannelPtr channel = joinBoth();
    ASSERT_TRUE(channel);
    const std::shared_ptr<QRCryptEngine> limited = engine();
    // Room for a short line only.
    limited->setMaxEncryptLength(40);
    channel->setCryptEngine(limited);
    const QString tooLong = QStringLiteral("a line far too long to fit in forty characters once encrypted");

    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("#s"), tooLong + QStringLiteral("\nshort")), SendResult::Sent);
    EXPECT_EQ(connection->sendCTCPACTION(tooLong, QStringLiteral("#s")), SendResult::NotSent);
    EXPECT_EQ(connection->sendTOPIC(QStringLiteral("#s"), tooLong), SendResult::NotSent);
    EXPECT_EQ(connection->sendNOTICE(QStringLiteral("#s"), tooLong), SendResult::Sent);
    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("#s"), QStringLiteral(">end")), SendResult::Sent);

    const QList<MircryptionPeer::Heard> all = heard(2);
    ASSERT_EQ(all.size(), 2);
    expectHeard(all[0], "PRIVMSG", QStringLiteral("short"), true);
    expectHeard(all[1], "PRIVMSG", QStringLiteral("end"), false);

    const QString why = QStringLiteral("The crypto engine was unable to encrypt the current message (") + tooLong
        + QStringLiteral("): ") + QRCryptEngine::outputTooLongError() + QStringLiteral(", no data sent to the server");
    EXPECT_TRUE(showsSoon(channel.get(), QStringLiteral("short"), QStringLiteral("quorbot"), QRMessage::Standard));
    QList<PostedNotification> failures;
    for (const PostedNotification& posted : recorder.named(QRMessageNeedDisplay, channel.get())) {
        if (posted.text == why && posted.type == QRMessage::Client)
            failures.append(posted);
    }
    // One for each of the four texts; none of them is echoed as sent.
    EXPECT_EQ(failures.size(), 4);
    EXPECT_FALSE(recorder.hasLine(channel.get(), tooLong));
    EXPECT_FALSE(recorder.hasLineContaining(channel.get(), QStringLiteral("-> * a line")));
    EXPECT_FALSE(recorder.hasLineContaining(nullptr, QStringLiteral("-> - a line")));
}

TEST_F(OutgoingContextsPeersTest, PrivateLinesGoToTheQueryIgnoredTargetsGetNothingAndLeavingParts)
{
    REQUIRE_PEER(server, m_why);
    REQUIRE_PEER(fishy, m_why);
    const IRCChannelPtr channel = joinBoth();
    ASSERT_TRUE(channel);
    const QString me = QStringLiteral("quorbot");

    // Without an engine nothing is in clear on request: a leading ">" is the user's own text.
    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("#s"), QStringLiteral(">quoted")), SendResult::Sent);
    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("fishy"), QStringLiteral("before the query")), SendResult::Sent);
    EXPECT_TRUE(showsSoon(nullptr, QStringLiteral("-> before the query"), QStringLiteral("fishy"), QRMessage::Private));

    // Opened from the GUI's thread, by the connection on its own.
    ASSERT_TRUE(controller.joinChannelOnCurrentConnection(QStringLiteral("fishy")));
    std::shared_ptr<IRCQuery> query;
    ASSERT_TRUE(waitUntil([&] { return (query = connection->queryWithName(QStringLiteral("fishy"))) != nullptr; }));
    query->setCryptEngine(engine());
    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("fishy"), QStringLiteral("private secret")), SendResult::Sent);
    EXPECT_EQ(connection->sendNOTICE(QStringLiteral("fishy"), QStringLiteral("private notice")), SendResult::Sent);
    EXPECT_TRUE(showsSoon(query.get(), QStringLiteral("private secret"), me, QRMessage::Standard));
    EXPECT_EQ(connection->lastSentNick(), QStringLiteral("fishy"));

    // Ignored targets: a warning instead of the line, for a nick and for a channel.
    connection->ignoreManager()->addIgnore(QStringLiteral("fishy"), QRIgnore::Msgs, 0);
    connection->ignoreManager()->addIgnore(QStringLiteral("#s"), QRIgnore::Public, 0);
    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("fishy,#s"), QStringLiteral("never sent")), SendResult::Sent);
    EXPECT_TRUE(showsSoon(nullptr, QStringLiteral("Warning: you are ignoring message from/to fishy"), me, QRMessage::Client));
    EXPECT_TRUE(showsSoon(nullptr, QStringLiteral("Warning: you are ignoring message from/to #s"), me, QRMessage::Client));
    EXPECT_FALSE(recorder.hasLine(query.get(), QStringLiteral("never sent")));
    // Notices are not held back by the ignore list.
    EXPECT_EQ(connection->sendNOTICE(QStringLiteral("fishy"), QStringLiteral(">end")), SendResult::Sent);

    const QList<MircryptionPeer::Heard> all = heard(5);
    ASSERT_EQ(all.size(), 5);
    expectHeard(all[0], "PRIVMSG", QStringLiteral(">quoted"), false);
    expectHeard(all[1], "PRIVMSG", QStringLiteral("before the query"), false);
    expectHeard(all[2], "PRIVMSG", QStringLiteral("private secret"), true);
    expectHeard(all[3], "NOTICE", QStringLiteral("private notice"), true);
    expectHeard(all[4], "NOTICE", QStringLiteral("end"), false);
    EXPECT_EQ(all[2].target, QStringLiteral("fishy"));

    // Leaving the channel from the GUI parts it; the server's answer ends it.
    EXPECT_EQ(controller.numberOfJoinedChannels(), 2);
    EXPECT_TRUE(controller.channelWithNameIsJoined(QStringLiteral("#s")));
    EXPECT_TRUE(controller.leaveContext(channel.get()));
    EXPECT_TRUE(waitUntil([&] {
        return !connection->channelWithName(QStringLiteral("#s")) && !connection->removedChannelWithName(QStringLiteral("#s"));
    }));
    EXPECT_FALSE(controller.channelWithNameIsJoined(QStringLiteral("#s")));
    EXPECT_EQ(controller.joinedChannels(), QList<IRCChannelPtr>{query});
}

} // namespace
