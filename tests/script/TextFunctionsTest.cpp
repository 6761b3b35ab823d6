// The functions over text and codes, the clock, the folders and the random numbers: exact results.
#include "FunctionsFixture.h"
#include "Paths.h"
#include "QRCryptManager.h"
#include "QRFunctionTable.h"
#include "SystemFunctions.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdlib>

namespace {

// One call and the text it must expand to. The call is kept as UTF-8 bytes and converted when it
// runs, which is why accented letters are written as byte escapes such as \xc3\xa9.
struct TextFunctionCase {
    const char* call;
    QString expected;
};

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class TextFunctionsTest : public FunctionsFixture {};

// Covers the functions whose result depends on the arguments alone, including empty and malformed
// ones. A bad argument gives empty text or 0 and must not produce a displayed line.
TEST_F(TextFunctionsTest, DeterministicFunctionsGiveTheirExactTexts)
{
    // $char keeps the code within one byte: 321 - 256 = 65 and -191 + 256 = 65 both give A, while
    // 256 wraps to 0 and gives nothing. $ascii looks at the first character only. $atoi reads
    // leading digits, so 42abc is 42, and stops at 2147483647 for a larger number. $asciitobase64
    // encodes the UTF-8 bytes, so é becomes w6k=. $k needs a foreground colour for its control
    // character; with only a background the comma and number remain. $mask splits its list at
    // spaces and joins the results with commas.
    const QList<TextFunctionCase> cases = {
        {"$ascii(A)", QStringLiteral("65")},
        {"$ascii()", QString()},
        {"$ascii(\xc3\xa9t\xc3\xa9)", QStringLiteral("233")},
        {"$char(321)", QStringLiteral("A")},
        {"$char(256)", QString()},
        {"$char(65)", QStringLiteral("A")},
        {"$char(233)", QStringLiteral("\u00e9")},
        {"$char(-191)", QStringLiteral("A")},
        {"$char(abc)", QString()},
        {"$k(4,1)", QStringLiteral("\x03" "4,1")},
        {"$k(4)", QStringLiteral("\x03" "4")},
        {"$k(,1)", QStringLiteral(",1")},
        {"$k()", QString()},
        {"$b()", QStringLiteral("\x02")},
        {"$o()", QStringLiteral("\x0f")},
        {"$r()", QStringLiteral("\x16")},
        {"$u()", QStringLiteral("\x1f")},
        {"$cr()", QStringLiteral("\r")},
        {"$lf()", QStringLiteral("\n")},
        {"$atoi(42abc)", QStringLiteral("42")},
        {"$atoi(-17)", QStringLiteral("-17")},
        {"$atoi(abc)", QStringLiteral("0")},
        {"$atoi()", QStringLiteral("0")},
        {"$atoi(99999999999)", QStringLiteral("2147483647")},
        {"$asciitobase64(\xc3\xa9)", QStringLiteral("w6k=")},
        {"$asciitobase64(hello)", QStringLiteral("aGVsbG8=")},
        {"$asciitobase64()", QString()},
        {"$base64toascii(aGVsbG8=)", QStringLiteral("hello")},
        {"$base64toascii()", QString()},
        {"$hostpart(bob!b@h.example.net)", QStringLiteral("h.example.net")},
        {"$nickpart(bob!b@h.example.net)", QStringLiteral("bob")},
        {"$userpart(bob!b@h.example.net)", QStringLiteral("b")},
        {"$hostpart(bob)", QString()},
        {"$mask(carol!c@h.example.net,3)", QStringLiteral("carol!*@h.example.net")},
        {"$mask(carol!c@h.example.net,10)", QStringLiteral("*!*@*.example.net")},
        {"$mask(carol!c@h.example.net)", QStringLiteral("carol!c@h.example.net")},
        {"$mask(bob carol!c@h.example.net,3)", QStringLiteral("bob!*@*,carol!*@h.example.net")},
        {"$mask(bob,5)", QStringLiteral("bob!*@*")},
        {"$mask()", QString()},
        {"$array(a,b,c)", QStringLiteral("a,b,c")},
        {"$array()", QString()},
        {"$time(86400)", QStringLiteral("Fri Jan 02 00:00:00 1970")},
        {"$time(4102444800)", QStringLiteral("Fri Jan 01 00:00:00 2100")},
        {"$crypt(NoSuchEngine,text,key,1)", QString()},
        {"$crypt(Blowfish,text,key)", QString()},
        {"$default(NoSuchKey)", QString()},
        {"$result()", QString()},
    };
    // Local time is UTC for the dates above.
    const QByteArray savedTZ = qgetenv("TZ");
    qputenv("TZ", "UTC");
    // The C library keeps its own copy of the zone settings, so it must be told to read TZ again
    // after the change.
    tzset();
    // The loop uses EXPECT and not ASSERT: a failing row must not leave the test before the time
    // zone is restored.
    for (const TextFunctionCase& c : cases)
        EXPECT_EQ(value(QString::fromUtf8(c.call)), c.expected) << c.call;
    // A null value means that TZ was not set at all, which differs from set but empty. Writing an
    // empty value back would change the environment for later tests.
    if (savedTZ.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTZ);
    tzset();
    EXPECT_TRUE(takeShown().isEmpty());
}

TEST_F(TextFunctionsTest, TheTableHoldsTheFortyTwoFunctionsUnderAnyCase)
{
    const QStringList names = parser().functionTable().functionNames();
    const QStringList expected = {
        "?", "ARRAY", "ASCII", "ASCIITOBASE64", "ATOI", "AWAY", "B", "BASE64TOASCII", "CHANNEL", "CHAR", "CONSOLE",
        "CONTEXT", "CR", "CRYPT", "CRYPTLIST", "CURRENT", "DCC.LIST", "DEFAULT", "HOMEDIR", "HOSTPART", "K", "LF",
        "MASK", "ME", "NICKPART", "O", "QUERY", "QUORDIR", "R", "RAND", "RESULT", "SELECTED", "SERVER", "SETDEFAULT",
        "TARGET", "TEMPDIR", "TIME", "U", "UNIXTIME", "USERPART", "WINDOW", "WINDOW.OPEN"};
    // Guards the expected list itself, so a name dropped from it by accident is noticed.
    ASSERT_EQ(expected.size(), 42);
    for (const QString& name : expected) {
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
        // The table lists names in upper case, so looking each one up in lower case proves that
        // the lookup ignores case.
        EXPECT_NE(parser().functionWithName(name.toLower()), nullptr) << name.toStdString();
    }
    EXPECT_EQ(parser().functionWithName(QStringLiteral("NOSUCHFUNCTION")), nullptr);
    EXPECT_EQ(value(QStringLiteral("$ASCII(A)")), QStringLiteral("65"));
    EXPECT_EQ(value(QStringLiteral("$Ascii(A)")), QStringLiteral("65"));
}

TEST_F(TextFunctionsTest, ClockFolderAndRandomFunctions)
{
    // The clock is read before and after the call, because the second may change in between; the
    // answer only has to lie between the two readings.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 now = value(QStringLiteral("$unixtime()")).toLongLong();
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentSecsSinceEpoch());
    // No parameter and 0 both mean now.
    for (const QString& text : {QStringLiteral("$time()"), QStringLiteral("$time(0)")}) {
        const qint64 from = QDateTime::currentSecsSinceEpoch();
        const QString formatted = value(text);
        const qint64 to = QDateTime::currentSecsSinceEpoch();
        // Builds the text for every second the call may have fallen in. If from is 100 and to is
        // 101, two texts are accepted, so a tick during the call does not fail the test.
        QStringList moments;
        for (qint64 t = from; t <= to; ++t)
            moments.append(SystemFunctions::formatTime(t));
        EXPECT_TRUE(moments.contains(formatted)) << text.toStdString() << ": " << formatted.toStdString();
    }

    EXPECT_EQ(value(QStringLiteral("$homedir()")), QDir::homePath());
    EXPECT_EQ(value(QStringLiteral("$tempdir()")), QDir::tempPath());
    EXPECT_EQ(value(QStringLiteral("$quordir()")), QFileInfo(Paths::treeDir()).absolutePath());

    // One draw could land in range by luck, so the limits are tried 200 times. $rand(6) must give
    // 0 to 5, and a negative limit counts by its size, so $rand(-3) gives 0 to 2. Without an
    // argument the result stays below 2147483647.
    for (int i = 0; i < 200; ++i) {
        bool ok = false;
        const int six = value(QStringLiteral("$rand(6)")).toInt(&ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(six >= 0 && six <= 5) << six;
        const int negative = value(QStringLiteral("$rand(-3)")).toInt(&ok);
        ASSERT_TRUE(ok && negative >= 0 && negative <= 2) << negative;
        const qint64 any = value(QStringLiteral("$rand()")).toLongLong(&ok);
        ASSERT_TRUE(ok && any >= 0 && any < 2147483647) << any;
    }
    // A limit of 0 has no value below it and a limit of 1 has only 0, so both answers are fixed
    // and a single call is enough.
    EXPECT_EQ(value(QStringLiteral("$rand(0)")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("$rand(1)")), QStringLiteral("0"));
}

TEST_F(TextFunctionsTest, Base64DecodesIntoTheFramesEncoding)
{
    // "w6k=" is the UTF-8 of "é": read as ISO Latin-1 it is two characters.
    const QList<std::pair<quint32, QString>> cases = {{4, QStringLiteral("\u00e9")},            // UTF-8
                                                      {5, QStringLiteral("\u00c3\u00a9")}};     // ISO Latin-1
    // The frame is built by hand because the encoding has to be set on it before the call is
    // parsed. The decoded bytes are c3 a9 in both rows; only the frame's encoding decides whether
    // they become one character or two.
    for (const auto& [encoding, expected] : cases) {
        QRCommand frame(QStringLiteral("$base64toascii(w6k=)"), nullptr, nullptr);
        frame.setTextEncoding(encoding);
        QString buffer;
        ASSERT_TRUE(parser().parseIdentifier(frame, buffer));
        EXPECT_EQ(buffer, expected) << encoding;
    }
}

TEST_F(TextFunctionsTest, ListResultsFillAnArray)
{
    QRCommand frame(QStringLiteral("$array(x,,z)"), nullptr, nullptr);
    // With this flag set before parsing, the list goes to the frame's array result and the text
    // buffer stays empty. The gap between the two commas is kept as an empty element, so z remains
    // the third one.
    frame.setParsingArrayAssignment(true);
    QString buffer;
    ASSERT_TRUE(parser().parseIdentifier(frame, buffer));
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_EQ(frame.arrayReturn(), (QRDataContainer::Array{QStringLiteral("x"), QString(), QStringLiteral("z")}));
    // An empty list is an empty array, not a missing one.
    QRCommand none(QStringLiteral("$cryptlist()"), nullptr, nullptr);
    none.setParsingDictionaryAssignment(true);
    ASSERT_TRUE(parser().parseIdentifier(none, buffer));
    const std::optional<QRDataContainer::Dictionary> engines = none.dictionaryReturn();
    // The optional must hold a value; no value would mean that the function never delivered a
    // dictionary.
    ASSERT_TRUE(engines);
    // A list stored in a dictionary is keyed by position written as text, so the first engine is
    // found under "0".
    EXPECT_EQ(engines->value(QStringLiteral("0")), QRCryptManager::availableEngines().value(0));
}

TEST_F(TextFunctionsTest, CryptRoundTripsThroughEveryEngine)
{
    // The engine names come from the function itself, so an engine added later is covered without
    // changing this test.
    const QStringList engines = value(QStringLiteral("$cryptlist()")).split(u',');
    ASSERT_FALSE(engines.isEmpty());
    for (const QString& engine : engines) {
        // The last argument selects the direction: 1 encrypts and 0 decrypts.
        const QString secret = value(QStringLiteral("$crypt(%1,attack at dawn,k3y,1)").arg(engine));
        EXPECT_FALSE(secret.isEmpty()) << engine.toStdString();
        EXPECT_NE(secret, QStringLiteral("attack at dawn")) << engine.toStdString();
        // The encrypted text becomes an argument of the second call, so it must also survive the
        // parser's splitting at commas and brackets. Both values are filled in by one arg() call;
        // chained calls would search the inserted text for place markers again.
        EXPECT_EQ(value(QStringLiteral("$crypt(%1,%2,k3y,0)").arg(engine, secret)), QStringLiteral("attack at dawn"))
            << engine.toStdString();
    }
}

} // namespace
