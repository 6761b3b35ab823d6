// IGNORE typed as a script on a real server (ngircd) with irssi in the channel: irssi's channel
// messages are dropped once ignored while its notices still arrive, the entry is in the stored
// profile of the preference file, and a new session of the profile keeps dropping them.
#include "IRCConnection.h"
#include "Paths.h"
#include "QRIgnoreManager.h"
#include "QRUserParser.h"
#include "QuorPreferences.h"
#include "RoomPeersFixture.h"
#include "TestWait.h"
#include "TransportHarness.h"
#include "UserDefaults.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>


namespace {

constexpr qlonglong ProfileID = 7701;

class IgnoreCommandsPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        if (!peersUp())
            return;
        // The profile is a stored one, as the user's are.
        QuorPreferences* preferences = QuorPreferences::sharedPreferences();
        savedProfiles = preferences->connections();
        profile = loopbackProfile(server->port(), QStringLiteral("quorbot"), ProfileID);
        preferences->setConnections({profile});
    }
    void TearDown() override
    {
        RoomPeersFixture::TearDown();
        QuorPreferences::sharedPreferences()->setConnections(savedProfiles);
    }

    // A session of the profile in #room.
    IRCChannelPtr startSession()
    {
        recorder.clear();
        return joinRoom(profile);
    }
    // irssi says text in #room, then sends quorbot a notice; true once the notice arrived, so
    // the channel line before it has been handled too.
    bool saySynced(const QString& text, const QString& marker)
    {
        irssi->type(text);
        irssi->type(QStringLiteral("/notice quorbot ") + marker);
        return waitUntil([&] {
            for (const PostedNotification& posted : recorder.all()) {
                if (posted.text.contains(marker))
                    return true;
            }
            return false;
        }, 15000);
    }
    QVariantList storedIgnores() const
    {
        // Read back from the file, as a new start does.
        QuorPreferences reread(std::make_shared<UserDefaults>(Paths::preferencesFile()));
        for (const QVariantMap& stored : reread.connections()) {
            if (stored.value(QStringLiteral("ConnectionID")).toLongLong() == ProfileID)
                return stored.value(QStringLiteral("Ignores")).toList();
        }
        return {};
    }

    QList<QVariantMap> savedProfiles;
    QVariantMap profile;
};

TEST_F(IgnoreCommandsPeersTest, IgnoredMessagesAreDroppedAndTheEntrySurvivesANewSession)
{
    IRCChannelPtr channel = startSession();
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(saySynced(QStringLiteral("before the ignore"), QStringLiteral("sync-one")));
    EXPECT_TRUE(recorder.hasLineContaining(channel.get(), QStringLiteral("before the ignore")));

    ASSERT_TRUE(QRUserParser::sharedUserParser()->parseCommandBuffer(QStringLiteral("IGNORE -T=PUBLIC irsbot"), channel.get()));
    EXPECT_TRUE(recorder.hasLine(channel.get(), QStringLiteral("Ignoring PUBLIC from irsbot")));
    ASSERT_TRUE(saySynced(QStringLiteral("while ignored"), QStringLiteral("sync-two")));
    EXPECT_FALSE(recorder.hasLineContaining(channel.get(), QStringLiteral("while ignored")));

    const QVariantList stored = storedIgnores();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toMap().value(QStringLiteral("Nick")).toString(), QStringLiteral("irsbot!*@*"));
    EXPECT_EQ(stored[0].toMap().value(QStringLiteral("Type")).toInt(), 0x2);

    // Another session of the profile.
    channel.reset();
    ASSERT_TRUE(controller.closeAllConnectionsAndWait(QStringLiteral("restart"), closeTimeoutMs));
    channel = startSession();
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(saySynced(QStringLiteral("after the restart"), QStringLiteral("sync-three")));
    EXPECT_FALSE(recorder.hasLineContaining(channel.get(), QStringLiteral("after the restart")));

    // Not ignoring any more: the entry is gone, from the file too.
    ASSERT_TRUE(QRUserParser::sharedUserParser()->parseCommandBuffer(QStringLiteral("IGNORE -D -T=PUBLIC irsbot"), channel.get()));
    ASSERT_TRUE(saySynced(QStringLiteral("heard again"), QStringLiteral("sync-four")));
    EXPECT_TRUE(recorder.hasLineContaining(channel.get(), QStringLiteral("heard again")));
    EXPECT_TRUE(storedIgnores().isEmpty());
    // A stored profile keeps its ignores: nothing is said about where they live.
    EXPECT_FALSE(recorder.hasLineContaining(connection, QRIgnoreManager::unstoredListText()));
}

// A quick connection has no stored profile to keep its ignores in: its first ignore says so, on
// the connection's console, once.
TEST_F(IgnoreCommandsPeersTest, AnIgnoreOnAQuickConnectionSaysWhereItLives)
{
    IRCChannelPtr channel = joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot"), 0));
    ASSERT_NE(channel, nullptr);
    QRUserParser* parser = QRUserParser::sharedUserParser();
    ASSERT_TRUE(parser->parseCommandBuffer(QStringLiteral("IGNORE -T=PUBLIC irsbot"), channel.get()));
    EXPECT_TRUE(waitUntil([&] { return recorder.hasLine(connection, QRIgnoreManager::unstoredListText()); }))
        << recorder.lines(connection).join(u'\n').toStdString();
    ASSERT_TRUE(parser->parseCommandBuffer(QStringLiteral("IGNORE -T=NOTICES nobody"), channel.get()));
    ASSERT_TRUE(saySynced(QStringLiteral("while ignored"), QStringLiteral("sync-one")));
    EXPECT_FALSE(recorder.hasLineContaining(channel.get(), QStringLiteral("while ignored")));
    EXPECT_EQ(recorder.lines(connection).count(QRIgnoreManager::unstoredListText()), 1);
}

} // namespace
