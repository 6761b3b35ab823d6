// The users table of a channel of 20,000 members: the main-thread work of showing it (copying the
// members sorted by status under the channel's lock into the table's model and laying the view
// out), and of one mode change on it (the model re-reads one member and moves its row; the engine's own work is not timed). The
// figures to read: the time of one fill (target under 100 ms), and the time of one mode change
// (200 a second must cost under 10% of a core: under 500 us each), also with the table drawn again
// after each change. A join, a part and a nick change each touch one row: each must cost under
// 50 us of main-thread time in the channel of 20,000 (BM_UsersTableJoin, ...Part, ...NickChange).
#include "BenchMain.h"
#include "IRCChannel.h"
#include "IRCConnection.h"
#include "IRCTokens.h"
#include "NotificationCenter.h"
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

// The engine's side (the connection thread's) of one received line, and the posts it made
// delivered; the nicks the users change named, as the windows hand them to the table.
QStringList engineSide(IRCChannel& channel, const QString& line)
{
    QStringList nicks;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer, IRCChannel::UsersDidChange, &channel, [&](const Notification& n) {
        nicks += n.userInfo.value(QStringLiteral("Nicks")).toStringList();
    });
    NotificationCenter::defaultCenter()->addObserver(&observer, IRCChannel::UserDidAdded, &channel, [&](const Notification& n) {
        nicks += n.userInfo.value(QStringLiteral("Nick")).toString();
    });
    const std::optional<IRCTokens> tokens = IRCTokens::tokenize(line);
    const QString nick = tokens->prefix().section(u'!', 0, 0);
    if (tokens->command() == QLatin1String("JOIN"))
        channel.eventUserJoin(nick, QStringLiteral("u@h"));
    else if (tokens->command() == QLatin1String("PART"))
        channel.eventUserLeave(nick, QStringLiteral("u@h"), QStringLiteral("bye"));
    else if (tokens->command() == QLatin1String("NICK"))
        channel.eventNewNick(tokens->prefix(), tokens->at(2));
    release();
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    return nicks;
}

enum class Churn { Join, Part, NickChange };

// One join, part or nick change timed (the table's update of its rows); the change that undoes it
// is made untimed, so the channel stays at 20,000 members.
void usersTableChurn(benchmark::State& state, Churn churn)
{
    IRCConnection connection(profile());
    IRCChannelPtr channel = burst(connection);
    QRUsersTable table;
    showTable(table, channel, true);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString member = nickOf(1 + (i * 37) % (Members - 1));
        const QString other = QStringLiteral("Visitor_%1").arg(i);
        QString timed, undo;
        switch (churn) {
        case Churn::Join:
            timed = QStringLiteral(":%1!u@h JOIN #big").arg(other);
            undo = QStringLiteral(":%1!u@h PART #big").arg(other);
            break;
        case Churn::Part:
            timed = QStringLiteral(":%1!u@h PART #big").arg(member);
            undo = QStringLiteral(":%1!u@h JOIN #big").arg(member);
            break;
        case Churn::NickChange:
            timed = QStringLiteral(":%1!u@h NICK %2").arg(member, other);
            undo = QStringLiteral(":%1!u@h NICK %2").arg(other, member);
            break;
        }
        const QStringList nicks = engineSide(*channel, timed);
        state.ResumeTiming();
        table.usersModel()->updateUsers(nicks);
        state.PauseTiming();
        table.usersModel()->updateUsers(engineSide(*channel, undo));
        ++i;
        state.ResumeTiming();
    }
    if (table.model()->rowCount() != Members)
        state.SkipWithError("the table lost or gained rows");
    state.SetItemsProcessed(state.iterations());
    channel.reset();
    release();
}

void BM_UsersTableJoin(benchmark::State& state) { usersTableChurn(state, Churn::Join); }
void BM_UsersTablePart(benchmark::State& state) { usersTableChurn(state, Churn::Part); }
void BM_UsersTableNickChange(benchmark::State& state) { usersTableChurn(state, Churn::NickChange); }
BENCHMARK(BM_UsersTableJoin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UsersTablePart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UsersTableNickChange)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
