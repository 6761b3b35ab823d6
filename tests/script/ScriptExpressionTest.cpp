// Expressions: precedence, bases, wrapping, string comparisons and errors. Where the language's
// arithmetic and bash's overlap, bash (masked to 32 bits) computes the same table independently.
#include "ScriptTestSupport.h"
#include "SmallStack.h"
#include "QRError.h"

#include <QProcess>
#include <functional>

namespace {

struct ExpressionCase {
    const char* expression; // the text after "$(" (its ")" is added)
    // The result as a signed number of 32 bits. Larger results wrap, so 2147483647 + 1 is expected
    // as INT_MIN.
    qint32 expected;
    const char* bash;       // the same computation in bash arithmetic, or null where none exists
};

// Precedence here: & | >> << ^ * / % + - bind in that order, each comparison has a level of its
// own, && and || are loosest; operators of one level group from the right. The bash texts spell
// out that grouping where bash's own differs.
const ExpressionCase Cases[] = {
    {"8 - 3 - 2", 7, "8 - (3 - 2)"},
    {"2 * 3 + 1", 7, "2 * 3 + 1"},
    {"1 + 2 * 3", 7, "1 + 2 * 3"},
    {"6 & 3 + 1", 3, "(6 & 3) + 1"},
    {"1 - 2 * 3 - 4", -1, "1 - ((2 * 3) - 4)"},
    {"10 - 2 + 3", 5, "10 - (2 + 3)"},
    {"2 + 3 - 1", 4, "(2 + 3) - 1"},
    {"20 % 6 * 2", 8, "20 % (6 * 2)"},
    {"3 * 4 % 5", 2, "(3 * 4) % 5"},
    {"1 | 2 & 3", 3, "1 | (2 & 3)"},
    {"5 & 3 | 8", 9, "(5 & 3) | 8"},
    {"1 + 1 == 2", 1, "1 + 1 == 2"},
    {"2 > 1 < 3", 1, "(2 > 1) < 3"},
    {"(1 + 2) * 3", 9, "(1 + 2) * 3"},
    {"((((7))))", 7, "7"},
    {"-2 ^ 2", 4, "(-2) ** 2"},
    {"2 ^ 0", 1, "2 ** 0"},
    {"2 ^ -1", 1, nullptr},
    {"2 ^ 10 + 1", 1025, "2 ** 10 + 1"},
    {"3 ^ 40", 689956897, "3 ** 40"},
    {"7 ^ 1000001", -60552697, "7 ** 1000001"},
    {"2 ^ 2147483647", 0, "2 ** 2147483647"},
    {"2147483647 + 1", INT_MIN, "2147483647 + 1"},
    {"-2147483647 - 2", INT_MAX, "-2147483647 - 2"},
    {"65536 * 65536", 0, "65536 * 65536"},
    {"12345 * 67890 * 11", 629187958, "12345 * 67890 * 11"},
    {"-2147483648 / -1", INT_MIN, "-2147483648 / -1"},
    {"-2147483648 % -1", 0, "-2147483648 % -1"},
    {"4294967297", 1, "4294967297"},
    {"7 / 2", 3, "7 / 2"},
    {"-7 / 2", -3, "-7 / 2"},
    {"-7 % 3", -1, "-7 % 3"},
    {"7 % -3", 1, "7 % -3"},
    {"1 << 31", INT_MIN, "1 << 31"},
    {"1 << 33", 2, "1 << (33 & 31)"},
    {"-8 >> 1", -4, "(-8) >> 1"},
    {"-1 >> 40", -1, "(-1) >> (40 & 31)"},
    {"~5", -6, "~5"},
    {"!0", 1, "!0"},
    {"!5", 0, "!5"},
    {"- - 3", 3, "- (-3)"},
    {"5 > 3", 1, "5 > 3"},
    {"3 >= 3", 1, "3 >= 3"},
    {"3 <= 2", 0, "3 <= 2"},
    {"2 != 3", 1, "2 != 3"},
    {"4 == 4", 1, "4 == 4"},
    {"-1 < 1", 1, "-1 < 1"},
    {"0x1F", 31, "0x1F"},
    {"0X1f + 1", 32, "0x1F + 1"},
    {"0h7f", 127, "16#7f"},
    {"0i101", 5, "2#101"},
    {"0j21", 7, "3#21"},
    {"0o17", 15, "8#17"},
    {"0q99", 99, "10#99"},
    {"0rA", 10, "11#A"},
    {"0v10", 15, "15#10"},
    {"0xFFFFFFFF", -1, "0xFFFFFFFF"},
    {"007", 7, "10#007"},
    {"0x0", 0, "0"},
    // Logical operators answer an operand, not 1.
    {"1 && 7", 7, nullptr},
    {"0 && 7", 0, nullptr},
    {"0 || 7", 7, nullptr},
    {"3 || 0", 1, nullptr},
    {"0 && 1 / 0", 0, nullptr},
    {"1 || 1 / 0", 1, nullptr},
    // Strings count as their length; comparisons of two strings compare their texts.
    {"", 0, nullptr},
    {"abc < 5", 1, nullptr},
    {"-abc", -3, nullptr},
    {"0xZZ", 4, nullptr},
    {"0x", 2, nullptr},
    {"12abc + 1", 13, nullptr},
    {"\"1 2\"", 1, nullptr},
    {"\"10\" + 1", 11, nullptr},
    {"\"a b\" + 0", 3, nullptr},
    {"été + 0", 3, nullptr},
    {"😀 + 0", 2, nullptr},
    {"Hello == hello", 1, nullptr},
    {"Hello =@ hello", 0, nullptr},
    {"Hello =@ Hello", 1, nullptr},
    {"Hello !@ hello", 1, nullptr},
    {"Hello != hello", 0, nullptr},
    {"abc == 0", 0, nullptr},
    {"05 == 5", 1, nullptr},
    {"0x10 == 16", 1, nullptr},
    {"apple < banana", 1, nullptr},
    {"Zeta > alpha", 1, nullptr},
    {"abc < abcd", 1, nullptr},
    {"abcd <= abc", 0, nullptr},
    {"ábc > abd", 1, nullptr},
    {"\"A B\" == \"a b\"", 1, nullptr},
    {"Ünï == ünï", 0, nullptr},
    {"(1 + 1) == two", 0, nullptr},
    {"(1 + 1) == 2x", 1, nullptr},
    {"-(1 + 1) == -2", 1, nullptr},
    {"1 + \\\n   2", 3, "1 + 2"},
    {"\\(1 + 0", 2, nullptr},
};

class Expressions : public ScriptTest {
protected:
    // The value of the expression text after "(", with its error code.
    qint32 evaluate(const QString& text, int* error = nullptr, QRCommand* parent = nullptr)
    {
        // The frame holds the text after the opening "$(", with the cursor at its start. With a
        // parent it shares the parent's variables, so that %a in the text finds what the test has
        // set there; otherwise it has its own.
        QRCommand frame(text, parent, nullptr);
        if (parent)
            frame.shareDataContainer(parent->dataContainer());
        qint32 result = 0;
        const bool ok = parser().evaluateExpression(frame, result, true);
        if (error)
            *error = frame.errorCode();
        // The returned flag and the error code must tell the same story in each test that comes
        // through here. After an error the result has no meaning, so callers look at the error
        // first.
        EXPECT_EQ(ok, frame.errorCode() == 0) << qPrintable(text);
        return result;
    }
};

// Two rows show how the levels work. In "20 % 6 * 2" the two operators share a level and group
// from the right: 6 * 2 = 12, and 20 % 12 = 8. In "6 & 3 + 1" the & binds tighter than the +: 6 &
// 3 = 2, and 2 + 1 = 3. A text counts as its length unless it begins with a number: "abc < 5"
// compares 3 with 5, and "12abc + 1" is 13.
TEST_F(Expressions, TableOfPrecedenceBasesWrapsAndComparisons)
{
    for (const ExpressionCase& c : Cases) {
        int error = -1;
        const qint32 value = evaluate(QString::fromUtf8(c.expression) + u')', &error);
        EXPECT_EQ(error, 0) << c.expression;
        EXPECT_EQ(value, c.expected) << c.expression;
    }
}

// One bash process computes all the rows, one echo for each, which is quicker than a process per
// row. The lines come back in the order of the list of checked rows, so the index alone joins a
// result to its case. Each result is held against the expected number and against the parser's own
// value.
TEST_F(Expressions, BashAgreesWhereTheArithmeticOverlaps)
{
    QString script;
    QList<const ExpressionCase*> checked;
    for (const ExpressionCase& c : Cases) {
        // Rows without a bash text use something bash does not have, such as comparing a text by
        // its length.
        if (!c.bash)
            continue;
        // Bash computes with 64 bits, and the mask keeps the lower 32 as a number without a sign.
        // For -7 / 2 it prints 4294967293, which turns back into -3 when it is converted to qint32
        // below.
        script += QStringLiteral("echo $(( (%1) & 0xFFFFFFFF ))\n").arg(QString::fromUtf8(c.bash));
        checked.append(&c);
    }
    QProcess bash;
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    // Also fails when bash cannot be started, so the test needs it on the path.
    ASSERT_TRUE(bash.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // A row that bash refuses prints no line, and all later results would then be compared with
    // the wrong cases. The count catches that before the loop, and the message carries what bash
    // complained about.
    ASSERT_EQ(lines.size(), checked.size()) << bash.readAllStandardError().constData();
    for (qsizetype i = 0; i < checked.size(); ++i) {
        const qint32 fromBash = qint32(lines.at(i).toUInt());
        EXPECT_EQ(fromBash, checked.at(i)->expected) << checked.at(i)->bash;
        EXPECT_EQ(evaluate(QString::fromUtf8(checked.at(i)->expression) + u')'), fromBash)
            << checked.at(i)->expression;
    }
}

TEST_F(Expressions, OperandsAreSubstitutedVariablesAndIdentifiers)
{
    // An empty frame that serves only as the owner of the local variables. It is passed as the
    // parent in each evaluation below.
    QRCommand scope(QString(), nullptr, nullptr);
    QRDataContainer& locals = *scope.dataContainer();
    locals.addVariable(QStringLiteral("a"), QStringLiteral("5"));
    locals.addVariable(QStringLiteral("neg"), QStringLiteral("-5"));
    locals.addVariable(QStringLiteral("word"), QStringLiteral("Hello"));
    locals.addVariable(QStringLiteral("hex"), QStringLiteral("0x10"));
    // Variables are put in as text before the operand becomes a number: %a%a is "55", so adding 1
    // gives 56, and %hex is read with its base, as 16. A minus in front of %neg gives 5 and not a
    // text of two signs. In "%a % 3" the second % is followed by a blank and is the remainder
    // operator, 5 % 3 = 2. A missing variable is empty and counts as 0.
    const struct {
        const char* text;
        qint32 expected;
    } cases[] = {
        {"%a + %a)", 10},     {"%a+%a)", 10},        {"%neg * 2)", -10},     {"-%neg)", 5},
        {"%word == hello)", 1}, {"%word =@ hello)", 0}, {"%hex + 0)", 16},    {"%missing)", 0},
        {"@%a * 2)", 10},     {"%a%a + 1)", 56},     {"%a % 3)", 2},         {"$(2 * 3) + 1)", 7},
        {"x%a == x5)", 1},    {"\"%a 1\" + 0)", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluate(QString::fromUtf8(c.text), nullptr, &scope), c.expected) << c.text;
}

TEST_F(Expressions, AnExpressionRunAgainReadsItsVariablesAgain)
{
    // A global variable outlives the run, so it is taken out at the end of the test; otherwise
    // later tests would see it.
    parser().globalDataContainer()->addVariable(QStringLiteral("ExprBase"), QStringLiteral("5"));
    // The loop evaluates the same text three times, and each pass must read %i afresh: 0 * 10 + 5,
    // then 15, then 25. A value kept from the first pass would show 5 each time.
    EXPECT_EQ(run("%i = 0; while (%i < 3) { echo $(%i * 10 + %ExprBase); %i++ }"), QStringList({"5", "15", "25"}));
    // The same text changes from a string operand to a number operand and back.
    EXPECT_EQ(run("%v = abc; %n = 0; while (%n < 3) { echo $(%v == ABC) $(%v + 1) $(10 / %v); %v = 7; %n++; "
                  "if (%n == 2) %v = abc }"),
              QStringList({"1 4 3", "0 8 1", "1 4 3"}));
    // A missing variable is the empty string; the text after the ")" is not part of the expression.
    EXPECT_EQ(run("%n = 0; while (%n < 2) { echo $(%gone + 1)x; %gone = 4; %n++ }"), QStringList({"1x", "5x"}));
    // The first pass divides by 2 and shows 5, the second divides by 0. The check for zero must be
    // made in each pass, and the failure does not take back the line already shown.
    const QStringList shown = run("%d = 2; %n = 0; while (%n < 2) { echo $(10 / %d); %d = 0; %n++ }");
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("5"));
    EXPECT_FALSE(lastResult);
    parser().globalDataContainer()->removeVariable(QStringLiteral("ExprBase"));
}

TEST_F(Expressions, ErrorsOfTheTable)
{
    // Here the texts carry their own closing parenthesis, because leaving it out is one of the
    // cases. In "1 + (2" the inner part is still open; in "1 + (2)" the inner part is closed and
    // the outer one is not, which is a different error. A second operand in the place of an
    // operator, as in "1 2)", counts as an unknown operator. A line feed inside a quoted text ends
    // it with an error even if a quote follows.
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"1 + (2", QRError::UnterminatedSubexpression},
        {"1 + (2)", QRError::UnterminatedExpression},
        {"1 + 2", QRError::UnterminatedExpression},
        {"1 $ 2)", QRError::UnknownOperator},
        {"1 ! 2)", QRError::UnknownOperator},
        {"1 = 2)", QRError::UnknownOperator},
        {"1 2)", QRError::UnknownOperator},
        {"1 / 0)", QRError::DivisionByZero},
        {"7 % 0)", QRError::DivisionByZero},
        {"1 + 7 / (3 - 3))", QRError::DivisionByZero},
        {"\"abc)", QRError::UnexpectedEndInString},
        {"\"abc\n\")", QRError::UnexpectedEndInString},
        {"abc\\", QRError::UnexpectedEndInExpression},
        {"\"abc\\", QRError::UnexpectedEndInString},
        {"1 + $nosuchfunction())", QRError::UnknownFunction},
    };
    for (const auto& c : cases) {
        int error = 0;
        evaluate(QString::fromUtf8(c.text), &error);
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(Expressions, AFailureLeavesTheContextsOfWhereItHappened)
{
    QRCommand frame(QStringLiteral("1 + (2 * (3 $ 4)))"), nullptr, nullptr);
    qint32 result = 0;
    EXPECT_FALSE(parser().evaluateExpression(frame, result, true));
    EXPECT_EQ(frame.errorCode(), QRError::UnknownOperator);
    // The detail is the rest of the text from the operator that failed, not just its one
    // character.
    EXPECT_EQ(frame.errorDetail(), QStringLiteral("$ 4)))"));
    // A failure leaves the names on the stack as they were, so that the report can show the place.
    // The failing part sits inside two parentheses, so parseExpression was entered at least three
    // times: once for the whole and once for each of them.
    EXPECT_EQ(frame.contextStack().last(), QStringLiteral("parseExprOperator"));
    EXPECT_GE(frame.contextStack().count(QStringLiteral("parseExpression")), 3);
}

TEST_F(Expressions, RunawayNestingAndLengthStopWithAnError)
{
    int error = 0;
    // One closing parenthesis more than opening ones, because the last belongs to the expression
    // itself. The text is well formed, so the depth is the sole reason to refuse it.
    evaluate(QString(200, u'(') + u'1' + QString(201, u')'), &error);
    EXPECT_EQ(error, QRError::RecursionTooDeep);

    QString chain = QStringLiteral("1");
    // Operators of one level group from the right, so each further one goes a level deeper. A
    // thousand must still work and give 1 + 1000 = 1001; with five thousand more the evaluation
    // has to stop with the error and not run out of stack.
    for (int i = 0; i < 1000; ++i)
        chain += QStringLiteral(" + 1");
    EXPECT_EQ(evaluate(chain + u')', &error), 1001);
    EXPECT_EQ(error, 0);
    for (int i = 0; i < 5000; ++i)
        chain += QStringLiteral(" - 1");
    evaluate(chain + u')', &error);
    EXPECT_EQ(error, QRError::RecursionTooDeep);
    // Signs in front of an operand nest as well, without any parenthesis, and need the same limit.
    evaluate(QString(20000, u'-') + QStringLiteral("1)"), &error);
    EXPECT_EQ(error, QRError::RecursionTooDeep);
}

// How deep the evaluation can go depends on the stack it runs on, so both outcomes are accepted:
// the right value, or the recursion error. What may not happen is a crash or a wrong value without
// an error. Four thousand signs are an even number and cancel out, which leaves 1; the chain adds
// 1 two thousand times to 0.
TEST_F(Expressions, LongChainsOnASmallStackGiveTheirValueOrStopWithAnError)
{
    QString chain = QStringLiteral("0");
    for (int i = 0; i < 2000; ++i)
        chain += QStringLiteral(" + 1");
    const struct {
        QString text;
        qint32 value;
    } cases[] = {{QString(4000, u'-') + QStringLiteral("1)"), 1}, {chain + u')', 2000}};
    for (const auto& c : cases) {
        qint32 value = 0;
        int error = -1;
        // The lambda writes its results to locals of the test by reference, so they are read only
        // after the call has returned.
        ASSERT_TRUE(runOnSmallStack([&] {
            QRCommand frame(c.text, nullptr, nullptr);
            parser().evaluateExpression(frame, value, true);
            error = frame.errorCode();
        }));
        if (error == 0) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(error, QRError::RecursionTooDeep);
        }
    }
}

TEST_F(Expressions, ConditionsOfTheControlCommands)
{
    EXPECT_EQ(run("if (abc == ABC) { echo same } else { echo differs }"), QStringList{"same"});
    EXPECT_EQ(run("%i = 0; while (%i < 3) { %i++ }; echo %i"), QStringList{"3"});
    // A script sees the result as a number without a sign, although it was computed with one: -1
    // is shown as 4294967295, and 7 / -2 = -3 as 4294967296 - 3 = 4294967293.
    EXPECT_EQ(run("echo $(0 - 1) $(2 ^ 31) $(7 / -2)"), QStringList{"4294967295 2147483648 4294967293"});
    // A condition that fails is not taken as false. The error ends the run, so neither the block
    // nor the statement after it may show a line.
    const QStringList shown = run("if (1 / 0) { echo never }; echo after");
    EXPECT_FALSE(lastResult);
    EXPECT_FALSE(shown.contains(QStringLiteral("never")));
    EXPECT_FALSE(shown.contains(QStringLiteral("after")));
}

} // namespace
