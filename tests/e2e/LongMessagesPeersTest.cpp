// A long text sent to a channel from the main thread, as the window, a paste, the session bus and
// scripts send it, against ngircd with irssi in the channel: the text arrives whole, in its order,
// and what is sent right after it (a line, an action) arrives after it and is echoed after it,
// though the long text is cut and sent on the connection's thread.
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "QRMessage.h"
#include "RoomPeersFixture.h"
#include "TestWait.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

class LongMessagesPeersTest : public RoomPeersFixture {};

// Numbered words up to about length characters, between a first and a last word of their own.
QString wordsOf(qsizetype length)
{
    QString text = QStringLiteral("longstart ");
    for (int i = 0; text.size() < length; ++i)
        text += QStringLiteral("w%1 ").arg(i);
    return text + QStringLiteral("longend");
}

QStringList wordsIn(const QStringList& lines)
{
    return lines.join(u' ').split(u' ', Qt::SkipEmptyParts);
}

} // namespace

TEST_F(LongMessagesPeersTest, ALongTextArrivesWholeAndWhatFollowsItComesAfter)
{
    if (!peersUp())
        return;
    const IRCChannelPtr room = joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    ASSERT_NE(room, nullptr);
    const QString text = wordsOf(3 * IRCConnection::LongMessageUnits);
    ASSERT_GT(text.size(), IRCConnection::LongMessageUnits);
    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("#room"), text), SendResult::Sent);
    EXPECT_EQ(connection->sendPRIVMSG(QStringLiteral("#room"), QStringLiteral("right after the long text")),
              SendResult::Sent);
    EXPECT_EQ(connection->sendCTCPACTION(QStringLiteral("waves after it"), QStringLiteral("#room")), SendResult::Sent);

    ASSERT_TRUE(irssi->waitForLog(QStringLiteral("waves after it"), 60000)) << irssi->windowLog(QStringLiteral("#room")).toStdString();
    const QStringList heard = heardInRoom();
    ASSERT_GE(heard.size(), 3);
    EXPECT_EQ(heard.last(), QStringLiteral("right after the long text"));
    // Every word, in order, in lines that each fit the server's limit.
    EXPECT_EQ(wordsIn(heard.mid(0, heard.size() - 1)), text.split(u' '));
    EXPECT_GT(heard.size(), 3 * IRCConnection::LongMessageUnits / 512);
    const QString log = irssi->windowLog(QStringLiteral("#room"));
    EXPECT_LT(log.indexOf(QStringLiteral("right after the long text")), log.indexOf(QStringLiteral("waves after it")));

    // The window's echoes come in the same order.
    ASSERT_TRUE(waitUntil([&] { return recorder.hasLineContaining(room.get(), QStringLiteral("waves after it")); }));
    const QStringList echoed = recorder.lines(room.get());
    const auto longStart = std::find_if(echoed.begin(), echoed.end(),
                                        [](const QString& line) { return line.startsWith(QStringLiteral("longstart ")); });
    const qsizetype first = longStart == echoed.end() ? -1 : longStart - echoed.begin();
    const qsizetype after = echoed.indexOf(QStringLiteral("right after the long text"));
    ASSERT_GE(first, 0);
    ASSERT_GT(after, first);
    EXPECT_EQ(wordsIn(echoed.mid(first, after - first)), text.split(u' '));
    ASSERT_LT(after + 1, echoed.size());
    EXPECT_TRUE(echoed.at(after + 1).contains(QStringLiteral("waves after it"))) << echoed.at(after + 1).toStdString();
}
