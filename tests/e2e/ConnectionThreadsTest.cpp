// Two sessions on two real servers (ngircd) exchange traffic on their own threads while the main
// thread sends lines into both, reads their state and edits their stored profiles. Every line
// comes back in order. Under ThreadSanitizer (make tsan) this is the run that shows whether the
// connection threads and the main thread share anything unguarded.
#include "IRCConnection.h"
#include "Peers.h"
#include "QuorPreferences.h"
#include "SessionFixture.h"
#include "TransportHarness.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class ConnectionThreadsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        // Each session talks to itself faster than a person: its own lines must not count as a
        // flood, and they are shown on the console rather than in a query.
        m_floodProtection = preferences->floodProtection();
        preferences->setFloodProtection(false);
        m_autoOpenQuery = preferences->autoOpenQueryWindow();
        preferences->setAutoOpenQueryWindow(false);
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        preferences->setFloodProtection(m_floodProtection);
        preferences->setAutoOpenQueryWindow(m_autoOpenQuery);
        preferences->setConnections({});
    }

    // The numbers of the private messages "<tag> <n>" connection received and showed, in order.
    QList<int> echoed(IRCConnection* connection, const QString& tag) const
    {
        const QRegularExpression form(QStringLiteral("^%1 (\\d+)$").arg(tag));
        QList<int> numbers;
        for (const QString& line : recorder.lines(connection)) {
            const QRegularExpressionMatch match = form.match(line);
            if (match.hasMatch())
                numbers.append(match.captured(1).toInt());
        }
        return numbers;
    }

private:
    bool m_floodProtection = true;
    bool m_autoOpenQuery = false;
};

TEST_F(ConnectionThreadsTest, TwoSessionsCarryTrafficWhileTheMainThreadSendsAndReads)
{
    // Test servers run without their flood penalty: they answer as fast as the sessions send.
    Peers::NgircdConfig config;
    QString why;
    auto first = Peers::startNgircd(config, &why);
    REQUIRE_PEER(first, why);
    Peers::NgircdConfig otherConfig = config;
    otherConfig.serverName = QStringLiteral("irc2.quor.test");
    auto second = Peers::startNgircd(otherConfig, &why);
    REQUIRE_PEER(second, why);

    QVariantMap alphaProfile = loopbackProfile(first->port(), QStringLiteral("alpha"), 1);
    QVariantMap betaProfile = loopbackProfile(second->port(), QStringLiteral("beta"), 2);
    QuorPreferences::sharedPreferences()->setConnections({alphaProfile, betaProfile});
    controller.connectWithProfile(alphaProfile);
    controller.connectWithProfile(betaProfile);
    ASSERT_TRUE(waitUntil([&] { return recorder.named(IRCConnection::ConnectionDidRegistered).size() == 2; }));
    QList<IRCConnection*> sessions = recorder.connections();
    ASSERT_EQ(sessions.size(), 2);
    if (sessions[0]->profileID() != 1)
        std::swap(sessions[0], sessions[1]);

    // Each session talks to itself through its server, so lines travel both ways on each link;
    // the connection threads also probe the lag on their own.
    constexpr int lineCount = 200;
    int stateReads = 0;
    for (int i = 0; i < lineCount; ++i) {
        for (IRCConnection* session : sessions) {
            ASSERT_EQ(session->sendPRIVMSG(session->nickname(), QStringLiteral("traffic %1").arg(i)),
                      SendResult::Sent);
            if (i % 20 == 0)
                session->performOnConnectionThread([session] { session->checkLag(); });
            // What the window reads while the session works.
            stateReads += session->status() == QRContext::stsR;
            stateReads += !session->attributes().isEmpty();
            stateReads += !session->isupport().isupport().isEmpty();
            stateReads += session->computedLag() >= 0.0f;
            stateReads += !session->awayMessage().isEmpty();
            stateReads += !session->realIRCHostName().isEmpty();
        }
        if (i == lineCount / 2) {
            // A profile edit saved in the preferences reaches both sessions while they work.
            alphaProfile.insert(QStringLiteral("RealName"), QStringLiteral("Alpha Edited"));
            betaProfile.insert(QStringLiteral("RealName"), QStringLiteral("Beta Edited"));
            QuorPreferences::sharedPreferences()->setConnections({alphaProfile, betaProfile});
        }
        if (i % 10 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(stateReads, 6 * 2 * lineCount);

    QList<int> expected;
    for (int i = 0; i < lineCount; ++i)
        expected.append(i);
    for (IRCConnection* session : sessions) {
        EXPECT_TRUE(waitUntil([&] { return echoed(session, QStringLiteral("traffic")).size() == lineCount; }, 30000))
            << session->nickname().toStdString() << " got " << echoed(session, QStringLiteral("traffic")).size();
        EXPECT_EQ(echoed(session, QStringLiteral("traffic")), expected);
    }
    EXPECT_EQ(sessions[0]->realname(), QStringLiteral("Alpha Edited"));
    EXPECT_EQ(sessions[1]->realname(), QStringLiteral("Beta Edited"));
}

} // namespace
