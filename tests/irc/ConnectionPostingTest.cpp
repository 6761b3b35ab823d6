// The lines a connection posts for display: the own-line mark, the target, and the waiting form
// from another thread.
#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRMessage.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A connection's line is posted with its type's name: a bare number is refused at compile time.
template <typename T>
concept PostsALineOfType = requires(IRCConnection& connection, T type) {
    // The expression is only checked for validity and never run. An int has no implicit conversion
    // to the enum, so substituting it makes the concept false instead of stopping the build.
    connection.postMessage(QString(), QString(), type, nullptr, false);
};
static_assert(PostsALineOfType<QRMessage::Type>);
static_assert(!PostsALineOfType<int>);

// One posted line, copied out of the notification so that tests can read it after the message
// itself is gone.
struct Seen {
    QString text;
    QString from;
    bool own = false;
    // Kept only to compare identity; nothing here dereferences it.
    QObject* object = nullptr;
};

class ConnectionPostingTest : public testing::Test {
protected:
    void SetUp() override
    {
        connection.setNickname(QStringLiteral("quorbot"));
        // Passing nullptr as the object lets both kinds of line through: those posted for the
        // connection and those posted with no target.
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QRMessageNeedDisplay, nullptr,
                                                         [this](const Notification& n) {
            const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>();
            // A failed ASSERT returns from this lambda only, so a wrong payload records nothing
            // and the size checks in the test body fail next.
            ASSERT_NE(message, nullptr);
            seen.append({(*message)->message(), (*message)->from(), (*message)->isOwnMessage(), n.object.data()});
        });
    }
    void TearDown() override { NotificationCenter::defaultCenter()->removeObserver(&m_observer); }

    // Naming an encoding keeps the constructor from taking one from the shared preferences and
    // writing it back there.
    IRCConnection connection{QVariantMap{{QStringLiteral("TextEncoding"), 4u}}};
    QList<Seen> seen;

private:
    QObject m_observer;
};

TEST_F(ConnectionPostingTest, OwnLinesAreThoseFromTheOwnNickIgnoringCase)
{
    // The last two rows differ only in being null or empty. Neither is an own line, and the null
    // one must still be null when it arrives.
    const struct {
        QString from;
        bool own;
    } cases[] = {
        {QStringLiteral("quorbot"), true},
        {QStringLiteral("QuorBot"), true},
        {QStringLiteral("quorbot2"), false},
        {QString(), false},
        {QStringLiteral(""), false},
    };
    for (const auto& c : cases) {
        seen.clear();
        connection.postMessage(QStringLiteral("hello"), c.from, QRMessage::Standard, &connection, false);
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].own, c.own) << c.from.toStdString();
        EXPECT_EQ(seen[0].from.isNull(), c.from.isNull());
    }
    // After a nick change of another length the new nick's lines are the own ones, the old's not.
    connection.setNickname(QStringLiteral("qb"));
    for (const auto& [from, own] : {std::pair{QStringLiteral("QB"), true}, std::pair{QStringLiteral("quorbot"), false}}) {
        seen.clear();
        connection.postMessage(QStringLiteral("hello"), from, QRMessage::Standard, &connection, false);
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].own, own) << from.toStdString();
    }
}

TEST_F(ConnectionPostingTest, ANullTargetIsPostedAsItIs)
{
    connection.postMessage(QStringLiteral("nowhere"), QString(), QRMessage::Client, nullptr, false);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].object, nullptr);
}

TEST_F(ConnectionPostingTest, TheWaitingFormReturnsOnlyAfterTheMainThreadShowedTheLine)
{
    // The start value of -1 separates a call that never returned from one that returned before the
    // line was shown, which would store 0.
    std::atomic<int> seenWhenReturned{-1};
    QThread* poster = QThread::create([&] {
        connection.postMessage(QStringLiteral("waited"), QString(), QRMessage::Client, &connection, true);
        seenWhenReturned = int(seen.size());
    });
    poster->start();
    // The poster is blocked until this thread handles its line, so events must be processed here.
    // Calling wait() straight away would leave both threads waiting for each other.
    while (!poster->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    poster->wait();
    delete poster;
    EXPECT_EQ(seenWhenReturned.load(), 1);
}

TEST_F(ConnectionPostingTest, SendingWhileNotConnectedShowsOneLineAndSendsNothing)
{
    EXPECT_FALSE(connection.sendCommand(QStringLiteral("PRIVMSG x :y")));
    // Two targets and two text lines could make four messages, yet this call adds one line, which
    // with the one from sendCommand gives two.
    EXPECT_EQ(connection.sendPRIVMSG(QStringLiteral("#a,bob"), QStringLiteral("one\ntwo")), SendResult::NotSent);
    ASSERT_EQ(seen.size(), 2);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.text, QStringLiteral("You are not on an IRC Server!"));
        EXPECT_EQ(s.object, nullptr);
        // The program's line, not one of the user's.
        EXPECT_TRUE(s.from.isEmpty()) << s.from.toStdString();
        EXPECT_FALSE(s.own);
    }
}

} // namespace
