// Nick refusals from a real server (ngircd) while another client (IrcCrowd) holds the nick: the
// session registers with its alternate nick, or asks the user when that is taken too; after
// registration a taken nick asks, and each answer does what it says.
#include "IRCConnection.h"
#include "IRCErrorReplyHandler.h"
#include "IrcCrowd.h"
#include "Peers.h"
#include "QStringPrinting.h"
#include "SessionFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// Checks how a session handles numeric 433 and invitations by reading the prompts it posts and
// answering them through sheetDidEnd, as a window would. SetUp brings up the server and then a
// crowd of two clients on it, so held0 and held1 are occupied before a test connects. Each test
// then alternates between two steps: wait for the prompt at a given position in the recorder, and
// feed an answer map back to the connection. Prompts stay in the recorder once answered, so the
// positions count up through a test.
class ErrorRepliesNgircdTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QString why;
        server = Peers::startNgircd({}, &why);
        // Must come before the crowd starts, because the crowd needs the port of a running server.
        REQUIRE_PEER(server, why);
        // Two other users hold "held0" and "held1".
        crowd = IrcCrowd::start(server->port(), 2, &why, QStringLiteral("held"));
        REQUIRE_PEER(crowd, why);
    }

    QVariantMap profile(const QString& nick, const QString& alternate) const
    {
        QVariantMap p = loopbackProfile(server->port(), nick);
        p.insert(QStringLiteral("AlternateNickName"), alternate);
        return p;
    }

    // Rebuilt from the recorder on every call, oldest first. Nick refusals, the nick input,
    // invitations and a failed WHOIS all arrive under this one notification name, so each of them
    // takes up a position.
    QList<QVariantMap> prompts(IRCConnection* connection) const
    {
        QList<QVariantMap> found;
        for (const PostedNotification& n : recorder.named(IRCConnection::ConnectionDidReceiveError, connection))
            found.append(n.userInfo);
        return found;
    }

    // Waits for the next prompt after count of them: it, or an empty map.
    QVariantMap nextPrompt(IRCConnection* connection, qsizetype count) const
    {
        waitUntil([&] { return prompts(connection).size() > count; });
        // If the wait gave up, value() is out of range and yields an empty map, so the caller's
        // comparison of Code or Message fails instead of the index crashing.
        return prompts(connection).value(count);
    }

    // Starts from the handler's own prompt map so that the answer carries the keys the handler put
    // there, then adds what the user typed.
    static QVariantMap nickAnswer(const QString& nick)
    {
        QVariantMap answer = IRCErrorReplyHandler::nickInputPrompt();
        answer.insert(QStringLiteral("InputString"), nick);
        return answer;
    }

    std::unique_ptr<RunningPeer> server;
    // Declared after server, so it is destroyed first, while the server object still exists.
    std::unique_ptr<IrcCrowd> crowd;
};

TEST_F(ErrorRepliesNgircdTest, ATakenNickRegistersWithTheAlternateAndSaysSo)
{
    IRCConnection* connection = connectAndRegister(profile(QStringLiteral("held0"), QStringLiteral("quoralt")));
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->nickname(), QStringLiteral("quoralt"));
    EXPECT_TRUE(waitUntil([&] {
        // The target in the raw line is "*" because the client has no accepted nick yet when the
        // server refuses held0.
        return recorder.hasLine(connection, QStringLiteral("The nick \"held0\" is already in use. I'll try to use "
                                                           "the alternate nick \"quoralt\""))
            && recorder.hasLineContaining(connection, QStringLiteral("433 * held0 "));
    })) << recorder.lines(connection).join(u'\n').toStdString();
    // Checked only after the refusal's lines have arrived, so a prompt raised along with them
    // would have had its chance to show.
    EXPECT_TRUE(prompts(connection).isEmpty());
}

TEST_F(ErrorRepliesNgircdTest, WhenTheAlternateIsTakenTooTheUserIsAskedAndRegistrationGoesOn)
{
    // Connects without waiting for registration, which can't complete here until the prompts are
    // answered.
    controller.connectWithProfile(profile(QStringLiteral("held0"), QStringLiteral("held1")));
    IRCConnection* connection = waitForConnection();
    ASSERT_NE(connection, nullptr);
    const QVariantMap asked = nextPrompt(connection, 0);
    EXPECT_EQ(asked.value(QStringLiteral("Code")).toString(), QStringLiteral("433"));
    // Names held1, the alternate, and not held0: the question comes from the second refusal.
    EXPECT_EQ(asked.value(QStringLiteral("Message")).toString(),
              QStringLiteral("Nickname held1 is currently in use!\nDo you want to use another nick?"));
    EXPECT_FALSE(connection->isRegistered());

    connection->sheetDidEnd(IRCErrorReplyHandler::DefaultAnswer, asked);
    // Position 1, since the answered 433 prompt still holds position 0.
    const QVariantMap input = nextPrompt(connection, 1);
    EXPECT_EQ(input.value(QStringLiteral("Code")).toInt(), IRCErrorReplyHandler::NickInputPrompt);
    connection->sheetDidEnd(IRCErrorReplyHandler::DefaultAnswer, nickAnswer(QStringLiteral("quorfree")));
    EXPECT_TRUE(waitUntil([&] { return connection->isRegistered(); }));
    EXPECT_EQ(connection->nickname(), QStringLiteral("quorfree"));
}

TEST_F(ErrorRepliesNgircdTest, ATakenNickAfterRegistrationAsksAndEachAnswerDoesWhatItSays)
{
    IRCConnection* connection = connectAndRegister(profile(QStringLiteral("quorbot"), QString()));
    ASSERT_NE(connection, nullptr);
    connection->sendNICK(QStringLiteral("held0"));
    const QVariantMap asked = nextPrompt(connection, 0);
    // Compares the whole map, so an added or missing key fails as well as a changed text.
    EXPECT_EQ(asked, (QVariantMap{{"Code", "433"},
                                  {"Title", "Operation not executed, error 433."},
                                  {"Message", "Nickname held0 is currently in use!\nDo you want to use another nick?"},
                                  {"DefAnswer", "Yes"},
                                  {"AltAnswer", "No"}}));

    // "No" and the third button only close it.
    connection->sheetDidEnd(IRCErrorReplyHandler::AlternateAnswer, asked);
    connection->sheetDidEnd(IRCErrorReplyHandler::ThirdAnswer, asked);
    // "Yes" asks for the nick; an empty entry sends nothing, a nick is taken.
    connection->sheetDidEnd(IRCErrorReplyHandler::DefaultAnswer, asked);
    const QVariantMap input = nextPrompt(connection, 1);
    EXPECT_EQ(input.value(QStringLiteral("Code")).toInt(), IRCErrorReplyHandler::NickInputPrompt);
    // Three answers were given but only one prompt was added: the 433 question plus one nick input
    // makes 2. A prompt opened by either of the first two answers would make it more.
    EXPECT_EQ(prompts(connection).size(), 2);
    connection->sheetDidEnd(IRCErrorReplyHandler::DefaultAnswer, nickAnswer(QString()));
    connection->sheetDidEnd(IRCErrorReplyHandler::AlternateAnswer, nickAnswer(QStringLiteral("quorno")));
    connection->sheetDidEnd(IRCErrorReplyHandler::DefaultAnswer, nickAnswer(QStringLiteral("quornew")));
    EXPECT_TRUE(waitUntil([&] { return connection->nickname() == QStringLiteral("quornew"); }));
    // The server saw one nick change only: a WHOIS of the refused answer finds nobody.
    ASSERT_TRUE(crowd->raw(0, QStringLiteral("WHOIS quorno")));
    connection->sendCommand(QStringLiteral("WHOIS quorno"));
    // The session's own WHOIS brings the third prompt, at position 2. Had one of the nick answers
    // above raised a prompt, that one would sit here and the message would differ.
    const QVariantMap noSuchNick = nextPrompt(connection, 2);
    EXPECT_EQ(noSuchNick.value(QStringLiteral("Message")).toString(),
              QStringLiteral("Nick or channel quorno, does not exist!"));
}

TEST_F(ErrorRepliesNgircdTest, AnInvitationIsJoinedOnlyWhenAccepted)
{
    IRCConnection* connection = connectAndRegister(profile(QStringLiteral("quorbot"), QString()));
    ASSERT_NE(connection, nullptr);
    // The crowd has to be in the channel before its client 0 can invite someone to it.
    ASSERT_TRUE(crowd->join(QStringLiteral("#club")));
    ASSERT_TRUE(crowd->raw(0, QStringLiteral("INVITE quorbot #club")));
    const QVariantMap invitation = nextPrompt(connection, 0);
    EXPECT_EQ(invitation.value(QStringLiteral("Code")).toInt(), IRCErrorReplyHandler::InvitationPrompt);
    EXPECT_EQ(invitation.value(QStringLiteral("Channel")).toString(), QStringLiteral("#club"));
    connection->sheetDidEnd(IRCErrorReplyHandler::AlternateAnswer, invitation);
    // Refused: a round trip later the session is still outside.
    connection->sendCommand(QStringLiteral("WHOIS nobody"));
    // The result is dropped; only the wait matters. The server handles one client's commands in
    // order, so a JOIN sent by the refusal would have reached it before this WHOIS.
    nextPrompt(connection, 1);
    EXPECT_EQ(connection->channelWithName(QStringLiteral("#club")), nullptr);
    // Answers the same map a second time: the refusal has not used it up, and its Channel entry
    // still tells which channel to join.
    connection->sheetDidEnd(IRCErrorReplyHandler::DefaultAnswer, invitation);
    EXPECT_NE(joinedChannel(connection, QStringLiteral("#club")), nullptr);
}

} // namespace
