// The GUI reads a channel while its connection's thread changes it: snapshots, in-place sorts and
// the selection on the main thread against joins, parts, nick changes, modes and NAMES on the
// connection's thread. Run under the sanitizers (and `make tsan`) this is what shows a race.
#include "ChannelTestSupport.h"
#include "ConnectionWorkerThread.h"

#include <QSemaphore>
#include <QSet>
#include <QThread>

namespace {

class ChannelThreadTest : public testing::Test {
protected:
    void TearDown() override
    {
        running.stop();
        channel.reset();
    }

    // Runs work on the connection's thread and keeps the main thread's events going meanwhile
    // (the connection waits for the main thread to show some of its lines).
    void onConnectionThread(std::function<void()> work, const std::function<void()>& meanwhile = {})
    {
        std::atomic<bool> done{false};
        connection.performOnConnectionThread([&work, &done] {
            work();
            done.store(true, std::memory_order_release);
        });
        while (!done.load(std::memory_order_acquire)) {
            if (meanwhile)
                meanwhile();
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }

    IRCConnection connection{QVariantMap{{QStringLiteral("IRCServerName"), QStringLiteral("srv")},
                                         {QStringLiteral("NickName"), QStringLiteral("me")},
                                         {QStringLiteral("TextEncoding"), 4u}}};
    ConnectionWorkerThread running{connection};
    IRCChannelPtr channel;
};

TEST_F(ChannelThreadTest, TheGUIReadsSnapshotsWhileTheConnectionThreadChangesTheModel)
{
    connection.isupport().parseModeFlagsAndPrefixes(u"(qaohv)~&@%+");
    onConnectionThread([this] {
        channel = connection.addChannel(QStringLiteral("#busy"));
        QStringList names;
        for (int i = 0; i < 300; ++i)
            names.append((i % 3 ? QStringLiteral("+n%1") : QStringLiteral("@n%1")).arg(i));
        channel->eventNAMREPLY(names.join(u' '), u'=');
        channel->eventENDOFNAMES();
    });
    ASSERT_TRUE(channel);

    constexpr int rounds = 400;
    int reads = 0;
    onConnectionThread(
        [this] {
            for (int r = 0; r < rounds; ++r) {
                const QString joined = QStringLiteral("j%1").arg(r);
                channel->eventUserJoin(joined, QStringLiteral("u@host%1").arg(r));
                channel->eventModes(tokens(QStringLiteral(":op!o@h MODE #busy +o-v+b %1 n%2 *!*@b%1")
                                               .arg(joined)
                                               .arg(r % 300)
                                               .toUtf8()
                                               .constData()));
                channel->eventNewNick(joined + QStringLiteral("!u@h"), QStringLiteral("k%1").arg(r));
                if (r % 2)
                    channel->eventUserLeave(QStringLiteral("K%1").arg(r), QString(), QStringLiteral("bye"));
                channel->eventPRIVMSG(QStringLiteral("hello"), QStringLiteral("n1"), QStringLiteral("n@h"));
                channel->removeBan(QStringLiteral("*!*@BJ%1").arg(r));
            }
        },
        [this, &reads] {
            // What the user list and the window do between two repaints.
            const QList<IRCUser> users = channel->users();
            const QList<IRCUser> sorted = channel->sortedUsers(IRCUser::SortOrder::Status, false);
            channel->sortingUserNameWithAscendingOrder(reads % 2 == 0);
            if (!users.isEmpty())
                channel->setSelectedUsers({users.first(), users.last()});
            (void)channel->nickOfSelectedUsers();
            (void)channel->userAtIndex(int(users.size()) / 2);
            (void)channel->channelModes();
            (void)channel->banList();
            (void)channel->userIsOperator(QStringLiteral("k1"));
            EXPECT_EQ(channel->sortedUsers(IRCUser::SortOrder::Nick, true).size() > 0, !sorted.isEmpty());
            ++reads;
        });
    EXPECT_GT(reads, 0);

    // The model ends as the events say, whatever the reads did meanwhile.
    QSet<QString> expected;
    for (int i = 0; i < 300; ++i)
        expected.insert(QStringLiteral("n%1").arg(i));
    for (int r = 0; r < rounds; r += 2)
        expected.insert(QStringLiteral("k%1").arg(r));
    QSet<QString> actual;
    for (const IRCUser& user : channel->users())
        actual.insert(user.nick());
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(channel->userIsOperator(QStringLiteral("k0")));
    EXPECT_FALSE(channel->userHasVoice(QStringLiteral("k0")));
    EXPECT_TRUE(channel->banList().isEmpty());
    EXPECT_EQ(channel->numberOfUsers(), int(expected.size()));
}

} // namespace
