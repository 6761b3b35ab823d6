// Evaluating events against action rules: the categories each event tests, "all" and "any" mode,
// the operators on nicks, messages and channel lists, masks, formatting codes in the message, the
// profile limit, and the manager's walk (list order, inactive rules, the stop flag).
#include "IRCConnection.h"
#include "QRActionManager.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One event as the rules see it. The defaults describe alice saying "hello world" in #quor, and
// every row that passes {} is judged against them, so changing a default can change the expected
// result of many rows. "all, both hold", for instance, needs a nick beginning with "ali" and the
// channel #quor.
struct EventValues {
    // Also the event the row's rule is made for, so in the table the rule and the event agree even
    // for a code such as 99.
    int event = QRAction::ChannelMessage;
    QString from = QStringLiteral("alice");
    QString channel = QStringLiteral("#quor");
    QString userhost = QStringLiteral("al@host.example.org");
    QString message = QStringLiteral("hello world");
    // Matters only to rows whose rule has a profile limit: setProfileID(1) matches this value and
    // setProfileID(2) does not.
    qlonglong profile = 1;
};

// One row of the table. The rule is made fresh from values.event, build adds its conditions, and
// expected is checked against both the returned result and the one the rule remembers.
struct Case {
    const char* name;
    // A fresh rule is in "any" mode, so a builder that wants "all" mode has to call all(r) itself.
    std::function<void(QRAction&)> build; // the rule (made for the event of the values)
    EventValues values;
    bool expected;
};

// Starts from the defaults and lets change overwrite some of them, so a row names only the fields
// in which its event differs.
EventValues with(std::function<void(EventValues&)> change)
{
    EventValues values;
    change(values);
    return values;
}

// Has the signature of Case::build, so it serves both as a call inside a builder and, passed by
// name, as the whole builder of a rule without conditions.
void all(QRAction& rule)
{
    rule.setAllConditionsMustBeSatisfied(true);
}

// The IRC bold toggle. It is joined to the text at run time because a hex escape inside a literal
// would also swallow hex digits that follow it.
const QString bold = QString(QChar(0x02));
// The IRC colour code, which takes up to two digits and then optionally a comma with up to two
// more. Color + "12345" therefore leaves "345", color + "4,12hello" leaves "hello", and color +
// "4,x" keeps ",x" because no digit follows the comma.
const QString color = QString(QChar(0x03));

TEST(QRActionEvaluate, RulesHoldAsTheirConditionsSay)
{
    // To show that a category is skipped, the "all" rows add a condition that would fail if it
    // were tested and still expect true, while the "any" row for join gives only a message
    // condition that would hold and expects false. A channel list under DoesNotContain holds as
    // soon as one listed name does not occur in the channel: "#a, #b" holds for #a because #b is
    // absent, but "#a,#ab" fails for #ab because both occur in it.
    const Case cases[] = {
        // Empty categories: a rule without conditions holds in "all" mode only.
        {"no conditions, all", all, {}, true},
        {"no conditions, any", [](QRAction&) {}, {}, false},
        // A mask on the user@host, whatever the nick and channel.
        {"domain mask, any, join", [](QRAction& r) { r.addConditionMask("*@*.example.org"); },
         with([](EventValues& v) { v.event = QRAction::Join; v.from = "zed"; v.channel = "#other"; }), true},
        {"domain mask, any, other domain", [](QRAction& r) { r.addConditionMask("*@*.example.org"); },
         with([](EventValues& v) { v.event = QRAction::Join; v.userhost = "al@example.net"; }), false},
        {"domain mask, all, join", [](QRAction& r) { all(r); r.addConditionMask("*@*.EXAMPLE.org"); },
         with([](EventValues& v) { v.event = QRAction::Join; }), true},
        // from (begins with) and channel (is in): all needs both, any needs one.
        {"all, both hold", [](QRAction& r) { all(r); r.addConditionFrom("ali", QRAction::BeginsWith); r.addConditionChannel("#quor", QRAction::IsIn); }, {}, true},
        {"all, channel fails", [](QRAction& r) { all(r); r.addConditionFrom("ali", QRAction::BeginsWith); r.addConditionChannel("#quor", QRAction::IsIn); },
         with([](EventValues& v) { v.channel = "#other"; }), false},
        {"any, only the channel holds", [](QRAction& r) { r.addConditionFrom("bob", QRAction::BeginsWith); r.addConditionChannel("#quor", QRAction::IsIn); }, {}, true},
        {"any, neither holds", [](QRAction& r) { r.addConditionFrom("bob", QRAction::BeginsWith); r.addConditionChannel("#x", QRAction::IsIn); }, {}, false},
        // Within a category: all conditions in "all" mode, one in "any" mode.
        {"all, two from conditions, one fails", [](QRAction& r) { all(r); r.addConditionFrom("al", QRAction::Contains); r.addConditionFrom("x", QRAction::Contains); }, {}, false},
        {"any, two from conditions, one holds", [](QRAction& r) { r.addConditionFrom("al", QRAction::Contains); r.addConditionFrom("x", QRAction::Contains); }, {}, true},
        // Operators on the nick.
        {"contains ignores case", [](QRAction& r) { r.addConditionFrom("LIC", QRAction::Contains); }, {}, true},
        {"is in on a nick contains too", [](QRAction& r) { r.addConditionFrom("LIC", QRAction::IsIn); }, {}, true},
        {"does not contain", [](QRAction& r) { r.addConditionFrom("LIC", QRAction::DoesNotContain); }, {}, false},
        {"does not contain, absent", [](QRAction& r) { r.addConditionFrom("bob", QRAction::DoesNotContain); }, {}, true},
        {"begins with is case-sensitive", [](QRAction& r) { r.addConditionFrom("Ali", QRAction::BeginsWith); }, {}, false},
        {"ends with", [](QRAction& r) { r.addConditionFrom("ice", QRAction::EndsWith); }, {}, true},
        {"ends with is case-sensitive", [](QRAction& r) { r.addConditionFrom("ICE", QRAction::EndsWith); }, {}, false},
        {"regex, extended, ignoring case", [](QRAction& r) { r.addConditionMessage("^HEL+o (world|moon)$", QRAction::MatchesRegex); }, {}, true},
        {"regex, no match", [](QRAction& r) { r.addConditionMessage("^world", QRAction::MatchesRegex); }, {}, false},
        {"regex that does not compile", [](QRAction& r) { r.addConditionMessage("(unclosed", QRAction::MatchesRegex); }, {}, false},
        {"unknown operator", [](QRAction& r) { r.addConditionFrom("alice", 5199); }, {}, false},
        // Channel lists: "#a, #b" typed in the editor.
        {"is in: #a", [](QRAction& r) { r.addConditionChannel("#a, #b", QRAction::IsIn); }, with([](EventValues& v) { v.channel = "#a"; }), true},
        {"is in: #b2 contains #b", [](QRAction& r) { r.addConditionChannel("#a, #b", QRAction::IsIn); }, with([](EventValues& v) { v.channel = "#B2"; }), true},
        {"is in: #c", [](QRAction& r) { r.addConditionChannel("#a, #b", QRAction::IsIn); }, with([](EventValues& v) { v.channel = "#c"; }), false},
        {"not in: #a, as #b does not occur in it", [](QRAction& r) { r.addConditionChannel("#a, #b", QRAction::DoesNotContain); }, with([](EventValues& v) { v.channel = "#a"; }), true},
        {"not in: #ab holds both", [](QRAction& r) { r.addConditionChannel("#a,#ab", QRAction::DoesNotContain); }, with([](EventValues& v) { v.channel = "#ab"; }), false},
        {"begins with on a channel acts as not in", [](QRAction& r) { r.addConditionChannel("#x", QRAction::BeginsWith); }, {}, true},
        {"a channel list without names never holds", [](QRAction& r) { all(r); r.addConditionChannel(" , ", QRAction::DoesNotContain); }, {}, false},
        // Formatting codes are removed from the message before the test.
        {"bold splits the word", [](QRAction& r) { r.addConditionMessage("hello", QRAction::Contains); },
         with([](EventValues& v) { v.message = "say hel" + bold + "lo" + bold; }), true},
        {"colour numbers are dropped", [](QRAction& r) { r.addConditionMessage("hello", QRAction::BeginsWith); },
         with([](EventValues& v) { v.message = color + "4,12hello"; }), true},
        {"digits after a two-digit colour are text", [](QRAction& r) { r.addConditionMessage("345", QRAction::BeginsWith); },
         with([](EventValues& v) { v.message = color + "12345"; }), true},
        {"a comma without digits stays", [](QRAction& r) { r.addConditionMessage(",x", QRAction::BeginsWith); },
         with([](EventValues& v) { v.message = color + "4,x"; }), true},
        {"null message", [](QRAction& r) { r.addConditionMessage("x", QRAction::DoesNotContain); },
         with([](EventValues& v) { v.message = QString(); }), true},
        // The categories of each event: a condition outside them plays no part.
        {"private message ignores the channel", [](QRAction& r) { all(r); r.addConditionChannel("#nowhere", QRAction::IsIn); },
         with([](EventValues& v) { v.event = QRAction::PrivateMessage; }), true},
        {"own join tests only the channel", [](QRAction& r) { all(r); r.addConditionFrom("nobody", QRAction::Contains); r.addConditionChannel("#quor", QRAction::IsIn); },
         with([](EventValues& v) { v.event = QRAction::OwnJoin; }), true},
        {"server notice ignores the mask", [](QRAction& r) { all(r); r.addConditionMask("nomatch"); r.addConditionMessage("world", QRAction::Contains); },
         with([](EventValues& v) { v.event = QRAction::ServerNotice; }), true},
        {"join ignores the message", [](QRAction& r) { r.addConditionMessage("world", QRAction::Contains); },
         with([](EventValues& v) { v.event = QRAction::Join; }), false},
        {"channel notice tests the message", [](QRAction& r) { r.addConditionMessage("world", QRAction::Contains); },
         with([](EventValues& v) { v.event = QRAction::ChannelNotice; }), true},
        {"event outside the codes, all", all, with([](EventValues& v) { v.event = 99; }), true},
        {"event outside the codes, any", [](QRAction& r) { r.addConditionFrom("alice", QRAction::Contains); }, with([](EventValues& v) { v.event = 99; }), false},
        // Notify events compare the on/off nick, ignoring case, in either mode.
        {"notify on: nick", [](QRAction& r) { r.setOnOffNickCondition("ALICE"); }, with([](EventValues& v) { v.event = QRAction::NotifyOnLine; }), true},
        {"notify off: other nick", [](QRAction& r) { all(r); r.setOnOffNickCondition("bob"); }, with([](EventValues& v) { v.event = QRAction::NotifyOffLine; }), false},
        {"notify: a part of the nick is not enough", [](QRAction& r) { r.setOnOffNickCondition("ali"); }, with([](EventValues& v) { v.event = QRAction::NotifyOnLine; }), false},
        // The profile limit.
        {"same profile", [](QRAction& r) { all(r); r.setProfileID(1); }, {}, true},
        {"other profile", [](QRAction& r) { all(r); r.setProfileID(2); }, {}, false},
    };
    // The checks in the loop are EXPECTs, so a failing row does not keep the rows after it from
    // running.
    for (const Case& c : cases) {
        // Adds the row's name to a failure message; without it every row would fail at the same
        // source line with nothing to tell them apart.
        SCOPED_TRACE(c.name);
        // evaluate() is given no event, so the code passed here is what selects the categories
        // tested. nullopt means no profile limit; the two profile rows set one in their builder.
        QRAction rule(c.values.event, std::nullopt);
        c.build(rule);
        const EventValues& v = c.values;
        // The last four arguments are all strings, so the compiler would not notice two of them
        // swapped.
        EXPECT_EQ(rule.evaluate(v.profile, v.from, v.channel, v.userhost, v.message), c.expected);
        // Reads the result the rule kept from the evaluate() call just above, so it has to come
        // after it.
        EXPECT_EQ(rule.conditionsAreSatisfied(), c.expected);
    }
}

// googletest builds a new fixture for each test, so each one starts with its own directory and an
// empty rule list.
class QRActionManagerEvaluateTest : public ::testing::Test {
protected:
    // Must stay declared before manager: members are initialised in declaration order and
    // manager's path comes from dir. Destruction runs in reverse, so the manager goes before its
    // directory is removed.
    QTemporaryDir dir;
    QRActionManager manager{dir.filePath(QStringLiteral("Actions.plist"))};
    // The id 7 is what a rule's profile limit is compared with when this connection is passed to
    // the manager.
    IRCConnection connection{QVariantMap{{QStringLiteral("ConnectionID"), qlonglong(7)}}};

    // Adds a rule that matches when the nick contains nickPart. The manager shares the returned
    // rule, so a flag the test sets on it afterwards counts in the next evaluation.
    QRActionPtr add(int event, const QString& nickPart, std::optional<qlonglong> profile = std::nullopt)
    {
        auto rule = std::make_shared<QRAction>(event, profile);
        rule->addConditionFrom(nickPart, QRAction::Contains);
        // The order of the add() calls is the list order, which the expected results below depend
        // on.
        manager.addAction(rule);
        return rule;
    }
    // Returns the matching rules in the order the manager gives them. They are the same shared
    // pointers that add() returned, so comparing lists compares identity, not content.
    QList<QRActionPtr> evaluate(int event, const QString& from)
    {
        QList<QRActionPtr> rules;
        // The channel, mask and message are fixed because rules made by add() have only a nick
        // condition.
        for (const QVariant& v : manager.evaluateActionsForEvent(event, &connection, from, "#c", "u@h", "text"))
            rules << v.value<QRActionPtr>();
        return rules;
    }
};

TEST_F(QRActionManagerEvaluateTest, MatchesInListOrderUntilARuleThatStops)
{
    EXPECT_TRUE(evaluate(QRAction::ChannelMessage, "alice").isEmpty()) << "no rules";
    const QRActionPtr first = add(QRAction::ChannelMessage, "al");
    // Its nick condition would hold for alice; only the event keeps it out of the results.
    const QRActionPtr otherEvent = add(QRAction::Join, "al");
    const QRActionPtr inactive = add(QRAction::ChannelMessage, "al");
    // The condition "al" matches alice too, so the inactive flag alone excludes this rule.
    inactive->setIsActive(false);
    const QRActionPtr notMatching = add(QRAction::ChannelMessage, "bob");
    // "ice" occurs in "alice" but not in "alex", so the nick decides whether this rule matches.
    const QRActionPtr stopper = add(QRAction::ChannelMessage, "ice");
    const QRActionPtr after = add(QRAction::ChannelMessage, "alice");
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(evaluate(QRAction::ChannelMessage, "alice"), (QList<QRActionPtr>{first, stopper, after}));
    EXPECT_FALSE(notMatching->conditionsAreSatisfied());

    stopper->setStopEvaluatingActions(true);
    // The stopping rule is itself still returned; the walk ends after it, so "after", which
    // matched before, drops out.
    EXPECT_EQ(evaluate(QRAction::ChannelMessage, "alice"), (QList<QRActionPtr>{first, stopper}));
    // A stop flag on a rule that does not match stops nothing.
    EXPECT_EQ(evaluate(QRAction::ChannelMessage, "alex"), (QList<QRActionPtr>{first}));
}

TEST_F(QRActionManagerEvaluateTest, ARuleLimitedToAProfileMatchesOnlyItsConnections)
{
    // Equals the fixture connection's ConnectionID, while the 8 of the next rule does not. All
    // three rules accept the nick, so only the limit separates them.
    const QRActionPtr own = add(QRAction::ChannelMessage, "al", 7);
    const QRActionPtr other = add(QRAction::ChannelMessage, "al", 8);
    const QRActionPtr everywhere = add(QRAction::ChannelMessage, "al");
    EXPECT_EQ(evaluate(QRAction::ChannelMessage, "alice"), (QList<QRActionPtr>{own, everywhere}));
    // Without a connection only the rules for every connection can match.
    QList<QRActionPtr> rules;
    // Called directly because the helper always passes the fixture's connection. With nullptr
    // there is no id to compare, so even the rule limited to 7 stays out.
    for (const QVariant& v : manager.evaluateActionsForEvent(QRAction::ChannelMessage, nullptr, "alice", {}, {}, {}))
        rules << v.value<QRActionPtr>();
    EXPECT_EQ(rules, QList<QRActionPtr>{everywhere});
}

} // namespace
