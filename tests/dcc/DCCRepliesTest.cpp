// What a session sends because of what peers sent, with the send queue's default pace: a burst of
// bad DCC offers through ngircd is refused within the connection's budget of CTCP answers, so the
// user's own line is not queued behind a refusal for each; and when the session ends nothing
// follows its QUIT, not even the requests of a join still waiting in the queue.
#include "../e2e/SessionFixture.h"
#include "DCCTestSupport.h"
#include "IRCCTCPAnswerBudget.h"
#include "IRCParser.h"
#include "IrcCrowd.h"
#include "Peers.h"
#include "PythonTools.h"
#include "QRDCCController.h"
#include "QRWireTap.h"
#include "QuorPreferences.h"
#include "RequirePeer.h"
#include "TestWait.h"

#include <QMutex>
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
        // The send queue paces lines as it does for a user.
        QuorPreferences::sharedPreferences()->setDataQueueTimeout(0.5f);
        connection = connectAndRegister(loopbackProfile(server->port(), QStringLiteral("quorbot")));
        ASSERT_NE(connection, nullptr);
    }
    void TearDown() override
    {
        dcc.closeAllAndWait();
        SessionFixture::TearDown();
    }

    std::unique_ptr<RunningPeer> server;
    std::unique_ptr<IrcCrowd> crowd;
    IRCConnection* connection = nullptr;
    QRDCCController dcc;
};

TEST_F(DCCRepliesTest, ABurstOfBadOffersTakesNoMoreThanTheCTCPAnswerBudget)
{
    // The budget does not refill while the test runs: what it allows is exactly its burst.
    std::atomic<bool> frozen{false};
    connection->performOnConnectionThread([this, &frozen] {
        connection->parser()->ctcpAnswerBudget().setClock([] { return qint64(1000); });
        frozen = true;
    });
    ASSERT_TRUE(waitUntil([&] { return frozen.load(); }));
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
