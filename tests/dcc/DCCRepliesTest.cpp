// What a session sends because of what peers sent, with the send queue's default pace: a burst of
// bad DCC offers through ngircd is refused within the connection's budget of CTCP answers, and the
// user's own line is not queued behind a refusal for each; one hostile sender takes no more than
// its own share of that budget, so irssi asking VERSION meanwhile is answered; and when the session
// ends nothing follows its QUIT, not even the requests of a join still waiting in the queue.
#include "../e2e/SessionFixture.h"
#include "DCCTestSupport.h"
#include "IRCCTCPAnswerBudget.h"
#include "IRCParser.h"
#include "IrcCrowd.h"
#include "IrssiPeer.h"
#include "Peers.h"
#include "PythonTools.h"
#include "QRDCCController.h"
#include "QRWireTap.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "TestWait.h"

#include <QMutex>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// The lines the session sent, in order.
class SentLines {
public:
    SentLines()
    {
        m_id = QRWireTap::addListener([this](const QRWireTap::Line& line) {
            if (line.direction != QRWireTap::Direction::Sent)
                return;
            QMutexLocker locker(&m_mutex);
            m_lines << line.bytes.trimmed();
        });
    }
    ~SentLines() { QRWireTap::removeListener(m_id); }
    QList<QByteArray> lines() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lines;
    }
    QString text() const { return QString::fromUtf8(QByteArrayList(lines()).join('\n')); }

private:
    int m_id = 0;
    mutable QMutex m_mutex;
    QList<QByteArray> m_lines;
};

bool isRefusal(const QByteArray& line) { return line.contains("\x01" "DCC REJECT ") || line.contains("\x01" "ERRMSG "); }

class DCCRepliesTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        if (!hasPython())
            GTEST_SKIP() << "python3 is not installed";
        QString why;
        server = Peers::startNgircd({}, &why);
        REQUIRE_PEER(server, why);
        // Six nicks, so that no one of them floods: each stays within the flood limit.
        crowd = IrcCrowd::start(server->port(), 6, &why, QStringLiteral("evil"));
        REQUIRE_PEER(crowd, why);
        dcc.registerShared();
        // The send queue paces lines as it does for a user (unless the test says otherwise).
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(pace());
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override
    {
        dcc.closeAllAndWait();
        SessionFixture::TearDown();
    }

    // Seconds between two queued lines.
    virtual float pace() const { return 0.5f; }
    // Freezes the connection's CTCP answer budget: it does not refill while the test runs, so
    // what it allows is exactly its bursts.
    void freezeAnswerBudget()
    {
        std::atomic<bool> frozen{false};
        connection->performOnConnectionThread([this, &frozen] {
            connection->parser()->ctcpAnswerBudget().setClock([] { return qint64(1000); });
            frozen = true;
        });
        ASSERT_TRUE(waitUntil([&] { return frozen.load(); }));
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrcCrowd> crowd;
    IRCConnection* connection = nullptr;
    QRDCCController dcc;
};

TEST_F(DCCRepliesTest, ABurstOfBadOffersTakesNoMoreThanTheCTCPAnswerBudget)
{
    freezeAnswerBudget();
    SentLines sent;
    DisplayLines lines;
    const int offers = 30;
    for (int i = 0; i < offers; ++i) {
        // A port no peer may use, and an offer with too few fields.
        const QString offer = i % 2 ? QStringLiteral("PRIVMSG quorbot :\x01" "DCC SEND bad%1.bin 2130706433 80 100\x01").arg(i)
                                    : QStringLiteral("PRIVMSG quorbot :\x01" "DCC SEND bad%1.bin 2130706433\x01").arg(i);
        ASSERT_TRUE(crowd->raw(i % crowd->count(), offer)) << crowd->lastError().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("Too many CTCP requests at once")); }))
        << lines.lines().join(u'\n').toStdString();
    // Every bad offer with its fields was seen and refused, the last one too.
    ASSERT_TRUE(waitUntil([&] {
        return lines.contains(QStringLiteral("The DCC Send offer from %1 names no usable port (80)").arg(crowd->nick((offers - 1) % 6)));
    })) << lines.lines().join(u'\n').toStdString();
    // The user's own line right after the burst.
    ASSERT_TRUE(connection->sendCommand(QStringLiteral("PRIVMSG evil0 :after the burst")));
    ASSERT_TRUE(waitUntil([&] { return sent.lines().contains("PRIVMSG evil0 :after the burst"); }, 30000)) << sent.text().toStdString();
    // The refusals still waiting leave behind it.
    ASSERT_TRUE(waitUntil([&] {
        const QList<QByteArray> all = sent.lines();
        return std::count_if(all.cbegin(), all.cend(), isRefusal) >= IRCCTCPAnswerBudget::Burst;
    }, 30000)) << sent.text().toStdString();
    int refusals = 0;
    int beforeOwnLine = -1;
    for (const QByteArray& line : sent.lines()) {
        if (line == "PRIVMSG evil0 :after the burst")
            beforeOwnLine = refusals;
        refusals += isRefusal(line) ? 1 : 0;
    }
    EXPECT_EQ(refusals, IRCCTCPAnswerBudget::Burst) << sent.text().toStdString();
    EXPECT_LE(beforeOwnLine, IRCCTCPAnswerBudget::Burst) << sent.text().toStdString();
    EXPECT_TRUE(dcc.transfers().isEmpty());
}

// A slow pace: what the queue holds stays there long enough to be seen waiting.
class DCCRepliesSlowQueueTest : public DCCRepliesTest {
protected:
    float pace() const override { return 2.0f; }
};

// The user's own line is sent ahead of the answers still waiting for a hostile sender's burst of bad
// offers and requests, which gets no more than its own share of answers: another user's VERSION
// is answered.
TEST_F(DCCRepliesSlowQueueTest, OneHostileSenderNeitherHoldsUpTheUsersLineNorSilencesOthers)
{
    QString why;
    const std::unique_ptr<IrssiPeer> irssi = IrssiPeer::start(server->port(), QStringLiteral("asker"), &why);
    REQUIRE_PEER(irssi, why);
    QuorPreferences* preferences = QuorPreferences::sharedPreferences();
    // Not the flood check but the answer budget stands between the burst and the send queue.
    const bool flood = preferences->floodProtection();
    preferences->setFloodProtection(false);
    freezeAnswerBudget();
    SentLines sent;
    DisplayLines lines;
    const QString evil = crowd->nick(0);
    for (int i = 0; i < 30; ++i) {
        const QString request = i % 3 == 0 ? QStringLiteral("VERSION")
            : i % 3 == 1                   ? QStringLiteral("DCC SEND bad%1.bin 2130706433").arg(i)
                                           : QStringLiteral("DCC CHAT chat 2130706433 80");
        ASSERT_TRUE(crowd->raw(0, QStringLiteral("PRIVMSG quorbot :\x01%1\x01").arg(request))) << crowd->lastError().toStdString();
    }
    ASSERT_TRUE(crowd->raw(0, QStringLiteral("PRIVMSG quorbot :end of burst")));
    // The whole burst has been read once the line after it is shown.
    ASSERT_TRUE(waitUntil([&] { return lines.contains(QStringLiteral("end of burst")); })) << lines.lines().join(u'\n').toStdString();
    // An answer or a refusal (a reply, or an error sent as a request) to the hostile sender.
    const auto toEvil = [&evil](const QByteArray& line) {
        return line.startsWith(("NOTICE " + evil + " :\x01").toUtf8()) || line.startsWith(("PRIVMSG " + evil + " :\x01").toUtf8());
    };
    const auto answered = [&toEvil](const QList<QByteArray>& lines, qsizetype end) {
        return std::count_if(lines.cbegin(), lines.cbegin() + end, toEvil);
    };
    const QList<QByteArray> beforeOwnLine = sent.lines();
    const qsizetype answeredBeforeOwnLine = answered(beforeOwnLine, beforeOwnLine.size());
    ASSERT_TRUE(connection->sendCommand(QStringLiteral("PRIVMSG #own :my own line")));
    irssi->type(QStringLiteral("/ctcp quorbot VERSION"));
    EXPECT_TRUE(irssi->waitForLog(QStringLiteral("CTCP VERSION reply from quorbot"), 30000)) << irssi->logs().toStdString();
    ASSERT_TRUE(waitUntil([&] { return sent.lines().contains("PRIVMSG #own :my own line"); }, 30000)) << sent.text().toStdString();
    const QList<QByteArray> all = sent.lines();
    const qsizetype own = all.indexOf("PRIVMSG #own :my own line");
    // Before the user's line: what had gone when it was typed, and at most the one leaving then.
    EXPECT_LE(answered(all, own), answeredBeforeOwnLine + 1) << sent.text().toStdString();
    preferences->setFloodProtection(flood);
    // The answer irssi got was queued behind every answer to the burst: the hostile sender got its
    // own share and no more.
    const QList<QByteArray> last = sent.lines();
    EXPECT_EQ(answered(last, last.size()), IRCCTCPAnswerBudget::SenderBurst) << sent.text().toStdString();
}

// Without pacing every line is written the moment it is handed over: what follows a QUIT would
// reach the server before it closes the link.
class DCCRepliesUnpacedTest : public DCCRepliesTest {
protected:
    float pace() const override { return 0.0f; }
};

TEST_F(DCCRepliesUnpacedTest, NothingFollowsAQuitTheUserSent)
{
    // The session stays closed once the server ended it (the fixture puts the setting back).
    QuorPreferences::sharedPreferences()->setReconnectOnDisconnect(false);
    SentLines sent;
    std::atomic<bool> handed{false};
    // All in one turn of the connection's thread, before the server's answer to the QUIT can be read.
    connection->performOnConnectionThread([this, &handed] {
        connection->sendCommand(QStringLiteral("QUIT :bye"));
        connection->sendCommand(QStringLiteral("PRIVMSG evil0 :own line"));
        connection->sendRequest(QStringLiteral("WHO evil1"));
        connection->sendAnswer(QStringLiteral("NOTICE evil2 :\x01VERSION v\x01"), false);
        connection->sendCommandAhead(QStringLiteral("PONG :ahead"));
        handed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return handed.load() && !connection->isConnected(); }, 30000));
    const QList<QByteArray> lines = sent.lines();
    EXPECT_TRUE(!lines.isEmpty() && lines.last() == "QUIT :bye") << sent.text().toStdString();
}

TEST_F(DCCRepliesTest, NothingIsSentAfterTheQuit)
{
    SentLines sent;
    // A join of several channels at once: their requests (MODE, WHO) wait in the paced queue.
    const QStringList channels{"#a1", "#a2", "#a3", "#a4", "#a5", "#a6", "#a7", "#a8"};
    ASSERT_TRUE(connection->sendCommand(QStringLiteral("JOIN ") + channels.join(u',')));
    ASSERT_TRUE(joinedChannel(connection, channels.last()));
    connection->closeConnection(QStringLiteral("bye"));
    // Once closed, the session is deleted: the controller's count says it has ended.
    connection = nullptr;
    ASSERT_TRUE(waitUntil([&] { return controller.numberOfRunningConnections() == 0; }, 30000));
    const QList<QByteArray> lines = sent.lines();
    const qsizetype quit = lines.indexOf("QUIT :bye");
    ASSERT_GE(quit, 0) << sent.text().toStdString();
    EXPECT_EQ(quit, lines.size() - 1) << sent.text().toStdString();
}

} // namespace
