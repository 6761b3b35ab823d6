// The rows of the channel list: what the filters keep, the totals of what came, the order of each
// column and the saved text.
#include "QRChannelListModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The tokens of one 322 (RPL_LIST) reply. Without a topic the list ends after the user count, five
// tokens instead of six, which is not the same as an empty topic.
QStringList reply(const QString& channel, const QString& users, const std::optional<QString>& topic = std::nullopt)
{
    QStringList tokens{QStringLiteral("irc.example"), QStringLiteral("322"), QStringLiteral("me"), channel, users};
    if (topic)
        tokens.append(*topic);
    return tokens;
}

// Reads the cells through index() and data(), so the values come in the model's present sort
// order.
QStringList column(const QRChannelListModel& model, int column)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.index(row, column).data().toString());
    return values;
}

// Five channels of 3, 9, 10, 15 and 120 users; one without a topic.
void listFive(QRChannelListModel& model, const QRChannelListModel::Filter& filter)
{
    // The filter is given before the entries, and flush() comes last because added entries are not
    // rows until then.
    model.begin(filter);
    model.addEntry(reply(QStringLiteral("#three"), QStringLiteral("3"), QStringLiteral("small talk")));
    model.addEntry(reply(QStringLiteral("#Nine"), QStringLiteral("9"), QStringLiteral("Rust and C")));
    model.addEntry(reply(QStringLiteral("#ten"), QStringLiteral("10")));
    // The literal is split after \x02, the IRC bold code, because the b of bold is a hex digit and
    // would be read as part of the escape.
    model.addEntry(reply(QStringLiteral("#fifteen"), QStringLiteral("15"), QStringLiteral("\x02" "bold\x02 rust")));
    model.addEntry(reply(QStringLiteral("#hundred"), QStringLiteral("120"), QStringLiteral("everything")));
    model.flush();
}

TEST(QRChannelListModelTest, FiltersKeepByUsersAndTextWhileTheTotalsCountEveryEntry)
{
    struct Case {
        QRChannelListModel::Filter filter;
        QStringList kept; // in channel order, ignoring case
        const char* stats;
    };
    // A filter holds the lowest and highest user count, both inclusive with 0 for no bound, then a
    // text and whether it is sought in channel names (true) or topics (false). So 5 to 15 keeps 9
    // + 10 + 15 = 34 users, and "t" with true drops #hundred although its topic "everything" has a
    // t.
    const Case cases[] = {
        {{10, 0, {}, true}, {"#fifteen", "#hundred", "#ten"}, "Users 145 of 157 in 3 of 5 channels"},
        {{0, 0, {}, true}, {"#fifteen", "#hundred", "#Nine", "#ten", "#three"}, "Users 157 of 157 in 5 of 5 channels"},
        {{5, 15, {}, true}, {"#fifteen", "#Nine", "#ten"}, "Users 34 of 157 in 3 of 5 channels"},
        // Case-sensitive; a channel without a topic passes a topic filter.
        {{0, 0, QStringLiteral("Rust"), false}, {"#Nine", "#ten"}, "Users 19 of 157 in 2 of 5 channels"},
        {{0, 0, QStringLiteral("t"), true}, {"#fifteen", "#ten", "#three"}, "Users 28 of 157 in 3 of 5 channels"},
    };
    for (const Case& c : cases) {
        QRChannelListModel model;
        listFive(model, c.filter);
        EXPECT_EQ(column(model, QRChannelListModel::ChannelColumn), c.kept) << c.stats;
        EXPECT_EQ(model.statsLine(), QString::fromLatin1(c.stats));
    }
}

TEST(QRChannelListModelTest, EntriesShowOnlyOnceFlushedAndOddRepliesCountAsEmpty)
{
    QRChannelListModel model;
    model.begin({});
    model.addEntry(reply(QStringLiteral("#a"), QStringLiteral("4")));
    // The totals count an entry as soon as it is added, while its row waits for flush().
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.totalChannels(), 1u);
    // A reply cut off before the channel name still makes a row, and a count that is no number, as
    // in the next entry, adds 0 users: 4 + 0 + 0 = 4.
    model.addEntry({QStringLiteral("irc.example"), QStringLiteral("322")});
    model.addEntry(reply(QStringLiteral("#b"), QStringLiteral("many")));
    model.flush();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.totalUsers(), 4u);
    EXPECT_EQ(model.statsLine(), QStringLiteral("Users 4 of 4 in 3 of 3 channels"));
}

TEST(QRChannelListModelTest, UsersSortAsNumbersAndTopicsWithoutTheirCodes)
{
    QRChannelListModel model;
    listFive(model, {10, 0, {}, true});
    model.sortBy(QRChannelListModel::UsersColumn, false);
    // Sorted as text, descending order would be 15, 120, 10.
    EXPECT_EQ(column(model, QRChannelListModel::UsersColumn), QStringList({"120", "15", "10"}));
    model.sortBy(QRChannelListModel::UsersColumn, true);
    EXPECT_EQ(column(model, QRChannelListModel::UsersColumn), QStringList({"10", "15", "120"}));
    model.sortBy(QRChannelListModel::TopicColumn, true);
    EXPECT_EQ(column(model, QRChannelListModel::TopicColumn), QStringList({"", "bold rust", "everything"}));
    // New entries take their place in the order chosen.
    model.addEntry(reply(QStringLiteral("#new"), QStringLiteral("11"), QStringLiteral("Apples")));
    model.flush();
    // #new passes the filter with 11 users, and its topic Apples goes between the empty one and
    // "bold rust".
    EXPECT_EQ(column(model, QRChannelListModel::ChannelColumn), QStringList({"#ten", "#new", "#fifteen", "#hundred"}));
}

TEST(QRChannelListModelTest, TheSavedListHasOneLineOfThreeFieldsPerRow)
{
    QRChannelListModel model;
    model.begin({});
    model.addEntry(reply(QStringLiteral("#b"), QStringLiteral("2"), QStringLiteral("line one\r\nline\ttwo")));
    model.addEntry(reply(QStringLiteral("#a"), QStringLiteral("5")));
    model.flush();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.txt"));
    QString error;
    ASSERT_TRUE(model.save(path, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // CR, LF and tab in a topic each become one blank, hence the two blanks after "one"; a raw tab
    // or line break would add a field or a line. A row without a topic keeps its second tab, and
    // #a comes first because rows start out in channel order.
    EXPECT_EQ(file.readAll(), QByteArray("#a\t5\t\n#b\t2\tline one  line two\n"));

    // The missing folder is not created: save() fails and fills in the error.
    EXPECT_FALSE(model.save(dir.filePath(QStringLiteral("no/such/folder/list.txt")), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
