// The exact bytes of every outgoing command as a server receives them. A scripted peer records
// what arrives: it welcomes the client after USER and otherwise only listens.
#include "IRCConnection.h"
#include "QuorConnectionController.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TextCodec.h"
#include "TransportHarness.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Drives a real IRCConnection against a ScriptedServer inside the test and compares the lines that
// arrive. After connectAndRegister() has finished the handshake, markSentinel() sends a known
// PING, and what comes behind it in the server's list is the test's own traffic. linesUpTo()
// closes that stretch with a second PING, while linesUpToQuit() closes it at the QUIT. The
// registration tests and the close test skip the sentinel and look at the recorded input directly.
// The recorder shows what the client reported on its own side, such as echoes and errors.
class OutgoingWireTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // A QUIT a test sends is only recorded: the link stays open.
        server.answerRegistration(ScriptedServer::Welcome, ScriptedServer::OnQuit::KeepLink);
    }
    void TearDown() override
    {
        // Like a real server, the peer ends the link after the client's QUIT.
        server.answerRegistration();
        SessionFixture::TearDown();
    }

    // The lines the server received after the registration, once marker arrived.
    QList<QByteArray> linesUpTo(IRCConnection* connection, const QByteArray& marker)
    {
        // The PING goes out behind the commands under test on the same connection, so once it has
        // arrived, whatever was written before it has arrived too. That gives a firm end to wait
        // for, even when a test expects no lines at all.
        connection->sendPING(QString::fromLatin1(marker));
        EXPECT_TRUE(waitUntil([&] { return server.receivedLines().contains("PING " + marker); }));
        QList<QByteArray> lines = server.receivedLines();
        // With the sentinel at index 3, the result starts at index 4. If the sentinel is not in
        // the list, indexOf() gives -1 and the result starts at 0, with the registration lines
        // included.
        lines = lines.mid(lines.indexOf(m_sentinel) + 1);
        // The marker belongs to the measurement, so it is taken out and callers can compare
        // against their own commands alone. A marker must therefore differ from any PING the test
        // itself wants to see.
        lines.removeAll("PING " + marker);
        return lines;
    }

    // The lines the server received after the sentinel, once a QUIT arrived.
    QList<QByteArray> linesUpToQuit()
    {
        // Reads the server's list anew on each call, so it serves both as the condition to poll
        // and as the final lookup. The index it returns counts from the start of the whole list,
        // not from the sentinel; -1 means no QUIT has come yet.
        const auto quitAt = [&] {
            const QList<QByteArray> lines = server.receivedLines();
            for (qsizetype i = lines.indexOf(m_sentinel) + 1; i < lines.size(); ++i)
                if (lines[i].startsWith("QUIT"))
                    return i;
            return qsizetype(-1);
        };
        EXPECT_TRUE(waitUntil([&] { return quitAt() >= 0; }));
        const QList<QByteArray> lines = server.receivedLines();
        const qsizetype from = lines.indexOf(m_sentinel) + 1;
        // The QUIT itself is part of the result, hence the + 1. With the sentinel at index 2, a
        // PRIVMSG at 3 and the QUIT at 4, from is 3 and the length is 4 + 1 - 3 = 2.
        return lines.mid(from, quitAt() + 1 - from);
    }
    // Call this after registration and before the first command to be checked. The sentinel is
    // stored only once the server has it; on a timeout the assertion leaves this function with
    // m_sentinel unchanged.
    void markSentinel(IRCConnection* connection)
    {
        connection->sendPING(QStringLiteral("START"));
        ASSERT_TRUE(waitUntil([&] { return server.receivedLines().contains("PING START"); }));
        m_sentinel = "PING START";
    }

    // No line over 512 bytes (CR LF included) leaves: a message is split into lines that together
    // carry the whole text, and the answer to a CTCP PING, which echoes its text, is cut between
    // two characters of the encoding.
    void expectLinesWithinTheLimit(quint32 encoding)
    {
        // Three bytes a character in UTF-8 and two in Shift-JIS: a cut at a byte count alone would
        // split characters in either.
        const QString text = QString(QStringLiteral("\u65e5\u672c\u8a9e\u306e\u6587\u7ae0 ")).repeated(120);
        // The profile's encoding must be the one used below to encode the incoming PING and to
        // decode the received lines, otherwise the comparison with text would mean nothing.
        QVariantMap profile = loopbackProfile(server.port(), QStringLiteral("quorbot"));
        profile.insert(QStringLiteral("TextEncoding"), encoding);
        IRCConnection* c = connectAndRegister(profile);
        ASSERT_NE(c, nullptr);
        markSentinel(c);
        // A message is split into lines that together carry the whole text.
        EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("#a"), text), SendResult::Sent);
        // A CTCP PING's text is echoed back: its answer is cut between two characters.
        const QByteArray ping = *TextCodec::encode(text.repeated(3).left(1800), encoding);
        // The request is far longer than one line may be: 1800 characters make 4886 bytes in UTF-8
        // and 3343 in Shift-JIS. An answer that echoed all of it could not fit, so the client has
        // to cut it.
        server.send(":bob!b@h PRIVMSG quorbot :\x01PING " + ping + "\x01\r\n");
        // The answer is set off by incoming data, not by a call made here. Without this wait the
        // END ping could leave before the answer, which would then be missing from the stretch
        // that linesUpTo() returns.
        ASSERT_TRUE(waitUntil([&] {
            for (const QByteArray& line : server.receivedLines()) {
                if (line.startsWith("NOTICE bob :"))
                    return true;
            }
            return false;
        }));
        QString joined;
        bool answered = false;
        for (const QByteArray& line : linesUpTo(c, "END")) {
            // Received lines are kept without their CR LF, so 2 is added to get the size that
            // counts against the limit.
            EXPECT_LE(line.size() + 2, IRCConnection::MaxLineBytes) << line.left(40).toStdString();
            const std::optional<QString> decoded = TextCodec::decode(line, encoding);
            ASSERT_TRUE(decoded) << "a character was cut: " << line.right(8).toHex().toStdString();
            // The prefix "PRIVMSG #a :" is 12 characters long. Appending the rest of each line in
            // order of arrival rebuilds the message, so a lost, doubled or reordered piece shows
            // up when joined is compared with text.
            if (decoded->startsWith(QStringLiteral("PRIVMSG #a :")))
                joined += decoded->mid(12);
            if (decoded->startsWith(QStringLiteral("NOTICE bob :\x01PING "))) {
                answered = true;
                // The 18 skipped characters are "NOTICE bob :", the \x01 and "PING " (12 + 1 + 5).
                // The remainder runs to the end of the line and must be a prefix of the text, so a
                // cut answer is expected to carry no closing \x01.
                const QString echoed = decoded->mid(18);
                // Guards against cutting too much: the line must use at least 509 of the 512
                // bytes. Stepping back to a character boundary costs at most 2 bytes with
                // three-byte characters, so a correct cut stays within this margin.
                EXPECT_GT(line.size() + 2, IRCConnection::MaxLineBytes - 4);
                EXPECT_TRUE(text.repeated(3).startsWith(echoed));
            }
        }
        // The checks on the echo run only inside the loop's branch; this makes sure that branch
        // was taken.
        EXPECT_TRUE(answered);
        EXPECT_EQ(joined, text);
    }

    ScriptedServer server;

private:
    // Written by markSentinel() alone and read by both linesUpTo() and linesUpToQuit() as the
    // start of the stretch they return.
    QByteArray m_sentinel;
};

TEST_F(OutgoingWireTest, RegistrationSendsPassNickAndUserInOrder)
{
    QVariantMap profile = loopbackProfile(server.port(), QStringLiteral("quorbot"));
    profile.insert(QStringLiteral("Password"), QStringLiteral("pw"));
    profile.insert(QStringLiteral("UserName"), QString());
    profile.insert(QStringLiteral("Invisible"), true);
    profile.insert(QStringLiteral("Wallops"), true);
    ASSERT_NE(connectAndRegister(profile), nullptr);
    // The 12 in USER is the mode mask of RFC 2812: 8 for invisible plus 4 for wallops. Comparing
    // the raw stream instead of split lines also checks the order and the CR LF endings, while
    // startsWith() leaves room for whatever follows the registration.
    EXPECT_TRUE(server.received().startsWith("PASS pw\r\nNICK quorbot\r\nUSER Quor 12 . :Quor User\r\n"))
        << server.received().toStdString();
}

TEST_F(OutgoingWireTest, EmptyPasswordSendsNoPass)
{
    QVariantMap profile = loopbackProfile(server.port(), QStringLiteral("quorbot"));
    profile.insert(QStringLiteral("Password"), QString());
    profile.insert(QStringLiteral("UserName"), QStringLiteral("qu"));
    profile.insert(QStringLiteral("RealName"), QStringLiteral("Real Name"));
    ASSERT_NE(connectAndRegister(profile), nullptr);
    // Because the stream has to begin with NICK, a PASS ahead of it, even one without an argument,
    // would fail here. With neither mode switched on by the test, the mask is 0.
    EXPECT_TRUE(server.received().startsWith("NICK quorbot\r\nUSER qu 0 . :Real Name\r\n"))
        << server.received().toStdString();
}

TEST_F(OutgoingWireTest, EveryCommandHasItsExactLine)
{
    IRCConnection* c = connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    ASSERT_NE(c, nullptr);
    markSentinel(c);
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // sendMarkAway(true) takes no text, so the message has to be set before the table runs for
    // "AWAY :gone fishing" to come out.
    c->setAwayMessage(QStringLiteral("gone fishing"));
    const struct {
        std::function<SendResult()> send;
        // In the CTCP entries the literal is split after "\x01" because a hex escape takes in
        // every hex digit that follows: "\x01ACTION" would read the A and C as part of the number.
        QByteArray line;
    } cases[] = {
        {[c] { return c->sendNICK(QStringLiteral("newnick")); }, "NICK newnick"},
        {[c] { return c->sendJOIN(QStringLiteral("#a")); }, "JOIN #a"},
        {[c] { return c->sendJOIN(QStringLiteral("#a"), QStringLiteral("key")); }, "JOIN #a key"},
        {[c] { return c->sendPART(QStringLiteral("#a"), QStringLiteral("see you all")); }, "PART #a :see you all"},
        {[c] { return c->sendPART(QStringLiteral("#a")); }, "PART #a :" + preferences->defaultLeaveMessage().toUtf8()},
        {[c] { return c->sendKICK(QStringLiteral("#a"), QStringLiteral("bob")); }, "KICK #a bob"},
        {[c] { return c->sendKICK(QStringLiteral("#a"), QStringLiteral("bob"), QStringLiteral("go away")); },
         "KICK #a bob :go away"},
        {[c] { return c->sendKILL(QStringLiteral("bob")); }, "KILL bob :"},
        {[c] { return c->sendKILL(QStringLiteral("bob"), QStringLiteral("too much")); }, "KILL bob :too much"},
        {[c] { return c->sendINVITE(QStringLiteral("#a"), QStringLiteral("bob")); }, "INVITE bob #a"},
        {[c] { return c->sendMODE(QStringLiteral("#a"), QStringLiteral("+o"), QStringLiteral("bob")); }, "MODE #a +o bob"},
        {[c] { return c->sendMODE(QStringLiteral("#a"), QStringLiteral("+n")); }, "MODE #a +n"},
        {[c] { return c->sendMODE(QStringLiteral("#a")); }, "MODE #a"},
        {[c] { return c->sendMODE(QStringLiteral("#a"), QString(), QStringLiteral("bob")); }, "MODE #a"},
        {[c] { return c->sendTOPIC(QStringLiteral("#a")); }, "TOPIC #a"},
        {[c] { return c->sendTOPIC(QStringLiteral("#a"), QStringLiteral("a new topic")); }, "TOPIC #a :a new topic"},
        {[c] { return c->sendNAMES(QStringLiteral("#a")); }, "NAMES #a"},
        {[c] { return c->sendMOTD(); }, "MOTD"},
        {[c] { return c->sendISON(QStringLiteral("a b")); }, "ISON a b"},
        {[c] { return c->sendUSERHOST(QStringLiteral("a")); }, "USERHOST a"},
        {[c] { return c->sendWHO(QStringLiteral("*.x"), true); }, "WHO *.x o"},
        {[c] { return c->sendWHO(QStringLiteral("#a"), false); }, "WHO #a"},
        {[c] { return c->sendWHOIS(QStringLiteral("bob"), QStringLiteral("srv")); }, "WHOIS srv bob"},
        {[c] { return c->sendWHOIS(QStringLiteral("bob")); }, "WHOIS bob"},
        {[c] { return c->sendWHOWAS(QStringLiteral("bob"), 3); }, "WHOWAS bob 3"},
        {[c] { return c->sendWHOWAS(QStringLiteral("bob")); }, "WHOWAS bob"},
        {[c] { return c->sendPONG(QStringLiteral("srv")); }, "PONG :srv"},
        {[c] { return c->sendMarkAway(true); }, "AWAY :gone fishing"},
        {[c] { return c->sendMarkAway(false); }, "AWAY"},
        {[c] { return c->sendCTCPCLIENTINFO(QStringLiteral("bob")); }, "PRIVMSG bob :\x01" "CLIENTINFO\x01"},
        {[c] { return c->sendCTCPFINGER(QStringLiteral("bob")); }, "PRIVMSG bob :\x01" "FINGER\x01"},
        {[c] { return c->sendCTCPSOURCE(QStringLiteral("bob")); }, "PRIVMSG bob :\x01" "SOURCE\x01"},
        {[c] { return c->sendCTCPTIME(QStringLiteral("bob")); }, "PRIVMSG bob :\x01" "TIME\x01"},
        {[c] { return c->sendCTCPUSERINFO(QStringLiteral("bob")); }, "PRIVMSG bob :\x01" "USERINFO\x01"},
        {[c] { return c->sendCTCPVERSION(QStringLiteral("bob")); }, "PRIVMSG bob :\x01" "VERSION\x01"},
        {[c] { return c->sendCTCPERRMSG(QStringLiteral("what now"), QStringLiteral("bob")); },
         "PRIVMSG bob :\x01" "ERRMSG what now\x01"},
        {[c] { return c->sendCTCPAVATAR(QStringLiteral("pic"), QStringLiteral("bob")); }, "NOTICE bob :\x01" "AVATAR pic\x01"},
        {[c] { return c->sendCTCPACTION(QStringLiteral("waves"), QStringLiteral("#a")); },
         "PRIVMSG #a :\x01" "ACTION waves\x01"},
        {[c] { return c->sendNOTICE(QStringLiteral("bob"), QStringLiteral("psst")); }, "NOTICE bob :psst"},
        // Nothing given to a command can start a second one.
        {[c] { return c->sendPART(QStringLiteral("#a"), QStringLiteral("bye\r\nQUIT :x")); }, "PART #a :byeQUIT :x"},
        {[c] { return c->sendNICK(QStringLiteral("a\nb\0c")); }, "NICK abc"},
        {[c] { return c->sendCTCPACTION(QStringLiteral("one\ntwo"), QStringLiteral("#a")); },
         "PRIVMSG #a :\x01" "ACTION onetwo\x01"},
    };
    QList<QByteArray> expected;
    // Here c is a table entry and hides the connection of the same name; the lambdas captured the
    // connection earlier, and after the loop c means the connection again.
    for (const auto& c : cases) {
        EXPECT_EQ(c.send(), SendResult::Sent) << c.line.toStdString();
        expected.append(c.line);
    }
    // One comparison of whole lists catches a wrong line as well as a missing, extra or reordered
    // one. The server never confirms the NICK, JOIN or PART, so the later entries also show that
    // these commands go out without waiting for an answer.
    EXPECT_EQ(linesUpTo(c, "END"), expected);
}

TEST_F(OutgoingWireTest, MessagesGoOnePerTargetAndLineInOrder)
{
    IRCConnection* c = connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    ASSERT_NE(c, nullptr);
    markSentinel(c);
    // Two targets times two lines give four messages, with both lines for #a before those for bob.
    // The mask "bob!u@h" is reduced to the nick, and the newline at the end adds no empty third
    // message.
    EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("#a,bob!u@h"), QStringLiteral("line 1\nline 2\n")), SendResult::Sent);
    EXPECT_EQ(c->sendNOTICE(QStringLiteral("#a,bob"), QStringLiteral("n1\r\nn2")), SendResult::Sent);
    // The target list ends in a nick and also holds a channel; only the nick may be remembered.
    EXPECT_EQ(c->lastSentNick(), QStringLiteral("bob"));
    EXPECT_EQ(linesUpTo(c, "END"),
              (QList<QByteArray>{"PRIVMSG #a :line 1", "PRIVMSG #a :line 2", "PRIVMSG bob :line 1", "PRIVMSG bob :line 2",
                                 "NOTICE #a :n1", "NOTICE #a :n2", "NOTICE bob :n1", "NOTICE bob :n2"}));
    // The own lines are echoed as sent: the channel line in the channel's place, the private one
    // with an arrow.
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(nullptr, QStringLiteral("-> line 2")); }));
    EXPECT_TRUE(recorder.hasLine(nullptr, QStringLiteral("-> - n2")));
}

// Nothing goes out after a QUIT, so each quit is the last line of its connection: the lines
// after the sentinel are read once it has arrived.
TEST_F(OutgoingWireTest, ACtcpPingThenAQuitWithAnEmptyReason)
{
    IRCConnection* c = connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    ASSERT_NE(c, nullptr);
    markSentinel(c);
    // Read before the send, so the stamp in the PING cannot be smaller. Both may fall within the
    // same second, which is why the check below allows equality.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(c->sendCTCPPING(QStringLiteral("bob")), SendResult::Sent);
    EXPECT_EQ(c->sendQUIT(QStringLiteral("")), SendResult::Sent);
    const QList<QByteArray> lines = linesUpToQuit();
    // Fatal on purpose, since both entries are indexed below. The count also shows that the PING
    // sent just before the QUIT was not dropped.
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression ping(QStringLiteral("^PRIVMSG bob :\x01PING (\\d+)\x01$"));
    const QRegularExpressionMatch match = ping.match(QString::fromLatin1(lines[0]));
    ASSERT_TRUE(match.hasMatch()) << lines[0].toStdString();
    EXPECT_GE(match.captured(1).toLongLong(), before);
    EXPECT_EQ(lines[1], "QUIT :");
}

TEST_F(OutgoingWireTest, AQuitWithoutAReasonGivesTheDefaultQuitMessage)
{
    IRCConnection* c = connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    ASSERT_NE(c, nullptr);
    markSentinel(c);
    EXPECT_EQ(c->sendQUIT(), SendResult::Sent);
    // The expected text is taken from the preferences, not written out, so the test keeps holding
    // if the default message changes.
    EXPECT_EQ(linesUpToQuit(), QList<QByteArray>{"QUIT :" + QuorPreferences::sharedPreferences()->defaultQuitMessage().toUtf8()});
}

TEST_F(OutgoingWireTest, RefusedArgumentsAndUnencodableTextSendNothing)
{
    QVariantMap profile = loopbackProfile(server.port(), QStringLiteral("quorbot"));
    profile.insert(QStringLiteral("TextEncoding"), 5u); // ISO Latin-1
    IRCConnection* c = connectAndRegister(profile);
    ASSERT_NE(c, nullptr);
    markSentinel(c);
    EXPECT_EQ(c->sendJOIN(QString()), SendResult::Refused);
    EXPECT_EQ(c->sendNICK(QString()), SendResult::Refused);
    EXPECT_EQ(c->sendINVITE(QStringLiteral("#a"), QString()), SendResult::Refused);
    EXPECT_EQ(c->sendPRIVMSG(QString(), QStringLiteral("x")), SendResult::Refused);
    EXPECT_EQ(c->sendKICK(QString(), QStringLiteral("bob")), SendResult::NotSent);
    // Drops what the refused calls above may have reported, so the "was not sent" found below can
    // only stem from the messages that follow.
    recorder.clear();
    EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("bob"), QStringLiteral("snow \u2603")), SendResult::NotSent);
    EXPECT_EQ(c->sendPRIVMSG(QStringLiteral("bob"), QStringLiteral("caf\u00e9")), SendResult::Sent);
    // Latin-1 has no snowman, but stores the e with acute as the single byte E9, so only the
    // second message can be encoded. The one-element list also proves that none of the five calls
    // with a missing argument put anything on the wire.
    EXPECT_EQ(linesUpTo(c, "END"), QList<QByteArray>{"PRIVMSG bob :caf\xe9"});
    // Waiting for the echo of the later message gives the absence check below its weight: read at
    // once, it could pass merely because no echo had been recorded yet.
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLine(nullptr, QStringLiteral("-> caf\u00e9")); }));
    // The refused line is reported in the connection and never echoed as sent.
    EXPECT_TRUE(recorder.hasLineContaining(c, QStringLiteral("was not sent")));
    EXPECT_FALSE(recorder.hasLineContaining(nullptr, QStringLiteral("snow")));
}

// The 840 characters take 2280 bytes here (19 for each of the 120 repeats), and at most 498 fit
// behind "PRIVMSG #a :" in one line, so at least five lines are needed.
TEST_F(OutgoingWireTest, NoLineOver512BytesLeavesInUTF8)
{
    expectLinesWithinTheLimit(TextCodec::UTF8);
}

// The same text takes 1560 bytes in this encoding (13 for each repeat), so at least four lines are
// needed and the cuts fall at other places than in UTF-8.
TEST_F(OutgoingWireTest, NoLineOver512BytesLeavesInShiftJIS)
{
    expectLinesWithinTheLimit(TextCodec::ShiftJIS);
}

TEST_F(OutgoingWireTest, ACloseEndsTheSessionEvenWhenTheServerIgnoresTheQuit)
{
    IRCConnection* c = connectAndRegister(loopbackProfile(server.port(), QStringLiteral("quorbot")));
    ASSERT_NE(c, nullptr);
    c->closeConnection(QStringLiteral("going"));
    // The server never answers the QUIT nor closes: the session ends on the client's own grace
    // period alone (the wait is only a bound for a client that never gives up).
    ASSERT_TRUE(waitUntil([&] { return controller.numberOfRunningConnections() == 0; },
                          IRCConnection::QuitGraceMs + 60000));
    EXPECT_TRUE(server.receivedLines().contains("QUIT :going"));
    // Ending the session inside the client is not enough: the server must also see the socket
    // closed, although it never closed its own side.
    EXPECT_TRUE(waitUntil([&] { return server.clientClosed(); }));
    // Exactly one notification: giving up after the grace period must not report the close a
    // second time.
    EXPECT_EQ(recorder.named(QuorConnectionController::ConnectionDidClose).size(), 1);
}

} // namespace
