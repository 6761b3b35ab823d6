// Passing over code without running it: where the skipper leaves the cursor, and the errors of
// broken code it passes over.
#include "QRError.h"
#include "ScriptTestSupport.h"

namespace {

struct SkipCase {
    const char* script;
    const char* rest; // the text after the cursor once one statement or block was passed over
    int code;
};

class ScriptSkip : public ScriptTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(ScriptSkip, CursorAndError)
{
    const SkipCase& c = GetParam();
    const QString text = QString::fromUtf8(c.script);
    QRCommand frame(text, nullptr, nullptr);
    const bool ok = parser().skipCommand(frame);
    EXPECT_EQ(frame.errorCode(), c.code) << c.script;
    EXPECT_EQ(ok, c.code == 0) << c.script;
    if (c.code == 0)
        EXPECT_EQ(text.mid(frame.parserPtr()), QString::fromUtf8(c.rest)) << c.script;
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptSkip, ::testing::Values(
    SkipCase{"{ echo a; { echo b } } echo c", " echo c", 0},
    SkipCase{"echo $chan(1, 2) ; echo d", " echo d", 0},
    SkipCase{"echo \"a; b\" ; echo d", " echo d", 0},
    SkipCase{"echo a\necho b", "echo b", 0},
    SkipCase{"{ echo a", "", QRError::MissingClosingBrace},
    SkipCase{"%x{\"}\"} = 1; next", " next", 0},
    SkipCase{"%x[1 = 2", "", QRError::UnexpectedEndInArrayIndex},
    SkipCase{"if (1) echo a\nElse echo b\nnext", "next", 0},
    SkipCase{"if (1) echo a\nnext", "next", 0},
    SkipCase{"switch (x) { case (1) echo a\n # note\n default: echo b }; n", "; n", 0},
    SkipCase{"switch (x) { stray }", "", QRError::CaseKeywordExpected},
    SkipCase{"echo - y", "", QRError::SwitchWithoutName},
    SkipCase{"echo -x= ; n", " n", 0},
    SkipCase{"myalias - y; n", " n", 0},
    SkipCase{"for (%i = 0; %i < 3; %i++ { echo }", "", QRError::UnexpectedEndInExpression},
    SkipCase{"for (%i = 0; %i < 3; %i++) { echo } n", " n", 0},
    SkipCase{"while (1) { x } n", " n", 0},
    SkipCase{"timer (t, 1, 0) { echo $0 } n", " n", 0},
    SkipCase{"timer t", "", QRError::OpenParenthesisExpected},
    SkipCase{"dcc.chatpanel(a) { x } n", " n", 0},
    SkipCase{"@x", "", QRError::VariableOrIdentifierExpected},
    SkipCase{"echo ${ a; b } c; n", " n", 0},
    SkipCase{"echo (unclosed $(1 + \n", "", QRError::UnexpectedEndInParenthesis}
));

// What runs and what the skipper passes over end at the same place: statements after an untaken
// branch run exactly as they would after a taken one.
TEST_F(ScriptTest, TakenAndUntakenBranchesEndAtTheSamePlace)
{
    const QStringList bodies{"echo \"x; y\"", "{ echo \"}\" }", "echo $(1+1)", "%v = \"a;b\"", "echo %d{\"k}\"}",
                             "while (0) echo w", "foreach (%e, 1) echo f", "echo -x=\"a b\" z"};
    for (const QString& body : bodies) {
        const QStringList taken = run("if (1) " + body + "\necho after");
        const QStringList untaken = run("if (0) " + body + "\necho after");
        EXPECT_EQ(taken.last(), "after") << body.toStdString();
        EXPECT_EQ(untaken, QStringList{"after"}) << body.toStdString();
    }
}

} // namespace
