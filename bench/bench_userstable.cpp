// The users table of a channel of 20,000 members: the main-thread work of showing it (copying the
// members sorted by status under the channel's lock into the table's model and laying the view
// out), and of one mode change on it (the model re-reads one member and moves its row; the engine's own work is not timed). The
// figures to read: the time of one fill (target under 100 ms), and the time of one mode change
// (200 a second must cost under 10% of a core: under 500 us each), also with the table drawn again
// after each change.
#include "BenchMain.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCTokens.h"
#include "outline/QRUsersTable.h"
#include "outline/QRUsersTableModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

constexpr int Members = 20000;

QVariantMap profile()
{
    return {{QStringLiteral("IRCServerName"), QStringLiteral("irc.example.net")},
            {QStringLiteral("NickName"), QStringLiteral("me")},
            {QStringLiteral("TextEncoding"), 4u}};
}

QString nickOf(int i)
{
    return QStringLiteral("Member_%1").arg((i * 7919) % Members);
}

IRCChannelPtr burst(IRCConnection& connection)
{
    IRCChannelPtr channel = IRCChannel::channelWithName(QStringLiteral("#big"));
    channel->setConnection(&connection);
    QStringList entries;
    for (int i = 0; i < Members; ++i) {
        entries.append((i % 10 == 0 ? QStringLiteral("@") : i % 5 == 0 ? QStringLiteral("+") : QString()) + nickOf(i));
        if (entries.size() == 40 || i == Members - 1) {
            channel->eventNAMREPLY(entries.join(u' '), u'=');
            entries.clear();
        }
    }
    channel->eventENDOFNAMES();
    return channel;
}

void release()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A table of 180 x 700 on screen; filled with channel's members by status when filled is set.
void showTable(QRUsersTable& table, const IRCChannelPtr& channel, bool filled)
{
    table.resize(180, 700);
    table.show();
    if (!filled)
        return;
    table.usersModel()->configure(channel.get(), IRCUser::SortOrder::Status, false);
    table.reloadKeepingSelection();
}

// The engine's side of a mode change (the connection thread's): mode ("o" or "v") given to nick
// or taken, and the posts it made delivered.
void changeMode(IRCChannel& channel, QChar mode, bool give, const QString& nick)
{
    channel.eventModes(*IRCTokens::tokenize(
        QStringLiteral(":op!o@h MODE #big %1%2 %3").arg(give ? QStringLiteral("+") : QStringLiteral("-"), QString(mode), nick)));
    release();
}

void BM_UsersTableFillAndSort20000(benchmark::State& state)
{
    IRCConnection connection(profile());
    IRCChannelPtr channel = burst(connection);
    QRUsersTable table;
    showTable(table, channel, false);
    bool ascending = false;
    for (auto _ : state) {
        // Alternating the direction makes every fill a real sort of all members.
        table.usersModel()->configure(channel.get(), IRCUser::SortOrder::Status, ascending);
        table.reloadKeepingSelection();
        table.viewport()->repaint();
        ascending = !ascending;
    }
    benchmark::DoNotOptimize(table.model()->rowCount());
    state.SetItemsProcessed(state.iterations() * Members);
    channel.reset();
    release();
}
BENCHMARK(BM_UsersTableFillAndSort20000)->Unit(benchmark::kMillisecond);

void BM_UsersTableModeChange(benchmark::State& state)
{
    IRCConnection connection(profile());
    IRCChannelPtr channel = burst(connection);
    QRUsersTable table;
    showTable(table, channel, true);
    int i = 0;
    bool give = true;
    for (auto _ : state) {
        // The engine's side (the connection thread's) is left out of the time.
        state.PauseTiming();
        const QString nick = nickOf(1 + (i * 37) % (Members - 1));
        changeMode(*channel, u'o', give, nick);
        state.ResumeTiming();
        table.usersModel()->updateUsers({nick});
        if (++i % 500 == 0)
            give = !give;
    }
    state.SetItemsProcessed(state.iterations());
    channel.reset();
    release();
}
BENCHMARK(BM_UsersTableModeChange)->Unit(benchmark::kMicrosecond);

// The same change as the window sees it when the changed member is on screen: the row's update
// and then the table drawn again (bands, selection gradient and the visible rows), one repaint per
// change, which is more than the window does (it draws at most once a frame).
void BM_UsersTableModeChangeRepainted(benchmark::State& state)
{
    IRCConnection connection(profile());
    IRCChannelPtr channel = burst(connection);
    QRUsersTable table;
    showTable(table, channel, true);
    table.selectRow(3);
    int i = 0;
    bool give = true;
    for (auto _ : state) {
        state.PauseTiming();
        // A member near the top: its row stays on screen as it moves among the operators.
        const QString nick = table.usersModel()->userAtRow(5 + i % 20).nick();
        changeMode(*channel, u'v', give, nick);
        state.ResumeTiming();
        table.usersModel()->updateUsers({nick});
        table.viewport()->repaint();
        ++i;
        give = !give;
    }
    state.SetItemsProcessed(state.iterations());
    channel.reset();
    release();
}
BENCHMARK(BM_UsersTableModeChangeRepainted)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
