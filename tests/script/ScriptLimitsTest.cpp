// Hostile and broken input: deep nesting, recursion, unbalanced text, huge lines and NUL. Each
// ends with the error the table names (never a crash), on the main thread and on a thread with a
// small stack.
#include "QRError.h"
#include "ScriptTestSupport.h"
#include "SmallStack.h"
#include <QCoreApplication>
#include <functional>

namespace {

// Feeds a table of overlong, unbalanced or deeply nested scripts to the parser and compares the
// error code each one leaves with the code in its row. ScriptLimits runs the rows from
// limitCases() twice through runAndTakeCode, on the main thread and inside runOnSmallStack. Two
// more tests use the plain ScriptTest fixture: one reads the report of an alias that calls itself,
// the other sets a statement budget and expects endless loops to be aborted.
struct LimitCase {
    const char* name;
    QString script;
    int code; // 0: runs without an error
};

QString repeat(const char* text, int times) { return QString::fromUtf8(text).repeated(times); }

std::vector<LimitCase> limitCases()
{
    // The row of deep parentheses is balanced: "$(" and 20000 more opening ones meet 20001 closing
    // ones, so depth alone causes the error. The block after "if (0)" is not run, yet its nesting
    // counts while it is skipped.
    return {
        {"deep braces", repeat("{", 20000) + repeat("}", 20000), QRError::RecursionTooDeep},
        {"deep parentheses", "echo $(" + repeat("(", 20000) + "1" + repeat(")", 20001), QRError::RecursionTooDeep},
        {"deep keys", "echo " + repeat("%a{", 20000), QRError::RecursionTooDeep},
        {"deep dollar blocks", "echo " + repeat("${ return ", 5000) + "x" + repeat(" }", 5000), QRError::RecursionTooDeep},
        {"nots", "if (" + repeat("!", 100000) + "1) echo x", QRError::RecursionTooDeep},
        {"self-calling alias", "selfcall", QRError::RecursionTooDeep},
        {"alias as a function", "echo $selffn()", QRError::RecursionTooDeep},
        {"skipped deep braces", "if (0) " + repeat("{", 20000), QRError::RecursionTooDeep},
        {"closing braces", repeat("}", 1000), QRError::UnknownCommand},
        {"open quote", "echo \"" + repeat("x", 1000), QRError::UnexpectedEndInString},
        {"open parenthesis", "echo $f(" + repeat("a,", 1000), QRError::UnexpectedEndInFunctionParameters},
        {"huge line", "echo " + repeat("x", 100000), 0},
        {"huge word", repeat("w", 100000), QRError::UnknownCommand},
        {"nul in the text", QStringLiteral("echo a") + QChar(0) + "echo b", QRError::UnexpectedCharacter},
        {"array growth", "%a[1999999999] = x", QRError::InvalidArrayIndex},
        {"huge negative index", "%a[-1] = x", QRError::InvalidArrayIndex},
    };
}

class ScriptLimits : public ScriptTest, public ::testing::WithParamInterface<LimitCase> {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Two routes into recursion: selfcall calls itself as a command, selffn as a function
        // while its return value is evaluated.
        aliases.set("selfcall", "selfcall");
        aliases.set("selffn", "return $selffn()");
    }
};

int runAndTakeCode(QRUserParser& parser, const QString& script)
{
    // The code comes from this outermost frame, so an error that stays inside an alias does not
    // show here.
    QRCommand frame(script, nullptr, nullptr);
    frame.setNoErrorMessages();
    parser.parseCommand(frame);
    return frame.errorCode();
}

TEST_P(ScriptLimits, MainThread)
{
    const LimitCase& c = GetParam();
    const int code = runAndTakeCode(parser(), c.script);
    // A failing alias prints its own report and leaves the caller without an error.
    if (QString(c.name).contains("alias"))
        EXPECT_TRUE(code == 0 || code == c.code) << c.name;
    else
        EXPECT_EQ(code, c.code) << c.name;
    takeShown();
}

TEST_P(ScriptLimits, SmallStackThread)
{
    const LimitCase& c = GetParam();
    // No row expects -1, so a script that never ran cannot pass for one that ended without an
    // error.
    int code = -1;
    ASSERT_TRUE(runOnSmallStack([&] { code = runAndTakeCode(parser(), c.script); }));
    // On a small stack the guard may stop a script sooner, never later and never by crashing.
    if (QString(c.name).contains("alias"))
        EXPECT_TRUE(code == 0 || code == c.code) << c.name;
    else if (c.code != 0)
        EXPECT_TRUE(code == c.code || code == QRError::RecursionTooDeep) << c.name << ": " << code;
    else
        EXPECT_EQ(code, 0) << c.name;
    // Handles what was posted to this thread while the script ran on the other one, before the
    // output is taken.
    QCoreApplication::processEvents();
    takeShown();
}

INSTANTIATE_TEST_SUITE_P(Hostile, ScriptLimits, ::testing::ValuesIn(limitCases()),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "self-calling alias" becomes self_calling_alias. Row names must
                             // stay distinct after this change.
                             QString name = QString::fromUtf8(info.param.name);
                             name.replace(u' ', u'_').replace(u'-', u'_');
                             return name.toStdString();
                         });

TEST_F(ScriptTest, RecursiveAliasReportsRecursionToDeep)
{
    aliases.set("again", "again");
    const QStringList shown = run("again");
    EXPECT_TRUE(shown.contains("Error in command: \x02\x1FRecursion to deep\x0F"));
    // However deep the alias got, the call stack is reported once, not once per level.
    EXPECT_EQ(shown.count("Internal call stack:"), 1);
}

} // namespace

namespace {

TEST_F(ScriptTest, AThreadsStatementBudgetStopsEndlessLoops)
{
    // The first loop has an empty body and is still stopped, so going round a loop uses up the
    // budget too.
    QRUserParser::setStatementBudget(1000);
    auto endless = runFrame("while (1) { }");
    auto busy = runFrame("for (%i = 0; 1; %i++) %x = 1");
    // Zero lifts the limit. It has to be set before the last script, whose 5000 rounds would
    // exceed a budget of 1000.
    QRUserParser::setStatementBudget(0);
    EXPECT_EQ(endless->errorCode(), QRError::OperationAborted);
    EXPECT_EQ(busy->errorCode(), QRError::OperationAborted);
    auto unbounded = runFrame("%i = 0; while (%i < 5000) %i++");
    EXPECT_TRUE(lastResult);
}

} // namespace
