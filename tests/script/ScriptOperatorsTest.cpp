// Assignment statements: "=", the appends, the numeric operators and "=~", checked in the value
// store; the substitution is checked against GNU sed -E on the same patterns and texts.
#include "ScriptTestSupport.h"
#include "QRError.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Runs short assignment scripts and reads the variables back from the value store instead of
// trusting printed text. Lower-case names such as %a are read from the data container of the frame
// that runFrame returns, while capitalised ones such as %Bumps and %Sed are in the parser's global
// container and are removed by the test that used them. Scalars and errors are driven by tables,
// arrays and dictionaries by scripts in sequence. The last test runs each substitution in the
// parser and in a sed process and compares the two results.
class Operators : public ScriptTest {
protected:
    // Runs text; the frame for its locals and its error.
    std::unique_ptr<QRCommand> runOk(const QString& text)
    {
        auto frame = runFrame(text);
        // A failure is recorded but does not end the test, so the caller still gets the frame and
        // makes its own checks.
        EXPECT_TRUE(lastResult) << qPrintable(text) << " error " << frame->errorCode() << " "
                                << qPrintable(frame->errorDetail());
        return frame;
    }
    // No value means that the variable does not exist, which differs from one that holds an empty
    // text.
    static std::optional<QString> scalar(const QRCommand& frame, const char* name)
    {
        return frame.dataContainer()->variableWithName(QString::fromUtf8(name));
    }
    static std::optional<QStringList> array(const QRCommand& frame, const char* name)
    {
        return frame.dataContainer()->arrayWithName(QString::fromUtf8(name));
    }
    // A dictionary that lost its last key comes back as an empty one, not as a missing one.
    static std::optional<QRDataContainer::Dictionary> dictionary(const QRCommand& frame, const char* name)
    {
        return frame.dataContainer()->dictionaryWithName(QString::fromUtf8(name));
    }
};

// The two kinds of nothing are separate results: "%a =" removes the variable, while s/abc// on
// "abc" leaves it there with an empty text.
struct ScalarCase {
    const char* script;
    const char* value; // the value of %a afterwards; null: %a does not exist
};

// Numbers wrap at 32 bits and are stored unsigned, but division and modulo treat them as signed: 5
// + 3 - 10 is -2, stored as 4294967294; 65536 * 65537 is 4294967296 + 65536, stored as 65536; -7 /
// 2 is cut to -3, stored as 4294967293. Dividing 2147483648 by -1 is the one signed quotient that
// does not fit, and it wraps to itself. Leading digits are enough for a number, so "12abc" counts
// as 12.
TEST_F(Operators, ScalarResults)
{
    // The appends differ in what they put between the texts: "<<" a space, "<," a comma, ".=" and
    // "<+" nothing. No separator is added when the variable did not exist. The pairs of tr and y
    // are applied one after the other to the whole text: with y/ab/bc/, "abc" becomes "bbc" and
    // then "ccc". An emoji counts as one character there although it takes two QChars. The w flag
    // makes "+" an ordinary character, so s/a+/X/w turns "a+b" into "Xb".
    const ScalarCase cases[] = {
        {"%a = 5; %a += 3", "8"},
        {"%a = 5; %a += 3; %a -= 10", "4294967294"},
        {"%a = 4294967294; %a += 3", "1"},
        {"%a = 2147483647; %a++", "2147483648"},
        {"%a = 2147483647; %a++; %a++", "2147483649"},
        {"%a = 4294967295; %a++", "0"},
        {"%a = 0; %a--", "4294967295"},
        {"%a = 65536; %a *= 65537", "65536"},
        {"%a = -7; %a /= 2", "4294967293"},
        {"%a = -7; %a %= 3", "4294967295"},
        {"%a = 2147483648; %a /= -1", "2147483648"},
        {"%a = 2147483648; %a %= -1", "0"},
        {"%a = 6; %a |= 1", "7"},
        {"%a = 6; %a |= 1; %a &= 3", "3"},
        {"%a = 12abc; %a += 1", "13"},
        {"%a = \" 7\"; %a += 1", "8"},
        {"%n = 9; %a = 1; %a += %n", "10"},
        {"%a = x", "x"},
        {"%a = x; %a =", nullptr},
        {"%a = x; %a = \"\"", nullptr},
        {"%a == 5", "= 5"},
        {"%a =   spaced    out  ", "spaced out"},
        {"%a = x; %a << y", "x y"},
        {"%a << y", "y"},
        {"%a = y; %a <, z", "y,z"},
        {"%a = x; %a .= y", "xy"},
        {"%a = x; %a <+ y", "xy"},
        {"%a = x; %a << ", "x "},
        {"%a .=", nullptr},
        {"%a = hello; %a =~ tr/lo/01/", "he001"},
        {"%a = hello; %a =~ t/ab/ba/", "hello"},
        {"%a = abc; %a =~ y/ab/bc/", "ccc"},
        {"%a = hello; %a =~ tr/l//", "hello"},
        {"%a = héllo; %a =~ tr/éo/😀0/", "h😀ll0"},
        {"%a = héllo; %a =~ tr/é😀/😀e/", "hello"},
        {"%a = hello; %a =~ s/l+/L/", "heLo"},
        {"%a = hello; %a =~ s/(h)(e)/\\2\\1/", "ehllo"},
        {"%a = hello; %a =~ s/L/x/gi", "hexxo"},
        {"%a = hello; %a =~ s/z/x/", "hello"},
        {"%a = a.b.c; %a =~ s/\\./-/g", "a-b-c"},
        {"%a = a+b; %a =~ s/a+/X/w", "Xb"},
        {"%a = abc; %a =~ s/abc//", ""},
        {"%r = l; %w = L; %a = hello; %a =~ s/%r/%w/g", "heLLo"},
        {"%a =~ s/^/x/", nullptr},
    };
    for (const ScalarCase& c : cases) {
        auto frame = runOk(QString::fromUtf8(c.script));
        const std::optional<QString> value = scalar(*frame, "a");
        if (c.value) {
            EXPECT_EQ(value, std::optional<QString>(QString::fromUtf8(c.value))) << c.script;
        } else {
            EXPECT_FALSE(value.has_value()) << c.script << " holds " << qPrintable(value.value_or(QString()));
        }
    }
}

TEST_F(Operators, UndefinedLeftOperandWarnsAndCountsAsZero)
{
    const QStringList shown = run("%n++; echo %n; %d{k} += 2; echo %d{k}; %e[2] -= 1; echo %e[]");
    // Three statements give a warning and an echo each. The test stops here on another count,
    // because the at() calls below need all six lines.
    ASSERT_EQ(shown.size(), 6) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.at(0).endsWith(QStringLiteral("Left operand of operator ++ (n) is undefined : assuming 0")))
        << shown.at(0).toStdString();
    EXPECT_EQ(shown.at(1), QStringLiteral("1"));
    EXPECT_TRUE(shown.at(2).endsWith(QStringLiteral("Left operand of operator += (d{k}) is undefined : assuming 0")));
    EXPECT_EQ(shown.at(3), QStringLiteral("2"));
    EXPECT_TRUE(shown.at(4).endsWith(QStringLiteral("Left operand of operator -= (e[2]) is undefined : assuming 0")));
    // Writing index 2 of a missing array fills 0 and 1 with empty texts, and 0 - 1 wraps to
    // 4294967295.
    EXPECT_EQ(shown.at(5), QStringLiteral(",,4294967295"));
}

struct ErrorCase {
    const char* script;
    int error;
    const char* detail; // null: not checked
    const char* value;  // %a afterwards, null: missing
};

TEST_F(Operators, ErrorsLeaveTheTargetAsItWas)
{
    // "00" and "-0" are refused as numbers although they consist of digits. Rows that fail on %d
    // or %l set %a to 7 first, which shows that the error leaves other variables alone. Index
    // 1000000 is already refused, for an append as well as for a plain assignment. "s x/y/" lacks
    // the slash after the s and "s/x/y" the closing one, while "(" and "[a" are delimited properly
    // but are no valid patterns.
    const ErrorCase cases[] = {
        {"%a = abc; %a += 1", QRError::LeftOperandNotNumber, "Variable a evaluated to 'abc' in operator += (not a number)",
         "abc"},
        {"%a = 00; %a += 1", QRError::LeftOperandNotNumber, nullptr, "00"},
        {"%a = 1; %a += x", QRError::RightOperandNotNumber, "Right operand of operator += evaluated to 'x' (not a number)",
         "1"},
        {"%a = 1; %a *=", QRError::RightOperandNotNumber, nullptr, "1"},
        {"%a = 7; %a %= 0", QRError::ModuloByZero, nullptr, "7"},
        {"%a = 7; %a /= 0", QRError::DivisionByZero, nullptr, "7"},
        {"%a = 7; %a != 5", QRError::UnknownOperator, "operator !=", "7"},
        {"%a = 7; %a ?? 5", QRError::UnknownOperator, "operator  ?", "7"},
        {"%a = 7; %a =~ q/x/y/", QRError::UnknownStringOperation, nullptr, "7"},
        {"%a = 7; %a =~ s x/y/", QRError::SlashExpected, nullptr, "7"},
        {"%a = 7; %a =~ s/x/y", QRError::SlashExpected, nullptr, "7"},
        {"%a = 7; %a =~ s/(/y/", QRError::InvalidParameter, nullptr, "7"},
        {"%a = 7; %a =~ s/[a/y/", QRError::InvalidParameter, nullptr, "7"},
        {"%a = 7; %d{} += 1", QRError::MultipleOperationsNotSupported, nullptr, "7"},
        {"%a = 7; %d{}# = 1", QRError::InvalidLeftOperand, nullptr, "7"},
        {"%a = 7; %l[]# .= 1", QRError::InvalidLeftOperand, nullptr, "7"},
        {"%a = 7; %d{}@ =~ s/a/b/", QRError::InvalidLeftOperand, nullptr, "7"},
        {"%a = 5; %a -= abc", QRError::RightOperandNotNumber, nullptr, "5"},
        {"%a = 7; %l[2000000] = x", QRError::InvalidArrayIndex, nullptr, "7"},
        {"%a = 7; %l[] = (p); %l[1000000] .= x", QRError::InvalidArrayIndex, nullptr, "7"},
        {"%a += -0", QRError::RightOperandNotNumber, nullptr, nullptr},
    };
    for (const ErrorCase& c : cases) {
        auto frame = runFrame(QString::fromUtf8(c.script));
        EXPECT_FALSE(lastResult) << c.script;
        EXPECT_EQ(frame->errorCode(), c.error) << c.script;
        if (c.detail) {
            EXPECT_EQ(frame->errorDetail(), QString::fromUtf8(c.detail)) << c.script;
        }
        // Compares optionals, so a variable left behind with an empty text does not pass for a
        // missing one.
        EXPECT_EQ(scalar(*frame, "a"), c.value ? std::optional<QString>(QString::fromUtf8(c.value)) : std::nullopt)
            << c.script;
    }
}

TEST_F(Operators, ArraysAndTheirElements)
{
    // Writing past the end fills the gap with empty texts: index 4 on two elements gives five.
    auto frame = runOk("%a[] = (p,q); %a[4] = r");
    EXPECT_EQ(array(*frame, "a"), std::optional<QStringList>({"p", "q", "", "", "r"}));
    // Assigning nothing to an element removes it and moves the later ones down, so "q" ends up at
    // index 0.
    frame = runOk("%a[] = (p,q); %a[4] = r; %a[0] =");
    EXPECT_EQ(array(*frame, "a"), std::optional<QStringList>({"q", "", "", "r"}));
    // A text assigned to the whole array goes into each element that exists; a missing array gets
    // a single element.
    frame = runOk("%a[] = (p,q); %a[] = z");
    EXPECT_EQ(array(*frame, "a"), std::optional<QStringList>({"z", "z"}));
    frame = runOk("%a[] = z");
    EXPECT_EQ(array(*frame, "a"), std::optional<QStringList>(QStringList{"z"}));
    frame = runOk("%a[] = (p,q); %a[] = ()");
    EXPECT_FALSE(array(*frame, "a"));
    frame = runOk("%a[] = (p,q); %a[] =");
    EXPECT_FALSE(array(*frame, "a"));
    // Clearing an index past the end changes nothing, and neither clearing nor "=~" creates an
    // array.
    frame = runOk("%a[] = (p,q); %a[7] =; %b[3] =; %c[0] =~ s/x/y/");
    EXPECT_EQ(array(*frame, "a"), std::optional<QStringList>({"p", "q"}));
    EXPECT_FALSE(array(*frame, "b"));
    EXPECT_FALSE(array(*frame, "c"));
    // Step by step: (p,q), then (p,qx), then (p y,qx y); the increment of index 3 fills index 2
    // with an empty text and counts from 0 to 1.
    frame = runOk("%a[] = (p,q); %a[1] .= x; %a[] << y; %a[3]++");
    EXPECT_EQ(array(*frame, "a"), std::optional<QStringList>({"p y", "qx y", "", "1"}));
    frame = runOk("%a[] = (apple,pear); %a[] =~ s/p+/P/g");
    EXPECT_EQ(array(*frame, "a"), std::optional<QStringList>({"aPle", "Pear"}));
    // The assignment copies the elements, so a later change to %a does not reach %b.
    frame = runOk("%a[] = (p,q); %b[] = %a[]; %a[0] = changed");
    EXPECT_EQ(array(*frame, "b"), std::optional<QStringList>({"p", "q"}));
    // A missing array on the right removes the one on the left instead of leaving the old
    // elements.
    frame = runOk("%b[] = (old); %b[] = %missing[]");
    EXPECT_FALSE(array(*frame, "b"));
}

TEST_F(Operators, DictionariesAndTheirEntries)
{
    auto frame = runOk("%d{x} = 1; %d{y} = 2; %d{} = 0");
    EXPECT_EQ(dictionary(*frame, "d"), std::optional<QRDataContainer::Dictionary>({{"x", "0"}, {"y", "0"}}));
    // Removing the only key keeps the dictionary, while removing a key from a missing dictionary
    // does not create one.
    frame = runOk("%d{k} = v; %d{k} =");
    EXPECT_EQ(dictionary(*frame, "d"), std::optional<QRDataContainer::Dictionary>(QRDataContainer::Dictionary{}));
    frame = runOk("%d{k} =");
    EXPECT_FALSE(dictionary(*frame, "d"));
    frame = runOk("%d{x} = 1; %d{y} = 2; %d{x} =");
    EXPECT_EQ(dictionary(*frame, "d"), std::optional<QRDataContainer::Dictionary>({{"y", "2"}}));
    // Each "%d{}" statement changes both entries: "ab" and "cb" become "aB" and "cB", then "aB,z"
    // and "cB,z". The tr names only y, so x keeps its text.
    frame = runOk("%d{x} = ab; %d{y} = cb; %d{} =~ s/b/B/; %d{} <, z; %d{y} =~ tr/c/C/");
    EXPECT_EQ(dictionary(*frame, "d"), std::optional<QRDataContainer::Dictionary>({{"x", "aB,z"}, {"y", "CB,z"}}));
    // The array's indexes become the keys.
    frame = runOk("%a[] = (p,q); %d{} = %a[]");
    EXPECT_EQ(dictionary(*frame, "d"), std::optional<QRDataContainer::Dictionary>({{"0", "p"}, {"1", "q"}}));
    // The source replaces the whole dictionary and is not merged into it, so the key "old" is
    // gone.
    frame = runOk("%s{k} = v; %d{old} = 1; %d{} = %s{}");
    EXPECT_EQ(dictionary(*frame, "d"), std::optional<QRDataContainer::Dictionary>({{"k", "v"}}));
    // "@" yields the keys as a list, which is then numbered like an array.
    frame = runOk("%s{k} = v; %d{} = %s{}@");
    EXPECT_EQ(dictionary(*frame, "d"), std::optional<QRDataContainer::Dictionary>({{"0", "k"}}));
    frame = runOk("%s{k} = v; %a[] = %s{}; %b[] = %s{}@");
    EXPECT_EQ(array(*frame, "a"), std::optional<QStringList>(QStringList{"v"}));
    EXPECT_EQ(array(*frame, "b"), std::optional<QStringList>(QStringList{"k"}));
    frame = runOk("%d{old} = 1; %d{} = %missing{}");
    EXPECT_FALSE(dictionary(*frame, "d"));
    // Source and target are the same here, so emptying the target before reading the source would
    // lose the entry.
    frame = runOk("%d{k} = 1; %d{} = %d{}");
    EXPECT_EQ(dictionary(*frame, "d"), std::optional<QRDataContainer::Dictionary>({{"k", "1"}}));
    // With no entries there is nothing to write to, so no dictionary appears, unlike "%a[] = z",
    // which makes an element.
    frame = runOk("%d{} .= x; %d{} = text");
    EXPECT_FALSE(dictionary(*frame, "d"));
}

TEST_F(Operators, AFunctionOnTheRightRunsOnce)
{
    // Each call raises the counter and returns its new value, so a second evaluation would show
    // both in %Bumps and as "v2". The counter is global because the alias and its caller both use
    // it.
    aliases.set("bump", "%Bumps++; return v%Bumps");
    EXPECT_EQ(run("%Bumps = 0; %d{k} = old; %d{} = $bump() and more; echo %Bumps %d{k}"), QStringList{"1 v1 and more"});
    EXPECT_EQ(run("%Bumps = 0; %a[] = (x,y); %a[] = $bump(); echo %Bumps %a[]"), QStringList{"1 v1,v1"});
    EXPECT_EQ(run("%Bumps = 0; %d{k} = 1; %d{} = %d{$bump()}; echo %Bumps"), QStringList{"1"});
    parser().globalDataContainer()->removeVariable("Bumps");
}

// --- Against GNU sed ------------------------------------------------------------------------------

struct SedCase {
    const char* text;
    const char* pattern;
    const char* replacement;
    // Written as the script takes them; sedOutput translates them for sed.
    const char* flags;
};

// Patterns and replacements written the same for both (no "&", "/", "%", ";" or '"').
const SedCase SedCases[] = {
    {"hello", "l+", "L", ""},
    {"hello", "(h)(e)", "\\2\\1", ""},
    {"hello world", "o", "0", "g"},
    {"aaa", "a", "b", ""},
    {"aaa", "^a", "x", "g"},
    {"baaac", "a*", "x", "g"},
    {"abc", "x*", "-", "g"},
    {"abcabc", "b", "", "g"},
    {"Hello HELLO hello", "hello", "bye", "gi"},
    {"naïve café", "é", "e", ""},
    {"naïve café", "[^a-z ]", "?", "g"},
    {"日本語のテキスト", "(.)", "<\\1>", "g"},
    {"日本語のテキスト", "の(.+)$", "\\1", ""},
    {"x😀y😀z", "😀", "-", "g"},
    {"x😀y😀z", "y.", "Y", ""},
    {"emoji 😀 end", "[^ ]+$", "X", ""},
    {"mixed ÉCOLE école", "école", "X", "gi"},
    {"a.b.c", "\\.", "-", "g"},
    {"2026-12-12", "([0-9]+)-([0-9]+)-([0-9]+)", "\\3.\\2.\\1", ""},
    {"foo bar", "(x)?foo", "[\\1]", ""},
    {"ab", "(a)|b", "[\\1]", "g"},
    {"word word", "\\<w", "W", "g"},
    {"a+b a+b", "a+", "X", "w"},
    {"aXbXc", "X", "", "gi"},
    {"one two  three", " +", "_", "g"},
    {"ééé", "é*", "<\\0>", "g"},
};

QString sedOutput(const SedCase& c)
{
    QString flags = QString::fromUtf8(c.flags);
    // Without -E, sed reads "+" as an ordinary character, which is what the w flag does in a
    // script. The letter itself must not reach sed, where w after a substitution names a file to
    // write to.
    const bool basic = flags.contains(u'w');
    flags.remove(u'w');
    flags.replace(u'i', u'I');
    QStringList arguments;
    if (!basic)
        arguments << QStringLiteral("-E");
    arguments << QStringLiteral("s/%1/%2/%3").arg(QString::fromUtf8(c.pattern), QString::fromUtf8(c.replacement), flags);
    QProcess sed;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // In a UTF-8 locale "." and "[^a-z ]" match whole characters. By bytes, "日" would be three
    // matches instead of one.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    sed.setProcessEnvironment(environment);
    sed.start(QStringLiteral("sed"), arguments);
    // The marker equals no expected result, so a missing sed fails the comparison.
    if (!sed.waitForStarted(10000))
        return QStringLiteral("<sed did not start>");
    // No line feed is sent, and GNU sed then adds none, so the output can be compared as it is.
    sed.write(c.text);
    // sed waits for the end of its input; with the channel left open it would not finish before
    // the timeout.
    sed.closeWriteChannel();
    sed.waitForFinished(10000);
    return QString::fromUtf8(sed.readAllStandardOutput());
}

TEST_F(Operators, SubstitutionAgreesWithSed)
{
    for (const SedCase& c : SedCases) {
        // Stored directly, so the text does not pass through the script parser.
        parser().globalDataContainer()->addVariable(QStringLiteral("Sed"), QString::fromUtf8(c.text));
        // "%S" is no place marker for arg(), so the variable name stays. The three texts go in
        // together, so none of them is searched for markers.
        const QString script = QStringLiteral("%Sed =~ s/%1/%2/%3")
                                   .arg(QString::fromUtf8(c.pattern), QString::fromUtf8(c.replacement),
                                        QString::fromUtf8(c.flags));
        run(script);
        EXPECT_TRUE(lastResult) << c.pattern;
        const QString ours = parser().globalDataContainer()->variableWithName(QStringLiteral("Sed")).value_or(QString());
        // Empty matches are where engines tend to differ: a* with g turns "baaac" into "xbxcx",
        // with no extra match between the replaced run and the "c".
        EXPECT_EQ(ours, sedOutput(c)) << c.text << " s/" << c.pattern << "/" << c.replacement << "/" << c.flags;
    }
    parser().globalDataContainer()->removeVariable(QStringLiteral("Sed"));
}

} // namespace
