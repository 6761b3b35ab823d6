// The object model in a session with a scripted server: positions, IDs and names pick the
// same elements in the registry's order; a value set to what it already is sends nothing (away
// asked for twice is one AWAY, the nick it has is no NICK); ignore types read and add by name;
// notify masks are inserted once and removed by position.
#include "CommandWireFixture.h"
#include "QRIgnoreManager.h"
#include "QRNotifyList.h"
#include "QRScriptObjectModel.h"
#include "QuorConnectionController.h"
#include "TestWait.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Drives the script model through paths that alternate a key and a selector, such as connections,
// 0, channels, name:#a, and compares the answers with the session, the registry and the lines sent
// to the scripted server. A read gives an optional: nullopt means the path names nothing, while an
// empty list is a successful answer. Writes go through setValue, insert and remove, which report
// success and explain a refusal in an error string. The notify list is a shared instance and not
// part of the session, so the tests that add an entry to it also take it out again.
class ScriptObjectModelTest : public CommandWireFixture {
protected:
    // Over the session's own registry (an earlier test may have left a shared one of its own).
    QRScriptObjectModel model{&controller};
    // The session is addressed by position, so it has to stay the first connection in the
    // registry; a test that adds further connections must add them after it.
    const QStringList connection{QStringLiteral("connections"), QStringLiteral("0")};
};

} // namespace

// The order is read from the model first and the selectors are then checked against it, so the
// test does not depend on where the registry puts a newly joined channel.
TEST_F(ScriptObjectModelTest, PositionsIDsAndNamesPickTheSameChannels)
{
    for (const char* name : {"#a", "#b", "#c"})
        ASSERT_TRUE(joinChannel(QString::fromLatin1(name)));
    QString error;
    // Asking for a list key without a selector describes the elements as maps, from which the name
    // is taken here.
    const std::optional<QVariant> channels = model.value(connection, QStringLiteral("channels"), &error);
    ASSERT_TRUE(channels) << error.toStdString();
    QStringList names;
    for (const QVariant& item : channels->toList())
        names << item.toMap().value(QStringLiteral("name")).toString();
    ASSERT_EQ(names.size(), 3);
    // The ID is read by position 2, the last of three, and used further down to find the same
    // channel again. A failed read would give 0 here.
    const int idOfLast = model.value(connection + QStringList{QStringLiteral("channels"), QStringLiteral("2")}, QStringLiteral("uniqueID"), &error)
                             .value_or(QVariant()).toInt();

    // With three channels, -1 is position 2 and -3 is position 0, while 3 and -4 lie one step
    // outside either end. A number outside the list names nothing instead of being cut to it,
    // unlike the end of a range. The name #B finds #b, so case does not count.
    const struct {
        const char* selector;
        // For 0, -1 and -3 the nullptr is only a placeholder: their names depend on the registry's
        // order and are filled in by the loop.
        const char* name; // nullptr: names nothing
    } cases[] = {{"0", nullptr}, {"-1", nullptr}, {"-3", nullptr}, {"3", nullptr}, {"-4", nullptr},
                 {"name:#B", "#b"}, {"name:#nope", nullptr}, {"id:999999", nullptr}, {"first", nullptr}};
    for (const auto& c : cases) {
        const QStringList path = connection + QStringList{QStringLiteral("channels"), QString::fromLatin1(c.selector)};
        const std::optional<QVariant> name = model.value(path, QStringLiteral("name"), &error);
        QString expected = c.name ? QString::fromLatin1(c.name) : QString();
        // qstrcmp returns 0 for equal strings, so the negated calls are true on a match.
        if (!qstrcmp(c.selector, "0") || !qstrcmp(c.selector, "-3"))
            expected = names.first();
        else if (!qstrcmp(c.selector, "-1"))
            expected = names.last();
        // A selector that names nothing must give nullopt, not a value holding an empty string.
        if (expected.isEmpty())
            EXPECT_FALSE(name) << c.selector;
        else
            EXPECT_EQ(name.value_or(QVariant()).toString(), expected) << c.selector;
    }
    // Closes the circle: the ID read by position must lead back to the channel at that position.
    EXPECT_EQ(model.value(connection + QStringList{QStringLiteral("channels"), QStringLiteral("id:%1").arg(idOfLast)},
                          QStringLiteral("name"), &error).value_or(QVariant()).toString(),
              names.last());
    EXPECT_EQ(model.count(connection, QStringLiteral("channels"), &error), 3);
    // Ranges: both ends counted, swapped when given backwards, cut to the list.
    const struct {
        // Negative ends count from the back: of three names, -2 is position 1, so "-2.." gives the
        // last two. "2..1" is turned round to 1..2 and keeps the list's order, and "1..9" stops at
        // position 2.
        const char* range;
        QStringList names;
    } ranges[] = {{"0..1", names.mid(0, 2)}, {"2..1", names.mid(1, 2)}, {"-2..", names.mid(1)}, {"..0", names.mid(0, 1)},
                  {"1..9", names.mid(1)}, {"..", names}};
    for (const auto& r : ranges) {
        const std::optional<QVariant> found = model.value(connection + QStringList{QStringLiteral("channels"), QString::fromLatin1(r.range)},
                                                          QStringLiteral("name"), &error);
        // A key read over a range gives one list with the value of each element. No expected list
        // is empty here, so a failed read, which turns into an empty list, cannot pass.
        EXPECT_EQ(found.value_or(QVariant()).toStringList(), r.names) << r.range << " " << error.toStdString();
    }
    // A list without elements counts as 0; nullopt would not compare equal to it.
    EXPECT_EQ(model.count(connection, QStringLiteral("queries"), &error), 0);
    // A channel's users, with their addresses.
    const QStringList users = connection + QStringList{QStringLiteral("channels"), QStringLiteral("name:#a"), QStringLiteral("users")};
    // The container path may itself end in a selector by name, so a count works below a channel
    // just as it does below the connection.
    EXPECT_EQ(model.count(connection + QStringList{QStringLiteral("channels"), QStringLiteral("name:#a")}, QStringLiteral("users"), &error), 3);
    EXPECT_TRUE(model.value(users + QStringList{QStringLiteral("name:bob")}, QStringLiteral("nickuserhost"), &error)
                    .value_or(QVariant()).toString().startsWith(QLatin1String("bob!")));
    // The session is the only connection, so position 1 is already past the end.
    EXPECT_EQ(model.value({QStringLiteral("connections"), QStringLiteral("1")}, QStringLiteral("name"), &error), std::nullopt);
    EXPECT_EQ(model.value(connection, QStringLiteral("appleScriptContextType"), &error).value_or(QVariant()).toUInt(), QRScriptObjectModel::ContextTypeConnection);
}

// Compares the exact lines sent while a value is set. For away there are two states to respect:
// what was last asked for and not yet answered, and what the server has confirmed.
TEST_F(ScriptObjectModelTest, AValueSetToWhatItIsSendsNothing)
{
    QString error;
    // Returns what went out on the wire during the call. setValue must succeed even when it sends
    // nothing, because a value that already holds is not an error.
    auto set = [&](const QString& key, const QVariant& value) {
        return wireDuring([&] { EXPECT_TRUE(model.setValue(connection, key, value, &error)) << error.toStdString(); });
    };
    EXPECT_EQ(set(QStringLiteral("appleScriptNick"), QStringLiteral("quorbot")), QList<QByteArray>{});
    EXPECT_EQ(set(QStringLiteral("appleScriptNick"), QStringLiteral("other")), QList<QByteArray>{"NICK other"});
    // A null nick is refused outright, which differs from the success without a line for the nick
    // already held.
    EXPECT_FALSE(model.setValue(connection, QStringLiteral("appleScriptNick"), QString(), &error));

    set(QStringLiteral("appleScriptAwayMessage"), QStringLiteral("lunch"));
    // Asked twice before the server has answered: one AWAY.
    EXPECT_EQ(set(QStringLiteral("appleScriptAway"), true), QList<QByteArray>{"AWAY :lunch"});
    // No 306 has arrived yet, so the connection is not confirmed as away; the pending request
    // alone has to hold back the second AWAY.
    EXPECT_EQ(set(QStringLiteral("appleScriptAway"), true), QList<QByteArray>{});
    server.send(":srv 306 quorbot :You have been marked as being away\r\n");
    // The reply is handled asynchronously, so the test waits for the state to change before it
    // sets the value again.
    EXPECT_TRUE(waitUntil([&] { return model.value(connection, QStringLiteral("appleScriptAway"), &error).value_or(false).toBool(); }));
    EXPECT_EQ(set(QStringLiteral("appleScriptAway"), true), QList<QByteArray>{});
    // Coming back is an AWAY without a message. The repeat on the next line is held back by the
    // pending request, as it was for going away.
    EXPECT_EQ(set(QStringLiteral("appleScriptAway"), false), QList<QByteArray>{"AWAY"});
    EXPECT_EQ(set(QStringLiteral("appleScriptAway"), false), QList<QByteArray>{});
    // Answered, and then changed by other means: the connection's own state holds again.
    server.send(":srv 305 quorbot :You are no longer marked as being away\r\n");
    EXPECT_TRUE(waitUntil([&] { return !session->isAway(); }));
    // Away was asked for earlier, but the 305 has since ended it, so the same value is a real
    // change again and must be sent.
    EXPECT_EQ(set(QStringLiteral("appleScriptAway"), true), QList<QByteArray>{"AWAY :lunch"});
    server.send(":srv 306 quorbot :You have been marked as being away\r\n");
    EXPECT_TRUE(waitUntil([&] { return session->isAway(); }));
    EXPECT_EQ(set(QStringLiteral("appleScriptAway"), true), QList<QByteArray>{});
    // This 305 answers no request of the model: the last one asked for away and was confirmed. If
    // the model still went by that old request, the next set to true would wrongly send nothing.
    server.send(":srv 305 quorbot :You are no longer marked as being away\r\n");
    EXPECT_TRUE(waitUntil([&] { return !session->isAway(); }));
    EXPECT_EQ(set(QStringLiteral("appleScriptAway"), true), QList<QByteArray>{"AWAY :lunch"});
}

// Positions are 0 session, 1 ctx-a, 2 net2, 3 ctx-b, 4 ctx-c among the contexts, and 0 session, 1
// net2 among the connections. The two keys number the same objects differently, and the cases
// below cross from one to the other.
TEST_F(ScriptObjectModelTest, BeforeAfterAndRangesCountInTheRegistrysContexts)
{
    // The registry: the session, a, net2 (a connection of its own), b, c.
    QRContext* a = controller.addRawContextWithName(QStringLiteral("ctx-a"));
    // Lives on this test's stack while the registry belongs to the fixture, so it has to be
    // removed from the registry before the test ends.
    IRCConnection net2(QVariantMap{{QStringLiteral("ConnectionName"), QStringLiteral("net2")}});
    controller.addContext(&net2);
    QRContext* b = controller.addRawContextWithName(QStringLiteral("ctx-b"));
    QRContext* c = controller.addRawContextWithName(QStringLiteral("ctx-c"));
    const QString first = session->contextName();
    // An empty container path stands for the application. The error pointer may be null when the
    // caller does not want the text.
    ASSERT_EQ(model.count({}, QStringLiteral("contexts"), nullptr), 5);
    ASSERT_EQ(model.count({}, QStringLiteral("connections"), nullptr), 2);

    // The part after the prefix is found first, then the step is taken. "after:after:0" goes from
    // 0 to ctx-a and on to net2. A range is stepped from its outer ends, so "before:1..3" is
    // position 0 and "after:1..3" position 4, the same as for "3..1". For connections the step
    // passes over plain contexts: before ctx-c at 4 comes ctx-b at 3, which is skipped, and then
    // net2 at 2.
    const struct {
        const char* key;
        const char* selector;
        const char* name; // "": names nothing; "first": the session
    } cases[] = {
        {"contexts", "after:0", "ctx-a"},
        {"contexts", "before:0", ""},
        {"contexts", "after:-1", ""},
        {"contexts", "before:-1", "ctx-b"},
        {"contexts", "after:name:ctx-a", "net2"},
        {"contexts", "after:connections:0", "ctx-a"},
        {"contexts", "before:connections:name:net2", "ctx-a"},
        {"contexts", "before:1..3", "first"},
        {"contexts", "after:1..3", "ctx-c"},
        {"contexts", "after:3..1", "ctx-c"},
        {"contexts", "after:name:nope", ""},
        {"contexts", "after:after:0", "net2"},
        {"connections", "after:0", "net2"},
        {"connections", "after:1", ""},
        {"connections", "before:1", "first"},
        {"connections", "before:0", ""},
        {"connections", "before:contexts:name:ctx-c", "net2"},
        {"connections", "after:contexts:name:ctx-c", ""},
        {"connections", "after:contexts:name:ctx-a", "net2"},
        {"connections", "before:contexts:name:ctx-a", "first"},
        {"connections", "after:..", "" },
        {"connections", "before:..", "" },
    };
    for (const auto& step : cases) {
        QString error;
        const std::optional<QVariant> name = model.value({QString::fromLatin1(step.key), QString::fromLatin1(step.selector)},
                                                         QStringLiteral("name"), &error);
        // The session's name is known only at run time, so the table writes "first" for it.
        const QString expected = !qstrcmp(step.name, "first") ? first : QString::fromLatin1(step.name);
        if (expected.isEmpty()) {
            EXPECT_FALSE(name) << step.key << " " << step.selector << " gave " << name.value_or(QVariant()).toString().toStdString();
            // Naming nothing must also leave an explanation; the string is new in each round, so
            // an earlier message cannot satisfy this.
            EXPECT_FALSE(error.isEmpty()) << step.selector;
        } else {
            EXPECT_EQ(name.value_or(QVariant()).toString(), expected) << step.key << " " << step.selector << ": " << error.toStdString();
        }
    }
    // Ranges: the ends found in the registry's context list, what lies between them.
    const struct {
        const char* key;
        const char* range;
        // The "-" entry is needed because an empty list is itself a valid result: ctx-c to ctx-b
        // is turned round to positions 3..4, which hold no connection, and that is no failure. An
        // end that cannot be found is one.
        QStringList names; // {"-"}: names nothing
    } ranges[] = {
        {"contexts", "1..3", {"ctx-a", "net2", "ctx-b"}},
        {"contexts", "3..1", {"ctx-a", "net2", "ctx-b"}},
        {"contexts", "connections:1..", {"net2", "ctx-b", "ctx-c"}},
        {"contexts", "..connections:-1", {"first", "ctx-a", "net2"}},
        {"connections", "0..1", {"first", "net2"}},
        {"connections", "contexts:name:ctx-a..contexts:-1", {"net2"}},
        {"connections", "contexts:0..contexts:name:ctx-a", {"first"}},
        {"connections", "contexts:name:ctx-c..contexts:name:ctx-b", {}},
        {"contexts", "contexts:name:nope..2", {"-"}},
    };
    // The ends are placed in the context list even when connections are asked for. From ctx-a to
    // contexts:-1 spans positions 1 to 4, and net2 is the only connection among them.
    for (const auto& step : ranges) {
        QString error;
        const std::optional<QVariant> names = model.value({QString::fromLatin1(step.key), QString::fromLatin1(step.range)},
                                                          QStringLiteral("name"), &error);
        if (step.names == QStringList{QStringLiteral("-")}) {
            EXPECT_FALSE(names) << step.range;
            EXPECT_FALSE(error.isEmpty()) << step.range;
            continue;
        }
        QStringList expected = step.names;
        // The anchors limit the replacement to entries that are exactly "first".
        expected.replaceInStrings(QRegularExpression(QStringLiteral("^first$")), first);
        EXPECT_EQ(names.value_or(QVariant()).toStringList(), expected) << step.key << " " << step.range << ": " << error.toStdString();
    }
    // Only the application's contexts and connections are stepped through, or take ends by key.
    QString error;
    // Both refusals are compared by their full text, so changing the wording in the model means
    // changing it here too.
    EXPECT_FALSE(model.value(connection + QStringList{QStringLiteral("channels"), QStringLiteral("after:0")}, QStringLiteral("name"), &error));
    EXPECT_EQ(error, QStringLiteral("Only connections and contexts are counted before and after"));
    EXPECT_FALSE(model.value(connection + QStringList{QStringLiteral("channels"), QStringLiteral("contexts:0..1")}, QStringLiteral("name"), &error));
    EXPECT_EQ(error, QStringLiteral("Only connections and contexts take the ends of a range by another key"));
    // The cast gives the braced list a single pointer type, which the loop needs to deduce its
    // element type.
    for (QRContext* added : {a, static_cast<QRContext*>(&net2), b, c})
        controller.removeContext(added);

    // An empty registry: nothing before or after anything.
    QuorConnectionController empty(nullptr);
    QRScriptObjectModel emptyModel(&empty);
    for (const char* selector : {"after:0", "before:-1", "after:..", "before:connections:0"})
        EXPECT_FALSE(emptyModel.value({QStringLiteral("contexts"), QString::fromLatin1(selector)}, QStringLiteral("name"), &error)) << selector;
    // The full range of an empty registry is an empty list and not nullopt, whereas the relative
    // selectors above it fail because they have no element to start from.
    EXPECT_EQ(emptyModel.value({QStringLiteral("contexts"), QStringLiteral("..")}, QStringLiteral("name"), &error),
              std::optional<QVariant>(QVariantList()));
}

// Type names map to bits of a mask. The static conversions are checked first, then the same names
// through an entry of the session's ignore list.
TEST_F(ScriptObjectModelTest, IgnoreTypesReadAndAddByName)
{
    EXPECT_EQ(QRScriptObjectModel::ignoreTypeNames(0x1 | 0x20), (QStringList{QStringLiteral("privates"), QStringLiteral("notices")}));
    // With all nine bits set the answer is the single name "all" instead of nine names.
    EXPECT_EQ(QRScriptObjectModel::ignoreTypeNames(0x1FF), QStringList{QStringLiteral("all")});
    EXPECT_EQ(QRScriptObjectModel::ignoreTypeNames(0), QStringList{});
    // Case is ignored and an unknown name adds no bit: 0x20 for notices and 0x1 for privates make
    // 0x21.
    EXPECT_EQ(QRScriptObjectModel::ignoreTypesFromNames({QStringLiteral("Notices"), QStringLiteral("privates"), QStringLiteral("bogus")}), 0x21);

    QString error;
    // Position -1 appends, which is why the selector -1 on the next line finds this entry.
    ASSERT_TRUE(model.insert(connection, QStringLiteral("ignores"), QStringLiteral("bob!*@*"), -1, &error)) << error.toStdString();
    const QStringList entry = connection + QStringList{QStringLiteral("ignores"), QStringLiteral("-1")};
    ASSERT_TRUE(model.setValue(entry, QStringLiteral("appleScriptIgnoreTypes"), QStringList{QStringLiteral("notices"), QStringLiteral("privates")}, &error))
        << error.toStdString();
    // The names come back in the order of their bits, not in the order they were given. Nothing
    // else is listed, so a newly inserted mask brings no types of its own.
    EXPECT_EQ(model.value(entry, QStringLiteral("appleScriptIgnoreTypes"), &error).value_or(QVariant()).toStringList(),
              (QStringList{QStringLiteral("privates"), QStringLiteral("notices")}));
    // Types already set stay set.
    ASSERT_TRUE(model.setValue(entry, QStringLiteral("appleScriptIgnoreTypes"), QStringList{QStringLiteral("CTCPs")}, &error));
    EXPECT_EQ(model.value(entry, QStringLiteral("appleScriptIgnoreTypes"), &error).value_or(QVariant()).toStringList(),
              (QStringList{QStringLiteral("privates"), QStringLiteral("notices"), QStringLiteral("CTCPs")}));
    // Read from the session's own manager to show that the change reached the real entry: 0x21
    // from before plus 0x80 for CTCPs is 0xA1.
    EXPECT_EQ(session->ignoreManager()->ignores().last().types(), 0xA1);
    const int count = model.count(connection, QStringLiteral("ignores"), &error).value_or(-1);
    // Valid positions run from 0 to count - 1, so count itself is refused and the following call
    // removes the last entry, the one added here.
    EXPECT_FALSE(model.remove(connection, QStringLiteral("ignores"), count, &error));
    EXPECT_TRUE(model.remove(connection, QStringLiteral("ignores"), count - 1, &error)) << error.toStdString();
    EXPECT_EQ(model.count(connection, QStringLiteral("ignores"), &error).value_or(-1), count - 1);
}

// Works on the shared notify list, so lengths are measured against the count found at the start
// and the added entry is removed at the end.
TEST_F(ScriptObjectModelTest, NotifyMasksAreInsertedOnceAndRemovedByPosition)
{
    QString error;
    const int before = model.count({}, QStringLiteral("notifies"), &error).value_or(-1);
    // Inserting at the position equal to the count would still be the end of the list; one further
    // is refused and must leave the list as it was.
    EXPECT_FALSE(model.insert({}, QStringLiteral("notifies"), QStringLiteral("watched"), before + 1, &error));
    ASSERT_TRUE(model.insert({}, QStringLiteral("notifies"), QStringLiteral("watched"), -1, &error)) << error.toStdString();
    const QStringList entry{QStringLiteral("notifies"), QStringLiteral("name:watched")};
    ASSERT_TRUE(model.setValue(entry, QStringLiteral("masks"), QStringList{QStringLiteral("*@a.example")}, &error));
    // Position 0 puts the new mask in front, so the list becomes b, a.
    EXPECT_TRUE(model.insert(entry, QStringLiteral("masks"), QStringLiteral("*@b.example"), 0, &error));
    EXPECT_FALSE(model.insert(entry, QStringLiteral("masks"), QStringLiteral("*@b.example"), -1, &error)); // already there
    EXPECT_FALSE(model.insert(entry, QStringLiteral("masks"), QStringLiteral("*@c.example"), 5, &error));  // beyond the end
    EXPECT_EQ(model.value(entry, QStringLiteral("masks"), &error).value_or(QVariant()).toStringList(),
              (QStringList{QStringLiteral("*@b.example"), QStringLiteral("*@a.example")}));
    // Two masks occupy positions 0 and 1, so 2 is refused; -1 then removes the last one, a, and
    // leaves b.
    EXPECT_FALSE(model.remove(entry, QStringLiteral("masks"), 2, &error));
    EXPECT_TRUE(model.remove(entry, QStringLiteral("masks"), -1, &error));
    EXPECT_EQ(QRNotifyList::sharedNotifyList()->notifyWithNick(QStringLiteral("watched"))->maskList(), QStringList{QStringLiteral("*@b.example")});
    // The entry was appended to a list of that length, so the old count is now its position.
    EXPECT_TRUE(model.remove({}, QStringLiteral("notifies"), before, &error)) << error.toStdString();
    EXPECT_EQ(model.count({}, QStringLiteral("notifies"), &error).value_or(-1), before);
}

// Runs one set of selectors over lists of zero and one element, where an error of one in an end or
// a count shows up at once. The empty lists are checked first, because the later steps fill them.
TEST_F(ScriptObjectModelTest, EverySelectorOnEmptyAndOneElementListsNamesWhatIsThere)
{
    // The lists: the session's queries and ignores (none, then one ignore), its channels (none,
    // then one channel with one user), the notify list (none, then one entry), the application's
    // connections (the session alone), and of a registry with a plain context only, its
    // connections (none).
    QuorConnectionController plainOnly(nullptr);
    // The registry is not empty, yet its list of connections is, so a position must be looked up
    // among the connections and not among the contexts.
    plainOnly.addRawContextWithName(QStringLiteral("plain"));
    const QRScriptObjectModel plainModel(&plainOnly);
    QString error;
    // These counts are preconditions: the checks on empty lists mean nothing otherwise. For the
    // notify list this relies on earlier tests having taken their entries out.
    ASSERT_EQ(model.count({}, QStringLiteral("notifies"), &error), 0);
    ASSERT_EQ(model.count(connection, QStringLiteral("ignores"), &error), 0);
    ASSERT_EQ(model.count({}, QStringLiteral("connections"), &error), 1);

    // Every selector form: each expected to name the only element (when there is one) or nothing.
    const struct {
        // Besides the near misses 1 and -2, the table holds the limits of a 32-bit int and a
        // number too large for 64 bits, none of which may wrap round to a valid position. An empty
        // name, ID or selector names nothing either.
        const char* selector;
        bool namesTheOne;
    } single[] = {{"0", true},        {"-1", true},         {"1", false},         {"-2", false},
                  {"2147483647", false}, {"-2147483648", false}, {"99999999999999999999", false},
                  {"name:", false},   {"id:", false},        {"id:-1", false},     {"", false}};
    // Every range shape: of an empty list nothing, of a one-element list that element (ends
    // beyond the list are cut to it).
    const char* const ranges[] = {"..", "0..", "..0", "-1..", "..-1", "0..0", "-1..-1", "1..0", "0..-1",
                                  "-1..-2", "5..9", "-9..-5", "9..-9", "-0..", "00..01"};

    // One list to examine: the model to ask, the path of its container and the list's key there.
    // The model is only pointed to, so it has to outlive the check.
    struct List {
        const QRScriptObjectModel* model;
        QStringList container;
        QString key;
        QString valueKey; // the key read of each element
    };
    // A failed ASSERT leaves only this lambda, so the calls after it still run; the label tells
    // which list failed.
    const auto check = [&](const List& list, const QString& label) {
        const std::optional<int> count = list.model->count(list.container, list.key, &error);
        ASSERT_TRUE(count) << label.toStdString() << ": " << error.toStdString();
        ASSERT_LE(*count, 1) << label.toStdString();
        QVariant only;
        QString onlyName;
        int onlyID = 0;
        if (*count == 1) {
            const QVariantMap described = list.model->value(list.container, list.key, &error).value_or(QVariant()).toList().value(0).toMap();
            onlyName = described.value(QStringLiteral("name")).toString();
            onlyID = described.value(QStringLiteral("uniqueID")).toInt();
            // The value read at position 0 is the yardstick for the other selectors and ranges. It
            // has to be valid, or a failed read would compare equal to it.
            only = list.model->value(list.container + QStringList{list.key, QStringLiteral("0")}, list.valueKey, &error).value_or(QVariant());
            ASSERT_TRUE(only.isValid()) << label.toStdString() << ": " << error.toStdString();
        }
        QList<std::pair<QString, bool>> selectors;
        for (const auto& s : single)
            selectors.append({QString::fromLatin1(s.selector), s.namesTheOne});
        // On an empty list a made-up name is used and expected to find nothing; with one element
        // its own name must find it.
        selectors.append({QStringLiteral("name:") + (onlyName.isEmpty() ? QStringLiteral("nobody") : onlyName), *count == 1});
        // One extra letter must spoil the match, so names are compared whole and not by their
        // beginning.
        selectors.append({QStringLiteral("name:") + onlyName + QStringLiteral("x"), false});
        selectors.append({QStringLiteral("id:%1").arg(onlyID ? onlyID : 424242), *count == 1});
        selectors.append({QStringLiteral("id:%1").arg(onlyID + 100000), false});
        for (const auto& [selector, namesTheOne] : selectors) {
            // The string is shared by the whole test, so an old message has to be cleared before
            // the check that this call left one.
            error.clear();
            const std::optional<QVariant> found = list.model->value(list.container + QStringList{list.key, selector}, list.valueKey, &error);
            if (namesTheOne) {
                // On an empty list the yardstick stays an invalid QVariant, which is also what a
                // failed read turns into here, so "0" and "-1" pass there by naming nothing.
                EXPECT_EQ(found.value_or(QVariant()), only) << label.toStdString() << " " << selector.toStdString() << ": " << error.toStdString();
            } else {
                EXPECT_FALSE(found) << label.toStdString() << " " << selector.toStdString();
                EXPECT_FALSE(error.isEmpty()) << label.toStdString() << " " << selector.toStdString();
            }
        }
        // Before and after: only the application's connections and contexts are stepped
        // through; next to the only connection there is none.
        for (const char* relative : {"before:0", "after:0", "before:-1", "after:-1", "before:..", "after:..",
                                     "after:after:0", "before:contexts:0", "after:connections:-1"}) {
            error.clear();
            // For queries, ignores, channels, users and notify entries the form itself is refused;
            // for connections it is allowed, but with at most one of them there is no neighbour to
            // reach.
            EXPECT_FALSE(list.model->value(list.container + QStringList{list.key, QString::fromLatin1(relative)}, list.valueKey, &error))
                << label.toStdString() << " " << relative;
            EXPECT_FALSE(error.isEmpty()) << label.toStdString() << " " << relative;
        }
        for (const char* range : ranges) {
            error.clear();
            const std::optional<QVariant> found = list.model->value(list.container + QStringList{list.key, QString::fromLatin1(range)}, list.valueKey, &error);
            // The optional is compared whole, so a range that fails does not pass as an empty one.
            // With one element, "5..9" and "-9..-5" both shrink to position 0 and give it,
            // although the single selector 1 names nothing.
            EXPECT_EQ(found, std::optional<QVariant>(*count == 1 ? QVariantList{only} : QVariantList()))
                << label.toStdString() << " " << range << ": " << error.toStdString();
        }
    };

    // Hides the fixture's session within this test: from here on the name means the path, not the
    // connection object.
    const QStringList session = connection;
    check({&model, session, QStringLiteral("queries"), QStringLiteral("name")}, QStringLiteral("no queries"));
    check({&model, session, QStringLiteral("ignores"), QStringLiteral("appleScriptIgnoreTypes")}, QStringLiteral("no ignores"));
    check({&model, session, QStringLiteral("channels"), QStringLiteral("name")}, QStringLiteral("no channels"));
    check({&model, {}, QStringLiteral("notifies"), QStringLiteral("name")}, QStringLiteral("no notifies"));
    check({&plainModel, {}, QStringLiteral("connections"), QStringLiteral("name")}, QStringLiteral("no connections"));
    check({&model, {}, QStringLiteral("connections"), QStringLiteral("name")}, QStringLiteral("one connection"));

    // Joined with a single member, so the channel also serves as the list of one user checked
    // below.
    ASSERT_TRUE(joinChannel(QStringLiteral("#one"), "@quorbot"));
    check({&model, session, QStringLiteral("channels"), QStringLiteral("name")}, QStringLiteral("one channel"));
    check({&model, session + QStringList{QStringLiteral("channels"), QStringLiteral("0")}, QStringLiteral("users"),
           QStringLiteral("nickuserhost")}, QStringLiteral("one user"));
    ASSERT_TRUE(model.insert(connection, QStringLiteral("ignores"), QStringLiteral("pest!*@*"), -1, &error)) << error.toStdString();
    check({&model, session, QStringLiteral("ignores"), QStringLiteral("name")}, QStringLiteral("one ignore"));
    ASSERT_TRUE(model.insert({}, QStringLiteral("notifies"), QStringLiteral("pal"), -1, &error)) << error.toStdString();
    check({&model, {}, QStringLiteral("notifies"), QStringLiteral("name")}, QStringLiteral("one notify"));
    // Empties the shared notify list again, which the count of 0 at the start of this test depends
    // on when it is run once more.
    EXPECT_TRUE(model.remove({}, QStringLiteral("notifies"), 0, &error)) << error.toStdString();

    // A selector nested past any use is refused, not followed down the stack.
    QString deep = QStringLiteral("0");
    // Builds ten thousand nested prefixes in front of the 0. Resolving them by one recursive call
    // per prefix could exhaust the stack, so the model has to give up at some depth and report an
    // error.
    for (int i = 0; i < 10000; ++i)
        deep.prepend(QStringLiteral("after:"));
    EXPECT_FALSE(model.value({QStringLiteral("contexts"), deep}, QStringLiteral("name"), &error));
    EXPECT_FALSE(error.isEmpty());
}
