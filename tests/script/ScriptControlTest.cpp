// The control commands: IF/ELSE, WHILE, FOR, FOREACH, SWITCH, BREAK, RETURN, SETRETURN, HALT,
// EVAL and HELP, checked by what the scripts show.
#include "ScriptTestSupport.h"

namespace {

// A script and the exact lines it has to show, in order. An empty list means that the script runs
// and shows nothing.
struct ControlCase {
    const char* script;
    QStringList shown;
};

class ControlShows : public ScriptTest, public ::testing::WithParamInterface<ControlCase> {};

// The whole list is compared, so a line too many fails as well as a missing one. The run must also
// succeed: a script ended early by halt or return counts as a success, and so does one whose eval
// -q hid an unknown command.
TEST_P(ControlShows, Lines)
{
    const ControlCase& c = GetParam();
    EXPECT_EQ(run(QString::fromUtf8(c.script)), c.shown) << c.script;
    EXPECT_TRUE(lastResult) << c.script;
}

// A command that is not taken is still scanned for its end, and quotes count there: the semicolon
// in "a; not run" does not end the skipped echo, so the run goes on at the next line. ELSE is
// known in either case, and == ignores the case of texts, so abc equals ABC.
INSTANTIATE_TEST_SUITE_P(If, ControlShows, ::testing::Values(
    ControlCase{"if (1) echo yes; echo after", {"yes", "after"}},
    ControlCase{"if (0) echo yes; echo after", {"after"}},
    ControlCase{"if (0) { echo a; echo b } else { echo c }", {"c"}},
    ControlCase{"if (1) { echo a } ELSE { echo c }; echo d", {"a", "d"}},
    ControlCase{"if (0) echo \"a; not run\"\necho next", {"next"}},
    ControlCase{"if (0) { wallops x; allserv y } else echo taken", {"taken"}},
    ControlCase{"if (0) echo no\nelseecho yes", {"yes"}}, // "else" needs no delimiter after it
    ControlCase{"%s = abc; if (%s == ABC) echo same", {"same"}}
));

// BREAK inside an IF leaves the loop around it: %i becomes 1, 2 and 3, and at 3 the loop ends
// before the echo, so 1 and 2 are shown. The step of a FOR may be empty, and then the body moves
// %i: 0, 2, and 4 ends the loop. FOREACH leaves its variable at the last item, and with no items
// it does not run its body.
INSTANTIATE_TEST_SUITE_P(Loops, ControlShows, ::testing::Values(
    ControlCase{"%i = 0; while (%i < 3) { echo %i; %i++ }; echo end %i", {"0", "1", "2", "end 3"}},
    ControlCase{"while (0) { echo never }; echo after", {"after"}},
    ControlCase{"%i = 0; while (1) { %i++; if (%i == 3) break; echo %i }; echo out", {"1", "2", "out"}},
    ControlCase{"while (1) break; echo out", {"out"}},
    ControlCase{"for (%i = 0; %i < 3; %i++) echo %i; echo done", {"0", "1", "2", "done"}},
    ControlCase{"for (%i = 0; %i < 3;) { echo %i; %i += 2 }", {"0", "2"}},
    ControlCase{"for (%i = 5; %i < 3; %i++) { echo never }; echo skipped", {"skipped"}},
    ControlCase{"%n = 0; while (%n < 2) { for (%i = 0; %i < 2; %i++) echo %n%i; %n++ }", {"00", "01", "10", "11"}},
    ControlCase{"foreach (%x, a, b, \"c d\") echo [%x]; echo last %x", {"[a]", "[b]", "[c d]", "last c d"}},
    ControlCase{"foreach (%x,) echo never; echo empty", {"empty"}},
    ControlCase{"foreach (%x, 1, 2, 3) { if (%x == 2) break; echo %x }; echo out", {"1", "out"}}
));

// A match does not end the SWITCH: a later label that matches runs too, and so does DEFAULT after
// a match, until a BREAK. A BREAK inside the braces of a case ends the whole SWITCH, not just the
// braces. With -s the comparison minds case, so Foo no longer matches foo.
INSTANTIATE_TEST_SUITE_P(Switch, ControlShows, ::testing::Values(
    ControlCase{"switch (Foo) { case (foo): echo matched }", {"matched"}},
    ControlCase{"switch -s (Foo) { case (foo): echo matched }", {}},
    ControlCase{"switch (a) { case (a) echo one\n case (a) echo two }", {"one", "two"}},
    ControlCase{"switch (a) { case (a) echo one\n break\n case (a) echo two }", {"one"}},
    ControlCase{"switch (a) { case (a) echo one\n default echo dflt }", {"one", "dflt"}},
    ControlCase{"switch (z) { case (a) echo one\n break\n default: echo dflt }", {"dflt"}},
    ControlCase{"switch (a) {\n # a comment\n case (a) { echo one; break; echo not }\n case (a) echo two\n}",
                {"one"}},
    ControlCase{"switch (hello) { match (h*o) echo wild\n regexp (^h.l+o$) echo regex }", {"wild", "regex"}}
));

// The block in ${ } runs before the outer echo shows its line, and SETRETURN lets the block go on,
// hence "inside" comes before "first". EVAL expands its text and then runs the result: the
// backslash keeps %v from becoming 1 in the first pass, and the escaped semicolon separates
// commands only in the second.
INSTANTIATE_TEST_SUITE_P(Flow, ControlShows, ::testing::Values(
    ControlCase{"echo a; halt; echo b", {"a"}},
    ControlCase{"echo a; return x; echo b", {"a"}},
    ControlCase{"echo ${ setreturn first; echo inside }", {"inside", "first"}},
    ControlCase{"%v = 1; eval \\%v = 2; echo %v", {"2"}},
    ControlCase{"eval -q frobnicate; echo goes on", {"goes on"}},
    ControlCase{"eval echo one\\; echo two", {"one", "two"}},
    ControlCase{"help join dcc.rsend, dcc.recv switch frobnicate", {"Usage: JOIN <channel_list> [<keys>]",
        "Usage: DCC.RSEND [-S] [-T] <nick> [<filename>]",
        "Usage: DCC.RECV [-S] [-T] [-C|-N] [-I=<bind address>] [-P=<port>] [-A=<fake address>] [-F=<fake port>] "
        "<nick> <filename> <filesize>",
        "Usage: SWITCH [-S](<value>) { CASE(<text>): <command> ... DEFAULT: <command> }",
        "Unknown command: FROBNICATE"}},
    ControlCase{"help dcc.audiostream sharedfile.add", {"Usage: DCC.AUDIOSTREAM",
        "Usage: SHAREDFILE.ADD [-T=<timeout>] [-N=<visible name>] <filename> [user_mask]"}}
));

TEST_F(ScriptTest, ReturnInsideAnAliasEndsOnlyTheAlias)
{
    aliases.set("twice", "return $($0 * 2); echo not reached");
    // $twice(21) gives 21 * 2 = 42. Called as a command, the same alias shows nothing, since
    // nobody takes its return value.
    EXPECT_EQ(run("echo $twice(21); twice 4; echo caller goes on"), (QStringList{"42", "caller goes on"}));
}

TEST_F(ScriptTest, EvalErrorStopsTheCallerWithoutQ)
{
    const QStringList shown = run("eval frobnicate; echo not reached");
    // Without -q the failure inside EVAL is the caller's failure too, so the statement after it
    // does not run.
    EXPECT_FALSE(shown.contains("not reached"));
    EXPECT_TRUE(shown.contains("Error in command: \x02\x1FUnknown command\x0F"));
}

TEST_F(ScriptTest, AppleScriptHandlersTakeUnknownNames)
{
    FakeAppleScripts scripts;
    parser().setAppleScriptHost(&scripts);
    EXPECT_EQ(run("whatever 1 2; echo $fn(x)"), QStringList{"as:fn"});
    EXPECT_TRUE(lastResult);
}

TEST_F(ScriptTest, ContextStackIsBackToTheLoopAfterStatements)
{
    auto frame = runFrame("echo a; echo b; while (1) break; if (1) { echo c }");
    EXPECT_TRUE(lastResult);
    // Loops, blocks and commands enter names on this stack while they run. A BREAK leaves the loop
    // early, and its names must still be taken off, or later call stacks would list them.
    EXPECT_EQ(frame->contextStack(), QStringList());
    takeShown();
}

} // namespace

namespace {

TEST_F(ScriptTest, HelpWithoutNamesListsTheCommandsThreeToALine)
{
    const QStringList shown = run("help");
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.first(), "Available internal commands(/):");
    // All the rows come as one text that begins and ends with a line feed, so the split gives an
    // empty first and last part.
    const QStringList rows = shown.at(1).split(u'\n');
    EXPECT_EQ(rows.first(), "");
    EXPECT_EQ(rows.last(), "");
    EXPECT_EQ(rows.at(1), "ACTIVATE       ADMIN          ALIAS          ");
    EXPECT_EQ(rows.at(2).left(15), "ALLCHAN        ");
    EXPECT_TRUE(shown.at(1).contains("SWITCH         "));
    EXPECT_TRUE(shown.at(1).contains("SHAREDFILE.ADD "));
    // The loop passes over those two empty parts. A full row has 3 * 15 = 45 characters; the last
    // row may be shorter, but only by whole columns.
    for (qsizetype i = 1; i + 1 < rows.size(); ++i)
        EXPECT_TRUE(rows.at(i).size() == 45 || (i + 2 == rows.size() && rows.at(i).size() % 15 == 0)) << rows.at(i).toStdString();
}

TEST_F(ScriptTest, HelpFListsTheFunctionsAndParseWithoutAPanelSaysItNeedsAPath)
{
    const QStringList functions = run("help -f");
    ASSERT_EQ(functions.size(), 2);
    EXPECT_EQ(functions.first(), "Available internal functions($):");
    const QStringList rows = functions.at(1).split(u'\n');
    // Two of the parts are the empty ends, so three is the least that holds a row of names.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows.first(), "");
    EXPECT_EQ(rows.last(), "");
    EXPECT_TRUE(functions.at(1).contains("DCC.LIST       "));
    EXPECT_EQ(run("parse"),
              QStringList{"[parser warning in 'parse'] : Missing script path: there is no file panel to choose one"});
}

} // namespace
