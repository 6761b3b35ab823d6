// The error table and the error report of broken scripts: the code, the detail, where scanning
// stopped, the excerpt and the call stack.
#include "QRError.h"
#include "ScriptTestSupport.h"

namespace {

struct ErrorCase {
    const char* script;
    // The codes are written as plain numbers, so a renumbered constant makes the table fail.
    int code;
    const char* detail;
    int line;
    int column; // 1-based, as the report shows it
};

class ScriptError : public ScriptTest, public ::testing::WithParamInterface<ErrorCase> {};

// Runs the script and then asks the frame, which keeps the place where scanning stopped. The line
// already counts from 1 while the column counts from 0, hence the + 1. In "frobnicate now" the ten
// letters are read, the cursor is at 10, and the report says 11.
TEST_P(ScriptError, CodeDetailAndPosition)
{
    const ErrorCase& c = GetParam();
    auto frame = runFrame(QString::fromUtf8(c.script));
    EXPECT_FALSE(lastResult) << c.script;
    EXPECT_EQ(frame->errorCode(), c.code) << c.script;
    EXPECT_EQ(frame->errorDetail(), QString::fromUtf8(c.detail)) << c.script;
    EXPECT_EQ(frame->lineOfCursor(), c.line) << c.script;
    EXPECT_EQ(frame->columnOfCursor() + 1, c.column) << c.script;
    // Takes away the report that the failed run has shown, since this test looks at the frame
    // only.
    takeShown();
}

// The column is where the scan stopped, not where the faulty part began: "{ echo a" has 8
// characters and is reported at 9, the end of the text. Columns count characters and not bytes, so
// "échec" ends at 6 although its first letter takes two bytes in UTF-8. The same start may give
// two codes: $nosuch(1) is an unknown function, but without its closing parenthesis the missing
// end is reported first.
INSTANTIATE_TEST_SUITE_P(Table, ScriptError, ::testing::Values(
    ErrorCase{"echo a\nfrobnicate now", 3, "frobnicate", 2, 11},
    ErrorCase{"}", 3, "}", 1, 2},
    ErrorCase{"{ echo a", 4, "", 1, 9},
    ErrorCase{"echo \"open", 5, "", 1, 11},
    ErrorCase{"echo %d{key", 6, "", 1, 12},
    ErrorCase{"echo -5", 7, "", 1, 7},
    ErrorCase{"echo $nosuch(1)", 8, "nosuch", 1, 16},
    ErrorCase{"echo $nosuch(1", 10, "", 1, 15},
    ErrorCase{"% = 1", 11, "", 1, 2},
    ErrorCase{"@x", 12, "", 1, 2},
    ErrorCase{"if (1 + 2", 18, "", 1, 10},
    ErrorCase{"foo.bar 1", 50, "foo", 1, 8},
    ErrorCase{"echo %a[1 2]", 100, "", 1, 11},
    ErrorCase{"echo %a[1", 102, "", 1, 10},
    ErrorCase{"if x", 64, "", 1, 4},
    ErrorCase{"switch (a) echo", 65, "", 1, 12},
    ErrorCase{"switch (a) { stray }", 104, "", 1, 14},
    ErrorCase{"foreach($f, a) { echo }", 110, "", 1, 11},
    ErrorCase{"foreach(%a{}, x) { echo }", 110, "", 1, 13},
    ErrorCase{"%a[2000000000] = x", 111, "", 1, 16},
    ErrorCase{"échec", 3, "échec", 1, 6},
    // A command that fails after reading its arguments is reported on its own line, whatever
    // line feeds follow it (an alias or a file ends with one).
    ErrorCase{"DCC.SEND -C bob f\n", 60, "-c requires -i and -p", 1, 18},
    ErrorCase{"echo a\nDCC.SEND -C bob f  \n\n\necho b", 60, "-c requires -i and -p", 2, 18},
    ErrorCase{"DCC.SEND -C bob f", 60, "-c requires -i and -p", 1, 18}
));

TEST_F(ScriptTest, ReportShowsMessageDetailPositionExcerptAndStack)
{
    const QStringList shown = run("echo a\necho b\n  frobnicate x");
    EXPECT_FALSE(lastResult);
    // Two blanks and ten letters put the cursor at character 13. The excerpt adds three blanks in
    // front and sets the character at the cursor between 0x16 and 0x0F, which shows it reversed.
    // The stack lists the innermost name first. Literals such as "\x02" "frobnicate" are split
    // because the f would otherwise be read as another digit of the hex escape.
    const QStringList expected{
        "a",
        "b",
        "Error in command: \x02\x1FUnknown command\x0F",
        "Error token: \x02" "frobnicate\x0F",
        "Parsing stopped at \x02line 3 , character 13",
        "     frobnicate\x16 \x0Fx",
        "Internal call stack:",
        "   L\x02" "0::1: parseSingleCommand",
        "   L0::2: parseCommand",
    };
    EXPECT_EQ(shown, expected);
}

TEST_F(ScriptTest, ErrorAtTheEndReversesABlank)
{
    const QStringList shown = run("echo \"open");
    ASSERT_GE(shown.size(), 3);
    // Scanning stopped past the last character, so there is nothing to reverse and a blank is
    // added after the mark. This error has no detail and so no token line, which makes the excerpt
    // the third line.
    EXPECT_EQ(shown.at(2), "   echo \"open\x16 ");
}

TEST_F(ScriptTest, LongLineExcerptKeeps24CharactersBeforeTheMark)
{
    // The unknown command word stops at column 40 of a 100-character line.
    const QString line = QString(39, u' ') + "x" + QString(60, u'y').replace(0, 1, " ");
    // The frame is not run: the cursor and the error are set by hand, which is enough for the
    // report.
    QRCommand frame(line, nullptr, nullptr);
    frame.setParserPtr(39);
    frame.error(QRError::UnknownCommand);
    const QStringList lines = parser().errorReportLines(frame);
    const QString excerpt = lines.at(2);
    EXPECT_TRUE(excerpt.startsWith("   ...")) << excerpt.toStdString();
    const QString body = excerpt.mid(6);
    // The cut falls at 39 - 24 = 15, so the characters 15 to 38 stand between the dots and the
    // mark.
    EXPECT_EQ(body.indexOf(QChar(0x16)), 24);
    EXPECT_TRUE(body.endsWith("...")); // 50 characters ("..." included), then "..."
    EXPECT_EQ(excerpt.size(), 3 + 50 + 3);
}

TEST_F(ScriptTest, StackListsTwentyFiveNamesThenTheDepth)
{
    QRCommand frame("x", nullptr, nullptr);
    // Enters n0 to n29, and the report reads them from the newest: n29 is entry 1, and entry 25 is
    // n5, as 29 - 24 = 5. The five oldest are replaced by the line with the depth, which must be
    // the last line of the report.
    for (int i = 0; i < 30; ++i)
        frame.enterContext(QStringLiteral("n%1").arg(i));
    frame.error(QRError::InternalError);
    const QStringList lines = parser().errorReportLines(frame);
    const qsizetype first = lines.indexOf("Internal call stack:") + 1;
    EXPECT_EQ(lines.at(first), "   L\x02" "0::1: n29");
    EXPECT_EQ(lines.at(first + 24), "   L0::25: n5");
    EXPECT_EQ(lines.at(first + 25), "   Current command stack depth: 30 frames (stopping output at 25th frame)");
    EXPECT_EQ(lines.size(), first + 26);
}

// An alias's code ends with a line feed (the alias editor keeps one): a command that fails on its
// last line is reported on that line.
TEST_F(ScriptTest, AnAliasFailingOnItsLastLineNamesThatLine)
{
    aliases.set("sendit", "echo sending\nDCC.SEND -C bob f\n");
    const QStringList shown = run("sendit");
    EXPECT_TRUE(shown.contains("Parsing stopped at \x02line 2 , character 18")) << shown.join(u'\n').toStdString();
}

TEST_F(ScriptTest, FailingAliasPrintsOneReportAndStopsItsCaller)
{
    aliases.set("broken", "echo in alias; frobnicate");
    const QStringList shown = run("echo before; broken 1 2; echo after");
    // The alias runs in a child frame that prints the report. The caller stops with it but must
    // not print another one.
    EXPECT_EQ(shown.count("Internal call stack:"), 1);
    EXPECT_EQ(shown.first(), "before");
    EXPECT_EQ(shown.at(1), "in alias");
    EXPECT_FALSE(shown.contains("after"));
    // The child's names first (depth 1), then the caller's (depth 0).
    EXPECT_TRUE(shown.contains("   L1::2: parseCommand"));
    // The numbering goes on from the child to its caller: the child has entries 1 and 2, so the
    // caller's first name, that of the alias, is entry 3.
    EXPECT_TRUE(shown.contains("   L0::3: broken"));
}

// The second call must change neither the code nor the detail. This way a caller that reports a
// failure of its own cannot hide the cause.
TEST_F(ScriptTest, FirstErrorOfAFrameWins)
{
    QRCommand frame("x", nullptr, nullptr);
    frame.error(QRError::UnknownFunction, "first");
    frame.error(QRError::UnknownCommand, "second");
    EXPECT_EQ(frame.errorCode(), QRError::UnknownFunction);
    EXPECT_EQ(frame.errorDetail(), "first");
}

TEST(ScriptErrorTable, MessagesByCode)
{
    EXPECT_EQ(QRError::getDescription(0), "Success");
    EXPECT_EQ(QRError::getDescription(98), "Recursion to deep");
    EXPECT_EQ(QRError::getDescription(104), "Case , match , regexp , default or break keyword expected");
    EXPECT_EQ(QRError::getDescription(121), "Close parenthesis is expected");
    // A code outside the table, above or below it, gives an empty text.
    EXPECT_TRUE(QRError::getDescription(122).isEmpty());
    EXPECT_TRUE(QRError::getDescription(-1).isEmpty());
}

} // namespace
