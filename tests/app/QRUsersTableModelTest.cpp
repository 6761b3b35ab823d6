// The users table's model over a real channel fed with server lines: a reload copies the members
// in the chosen order; a mode change re-reads only the members it names and moves or updates
// their rows without a reset, and the rows always stay in the order the channel itself sorts.
#include "../irc/ChannelTestSupport.h"
#include "outline/QRUsersTable.h"
#include "outline/QRUsersTableModel.h"
#include "QRIgnoreManager.h"

#include <QHeaderView>
#include <functional>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>

namespace {

// Hands model the member notifications of channel seen, as the windows do: the named members'
// rows, or (reloadWhenNoneNamed) a whole reload when none is named.
void handOverMemberChanges(QRUsersTableModel& model, const IRCChannel* channel, const QList<SeenNotification>& seen,
                           bool reloadWhenNoneNamed)
{
    for (const SeenNotification& s : seen) {
        if (s.object != channel || (s.name != IRCChannel::UsersDidChange && s.name != IRCChannel::UserDidAdded))
            continue;
        QStringList nicks = s.userInfo.value(QStringLiteral("Nicks")).toStringList();
        if (s.userInfo.contains(QStringLiteral("Nick")))
            nicks.append(s.userInfo.value(QStringLiteral("Nick")).toString());
        if (!nicks.isEmpty())
            model.updateUsers(nicks);
        else if (reloadWhenNoneNamed)
            model.reload();
    }
}

// The rows' texts: the status mark, then the nick.
QStringList rows(const QRUsersTableModel& model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row, 0).data().toString() + model.index(row, 1).data().toString());
    return texts;
}

class QRUsersTableModelTest : public ChannelTest {
protected:
    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.index(row, 0).data().toString() + model.index(row, 1).data().toString());
        return texts;
    }
    QStringList sortedByChannel() const
    {
        QStringList texts;
        for (const IRCUser& user : channel->sortedUsers(model.sortOrder(), model.ascending()))
            texts.append(QRUsersTableModel::statusMark(user) + user.nick());
        return texts;
    }
    // The nicks a UsersDidChange notification named.
    QStringList namedNicks() const
    {
        for (const SeenNotification& s : seen) {
            if (s.name == IRCChannel::UsersDidChange)
                return s.userInfo.value(QStringLiteral("Nicks")).toStringList();
        }
        return {};
    }

    // Hands the table the channel's notifications as the windows do: the named members' rows, or
    // a whole reload when none is named.
    void deliver()
    {
        handOverMemberChanges(model, channel.get(), seen, true);
        clearRecords();
    }

    IRCChannelPtr channel;
    QRUsersTableModel model;
};

TEST_F(QRUsersTableModelTest, AModeChangeMovesOneRowWithoutAReset)
{
    channel = joinedChannel(QStringLiteral("#big"), QStringLiteral("ana @bob +cid dan"));
    model.configure(channel.get(), IRCUser::SortOrder::Status, false);
    model.reload();
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("@bob"), QStringLiteral("+cid"), QStringLiteral("ana"),
                                   QStringLiteral("dan")}));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Users (4)"));

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    line(":bob!b@h MODE #big +o dan");
    ASSERT_EQ(namedNicks(), QStringList{QStringLiteral("dan")});
    model.updateUsers(namedNicks());
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("@bob"), QStringLiteral("@dan"), QStringLiteral("+cid"),
                                   QStringLiteral("ana")}));
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(resets.count(), 0);

    // In nick order the row keeps its place and only its mark changes.
    model.setSortOrder(IRCUser::SortOrder::Nick, true);
    clearRecords();
    moves.clear();
    line(":bob!b@h MODE #big +v ana");
    model.updateUsers(namedNicks());
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("+ana"), QStringLiteral("@bob"), QStringLiteral("+cid"),
                                   QStringLiteral("@dan")}));
    EXPECT_EQ(moves.count(), 0);
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changes.last().at(1).toModelIndex().row(), 0);
}

TEST_F(QRUsersTableModelTest, JoinsAndPartsAddAndRemoveOneRowInPlace)
{
    channel = joinedChannel(QStringLiteral("#big"), QStringLiteral("ana @bob dan"));
    model.setChannel(channel.get());
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy titles(&model, &QAbstractItemModel::headerDataChanged);
    line(":cid!c@h JOIN #big");
    model.updateUsers({QStringLiteral("cid")});
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("ana"), QStringLiteral("@bob"), QStringLiteral("cid"),
                                   QStringLiteral("dan")}));
    line(":ana!a@h PART #big :bye");
    model.updateUsers({QStringLiteral("ANA")});
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("@bob"), QStringLiteral("cid"), QStringLiteral("dan")}));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Users (3)"));
    model.updateUsers({QStringLiteral("nobody")});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(resets.count(), 0);
    // The header is told its title changed once the event loop comes round.
    QCoreApplication::processEvents();
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.last().at(0).value<Qt::Orientation>(), Qt::Horizontal);
}

// A member whose private or public messages are ignored is greyed in the nick column, like one
// who is away; an ignore of other messages leaves it black, and removing the ignore ungreys it.
TEST_F(QRUsersTableModelTest, IgnoredMembersAreGreyedUntilTheIgnoreGoes)
{
    channel = joinedChannel(QStringLiteral("#ig"), QStringLiteral("ana cid dan"));
    line(":bob!b@bob.example JOIN #ig");
    model.setChannel(channel.get());
    QRIgnoreManager* ignores = connection->ignoreManager();
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    ignores->addIgnore(QStringLiteral("ana"), QRIgnore::Msgs, 0);
    ignores->addIgnore(QStringLiteral("*!*@bob.example"), QRIgnore::Public, 0);
    ignores->addIgnore(QStringLiteral("cid"), QRIgnore::Ctcps, 0);
    flushMainThread();
    EXPECT_GE(changes.count(), 1) << "the rows are redrawn when the ignores change";
    const auto greyed = [&](const QString& nick, int column) {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row, QRUsersTableModel::UsersColumn).data().toString() == nick)
                return model.index(row, column).data(Qt::ForegroundRole).value<QColor>() == QColor(0x99, 0x99, 0x99);
        }
        ADD_FAILURE() << nick.toStdString() << " has no row";
        return false;
    };
    const struct {
        const char* nick;
        bool grey;
    } cases[] = {{"ana", true}, {"bob", true}, {"cid", false}, {"dan", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(greyed(QLatin1String(c.nick), QRUsersTableModel::UsersColumn), c.grey) << c.nick;
        EXPECT_FALSE(greyed(QLatin1String(c.nick), QRUsersTableModel::StatusColumn)) << c.nick;
    }
    ASSERT_TRUE(ignores->removeIgnoreWithNick(QStringLiteral("ana")));
    flushMainThread();
    EXPECT_FALSE(greyed(QStringLiteral("ana"), QRUsersTableModel::UsersColumn));
}

TEST_F(QRUsersTableModelTest, RowsFollowTheChannelsOrderThroughManyModeChanges)
{
    QStringList names;
    for (int i = 0; i < 300; ++i)
        names.append(QStringLiteral("n%1").arg((i * 7919) % 1000, 3, 10, QLatin1Char('0')));
    channel = joinedChannel(QStringLiteral("#big"), names.join(QLatin1Char(' ')));
    QRandomGenerator random(16);
    const char* const modes[] = {"+o", "-o", "+v", "-v", "+h", "-h"};
    for (bool ascending : {false, true}) {
        model.configure(channel.get(), IRCUser::SortOrder::Status, ascending);
        model.reload();
        for (int i = 0; i < 150; ++i) {
            clearRecords();
            const QString nick = names.at(int(random.bounded(names.size())));
            line(QStringLiteral(":op!o@h MODE #big %1 %2").arg(QLatin1String(modes[random.bounded(6)]), nick));
            model.updateUsers(namedNicks());
            ASSERT_EQ(rows(), sortedByChannel()) << "after change " << i;
        }
    }
}

// Joins, parts, kicks, quits, nick changes and mode changes through the parser, their
// notifications handed over after one to six lines (as a busy window gets them late): the table
// never resets and always shows what a whole sort of the channel shows.
TEST_F(QRUsersTableModelTest, RowsFollowTheChannelThroughChurnWithoutAReset)
{
    QStringList names;
    for (int i = 0; i < 200; ++i)
        names.append(QStringLiteral("u%1").arg((i * 7919) % 1000));
    channel = joinedChannel(QStringLiteral("#big"), names.join(QLatin1Char(' ')));
    QRandomGenerator random(28);
    int fresh = 0;
    const auto anyone = [&] {
        const QList<IRCUser> users = channel->users();
        return users.at(int(random.bounded(users.size()))).nick();
    };
    for (const auto& [order, ascending] : {std::pair{IRCUser::SortOrder::Status, false}, std::pair{IRCUser::SortOrder::Nick, true},
                                           std::pair{IRCUser::SortOrder::Status, true}}) {
        model.configure(channel.get(), order, ascending);
        model.reload();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        for (int step = 0; step < 400; ++step) {
            const int batch = 1 + int(random.bounded(6));
            for (int i = 0; i < batch; ++i) {
                const QString nick = anyone();
                // As many arrivals as departures, so the channel neither empties nor swells.
                switch (random.bounded(11)) {
                case 0:
                case 1:
                case 2:
                case 3:
                    line(QStringLiteral(":j%1!u@h JOIN #big").arg(++fresh));
                    break;
                case 4:
                    line(QStringLiteral(":%1!u@h PART #big :bye").arg(nick));
                    break;
                case 5:
                    line(QStringLiteral(":op!o@h KICK #big %1 :out").arg(nick));
                    break;
                case 6:
                    line(QStringLiteral(":%1!u@h QUIT :gone").arg(nick));
                    break;
                case 7:
                    line(QStringLiteral(":%1!u@h NICK :n%2").arg(nick).arg(++fresh));
                    break;
                case 8:
                    // Only the case changes: the member keeps its row.
                    line(QStringLiteral(":%1!u@h NICK :%2").arg(nick, nick.toUpper()));
                    break;
                case 9: {
                    // The nick of one who left, taken again at once by another member.
                    line(QStringLiteral(":%1!u@h QUIT :gone").arg(nick));
                    const QString other = anyone();
                    line(QStringLiteral(":%1!u@h NICK :%2").arg(other, nick));
                    break;
                }
                default:
                    line(QStringLiteral(":op!o@h MODE #big %1 %2")
                             .arg(QLatin1String(random.bounded(2) ? "+o" : "-o"), nick));
                    break;
                }
            }
            deliver();
            ASSERT_EQ(rows(), sortedByChannel()) << "after step " << step;
            ASSERT_EQ(model.headerData(1, Qt::Horizontal).toString(),
                      QStringLiteral("Users (%1)").arg(channel->numberOfUsers()));
        }
        EXPECT_EQ(resets.count(), 0);
    }
}

// A channel of some thousand members, its rows kept in several blocks: arrivals that all sort
// first split the first block again and again, departures from one end empty whole blocks, and
// nick changes move members from the last rows to the first and back. The table shows what a
// whole sort shows throughout, and finds each member's row.
TEST_F(QRUsersTableModelTest, RowsInManyBlocksFollowTheChannelThroughChurn)
{
    QStringList names;
    for (int i = 0; i < 1500; ++i)
        names.append(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')));
    channel = joinedChannel(QStringLiteral("#big"), names.join(QLatin1Char(' ')));
    model.configure(channel.get(), IRCUser::SortOrder::Nick, true);
    model.reload();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QRandomGenerator random(2028);
    for (int step = 0; step < 1200; ++step) {
        switch (step % 4) {
        case 0:
            line(QStringLiteral(":a%1!u@h JOIN #big").arg(step, 4, 10, QLatin1Char('0')));
            break;
        case 1:
            // The last members leave, until the others' renames come back there.
            line(QStringLiteral(":m%1!u@h PART #big :bye").arg(1499 - step / 4, 4, 10, QLatin1Char('0')));
            break;
        case 2:
            line(QStringLiteral(":m%1!u@h NICK :Z%2")
                     .arg(int(random.bounded(1000)), 4, 10, QLatin1Char('0'))
                     .arg(step));
            break;
        default:
            line(QStringLiteral(":op!o@h MODE #big +v a%1").arg(step - 3, 4, 10, QLatin1Char('0')));
            break;
        }
        deliver();
        if (step % 50 == 49) {
            ASSERT_EQ(rows(), sortedByChannel()) << "after step " << step;
        }
    }
    EXPECT_EQ(rows(), sortedByChannel());
    EXPECT_EQ(model.rowCount(), channel->numberOfUsers());
    for (const IRCUser& user : channel->users()) {
        const int row = model.rowOfUser(user.uniqueID());
        ASSERT_GE(row, 0) << user.nick().toStdString();
        EXPECT_EQ(model.userAtRow(row).nick(), user.nick());
    }
    EXPECT_EQ(resets.count(), 0);
}

// A member renamed without leaving its row, where that row ends a block of rows: a later search
// among the blocks must see the new nick there. "m0255" ends the first block of 600 members;
// renamed "m0255z" it keeps its row, and "m0255m", joining after, sorts before it.
TEST_F(QRUsersTableModelTest, ARowRenamedInPlaceAtABlocksEndIsFoundByItsNewNick)
{
    QStringList names;
    for (int i = 0; i < 600; ++i)
        names.append(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')));
    channel = joinedChannel(QStringLiteral("#big"), names.join(QLatin1Char(' ')));
    model.configure(channel.get(), IRCUser::SortOrder::Nick, true);
    model.reload();
    line(QStringLiteral(":m0255!u@h NICK :m0255z"));
    deliver();
    line(QStringLiteral(":m0255m!u@h JOIN #big"));
    deliver();
    const QStringList shown = rows();
    ASSERT_EQ(shown.size(), 601);
    EXPECT_EQ(shown.mid(254, 4).join(QLatin1Char(' ')).toStdString(), "m0254 m0255m m0255z m0256");
    EXPECT_TRUE(shown == sortedByChannel());
}

// Nicks whose order a case-insensitive comparison decides beyond ASCII (folded letters, titlecase
// pairs, texts beyond the basic plane, shared beginnings of any length): through joins, nick
// changes and mode changes the rows stay in the order the channel sorts, in every order.
TEST_F(QRUsersTableModelTest, RowsKeepTheChannelsOrderWithNicksBeyondAscii)
{
    const QStringList stems = {
        QStringLiteral("\u00c4rger"), QStringLiteral("\u00e4rmel"), QStringLiteral("stra\u00dfe"), QStringLiteral("STRASSE"),
        QStringLiteral("\u03a3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2"), QStringLiteral("\u03c3\u03bf\u03c6\u03af\u03b1"),
        QStringLiteral("\u03c2x"), QStringLiteral("\u0130stanbul"), QStringLiteral("istanbul"), QStringLiteral("\U0001F600smile"),
        QStringLiteral("a\U0001F600b"), QStringLiteral("ab"), QStringLiteral("abc"), QStringLiteral("abcd"), QStringLiteral("ABCDx"),
        QStringLiteral("abc\u00e9"), QStringLiteral("Zed"), QStringLiteral("zed_"), QStringLiteral("[x]"), QStringLiteral("{y}"),
        QStringLiteral("\\z"), QStringLiteral("|w"), QStringLiteral("\u01c5emal"), QStringLiteral("\u01c6"), QStringLiteral("\u00ff"),
        QStringLiteral("\u0178Y")};
    channel = joinedChannel(QStringLiteral("#big"), stems.join(QLatin1Char(' ')));
    QRandomGenerator random(28);
    int fresh = 0;
    for (const auto& [order, ascending] : {std::pair{IRCUser::SortOrder::Status, false}, std::pair{IRCUser::SortOrder::Nick, true},
                                           std::pair{IRCUser::SortOrder::Nick, false}, std::pair{IRCUser::SortOrder::Status, true}}) {
        model.configure(channel.get(), order, ascending);
        model.reload();
        for (int step = 0; step < 150; ++step) {
            const QList<IRCUser> users = channel->users();
            const QString nick = users.at(int(random.bounded(users.size()))).nick();
            // A stem, cut or lengthened, so that beginnings of one to five units are shared.
            QString other = stems.at(int(random.bounded(stems.size())));
            other = random.bounded(2) ? other.left(1 + int(random.bounded(other.size()))) : other + QString::number(++fresh);
            switch (step % 4) {
            case 0:
                line(QStringLiteral(":%1!u@h JOIN #big").arg(other));
                break;
            case 1:
                line(QStringLiteral(":%1!u@h NICK :%2").arg(nick, other));
                break;
            case 2:
                line(QStringLiteral(":op!o@h MODE #big %1 %2").arg(QLatin1String(random.bounded(2) ? "+o" : "-o"), nick));
                break;
            default:
                line(QStringLiteral(":%1!u@h PART #big :bye").arg(nick));
                break;
            }
            deliver();
            // Members the comparison cannot tell apart ("\u00c4" and "\u00e4" are two nicks) may
            // sit either way round: each row must not go before the one above it, and the rows
            // must be the members.
            for (int row = 1; row < model.rowCount(); ++row)
                ASSERT_FALSE(IRCUser::precedes(order, ascending, model.userAtRow(row), model.userAtRow(row - 1)))
                    << "row " << row << " after step " << step;
            QStringList shown = rows();
            QStringList members = sortedByChannel();
            shown.sort();
            members.sort();
            ASSERT_EQ(shown, members) << "after step " << step;
        }
    }
}

// Changes handed over together after the lines that made them, as a busy connection hands them
// to the window: a row keeps its place while its neighbours still sort around it, moves one row
// or to either end when they do not, and a nick left by a rename is shown again only as the
// member that holds it now, whichever way the renames, joins and parts race.
TEST_F(QRUsersTableModelTest, ChangesHandedOverTogetherLeaveTheRowsTheChannelHolds)
{
    struct Case {
        IRCUser::SortOrder order;
        bool ascending;
        QStringList lines;
        QString rows;
    };
    const IRCUser::SortOrder nick = IRCUser::SortOrder::Nick;
    const IRCUser::SortOrder status = IRCUser::SortOrder::Status;
    // Every channel starts as "ana @bob cid +dan eve".
    const QList<Case> cases = {
        {nick, true, {":op!o@h MODE #c +v cid"}, "ana @bob +cid +dan eve"},
        {nick, true, {":cid!u@h NICK :bz"}, "ana @bob bz +dan eve"},
        {nick, true, {":cid!u@h NICK :ann"}, "ana ann @bob +dan eve"},
        {nick, true, {":cid!u@h NICK :dave"}, "ana @bob +dan dave eve"},
        {nick, true, {":eve!u@h NICK :a"}, "a ana @bob cid +dan"},
        {nick, true, {":ana!u@h NICK :zoe"}, "@bob cid +dan eve zoe"},
        {nick, true, {":ana!u@h NICK :ANA"}, "ANA @bob cid +dan eve"},
        {nick, false, {":ana!u@h NICK :dora"}, "eve dora +dan cid @bob"},
        {nick, false, {":eve!u@h NICK :bobby"}, "+dan cid bobby @bob ana"},
        {nick, true, {":op!o@h MODE #c +vv cid eve"}, "ana @bob +cid +dan +eve"},
        // Another member takes the nick a rename left, before the window reads either.
        {nick, true, {":cid!u@h NICK :cy", ":bob!u@h NICK :cid"}, "ana @cid cy +dan eve"},
        {nick, true, {":cid!u@h NICK :cy", ":cid!u@h JOIN #c"}, "ana @bob cid cy +dan eve"},
        {nick, true, {":cid!u@h NICK :cy", ":op!o@h MODE #c +o cy", ":cy!u@h NICK :cid"}, "ana @bob @cid +dan eve"},
        {nick, true, {":cid!u@h NICK :cy", ":cy!u@h NICK :dz"}, "ana @bob +dan dz eve"},
        {nick, true, {":cid!u@h NICK :cy", ":cy!u@h PART #c :bye"}, "ana @bob +dan eve"},
        {nick, true, {":cid!u@h PART #c :bye", ":cid!u@h JOIN #c", ":op!o@h MODE #c +v cid"}, "ana @bob +cid +dan eve"},
        {nick, true, {":ana!u@h NICK :bob2", ":bob!u@h QUIT :gone", ":bob2!u@h NICK :bob"}, "bob cid +dan eve"},
        // In status order the highest rank comes first, members of one rank by nick.
        {status, false, {":op!o@h MODE #c +v cid"}, "@bob +cid +dan ana eve"},
        {status, false, {":op!o@h MODE #c +v ana"}, "@bob +ana +dan cid eve"},
        {status, false, {":op!o@h MODE #c -v dan"}, "@bob ana cid dan eve"},
        {status, false, {":op!o@h MODE #c -o bob"}, "+dan ana bob cid eve"},
        {status, false, {":op!o@h MODE #c +o eve"}, "@bob @eve +dan ana cid"},
        {status, false, {":op!o@h MODE #c +v bob"}, "@bob +dan ana cid eve"},
        {status, false, {":bob!u@h NICK :zed", ":dan!u@h NICK :abe"}, "@zed +abe ana cid eve"},
        {status, true, {":op!o@h MODE #c +o cid"}, "ana eve +dan @bob @cid"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.join(QLatin1String(" / ")).toStdString());
        // A channel of its own for each case.
        const QString name = QStringLiteral("#c%1").arg(++number);
        channel = joinedChannel(name, QStringLiteral("ana @bob cid +dan eve"));
        model.configure(channel.get(), c.order, c.ascending);
        model.reload();
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        for (const QString& text : c.lines)
            line(QString(text).replace(QLatin1String(" #c"), QLatin1Char(' ') + name));
        deliver();
        EXPECT_EQ(rows().join(QLatin1Char(' ')).toStdString(), c.rows.toStdString());
        EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString().toStdString(),
                  QStringLiteral("Users (%1)").arg(c.rows.count(QLatin1Char(' ')) + 1).toStdString());
        EXPECT_EQ(resets.count(), 0);
        for (const IRCUser& user : channel->users()) {
            const int row = model.rowOfUser(user.uniqueID());
            ASSERT_GE(row, 0) << user.nick().toStdString();
            EXPECT_EQ(model.userAtRow(row).nick(), user.nick());
        }
    }
}

TEST(QRUsersTableTest, WithoutAChannelItIsEmptyAndSaysSo)
{
    QRUsersTable table;
    EXPECT_EQ(table.model()->rowCount(), 0);
    EXPECT_EQ(table.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("No users"));
}

class QRUsersTableSelectionTest : public ChannelTest {
protected:
    // A channel of count members named prefix and a number (some numbers twice: fewer members).
    IRCChannelPtr bigChannel(const QString& prefix, int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(prefix + QString::number((i * 7919) % 1000));
        return joinedChannel(QStringLiteral("#big"), names.join(QLatin1Char(' ')));
    }
    // The real table of size shown over channel, in order, filled.
    static void showOver(QRUsersTable& table, IRCChannel* channel, QSize size, IRCUser::SortOrder order, bool ascending)
    {
        table.resize(size);
        table.show();
        table.usersModel()->configure(channel, order, ascending);
        table.reloadKeepingSelection();
    }
};

TEST_F(QRUsersTableSelectionTest, KeepsTheSelectedMembersSelectedAcrossAReload)
{
    IRCChannelPtr channel = joinedChannel(QStringLiteral("#big"), QStringLiteral("ana bob cid dan"));
    QRUsersTable table;
    table.usersModel()->setChannel(channel.get());
    table.selectRow(2);
    EXPECT_EQ(table.nickOfSelectedUsers(), QStringList{QStringLiteral("cid")});
    line(":aaron!a@h JOIN #big");
    table.reloadKeepingSelection();
    EXPECT_EQ(table.nickOfSelectedUsers(), QStringList{QStringLiteral("cid")});
    EXPECT_EQ(table.numberOfSelectedUsers(), 1);
}

// The real table shown while members come, go, change nicks and modes: its rows stay laid out one
// under the other down to the last member, and a selected member stays selected on its own row
// wherever its changes move it.
TEST_F(QRUsersTableSelectionTest, RowsStayLaidOutAndTheSelectionFollowsItsMemberThroughChurn)
{
    IRCChannelPtr channel = bigChannel(QStringLiteral("m"), 300);
    QRUsersTable table;
    showOver(table, channel.get(), QSize(180, 400), IRCUser::SortOrder::Status, false);
    const auto deliver = [&] {
        handOverMemberChanges(*table.usersModel(), channel.get(), seen, false);
        clearRecords();
    };
    // The member followed: given and taken operator status and renamed, so its row moves far.
    QString followed = QStringLiteral("m%1").arg((150 * 7919) % 1000); // the 150th name of the list
    const std::optional<IRCUser> start = channel->userSnapshotWithName(followed);
    ASSERT_TRUE(start);
    table.selectRow(table.usersModel()->rowOfUser(start->uniqueID()));
    ASSERT_EQ(table.nickOfSelectedUsers(), QStringList{followed});
    QRandomGenerator random(28);
    int fresh = 0;
    for (int step = 0; step < 300; ++step) {
        const QList<IRCUser> users = channel->users();
        QString nick = users.at(int(random.bounded(users.size()))).nick();
        if (nick == followed)
            continue;
        switch (step % 5) {
        case 0:
            line(QStringLiteral(":j%1!u@h JOIN #big").arg(++fresh));
            break;
        case 1:
            line(QStringLiteral(":%1!u@h PART #big :bye").arg(nick));
            break;
        case 2:
            line(QStringLiteral(":%1!u@h NICK :r%2").arg(nick).arg(++fresh));
            break;
        case 3:
            line(QStringLiteral(":op!o@h MODE #big %1 %2").arg(QLatin1String(step % 2 ? "+o" : "-o"), nick));
            break;
        default:
            if (step % 3 == 0) {
                const QString renamed = QStringLiteral("f%1").arg(++fresh);
                line(QStringLiteral(":%1!u@h NICK :%2").arg(followed, renamed));
                followed = renamed;
            } else {
                line(QStringLiteral(":op!o@h MODE #big %1 %2").arg(QLatin1String(step % 2 ? "+o" : "-o"), followed));
            }
            break;
        }
        deliver();
        const int count = table.model()->rowCount();
        ASSERT_EQ(count, channel->numberOfUsers()) << "after step " << step;
        ASSERT_EQ(table.nickOfSelectedUsers(), QStringList{followed}) << "after step " << step;
        // Each row sits one row height below the one before it, down to the last.
        const int height = table.QTableView::rowHeight(0);
        ASSERT_GT(height, 0);
        for (int row : {1, count / 2, count - 1})
            ASSERT_EQ(table.rowViewportPosition(row) - table.rowViewportPosition(0), row * height) << "row " << row << " after step " << step;
    }
    // Scrolled to the end, the last member's row is the one under the pointer at the bottom.
    table.scrollToBottom();
    QCoreApplication::processEvents();
    const int last = table.model()->rowCount() - 1;
    const QRect rect = table.visualRect(table.model()->index(last, 1));
    ASSERT_TRUE(table.viewport()->rect().contains(rect.center()));
    EXPECT_EQ(table.indexAt(rect.center()).row(), last);
    EXPECT_EQ(table.indexAt(rect.center()).data().toString(), table.usersModel()->userAtRow(last).nick());
}

// The table's column header hears nothing of the rows: through joins, parts, renames that move
// rows and mode changes, it keeps its two sections (the status column at its width, the users
// column filling the rest of the view, whatever the view's width), its sort indicator and a title
// that counts the members, and each row's cells show its member.
TEST_F(QRUsersTableSelectionTest, ColumnHeaderKeepsItsSectionsThroughChurnAndResizes)
{
    IRCChannelPtr channel = bigChannel(QStringLiteral("n"), 600);
    QRUsersTable table;
    showOver(table, channel.get(), QSize(200, 300), IRCUser::SortOrder::Nick, true);
    table.horizontalHeader()->setSortIndicator(QRUsersTableModel::UsersColumn, Qt::AscendingOrder);
    QHeaderView* header = table.horizontalHeader();
    QCoreApplication::processEvents();
    // The status column's fixed width (what the style allows of the width asked for).
    const int statusWidth = header->sectionSize(QRUsersTableModel::StatusColumn);
    ASSERT_GE(statusWidth, 22);
    ASSERT_LT(statusWidth, 40);
    const auto expectSections = [&](const char* when) {
        QCoreApplication::processEvents();
        ASSERT_EQ(header->count(), int(QRUsersTableModel::ColumnCount)) << when;
        EXPECT_EQ(header->sectionSize(QRUsersTableModel::StatusColumn), statusWidth) << when;
        EXPECT_EQ(header->sectionSize(QRUsersTableModel::StatusColumn) + header->sectionSize(QRUsersTableModel::UsersColumn),
                  table.viewport()->width())
            << when;
        EXPECT_EQ(header->sortIndicatorSection(), int(QRUsersTableModel::UsersColumn)) << when;
        EXPECT_EQ(header->model()->headerData(QRUsersTableModel::UsersColumn, Qt::Horizontal).toString(),
                  QStringLiteral("Users (%1)").arg(channel->numberOfUsers()))
            << when;
        const QRect status = table.visualRect(table.model()->index(0, QRUsersTableModel::StatusColumn));
        const QRect users = table.visualRect(table.model()->index(0, QRUsersTableModel::UsersColumn));
        EXPECT_EQ(status.width(), statusWidth) << when;
        EXPECT_EQ(users.left(), status.right() + 1) << when;
    };
    expectSections("shown");
    QRandomGenerator random(32);
    int fresh = 0;
    for (int step = 0; step < 200; ++step) {
        const QList<IRCUser> users = channel->users();
        const QString nick = users.at(int(random.bounded(users.size()))).nick();
        switch (step % 4) {
        case 0:
            line(QStringLiteral(":j%1!u@h JOIN #big").arg(++fresh));
            break;
        case 1:
            line(QStringLiteral(":%1!u@h PART #big :bye").arg(nick));
            break;
        case 2:
            line(QStringLiteral(":%1!u@h NICK :%2r%3").arg(nick, QLatin1String(step % 3 ? "a" : "z")).arg(++fresh));
            break;
        default:
            line(QStringLiteral(":op!o@h MODE #big %1 %2").arg(QLatin1String(step % 2 ? "+o" : "+v"), nick));
            break;
        }
        handOverMemberChanges(*table.usersModel(), channel.get(), seen, false);
        clearRecords();
        if (step % 50 == 49) {
            table.resize(200 + step, 300);
            expectSections("after a resize");
        }
    }
    expectSections("after the churn");
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        const IRCUser& user = table.usersModel()->userAtRow(row);
        ASSERT_EQ(table.model()->index(row, QRUsersTableModel::UsersColumn).data().toString(), user.nick()) << row;
        ASSERT_EQ(table.model()->index(row, QRUsersTableModel::StatusColumn).data().toString(), QRUsersTableModel::statusMark(user)) << row;
    }
}

// The table's column header is as tall as its title needs, as the widget kit measures it (a header
// of the kit's own over the same model): through counts that keep or change their number of
// digits, a larger font and the sort indicator turned off and on.
TEST_F(QRUsersTableSelectionTest, ColumnHeaderIsAsTallAsItsTitleNeeds)
{
    IRCChannelPtr channel = bigChannel(QStringLiteral("n"), 9);
    ASSERT_EQ(channel->numberOfUsers(), 9);
    QRUsersTable table;
    showOver(table, channel.get(), QSize(200, 300), IRCUser::SortOrder::Nick, true);
    QHeaderView* header = table.horizontalHeader();
    header->setSortIndicator(QRUsersTableModel::UsersColumn, Qt::AscendingOrder);
    QHeaderView measured(Qt::Horizontal);
    measured.setModel(table.model());
    int fresh = 0;
    const struct {
        const char* step;
        std::function<void()> change;
    } steps[] = {
        {"shown", [] {}},
        {"a join: 10 members", [&] { line(QStringLiteral(":j%1!u@h JOIN #big").arg(++fresh)); }},
        {"a join: 11 members", [&] { line(QStringLiteral(":j%1!u@h JOIN #big").arg(++fresh)); }},
        {"a larger font", [&] {
             QFont font = header->font();
             font.setPointSizeF(font.pointSizeF() * 2);
             header->setFont(font);
         }},
        {"a part: 10 members", [&] { line(QStringLiteral(":j%1!u@h PART #big :bye").arg(fresh)); }},
        {"no sort indicator", [&] { header->setSortIndicatorShown(false); }},
        {"the sort indicator again", [&] { header->setSortIndicatorShown(true); }},
        {"a smaller font", [&] {
             QFont font = header->font();
             font.setPointSizeF(font.pointSizeF() / 4);
             header->setFont(font);
         }},
    };
    for (const auto& step : steps) {
        step.change();
        table.usersModel()->updateUsers({QStringLiteral("j%1").arg(fresh)});
        QCoreApplication::processEvents();
        ASSERT_EQ(header->model()->headerData(QRUsersTableModel::UsersColumn, Qt::Horizontal).toString(),
                  QStringLiteral("Users (%1)").arg(channel->numberOfUsers()))
            << step.step;
        measured.setFont(header->font());
        measured.setSortIndicatorShown(header->isSortIndicatorShown());
        measured.setSortIndicator(header->sortIndicatorSection(), header->sortIndicatorOrder());
        EXPECT_EQ(header->sizeHint().height(), measured.sizeHint().height()) << step.step;
    }
}

// Changes queued for the frame and applied together, as a busy channel's are: the rows are the
// channel's own members in its own order afterwards, members selected stay selected on their rows
// wherever they moved, and a selected member that left is no longer selected, which the selection
// tells its listeners (what counts the selected members, what the channel holds as selected).
// Until the changes are applied, the rows are the ones shown before.
TEST_F(QRUsersTableSelectionTest, ChangesAppliedTogetherLeaveTheChannelsRowsAndFollowTheSelection)
{
    const struct {
        IRCUser::SortOrder order;
        bool ascending;
    } cases[] = {
        {IRCUser::SortOrder::Nick, true},
        {IRCUser::SortOrder::Nick, false},
        {IRCUser::SortOrder::Status, false},
        {IRCUser::SortOrder::Status, true},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status order " << (c.order == IRCUser::SortOrder::Status) << ", ascending "
                                        << c.ascending);
        const QString name = QStringLiteral("#b%1").arg(++number);
        QStringList names;
        for (int i = 0; i < 400; ++i)
            names.append(QLatin1String(i % 7 == 0 ? "@" : i % 5 == 0 ? "+" : "") + QStringLiteral("m%1").arg((i * 7919) % 1000));
        IRCChannelPtr channel = joinedChannel(name, names.join(QLatin1Char(' ')));
        QRUsersTable table;
        showOver(table, channel.get(), QSize(180, 300), c.order, c.ascending);
        QRUsersTableModel& model = *table.usersModel();
        // A frame that lasts the whole test, in which changes were applied together already:
        // whatever comes next waits until it is applied.
        model.setFrameSource([] { return 60000; });
        model.queueUsers(names.mid(0, int(QRUsersTableModel::MergeAbove) + 1).replaceInStrings(QRegularExpression(QStringLiteral("^[@+]")), QString()));
        model.applyPending();
        // As the windows do: the channel holds the members selected in its table, the toolbar
        // counts them.
        std::vector<int> counted;
        QObject::connect(table.selectionModel(), &QItemSelectionModel::selectionChanged, &table, [&] {
            channel->setSelectedUsers(table.selectedUsers());
            counted.push_back(table.numberOfSelectedUsers());
        });
        const auto rowOf = [&](const QString& nick) {
            const std::optional<IRCUser> user = channel->userSnapshotWithName(nick);
            return user ? model.rowOfUser(user->uniqueID()) : -1;
        };
        const auto select = [&](const QString& nick) {
            const int row = rowOf(nick);
            ASSERT_GE(row, 0) << nick.toStdString();
            table.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        // Followed through the changes: one renamed far, one given and taken ranks, one that leaves.
        QString renamed = QStringLiteral("m%1").arg((100 * 7919) % 1000);
        const QString ranked = QStringLiteral("m%1").arg((200 * 7919) % 1000);
        const QString leaving = QStringLiteral("m%1").arg((300 * 7919) % 1000);
        for (const QString& nick : {renamed, ranked, leaving})
            select(nick);
        table.selectionModel()->setCurrentIndex(model.index(rowOf(ranked), 1), QItemSelectionModel::NoUpdate);
        ASSERT_EQ(channel->nickOfSelectedUsers().size(), 3);

        QRandomGenerator random(quint32(40 + number));
        int fresh = 0;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            for (int step = 0; step < 120; ++step) {
                const QList<IRCUser> users = channel->users();
                const QString nick = users.at(int(random.bounded(users.size()))).nick();
                if (nick == renamed || nick == ranked || nick == leaving)
                    continue;
                switch (step % 6) {
                case 0:
                    line(QStringLiteral(":j%1!u@h JOIN %2").arg(++fresh).arg(name));
                    break;
                case 1:
                    line(QStringLiteral(":%1!u@h PART %2 :bye").arg(nick, name));
                    break;
                case 2:
                    line(QStringLiteral(":%1!u@h NICK :%2r%3").arg(nick, QLatin1String(step % 4 ? "a" : "z")).arg(++fresh));
                    break;
                case 3:
                    line(QStringLiteral(":op!o@h MODE %1 %2 %3").arg(name, QLatin1String(step % 4 ? "+o" : "-o"), nick));
                    break;
                case 4:
                    // A member that comes and goes within the frame, and a nick taken as soon as
                    // it is left.
                    line(QStringLiteral(":x%1!u@h JOIN %2").arg(++fresh).arg(name));
                    line(QStringLiteral(":x%1!u@h PART %2 :bye").arg(fresh).arg(name));
                    line(QStringLiteral(":%1!u@h NICK :v%2").arg(nick).arg(++fresh));
                    line(QStringLiteral(":j%1!u@h JOIN %2").arg(++fresh).arg(name));
                    line(QStringLiteral(":j%1!u@h NICK :%2").arg(fresh).arg(nick));
                    break;
                default:
                    if (step % 4 == 1) {
                        const QString to = QStringLiteral("%1f%2").arg(QLatin1String(round % 2 ? "a" : "z")).arg(++fresh);
                        line(QStringLiteral(":%1!u@h NICK :%2").arg(renamed, to));
                        renamed = to;
                    } else {
                        line(QStringLiteral(":op!o@h MODE %1 %2 %3").arg(name, QLatin1String(step % 4 ? "+o" : "-o"), ranked));
                    }
                    break;
                }
            }
            if (round == 1)
                line(QStringLiteral(":%1!u@h PART %2 :bye").arg(leaving, name));
            const QStringList shown = rows(model);
            QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
            QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
            QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
            // Queued as the window queues them: the named members, then the one that joined.
            for (const SeenNotification& s : std::as_const(seen)) {
                if (s.object != channel.get() || (s.name != IRCChannel::UsersDidChange && s.name != IRCChannel::UserDidAdded))
                    continue;
                model.queueUsers(s.userInfo.value(QStringLiteral("Nicks")).toStringList());
                if (s.userInfo.contains(QStringLiteral("Nick")))
                    model.queueUsers({s.userInfo.value(QStringLiteral("Nick")).toString()});
            }
            clearRecords();
            counted.clear();
            ASSERT_TRUE(model.hasPending());
            QCoreApplication::processEvents();
            EXPECT_EQ(rows(model), shown) << "the rows change only when the changes are applied";
            model.applyPending();
            ASSERT_FALSE(model.hasPending());
            EXPECT_EQ(layouts.count(), 1);
            EXPECT_EQ(inserts.count(), 0);
            EXPECT_EQ(resets.count(), 0);

            QStringList expected;
            for (const IRCUser& user : channel->sortedUsers(c.order, c.ascending))
                expected.append(QRUsersTableModel::statusMark(user) + user.nick());
            ASSERT_EQ(rows(model), expected);
            for (const IRCUser& user : channel->users()) {
                const int row = model.rowOfUser(user.uniqueID());
                ASSERT_GE(row, 0) << user.nick().toStdString();
                ASSERT_EQ(model.userAtRow(row).nick(), user.nick());
            }
            EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Users (%1)").arg(channel->numberOfUsers()));

            // The selection in row order, as the channel holds it.
            QList<std::pair<int, QString>> selected{{rowOf(renamed), renamed}, {rowOf(ranked), ranked}};
            if (round == 0)
                selected.append({rowOf(leaving), leaving});
            std::sort(selected.begin(), selected.end());
            QStringList selectedNicks;
            for (const auto& [row, nick] : selected)
                selectedNicks.append(nick);
            // The channel holds them in the order of the selection's last change.
            QStringList held = channel->nickOfSelectedUsers();
            QStringList wanted = selectedNicks;
            held.sort();
            wanted.sort();
            EXPECT_EQ(held, wanted);
            EXPECT_EQ(table.nickOfSelectedUsers(), selectedNicks);
            EXPECT_EQ(counted, round == 1 ? std::vector<int>{2} : std::vector<int>{}) << "the selection changed only when its member left";
            EXPECT_EQ(table.currentIndex().row(), rowOf(ranked));
            EXPECT_EQ(table.currentIndex().column(), 1);
        }
    }
}

// The first few names of a frame are applied at once, as they come; the rest wait for the frame's
// end (or for a reader of the selection), and then the names of the next frame wait for its end.
TEST_F(QRUsersTableSelectionTest, NamesBeyondTheFirstFewOfAFrameWaitForItsEnd)
{
    IRCChannelPtr channel = joinedChannel(QStringLiteral("#f"), QStringLiteral("ana bob cid dan"));
    QRUsersTable table;
    QRUsersTableModel& model = *table.usersModel();
    int frame = 60000;
    model.setFrameSource([&frame] { return frame; });
    model.setChannel(channel.get());
    int joined = 0;
    const auto join = [&] {
        const QString nick = QStringLiteral("j%1").arg(++joined, 2, 10, QLatin1Char('0'));
        line(QStringLiteral(":%1!u@h JOIN #f").arg(nick));
        model.queueUsers({nick});
    };
    for (int i = 0; i < QRUsersTableModel::MergeAbove; ++i)
        join();
    EXPECT_FALSE(model.hasPending());
    EXPECT_EQ(model.rowCount(), 4 + QRUsersTableModel::MergeAbove);
    join();
    EXPECT_TRUE(model.hasPending());
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 4 + QRUsersTableModel::MergeAbove) << "it waits for the frame's end";
    table.selectRow(0);
    line(":ana!u@h PART #f :bye");
    model.queueUsers({QStringLiteral("ana")});
    EXPECT_EQ(table.nickOfSelectedUsers(), QStringList()) << "the member selected left";
    EXPECT_FALSE(model.hasPending());
    EXPECT_EQ(model.rowCount(), 4 + QRUsersTableModel::MergeAbove);
    // The next frame's first name waits for its end too, which comes. The frame is long enough
    // that a busy machine does not end it before the name comes, and the wait is for the frame's
    // end itself.
    frame = 2000;
    join();
    EXPECT_TRUE(model.hasPending());
    for (int turn = 0; turn < 4000 && model.hasPending(); ++turn)
        QTest::qWait(5);
    EXPECT_FALSE(model.hasPending());
    QStringList expected{QStringLiteral("bob"), QStringLiteral("cid"), QStringLiteral("dan")};
    for (int i = 1; i <= joined; ++i)
        expected.append(QStringLiteral("j%1").arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(rows(model), expected);
    // A reload reads every member: nothing waits after it.
    frame = 60000;
    line(":bob!u@h PART #f :bye");
    model.queueUsers({QStringLiteral("bob")});
    ASSERT_TRUE(model.hasPending());
    model.reload();
    EXPECT_FALSE(model.hasPending());
    EXPECT_EQ(model.rowCount(), int(expected.size()) - 1);
}

} // namespace
