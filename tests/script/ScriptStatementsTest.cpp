// Statements, blocks, tokens and expansion: what a script shows, checked line by line.
#include "ScriptTestSupport.h"

namespace {

// One row of the table: a script and the lines it must show, in order. The list is empty for
// scripts that show nothing, such as ";;;".
struct ShownCase {
    const char* script;
    QStringList shown;
};

class ScriptShows : public ScriptTest, public ::testing::WithParamInterface<ShownCase> {};

// Every row runs with the parameters a, b and c, so "$0" gives a, "$1-2" gives "b c", "$#" gives 3
// and the absent "$5" gives an empty text.
TEST_P(ScriptShows, Lines)
{
    const ShownCase& c = GetParam();
    const QStringList shown = run(QString::fromUtf8(c.script), nullptr, {"a", "b", "c"});
    EXPECT_TRUE(lastResult) << c.script;
    EXPECT_EQ(shown, c.shown) << c.script;
}

// Subtraction wraps as an unsigned 32-bit number: 0 - 1 gives 4294967295.
INSTANTIATE_TEST_SUITE_P(Statements, ScriptShows, ::testing::Values(
    ShownCase{"echo one; echo two", {"one", "two"}},
    ShownCase{"echo one\necho two\n", {"one", "two"}},
    ShownCase{";;;", {}},
    ShownCase{"# only a comment", {}},
    ShownCase{"ECHO x; EcHo y", {"x", "y"}},
    ShownCase{"   echo   spaced   out   ", {"spaced out"}},
    ShownCase{"echo \"a  b;c\"", {"a  b;c"}},
    ShownCase{"echo a\\nb \"c\\nd\"", {"anb c\nd"}},
    ShownCase{"echo \\$x \\%y \\\\", {"$x %y \\"}},
    ShownCase{"echo $ and % alone", {"$ and % alone"}},
    ShownCase{"echo long \\\n    line", {"long line"}},
    ShownCase{"{ echo a; { echo b } }", {"a", "b"}},
    ShownCase{"{ echo \"in } quotes\" }", {"in } quotes"}},
    ShownCase{"echo a } b", {"a } b"}},
    ShownCase{"%x = 5; echo %x", {"5"}},
    ShownCase{"@%x = 6; echo @%x", {"6"}},
    ShownCase{"%x = 1; %x++; %x += 10; echo %x", {"12"}},
    ShownCase{"%d{k} = v; echo %d{k} %d{}# %d{missing}.", {"v 1 ."}},
    ShownCase{"echo $0 $1-2 $# [$5] [$2-]", {"a b c 3 [] [c]"}},
    ShownCase{"echo $(1 + 2 * 3) $(0 - 1) $(7 == 7)", {"7 4294967295 1"}},
    ShownCase{"echo ${ return hi }", {"hi"}},
    ShownCase{"echo -q\necho next line", {"next line"}},
    ShownCase{"%été = ünï; echo %été", {"ünï"}}
));

// Needs two runs: the name with a capital is still set in the second, the lower-case one is gone.
TEST_F(ScriptTest, GlobalVariablesOutliveTheRunLocalOnesDoNot)
{
    run("%Shared = kept; %local = gone");
    EXPECT_EQ(run("echo [%Shared] [%local]"), QStringList{"[kept] []"});
}

// "[]" joins the values, "[]#" counts them and "[1]" counts from 0, so it gives y. A list that
// does not exist counts 0.
TEST_F(ScriptTest, ListsExpandJoinedByCommas)
{
    parser().globalDataContainer()->addArray("List", {"x", "y", "z"});
    EXPECT_EQ(run("echo %List[] %List[]# %List[1] %Nothing[]#"), QStringList{"x,y,z 3 y 0"});
}

} // namespace
