// What the client sends back to CTCP requests, as a server receives it: the answer table in both
// settings, the arguments echoed exactly, the answer budget against a flood from many nicks, every
// request of a message answered, and the silence kept towards an ignored WALLOPS. A scripted
// server sends the requests, then a PING: once its PONG is back, everything before it has been
// handled.
#include "IRCCTCPAnswerBudget.h"
#include "IRCConnection.h"
#include "IRCParser.h"
#include "QRIgnore.h"
#include "QRIgnoreManager.h"
#include "QuorPreferences.h"
#include "ScriptedServer.h"
#include "SessionFixture.h"
#include "TestWait.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace {

class MessagesCTCPWireTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        m_savedIgnoreRequests = preferences->ignoreCTCPRequests();
        m_savedFlood = preferences->floodProtection();
        // One nick asking many things at once is the per-nick flood check's business, tested
        // elsewhere; here every request is answered or budgeted.
        preferences->setFloodProtection(false);
        server.answerRegistration();
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setIgnoreCTCPRequests(m_savedIgnoreRequests);
        preferences->setFloodProtection(m_savedFlood);
    }

    IRCConnection* connectAndRegister()
    {
        QVariantMap profile = loopbackProfile(server.port(), QStringLiteral("quorbot"));
        profile.insert(QStringLiteral("CTCPFinger"), QStringLiteral("a quor user"));
        profile.insert(QStringLiteral("CTCPUserinfo"), QStringLiteral("likes tests"));
        return SessionFixture::connectAndRegister(profile);
    }

    // Sends lines from the server, then waits until the client has answered a PING behind them.
    bool sendAndSettle(const QByteArray& lines)
    {
        const QByteArray token = "sync" + QByteArray::number(++m_syncs);
        server.send(lines + "PING :" + token + "\r\n");
        return waitUntil([&] {
            for (const QByteArray& line : server.receivedLines()) {
                if (line.startsWith("PONG") && line.endsWith(token))
                    return true;
            }
            return false;
        });
    }

    QList<QByteArray> notices() const
    {
        QList<QByteArray> found;
        for (const QByteArray& line : server.receivedLines()) {
            if (line.startsWith("NOTICE "))
                found.append(line);
        }
        return found;
    }

    // A fresh budget, set on the connection's thread, which owns it.
    static void resetBudget(IRCConnection* connection)
    {
        std::atomic<bool> done{false};
        connection->performOnConnectionThread([&] {
            connection->parser()->ctcpAnswerBudget().setClock({});
            done.store(true);
        });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    }

    ScriptedServer server;

private:
    int m_syncs = 0;
    bool m_savedIgnoreRequests = false;
    bool m_savedFlood = true;
};

struct WireAnswer {
    const char* request;
    const char* answer; // a pattern for the whole NOTICE line; null: no answer
};

TEST_F(MessagesCTCPWireTest, TheAnswerTableInBothSettings)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_NE(connection, nullptr);
    const WireAnswer answering[] = {
        {"CLIENTINFO", "NOTICE n0 :\x01" "CLIENTINFO ACTION CLIENTINFO DCC ERRMSG FINGER PING SOUND SOURCE TIME "
                       "USERINFO VERSION\x01"},
        {"ERRMSG", "NOTICE n1 :\x01" "ERRMSG :No Error\x01"},
        {"FINGER", "NOTICE n2 :\x01" "FINGER a quor user :idle \\d+ second\\(s\\)\x01"},
        // The arguments come back as they were sent, colons and all.
        {"PING 1700000000 :12:34", "NOTICE n3 :\x01PING 1700000000 :12:34\x01"},
        {"SOURCE", "NOTICE n4 :\x01SOURCE \"Quor v0\\.9\\.9\" -\x01"},
        {"TIME", "NOTICE n5 :\x01TIME \\w+, \\d+ \\w+ \\d{4} \\d\\d:\\d\\d:\\d\\d .*\x01"},
        {"userinfo", "NOTICE n6 :\x01USERINFO likes tests\x01"},
        {"VERSION", "NOTICE n7 :\x01VERSION Quor v0\\.9\\.9 - Linux\x01"},
    };
    for (bool ignoring : {false, true}) {
        QuorPreferences::sharedPreferences()->setIgnoreCTCPRequests(ignoring);
        resetBudget(connection);
        const qsizetype before = notices().size();
        QByteArray lines;
        for (const WireAnswer& a : answering) {
            const QByteArray nick = QByteArray(a.answer).mid(7, 2);
            lines += ":" + nick + "!u@host PRIVMSG quorbot :\x01" + a.request + "\x01\r\n";
        }
        ASSERT_TRUE(sendAndSettle(lines));
        // Eight answers spend the budget of a moment: the next request finds a fresh one.
        resetBudget(connection);
        ASSERT_TRUE(sendAndSettle(":n8!u@host PRIVMSG quorbot :\x01" "FOO bar\x01\r\n"));
        const QList<QByteArray> sent = notices().mid(before);
        const qsizetype expected = ignoring ? 1 : qsizetype(std::size(answering)) + 1;
        ASSERT_EQ(sent.size(), expected) << "ignoring " << ignoring;
        if (!ignoring) {
            for (qsizetype i = 0; i < qsizetype(std::size(answering)); ++i) {
                const QRegularExpression pattern(
                    QRegularExpression::anchoredPattern(QString::fromUtf8(answering[i].answer)));
                EXPECT_TRUE(pattern.match(QString::fromUtf8(sent[i])).hasMatch()) << sent[i].toStdString();
            }
        }
        // Unknown requests get their error whatever the setting.
        EXPECT_EQ(sent.last(), QByteArray("NOTICE n8 :\x01" "ERRMSG :FOO unsupported command\x01"));
    }
}

TEST_F(MessagesCTCPWireTest, AFloodFromManyNicksGetsTheBudgetedAnswersOnly)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_NE(connection, nullptr);
    resetBudget(connection);
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += ":bot" + QByteArray::number(i) + "!u@host PRIVMSG #c :\x01VERSION\x01\r\n";
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(sendAndSettle(lines));
    // The bucket refills by one answer per period while the flood is handled.
    const qint64 refills = clock.elapsed() / IRCCTCPAnswerBudget::RefillMs;
    const qsizetype answered = notices().size();
    EXPECT_GE(answered, IRCCTCPAnswerBudget::Burst);
    EXPECT_LE(answered, IRCCTCPAnswerBudget::Burst + refills);
    EXPECT_EQ(recorder.lines(connection).count(QStringLiteral("Too many CTCP requests at once: the excess is not answered")),
              1);
}

// Two requests in one message are both answered, in order.
TEST_F(MessagesCTCPWireTest, EveryRequestOfAMessageIsAnswered)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_NE(connection, nullptr);
    resetBudget(connection);
    ASSERT_TRUE(sendAndSettle(":n1!u@host PRIVMSG quorbot :\x01VERSION\x01\x01" "CLIENTINFO\x01\r\n"));
    const QList<QByteArray> sent = notices();
    ASSERT_EQ(sent.size(), 2) << QByteArrayList(sent).join('\n').toStdString();
    EXPECT_TRUE(sent[0].startsWith("NOTICE n1 :\x01VERSION ")) << sent[0].toStdString();
    EXPECT_TRUE(sent[1].startsWith("NOTICE n1 :\x01" "CLIENTINFO ")) << sent[1].toStdString();
}

TEST_F(MessagesCTCPWireTest, AnIgnoredWallopsDrawsNoAnswer)
{
    IRCConnection* connection = connectAndRegister();
    ASSERT_NE(connection, nullptr);
    connection->ignoreManager()->addIgnore(QStringLiteral("oper!*@*"), QRIgnore::Wallops, 0);
    connection->ignoreManager()->addIgnore(QStringLiteral("irc.example.net"), QRIgnore::Wallops, 0);
    ASSERT_TRUE(sendAndSettle(":oper!o@host WALLOPS :restart in five minutes\r\n"
                              ":irc.example.net WALLOPS :from the server itself\r\n"
                              ":other!o@host WALLOPS :not ignored\r\n"));
    for (const QByteArray& line : server.receivedLines()) {
        EXPECT_FALSE(line.startsWith("NOTICE") || line.startsWith("PRIVMSG")) << line.toStdString();
    }
    EXPECT_FALSE(recorder.hasLine(connection, QStringLiteral("restart in five minutes")));
    EXPECT_FALSE(recorder.hasLine(connection, QStringLiteral("from the server itself")));
    EXPECT_TRUE(recorder.hasLine(connection, QStringLiteral("not ignored")));
    connection->ignoreManager()->removeIgnoreWithNick(QStringLiteral("oper!*@*"));
    connection->ignoreManager()->removeIgnoreWithNick(QStringLiteral("irc.example.net"));
}

} // namespace
