/*
 * Checks the text helpers for addresses, ban masks, numbers, hashes, encodings, times, lines,
 * words and bidirectional text, mostly by looping over tables of inputs and expected results.
 * Hashes and formatted times are also compared with python3 and date(1), started through runTool;
 * those tests are skipped when it returns nothing. Time formatting depends on the process-wide
 * time zone, which LocalTimeZone sets for a scope and then restores.
 */
#include "QuorExtension.h"

#include "TextCodec.h"

#include <QProcess>
#include <QStandardPaths>
#include <climits>
#include <ctime>
#include <gtest/gtest.h>

using namespace QuorExtension;

namespace {

// Runs a program with the given standard input; nullopt when it cannot run or fails.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments,
                                  const QByteArray& input = {}, const QStringList& environment = {})
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return std::nullopt;
    QProcess process;
    if (!environment.isEmpty()) {
        // Starts from the current environment so that the entries passed in override or add single
        // variables and leave the rest, such as PATH, in place.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Splits at the first '=' only: the second call takes everything from section 1 on, so a
        // value containing '=' stays whole.
        for (const QString& entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(input);
    // Signals end of input. The Python script reads until then and would otherwise wait until the
    // timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// One address with the expected result of each part function. rawUserhost keeps a leading mark
// such as '~' that userhost drops, and user keeps it too.
struct AddressCase {
    const char16_t* address;
    const char16_t* nick;
    const char16_t* userhost;
    const char16_t* rawUserhost;
    const char16_t* user;
    const char16_t* host;
    const char16_t* ipAddress;
};

TEST(QuorExtension, TakesAddressesApart)
{
    // The host starts after the first '@' and the IP part ends at the next one, so "n!^u@h@x" has
    // host "h@x" and IP part "h". When the first '@' comes before the '!', as in "a@b!c@d", the
    // user is empty and the host is "b!c@d", although the userhost is still taken from behind the
    // '!'.
    const AddressCase cases[] = {
        {u"nick!~user@host.org", u"nick", u"user@host.org", u"~user@host.org", u"~user", u"host.org", u"host.org"},
        {u"~nick!u@h", u"nick", u"u@h", u"u@h", u"u", u"h", u"h"},
        {u"nick", u"nick", u"", u"", u"", u"", u""},
        {u"n!", u"n", u"", u"", u"", u"", u""},
        {u"n!=", u"n", u"", u"=", u"", u"", u""},
        {u"a@b!c@d", u"a@b", u"c@d", u"c@d", u"", u"b!c@d", u"b!c"},
        {u"n!^u@h@x", u"n", u"u@h@x", u"^u@h@x", u"^u", u"h@x", u"h"},
        {u"", u"", u"", u"", u"", u"", u""},
        // The '!' found by eight units a step: last of a step, first of the next, further on,
        // behind units whose low or high byte is the one of '!', and none in whole steps.
        {u"abcdefg!u@h", u"abcdefg", u"u@h", u"u@h", u"u", u"h", u"h"},
        {u"abcdefgh!u@h", u"abcdefgh", u"u@h", u"u@h", u"u", u"h", u"h"},
        {u"abcdefghijklmnopq!u@h", u"abcdefghijklmnopq", u"u@h", u"u@h", u"u", u"h", u"h"},
        {u"ni\u2121ck\u0121abcdefgh!u@h", u"ni\u2121ck\u0121abcdefgh", u"u@h", u"u@h", u"u", u"h", u"h"},
        {u"abcdefghijklmnop", u"abcdefghijklmnop", u"", u"", u"", u"", u""},
    };
    for (const AddressCase& c : cases) {
        const QString address = QString::fromUtf16(c.address);
        // Adds the address to every failure message in this pass of the loop.
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(nickPart(address), QString::fromUtf16(c.nick));
        EXPECT_EQ(nonautoreleasedNickPart(address), QString::fromUtf16(c.nick));
        EXPECT_EQ(userhostPart(address), QString::fromUtf16(c.userhost));
        EXPECT_EQ(nonautoreleasedUserHostPart(address), QString::fromUtf16(c.rawUserhost));
        EXPECT_EQ(userPart(address), QString::fromUtf16(c.user));
        EXPECT_EQ(hostPart(address), QString::fromUtf16(c.host));
        EXPECT_EQ(IPAddressPart(address), QString::fromUtf16(c.ipAddress));
    }
}

TEST(QuorExtension, BuildsBanMasksOfEveryKind)
{
    const QString address = QStringLiteral("nick!~user@a.b.example.org");
    // Indexed by the mask kind, so the order of the entries matters. Kind 4, for example, keeps
    // the nick, stars the user and cuts a.b.example.org to *.example.org. Kinds 11 to 16 keep the
    // user name but put a star in place of its '~'.
    const char* expected[] = {
        "nick!~user@a.b.example.org", // 0: unchanged
        "nick!~user@*.example.org",   "nick!~user@*",           "nick!*@a.b.example.org",
        "nick!*@*.example.org",       "nick!*@*",               "*!~user@a.b.example.org",
        "*!~user@*.example.org",      "*!~user@*",              "*!*@a.b.example.org",
        "*!*@*.example.org",          "nick!*user@a.b.example.org", "nick!*user@*.example.org",
        "nick!*user@*",               "*!*user@a.b.example.org", "*!*user@*.example.org",
        "*!*user@*",
    };
    for (int kind = 0; kind <= 16; ++kind)
        EXPECT_EQ(addressUsingMask(address, kind), QString::fromLatin1(expected[kind])) << kind;
    // Kinds outside 0 to 16 behave like kind 0 and give the address back unchanged.
    EXPECT_EQ(addressUsingMask(address, 17), address);
    EXPECT_EQ(addressUsingMask(address, -3), address);
}

TEST(QuorExtension, GeneralisesHostsByTheirForm)
{
    const struct {
        const char* address;
        int kind;
        const char* mask;
    } cases[] = {
        {"n!u@10.0.0.7", 1, "n!u@10.0.0.*"},
        {"n!u@host", 1, "n!u@*host"},
        {"n!u@example.org", 1, "n!u@*example.org"},
        {"n!u@2001:db8:0:1", 4, "n!*@2001:db8:0:*"},
        {"n!u@2001:db8::1", 4, "n!*@2001:db8::*"},
        {"n!u@a.b.c.d", 1, "n!u@*.c.d"},        // four labels, none a number: a name
        {"n!u@a.b.c.1", 1, "n!u@a.b.c.*"},      // one number below 256 is enough for an address
        {"n!u@a.b.c.999", 1, "n!u@*.c.999"},
        {"n!u@", 1, "n!u@**"},
        {"n", 1, "n!*@**"},
        {"n", 15, "*!*@**"},                    // the star standing for no user is stripped
        {"n!*u@h.example.org", 14, "*!*u@h.example.org"},
        {"n!-u@h", 16, "*!*u@*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressUsingMask(QString::fromLatin1(c.address), c.kind), QString::fromLatin1(c.mask))
            << c.address << " kind " << c.kind;
}

TEST(QuorExtension, RecognisesChannelAndProcessNames)
{
    // The first character alone sorts these names from the ones below: a leading space is not
    // skipped, and '@' does not start a channel name.
    for (const char16_t* name : {u"&local", u"#chan", u"!12345chan", u"+modeless", u".dot", u"~tilde"})
        EXPECT_TRUE(isChannelName(QStringView(name))) << QString::fromUtf16(name).toStdString();
    for (const char16_t* name : {u"", u"nick", u" #x", u"@op"})
        EXPECT_FALSE(isChannelName(QStringView(name))) << QString::fromUtf16(name).toStdString();

    // The degree sign in front is what marks a process name.
    EXPECT_TRUE(isProcess(u"\u00B0ping"));
    EXPECT_FALSE(isProcess(u"ping"));
    EXPECT_FALSE(isProcess(u""));
}

// sameText answers what QString's == answers for every length the steps of eight, four and two
// bytes split differently, a difference in any unit (the first, one in a step, the last), views of
// one text, and empty and null texts.
TEST(QuorExtension, ComparesTextsUnitByUnit)
{
    // Thirty UTF-16 units long, so the loop covers every length from 0 to 30; the last two units
    // lie outside ASCII.
    const QString base = QStringLiteral("#channel-name-of-some-length\u00e9\u4e2d");
    for (qsizetype length = 0; length <= base.size(); ++length) {
        const QString text = base.left(length);
        // Built from the raw characters to get a buffer of its own, so equality has to be found by
        // reading the units and not from a shared pointer.
        const QString copy(text.constData(), text.size());
        EXPECT_TRUE(sameText(text, copy)) << length;
        EXPECT_TRUE(sameText(text, text)) << length;
        // The shorter text is a prefix of the longer one, so only the length tells them apart.
        if (length < base.size())
            EXPECT_FALSE(sameText(text, base.left(length + 1))) << length;
        for (qsizetype at = 0; at < length; ++at) {
            QString changed = copy;
            // Flips a bit in the high byte only. '#' (0x23) becomes 0x123, which a comparison of
            // low bytes alone would take for equal.
            changed[at] = QChar(changed.at(at).unicode() ^ 0x100);
            EXPECT_FALSE(sameText(text, changed)) << length << " " << at;
            EXPECT_EQ(sameText(text, changed), text == changed);
        }
    }
    EXPECT_TRUE(sameText(QString(), QStringLiteral("")));
    EXPECT_TRUE(sameText(QStringView(), QStringView()));
    EXPECT_FALSE(sameText(QStringLiteral("PRIVMSG"), QStringLiteral("privmsg")));
    // Both views show "#a" in one buffer, at units 0 and 3, so the second starts six bytes in and
    // off an eight-byte boundary.
    const QString line = QStringLiteral("#a #a");
    EXPECT_TRUE(sameText(QStringView(line).left(2), QStringView(line).right(2)));
}

TEST(QuorExtension, ReadsIntegersAndSaturates)
{
    // Leading blanks and a sign are accepted, reading stops at the first character that is not a
    // digit, and values beyond the range of int stop at INT_MAX or INT_MIN. "0" answers true but "
    // 0" answers false, though both store 0.
    const struct {
        const char16_t* text;
        int value;
        bool answer;
    } cases[] = {
        {u"42", 42, true},           {u"  -17abc", -17, true},        {u"+5", 5, true},
        {u"\t12", 12, true},         {u"0", 0, true},                 {u"007", 7, true},
        {u" 0", 0, false},           {u"abc", 0, false},              {u"", 0, false},
        {u"-", 0, false},            {u"2147483647", INT_MAX, true},  {u"-2147483648", INT_MIN, true},
        {u"99999999999999999999", INT_MAX, true},                     {u"-99999999999", INT_MIN, true},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, which proves that the function also writes 0 when it
        // answers false.
        int value = 12345;
        EXPECT_EQ(intValue(QStringView(c.text), &value), c.answer) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(value, c.value) << QString::fromUtf16(c.text).toStdString();
    }
    // The result pointer may be null when only the answer matters.
    EXPECT_TRUE(intValue(u"8", nullptr));
}

TEST(QuorExtension, TestsNumbers)
{
    // Blanks around the number are allowed, but not inside it or after the minus. A plus sign is
    // refused, and so is the Arabic-Indic digit U+0661, so only ASCII digits count. The unsigned
    // test differs in refusing the minus.
    const struct {
        const char16_t* text;
        bool num;
        bool unsignedNum;
    } cases[] = {
        {u"12", true, true},    {u" -12 ", true, false}, {u"\t7\n", true, true}, {u"1a", false, false},
        {u"-1", true, false},   {u"- 1", false, false},  {u"", false, false},    {u"  ", false, false},
        {u"-", false, false},   {u"1 2", false, false},  {u"+1", false, false},  {u"\u0661", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isNum(QStringView(c.text)), c.num) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(isUnsignedNum(QStringView(c.text)), c.unsignedNum) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(QuorExtension, HashesNicksLikeThePjwReference)
{
    // The long nick is needed to push bits into the top four of the hash, which short ones never
    // reach. "[Bot]" checks that only letters are folded, and the accented and Cyrillic nicks that
    // hashing runs over UTF-8 bytes.
    const QStringList nicks = {QStringLiteral("nick"), QStringLiteral("NiCk"), QStringLiteral("a_very_long_nickname_here"),
                               QStringLiteral("[Bot]"), QStringLiteral("Ünïcødé"), QStringLiteral("Борис"),
                               QStringLiteral("x")};
    // Python integers have no fixed width, so the masks with 0xFFFFFFFF imitate 32-bit arithmetic.
    // Each byte is added after a shift by four, and any bits that reach the top four are folded
    // back lower down and cleared. For "nick" the steps are 110, 1865, 29939 and 479131.
    const QByteArray reference = QByteArrayLiteral(
        "import sys\n"
        "for line in sys.stdin.buffer.read().split(b'\\n')[:-1]:\n"
        "    h = 0\n"
        "    for c in line:\n"
        "        if 65 <= c <= 90: c += 32\n"
        "        h = ((h << 4) + c) & 0xFFFFFFFF\n"
        "        g = h & 0xF0000000\n"
        "        if g: h ^= g >> 24\n"
        "        h &= ~g & 0xFFFFFFFF\n"
        "    print(h)\n");
    // Each nick ends with a newline, the last one too, because the script drops whatever follows
    // the final newline.
    const std::optional<QByteArray> output =
        runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(reference)},
                nicks.join(u'\n').toUtf8() + '\n');
    if (!output)
        GTEST_SKIP() << "python3 is not available to compute the reference hashes";
    // Without trimming, the newline after the last hash would add an empty entry and the sizes
    // would differ.
    const QList<QByteArray> hashes = output->trimmed().split('\n');
    // Must stop the test on a mismatch, since the loop below indexes hashes by the position in
    // nicks.
    ASSERT_EQ(hashes.size(), nicks.size());
    for (qsizetype i = 0; i < nicks.size(); ++i)
        EXPECT_EQ(myHash(nicks[i]), hashes[i].toUInt()) << nicks[i].toStdString();
    EXPECT_EQ(myHash(u"NICK"), myHash(u"nick"));
    EXPECT_EQ(myHash(u""), 0u);
}

TEST(QuorExtension, MatchesWildcardsOverUtf8)
{
    // A match returns one plus the number of literal bytes matched, so even a match without
    // literals differs from the 0 for failure. Here "nick!", "@" and ".example.org" give 5 + 1 +
    // 12 = 18.
    EXPECT_EQ(stringMatchWild(u"Nick!~user@host.dsl.example.org", u"nick!*@*.example.org"), 1 + 18);
    // With false as the third argument, case counts: 'n' does not match 'N'.
    EXPECT_EQ(stringMatchWild(u"Nick!user@host", u"nick!*", false), 0);
    EXPECT_EQ(stringMatchWild(u"Nick!user@host", u"Nick!*", false), 1 + 5);
    EXPECT_EQ(stringMatchWild(u"", u""), 1);
    EXPECT_EQ(stringMatchWild(u"", QStringView()), 0);      // a missing pattern
    EXPECT_EQ(stringMatchWild(u"text", QString()), 0);
    EXPECT_EQ(stringMatchWild(u"Ärger", u"Ä*"), 1 + 2);     // literal count is in bytes
    EXPECT_EQ(stringMatchWild(u"ärger", u"Ä*"), 0);         // only ASCII folds
    EXPECT_EQ(stringMatchWild(u"Борис", u"В*"), 0);         // Б and В share their first byte
    // Three characters of three bytes each need nine question marks, and none of these counts as a
    // literal.
    EXPECT_EQ(stringMatchWild(u"日本語", u"?????????"), 1);   // "?" is one byte
    EXPECT_EQ(stringMatchWild(u"a😀b", u"a*b"), 3);
}

TEST(QuorExtension, ConvertsBytesOfAnEncoding)
{
    EXPECT_EQ(stringWithBytes(QByteArrayView("caf\xC3\xA9"), TextCodec::UTF8), QStringLiteral("café"));
    // 0x28 cannot continue the sequence begun by 0xC3. The whole conversion fails with nullopt
    // instead of yielding a replacement character.
    EXPECT_EQ(stringWithBytes(QByteArrayView("\xC3\x28"), TextCodec::UTF8), std::nullopt);
    EXPECT_EQ(stringWithBytes(QByteArrayView("caf\xE9"), TextCodec::ISOLatin1), QStringLiteral("café"));
    EXPECT_EQ(stringWithBytes(QByteArrayView(), TextCodec::UTF8), QStringLiteral(""));
    // Only the part before the first NUL is converted, although the array goes on after it.
    const char nulTerminated[] = "ab\0cd";
    EXPECT_EQ(stringWithBytes(nulTerminated, TextCodec::UTF8), QStringLiteral("ab"));
    // A null pointer gives nullopt, unlike the empty view above, which gives an empty string.
    EXPECT_EQ(stringWithBytes(static_cast<const char*>(nullptr), TextCodec::UTF8), std::nullopt);

    // Characters the encoding cannot hold come back as '?', one for each: ASCII loses both the é
    // and the euro sign, Latin-1 only the latter.
    EXPECT_EQ(stringUsingEncoding(u"café €", TextCodec::ASCII), QStringLiteral("caf? ?"));
    EXPECT_EQ(stringUsingEncoding(u"café €", TextCodec::ISOLatin1), QStringLiteral("café ?"));
    EXPECT_EQ(stringUsingEncoding(u"café €", TextCodec::UTF8), QStringLiteral("café €"));
    EXPECT_EQ(myUTF8String(u"é"), QByteArray("\xC3\xA9"));

    // Only two of the five calls add anything: the Latin-1 byte gives "é", and a length of 1 takes
    // just the "y" of "yz". Bytes that do not decode, or a null pointer, leave the text as it was.
    QString text = QStringLiteral("x");
    appendData(text, QByteArrayView("\xE9"), TextCodec::ISOLatin1);
    appendData(text, QByteArrayView("\xFF\xFE\xFD"), TextCodec::UTF8);   // not UTF-8: nothing
    appendBytes(text, "yz", 1, TextCodec::UTF8);
    appendBytes(text, nullptr, 3, TextCodec::UTF8);
    appendBytes(text, "\xC3\xA9", 1, TextCodec::UTF8);               // a cut sequence: nothing
    EXPECT_EQ(text, QStringLiteral("xéy"));
}

// Sets TZ for its own lifetime and puts the former state back on destruction. The variable belongs
// to the whole process, so nothing running at the same time may depend on local time.
class LocalTimeZone {
public:
    // Both members read the old state before the body overwrites TZ. m_had is kept apart so that
    // an unset variable is removed again and not left behind as an empty one.
    explicit LocalTimeZone(const char* zone) : m_previous(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library take up the new TZ value; changing the variable alone need not
        // affect later conversions.
        tzset();
    }
    ~LocalTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_previous;
    bool m_had;
};

TEST(QuorExtension, FormatsTimesLikeDate)
{
    // POSIX zone strings count hours west of UTC as positive, so "XST-5:30" lies five and a half
    // hours east of it: time 0 is 05:30 there.
    const char* zones[] = {"UTC0", "XST-5:30"};
    const qint64 times[] = {0, 1000000000, 1718100000};
    const QString formats[] = {QStringLiteral("%Y-%m-%d %H:%M:%S"), QStringLiteral("[%H:%M] %a %b %e"),
                               QStringLiteral("%s %Z")};
    for (const char* zone : zones) {
        const LocalTimeZone timeZone(zone);
        for (qint64 time : times) {
            for (const QString& format : formats) {
                // date(1) gets the same zone through its own environment, and LC_ALL=C fixes its
                // day and month names to the English ones.
                const std::optional<QByteArray> expected = runTool(
                    QStringLiteral("date"), {QStringLiteral("-d"), QStringLiteral("@%1").arg(time), u'+' + format},
                    {}, {QStringLiteral("TZ=%1").arg(QString::fromLatin1(zone)), QStringLiteral("LC_ALL=C")});
                if (!expected)
                    GTEST_SKIP() << "date(1) is not available";
                // Cuts off the newline that date(1) prints after its result.
                EXPECT_EQ(stringWithTime(time, format), QString::fromUtf8(expected->chopped(1)))
                    << zone << " " << time << " " << format.toStdString();
            }
        }
    }
    const LocalTimeZone utc("UTC0");
    EXPECT_EQ(stringWithTime(0, QString()), QString());
    EXPECT_EQ(stringWithTime(0, QString(127, u'x')), QString(127, u'x'));
    // 127 characters and the closing NUL fill the 128 bytes exactly; one more character leaves an
    // empty result, not a shortened one.
    EXPECT_EQ(stringWithTime(0, QString(128, u'x')), QString());   // does not fit the buffer
    EXPECT_EQ(stringWithTime(0, QStringLiteral("%H·%M")), QStringLiteral("00·00"));
    std::array<char, 128> buffer;
    // The returned length leaves out the terminating NUL, which the next check relies on.
    EXPECT_EQ(formatTimeString(buffer, 0, "%Y"), 4u);
    EXPECT_STREQ(buffer.data(), "1970");
}

TEST(QuorExtension, SplitsLines)
{
    // The list keeps the piece after the last break even when it is empty, while the count ignores
    // it: "a\n" gives two pieces but counts as one line, and an empty text gives one piece and
    // counts as none. "\r\n" is a single break, so "\r\r\n" holds two.
    const struct {
        const char16_t* text;
        QStringList lines;
        qsizetype count;
    } cases[] = {
        {u"", {QString()}, 0},
        {u"a", {QStringLiteral("a")}, 1},
        {u"a\n", {QStringLiteral("a"), QString()}, 1},
        {u"a\nb", {QStringLiteral("a"), QStringLiteral("b")}, 2},
        {u"a\r\nb\r\n", {QStringLiteral("a"), QStringLiteral("b"), QString()}, 2},
        {u"a\rb\u2028c\u2029d\u0085e", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                         QStringLiteral("d"), QStringLiteral("e")}, 5},
        {u"\n\n", {QString(), QString(), QString()}, 2},
        {u"\r\r\n", {QString(), QString(), QString()}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arrayOfLines(QStringView(c.text)), c.lines) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(numberOfLines(QStringView(c.text)), c.count) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(QuorExtension, TruncatesWithAnEllipsis)
{
    // The limit counts the characters kept, and the ellipsis comes on top, so the result here is
    // four characters long. A text that just fits gets none.
    EXPECT_EQ(stringTruncateToLength(QStringLiteral("abcdef"), 3), QStringLiteral("abc\u2026"));
    EXPECT_EQ(stringTruncateToLength(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(stringTruncateToLength(QStringLiteral("abc"), 0), QStringLiteral("\u2026"));
    EXPECT_EQ(stringTruncateToLength(QString(), 2), QString());
}

TEST(QuorExtension, FindsTheWordAtAnIndex)
{
    const TextRange none{TextRange::NotFound, 0};
    // Each range is a start and a length. Spaces, newlines and U+FFFC separate words, but
    // punctuation does not, so the address at index 4 is one word of 20 characters. An index on a
    // separator, below zero or at the end of the text finds nothing.
    const struct {
        const char16_t* text;
        qsizetype index;
        TextRange range;
    } cases[] = {
        {u"hello world", 8, {6, 5}},        // the last character belongs to the word
        {u"hello world", 10, {6, 5}},
        {u"hello world", 0, {0, 5}},
        {u"hello world", 4, {0, 5}},
        {u"hello world", 5, none},          // on the separator
        {u"hello world", 11, none},
        {u"hello world", -1, none},
        {u"", 0, none},
        {u"x", 0, {0, 1}},
        {u"a\nbc d", 3, {2, 2}},
        {u"x\uFFFCurl", 3, {2, 3}},
        {u"see http://example.org/a", 23, {4, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rangeOfWordAtIndex(QStringView(c.text), c.index), c.range)
            << QString::fromUtf16(c.text).toStdString() << " @" << c.index;
}

TEST(QuorExtension, SplitsAtACharacterSet)
{
    // Empty pieces are dropped in both modes. With skipSet true, blanks outside the set stay, so
    // "a, b" gives " b". With false, blanks before a piece are skipped but those after it are
    // kept, as "c " shows. An empty set leaves the text in one piece.
    const struct {
        const char16_t* text;
        const char16_t* set;
        bool skipSet;
        QStringList pieces;
    } cases[] = {
        {u"a,,b,", u",", true, {QStringLiteral("a"), QStringLiteral("b")}},
        {u",,", u",", true, {}},
        {u"", u",", true, {}},
        {u"x y", u"", true, {QStringLiteral("x y")}},
        {u" a  b\tc ", u" \t", false, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {u"a, b,,c ", u",", false, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c ")}},
        {u"a, b", u",", true, {QStringLiteral("a"), QStringLiteral(" b")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(componentsSeparatedBySet(QStringView(c.text), QStringView(c.set), c.skipSet), c.pieces)
            << QString::fromUtf16(c.text).toStdString() << " skip " << c.skipSet;
}

TEST(QuorExtension, UnwrapsScriptBlocks)
{
    // Blanks around the block and its outer pair of braces go first; then empty lines are dropped
    // and each line loses one leading tab, so "\t\tdeep" keeps one. Text without a matching
    // closing brace keeps its opening one.
    const struct {
        const char16_t* block;
        const char16_t* body;
    } cases[] = {
        {u"  {\n\tl1\n\n\tl2\n}  ", u"l1\nl2"},
        {u"{ if (1) { echo a }}", u" if (1) { echo a }"},   // inner braces survive
        {u"{{x}}", u"{x}"},
        {u"{\n\t\tdeep\n}", u"\tdeep"},
        {u"\t no braces \t", u"no braces"},
        {u"{}", u""},
        {u"{", u"{"},
        {u"{unbalanced", u"{unbalanced"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringFromBlock(QStringView(c.block)), QString::fromUtf16(c.body))
            << QString::fromUtf16(c.block).toStdString();
}

TEST(QuorExtension, TurnsClickedWordsIntoUrls)
{
    // A word that already has a scheme is kept, and otherwise a first label of www, ftp or gopher
    // chooses one. "quor" matches only in lower case, and "://" gives no URL because no scheme
    // stands before it.
    const struct {
        const char* word;
        const char* url; // "" for none
    } cases[] = {
        {"http://example.org/a?b=c", "http://example.org/a?b=c"},
        {"ircs://irc.example.org:6697/chan", "ircs://irc.example.org:6697/chan"},
        {"www.example.org", "http://www.example.org"},
        {"ftp.example.org", "ftp://ftp.example.org"},
        {"gopher.example.org", "gopher://gopher.example.org"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"nap:server", "nap:server"},
        {"quor", QUOR_WEB_SITE},
        {"Quor", ""},
        {"hello", ""},
        {"", ""},
        {"://", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(urlForWord(QString::fromLatin1(c.word)).toString(), QString::fromLatin1(c.url)) << c.word;
}

} // namespace

// Text is wrapped only when it holds right-to-left letters or direction controls; accents and
// emoji alone leave it unchanged.
TEST(QuorExtension, SetsApartTextThatCouldTurnTheWordsAroundIt)
{
    // U+2068 opens an isolate whose direction follows its content, and U+2069 closes the latest
    // isolate still open.
    const QString fsi = QStringLiteral("\u2068");
    const QString pdi = QStringLiteral("\u2069");
    // In the fifth case two isolates open and one closes, so one closing mark is added for the
    // text and one for the wrapper. In the last, the stray closing mark uses up the second of the
    // two opening marks, leaving the outer one for the final mark to close.
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("plain words"), QStringLiteral("plain words")},
        {QStringLiteral("gr\u00fc\u00dfe \U0001F41F"), QStringLiteral("gr\u00fc\u00dfe \U0001F41F")},
        {QStringLiteral("\u05e9\u05dc\u05d5\u05dd"), fsi + QStringLiteral("\u05e9\u05dc\u05d5\u05dd") + pdi},
        {QStringLiteral("evil \u202E"), fsi + QStringLiteral("evil \u202E") + pdi},
        // An isolate left open is closed too, before the one that sets the text apart.
        {QStringLiteral("a\u2067b\u2066c\u2069"), fsi + QStringLiteral("a\u2067b\u2066c\u2069") + pdi + pdi},
        // One it ends without opening it cannot end the one around it.
        {QStringLiteral("\u2069\u202Estray"), fsi + fsi + QStringLiteral("\u2069\u202Estray") + pdi},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuorExtension::isolatedText(c.text), c.shown) << c.text.toStdString();
    // bidiIsolate wraps whatever it is given, even plain Latin text that isolatedText would leave
    // alone.
    EXPECT_EQ(QuorExtension::bidiIsolate(QStringLiteral("abc")), fsi + QStringLiteral("abc") + pdi);
}
