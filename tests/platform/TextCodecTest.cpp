// TextCodec: known byte sequences per encoding (checked against glibc's iconv too), strict failures, lossy
// substitution, unknown numbers, empty input, the received-line fallback and per-thread converters.
#include "TextCodec.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>
#include <thread>
#include <vector>

namespace {

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

struct Known {
    quint32 encoding;
    const char* iconvName;  // glibc name, or nullptr
    const char16_t* text;
    const char* bytesHex;
};

// Byte sequences from the encodings' published tables.
const Known kKnown[] = {
    {TextCodec::UTF8, "UTF-8", u"Grüße \U0001F600", "4772c3bcc39f6520f09f9880"},
    {TextCodec::ASCII, "ASCII", u"plain text ~", "706c61696e2074657874207e"},
    {TextCodec::ISOLatin1, "ISO-8859-1", u"Grüße ÿ\u0080", "4772fcdf6520ff80"},
    {TextCodec::WindowsCP1252, "CP1252", u"€“quoted”…", "809371756f74656494 85"},
    {TextCodec::MacOSRoman, "MACINTOSH", u"é°€ﬁ", "8ea1dbde"},
    {TextCodec::ISOLatin9, "ISO-8859-15", u"€Šš", "a4a6a8"},
    {TextCodec::ISOLatin2, "ISO-8859-2", u"Łódź", "a3f364bc"},
    {TextCodec::WindowsCP1250, "CP1250", u"Łódź", "a3f3649f"},
    {TextCodec::WindowsCP1251, "CP1251", u"Привет", "cff0e8e2e5f2"},
    {TextCodec::KOI8R, "KOI8-R", u"Привет", "f0d2c9d7c5d4"},
    {TextCodec::KOI8U, "KOI8-U", u"Ґґії", "bdada6a7"},
    {TextCodec::ISOLatinCyrillic, "ISO-8859-5", u"Привет", "bfe0d8d2d5e2"},
    {TextCodec::DOSRussian, "CP866", u"Привет", "8fe0a8a2a5e2"},
    {TextCodec::WindowsCP1253, "CP1253", u"Ελλάδα", "c5ebebdce4e1"},
    {TextCodec::ISOLatinGreek, "ISO-8859-7", u"Ελλάδα", "c5ebebdce4e1"},
    {TextCodec::WindowsCP1254, "CP1254", u"İstanbul ğş", "dd7374616e62756c20f0fe"},
    {TextCodec::ISOLatin5, "ISO-8859-9", u"İğ", "ddf0"},
    {TextCodec::ShiftJIS, "SHIFT_JIS", u"日本語ｱ", "93fa967b8cea b1"},
    {TextCodec::JapaneseEUC, "EUC-JP", u"日本語", "c6fccbdcb8ec"},
    {TextCodec::ISO2022JP, "ISO-2022-JP", u"日本", "1b2442467c4b5c1b2842"},
    {TextCodec::GB18030, "GB18030", u"中文\U0001F600", "d6d0cec49439fc36"},
    {TextCodec::GBK, "GBK", u"中文", "d6d0cec4"},
    {TextCodec::EUCCN, "GB2312", u"中文", "d6d0cec4"},
    {TextCodec::Big5, "BIG5", u"中文", "a4a4a4e5"},
    {TextCodec::EUCKR, "EUC-KR", u"한국어", "c7d1b1b9beee"},
    {TextCodec::UTF16BigEndian, "UTF-16BE", u"a€\U0001F600", "006120acd83dde00"},
    {TextCodec::UTF16LittleEndian, "UTF-16LE", u"a€", "6100ac20"},
    {TextCodec::UTF32BigEndian, "UTF-32BE", u"a\U0001F600", "000000610001f600"},
};

QString text(const char16_t* s)
{
    return QString::fromUtf16(s);
}

QByteArray bytesOf(const Known& k)
{
    return QByteArray::fromHex(QByteArray(k.bytesHex).replace(' ', ""));
}

// Runs glibc's iconv on input; nullopt when iconv is missing or refuses the input.
std::optional<QByteArray> iconv(const char* from, const char* to, const QByteArray& input, bool omitInvalid = false)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("iconv"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess p;
    QStringList args{QStringLiteral("-f"), QString::fromLatin1(from), QStringLiteral("-t"), QString::fromLatin1(to)};
    if (omitInvalid)
        args.prepend(QStringLiteral("-c"));
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return std::nullopt;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (p.exitStatus() != QProcess::NormalExit || (p.exitCode() != 0 && !omitInvalid))
        return std::nullopt;
    return p.readAllStandardOutput();
}

bool haveIconv()
{
    return !QStandardPaths::findExecutable(QStringLiteral("iconv")).isEmpty();
}

}  // namespace

TEST(TextCodecTest, KnownSequencesDecodeAndEncode)
{
    for (const Known& k : kKnown) {
        SCOPED_TRACE(TextCodec::nameOfEncoding(k.encoding).toStdString());
        ASSERT_TRUE(TextCodec::isSupported(k.encoding));
        const QByteArray bytes = bytesOf(k);
        const QString expected = text(k.text);
        const std::optional<QString> decoded = TextCodec::decode(bytes, k.encoding);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, expected);
        EXPECT_EQ(TextCodec::decodeLossy(bytes, k.encoding), expected);
        const std::optional<QByteArray> encoded = TextCodec::encode(expected, k.encoding);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(encoded->toHex(), bytes.toHex());
        EXPECT_EQ(TextCodec::encodeLossy(expected, k.encoding).toHex(), bytes.toHex());
    }
}

TEST(TextCodecTest, AgreesWithGlibcIconv)
{
    if (!haveIconv())
        GTEST_SKIP() << "iconv not found";
    for (const Known& k : kKnown) {
        if (!k.iconvName)
            continue;
        SCOPED_TRACE(k.iconvName);
        const QString t = text(k.text);
        const std::optional<QByteArray> ours = TextCodec::encode(t, k.encoding);
        ASSERT_TRUE(ours);
        const std::optional<QByteArray> theirs = iconv("UTF-8", k.iconvName, t.toUtf8());
        ASSERT_TRUE(theirs);
        EXPECT_EQ(ours->toHex(), theirs->toHex());
        const std::optional<QByteArray> back = iconv(k.iconvName, "UTF-8", *ours);
        ASSERT_TRUE(back);
        EXPECT_EQ(QString::fromUtf8(*back), t);
    }
}

// Single-byte encodings: every byte ICU and glibc both define decodes to the same character.
TEST(TextCodecTest, SingleByteTablesAgreeWithGlibcIconv)
{
    if (!haveIconv())
        GTEST_SKIP() << "iconv not found";
    const std::pair<quint32, const char*> encodings[] = {
        {TextCodec::ISOLatin1, "ISO-8859-1"},    {TextCodec::WindowsCP1252, "CP1252"},
        {TextCodec::MacOSRoman, "MACINTOSH"},    {TextCodec::ISOLatin9, "ISO-8859-15"},
        {TextCodec::ISOLatin2, "ISO-8859-2"},    {TextCodec::WindowsCP1250, "CP1250"},
        {TextCodec::WindowsCP1251, "CP1251"},    {TextCodec::KOI8R, "KOI8-R"},
        {TextCodec::KOI8U, "KOI8-U"},            {TextCodec::ISOLatinCyrillic, "ISO-8859-5"},
        {TextCodec::DOSRussian, "CP866"},        {TextCodec::WindowsCP1253, "CP1253"},
        {TextCodec::WindowsCP1254, "CP1254"},    {TextCodec::ISOLatin5, "ISO-8859-9"},
        {TextCodec::WindowsBalticRim, "CP1257"}, {TextCodec::ISOLatin7, "ISO-8859-13"},
        {TextCodec::DOSLatin1, "CP850"},         {TextCodec::DOSLatinUS, "CP437"},
    };
    // Where the two libraries chose differently, both by published tables: Apple's own table maps Mac OS
    // Roman F0 to the Apple logo U+F8FF (glibc: a private-use U+E01E) and C6 to INCREMENT U+2206 (glibc:
    // Greek capital delta U+0394); IBM's CP437 table has E6 as Greek mu U+03BC (glibc: micro sign U+00B5).
    const std::tuple<quint32, uchar, char16_t> knownDifferences[] = {
        {TextCodec::MacOSRoman, 0xF0, 0xF8FF},
        {TextCodec::MacOSRoman, 0xC6, 0x2206},
        {TextCodec::DOSLatinUS, 0xE6, 0x03BC},
    };
    for (const auto& [encoding, name] : encodings) {
        SCOPED_TRACE(name);
        // Every byte from 0x20 on, one per line; iconv -c leaves the lines of bytes glibc refuses empty.
        QByteArray input;
        QByteArray bytes;
        for (int b = 0x20; b < 256; ++b) {
            if (b == 0x7F)
                continue;
            bytes.append(char(b));
            input.append(char(b)).append('\n');
        }
        const std::optional<QByteArray> out = iconv(name, "UTF-8", input, true);
        ASSERT_TRUE(out);
        const QStringList lines = QString::fromUtf8(*out).split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), bytes.size());
        int compared = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar byte = uchar(bytes[i]);
            const std::optional<QString> ours = TextCodec::decode(bytes.mid(i, 1), encoding);
            if (!ours || lines[i].isEmpty())
                continue;  // undefined in one of the two
            ++compared;
            bool known = false;
            for (const auto& [e, b, c] : knownDifferences)
                known = known || (e == encoding && b == byte && ours->size() == 1 && ours->at(0).unicode() == c);
            if (!known) {
                EXPECT_EQ(*ours, lines[i]) << "byte " << QByteArray(1, char(byte)).toHex().constData();
            }
        }
        EXPECT_GE(compared, 120);
    }
}

TEST(TextCodecTest, StrictDecodingRefusesInvalidInput)
{
    const std::pair<quint32, QByteArray> invalid[] = {
        {TextCodec::UTF8, hex("c328")},            // bad continuation
        {TextCodec::UTF8, hex("eda080")},          // encoded surrogate
        {TextCodec::UTF8, hex("c0af")},            // overlong
        {TextCodec::UTF8, hex("e282")},            // truncated
        {TextCodec::UTF8, hex("f4908080")},        // above U+10FFFF
        {TextCodec::UTF8, hex("61ff62")},
        {TextCodec::ASCII, hex("41804142")},
        {TextCodec::ShiftJIS, hex("4193")},        // lead byte without trail
        {TextCodec::JapaneseEUC, hex("c6")},
        {TextCodec::ISO2022JP, hex("1b244246")},   // half a double-byte pair
        {TextCodec::ISOLatinHebrew, hex("a1")},    // unassigned in ISO 8859-8
        {TextCodec::WindowsCP1253, hex("41d2")},   // unassigned in Windows-1253
        {TextCodec::GB18030, hex("8130")},
        {TextCodec::UTF16BigEndian, hex("d83d0061")},  // unpaired surrogate
        {TextCodec::UTF16BigEndian, hex("006100")},    // odd length
    };
    for (const auto& [encoding, bytes] : invalid) {
        EXPECT_FALSE(TextCodec::decode(bytes, encoding))
            << TextCodec::nameOfEncoding(encoding).toStdString() << " " << bytes.toHex().constData();
    }
}

TEST(TextCodecTest, LossyDecodingSubstitutes)
{
    EXPECT_EQ(TextCodec::decodeLossy(hex("61ff62"), TextCodec::UTF8), QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(TextCodec::decodeLossy(hex("61806263"), TextCodec::ASCII), QStringLiteral("a\uFFFDbc"));
    EXPECT_EQ(TextCodec::decodeLossy(hex("4193"), TextCodec::ShiftJIS), QStringLiteral("A\uFFFD"));
    EXPECT_EQ(TextCodec::decodeLossy(hex("41a142"), TextCodec::ISOLatinHebrew), QStringLiteral("A\uFFFDB"));
    EXPECT_EQ(TextCodec::decodeLossy(hex("41d2"), TextCodec::WindowsCP1253), QStringLiteral("A\uFFFD"));
    const QString mixed = TextCodec::decodeLossy(hex("93fa41a0"), TextCodec::ShiftJIS);
    EXPECT_TRUE(mixed.startsWith(QStringLiteral("日A"))) << mixed.toStdString();
    EXPECT_TRUE(mixed.contains(QChar(0xFFFD)));
}

TEST(TextCodecTest, StrictEncodingRefusesUnencodableText)
{
    const std::pair<quint32, QString> unencodable[] = {
        {TextCodec::ISOLatin1, QStringLiteral("price: €5")},
        {TextCodec::ASCII, QStringLiteral("café")},
        {TextCodec::KOI8R, QStringLiteral("café")},
        {TextCodec::WindowsCP1252, QStringLiteral("Привет")},
        {TextCodec::ShiftJIS, QStringLiteral("\U0001F600")},
        {TextCodec::MacOSRoman, QStringLiteral("Ł")},
        {TextCodec::UTF8, QString(QChar(0xD800))},
        {TextCodec::UTF8, QStringLiteral("a") + QChar(0xDC00)},
        {TextCodec::UTF16BigEndian, QString(QChar(0xDBFF))},
    };
    for (const auto& [encoding, t] : unencodable)
        EXPECT_FALSE(TextCodec::encode(t, encoding)) << TextCodec::nameOfEncoding(encoding).toStdString();
}

TEST(TextCodecTest, LossyEncodingWritesAQuestionMarkPerCharacter)
{
    EXPECT_EQ(TextCodec::encodeLossy(QStringLiteral("a€b"), TextCodec::ISOLatin1), QByteArray("a?b"));
    EXPECT_EQ(TextCodec::encodeLossy(QStringLiteral("a\U0001F600b"), TextCodec::ISOLatin1), QByteArray("a?b"));
    EXPECT_EQ(TextCodec::encodeLossy(QStringLiteral("é\U0001F600"), TextCodec::ASCII), QByteArray("??"));
    EXPECT_EQ(TextCodec::encodeLossy(QStringLiteral("Пx"), TextCodec::WindowsCP1252), QByteArray("?x"));
    EXPECT_EQ(TextCodec::encodeLossy(QStringLiteral("日\U0001F600"), TextCodec::ShiftJIS), hex("93fa3f"));
    EXPECT_EQ(TextCodec::encodeLossy(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), TextCodec::UTF8),
              QByteArray("a?b"));
    EXPECT_EQ(TextCodec::encodeLossy(QStringLiteral("Grüße"), TextCodec::KOI8R), QByteArray("Gr??e"));
}

TEST(TextCodecTest, LossyUtf8KeepsPairsAndMarksEachLoneSurrogateWhereverItFalls)
{
    // Around 32 units, where the screen for surrogates goes from whole chunks to single units.
    const QString smile = QStringLiteral("\U0001F600");
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QByteArray smileBytes = smile.toUtf8();
    for (const qsizetype before : {0, 1, 15, 30, 31, 32, 33, 63, 64, 70}) {
        const QString pad(before, QLatin1Char('x'));
        const QByteArray padBytes(before, 'x');
        const struct {
            const char* name;
            QString text;
            QByteArray bytes;
        } cases[] = {
            {"no surrogate", pad + QStringLiteral("é"), padBytes + "\xc3\xa9"},
            {"a pair", pad + smile + QStringLiteral("y"), padBytes + smileBytes + "y"},
            {"a lone high one at the end", pad + high, padBytes + "?"},
            {"a lone high one before a letter", pad + high + QStringLiteral("y"), padBytes + "?y"},
            {"a lone low one", pad + low + QStringLiteral("y"), padBytes + "?y"},
            {"two high ones then a low one", pad + high + high + low, padBytes + "?" + smileBytes},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(TextCodec::encodeLossy(c.text, TextCodec::UTF8).toHex(), c.bytes.toHex())
                << c.name << " after " << before << " letters";
            // Strict encoding refuses exactly the texts with a lone one.
            EXPECT_EQ(TextCodec::encode(c.text, TextCodec::UTF8).has_value(), !c.bytes.contains('?'))
                << c.name << " after " << before << " letters";
        }
    }
}

// The one-pass UTF-8 encoder: each kind of character, each place a lone surrogate may stand, and
// pairs and lone ones on every side of the eight-unit runs its ASCII path takes. The bytes are
// written out here, not made by another encoder.
TEST(TextCodecTest, OnePassUtf8EncoderGivesTheBytesOfEveryKindOfText)
{
    const char16_t hi = 0xD83D; // with lo: U+1F600, f0 9f 98 80
    const char16_t lo = 0xDE00;
    const struct {
        const char* name;
        std::u16string text;
        const char* bytesHex;
    } cases[] = {
        {"empty", u"", ""},
        {"ASCII", u"Hello, world!", "48656c6c6f2c20776f726c6421"},
        {"NUL and DEL", std::u16string(u"a\0\x7f", 3), "61007f"},
        {"Latin-1", u"caf\u00e9 \u00ff\u0080", "636166c3a920c3bfc280"},
        {"two-byte edge", u"\u07ff\u0800", "dfbfe0a080"},
        {"BMP", u"\u20ac\u65e5\ud7ff\ue000\ufffd\uffff", "e282ace697a5ed9fbfee8080efbfbdefbfbf"},
        {"pairs", u"\U0001F600\U00010000\U0010FFFF", "f09f9880f0908080f48fbfbf"},
        {"pair between ASCII", u"a\U0001F600b", "61f09f988062"},
        {"lone high at the start", std::u16string{hi, u'a', u'b'}, "3f6162"},
        {"lone high in the middle", std::u16string{u'a', hi, u'b'}, "613f62"},
        {"lone high at the end", std::u16string{u'a', u'b', hi}, "61623f"},
        {"lone high alone", std::u16string{hi}, "3f"},
        {"lone low at the start", std::u16string{lo, u'a', u'b'}, "3f6162"},
        {"lone low in the middle", std::u16string{u'a', lo, u'b'}, "613f62"},
        {"lone low at the end", std::u16string{u'a', u'b', lo}, "61623f"},
        {"low before high", std::u16string{lo, hi}, "3f3f"},
        {"two highs then a low", std::u16string{hi, hi, lo}, "3ff09f9880"},
        {"a pair then a lone low", std::u16string{hi, lo, lo}, "f09f98803f"},
        {"a high before a non-ASCII letter", std::u16string{hi, 0x00e9}, "3fc3a9"},
        {"mixed runs", u"abcdefgh\u00e9ijklmnopq\u65e5rstuvwxyz0123456789", "6162636465666768c3a9696a6b6c6d6e6f7071e697a572"
                                                                            "737475767778797a30313233343536373839"},
    };
    for (const auto& c : cases) {
        const QStringView text(c.text.data(), qsizetype(c.text.size()));
        QByteArray appended("<>");
        TextCodec::appendUtf8Lossy(text, appended);
        EXPECT_EQ(appended.toHex(), "3c3e" + QByteArray(c.bytesHex)) << c.name;
        EXPECT_EQ(TextCodec::encodeLossy(text, TextCodec::UTF8).toHex(), QByteArray(c.bytesHex)) << c.name;
        char room[256];
        const char* end = TextCodec::writeUtf8Lossy(text, room);
        EXPECT_EQ(QByteArray(room, end - room).toHex(), QByteArray(c.bytesHex)) << c.name;
    }

    // Around the runs: 0 to 40 letters (an ASCII one, or a Latin-1 one that ends a run early)
    // before a pair, a lone high or a lone low, then letters after it.
    const struct {
        const char* name;
        std::u16string middle;
        const char* bytesHex;
    } middles[] = {
        {"a pair", std::u16string{hi, lo}, "f09f9880"},
        {"a lone high", std::u16string{hi}, "3f"},
        {"a lone low", std::u16string{lo}, "3f"},
        {"a lone high before a pair", std::u16string{hi, hi, lo}, "3ff09f9880"},
    };
    for (const auto& m : middles) {
        for (const char16_t letter : {u'x', u'\u00e9'}) {
            const QByteArray letterHex = letter == u'x' ? "78" : "c3a9";
            for (int before = 0; before <= 40; ++before) {
                for (const int after : {0, 1, 7, 8, 9, 17}) {
                    const std::u16string text = std::u16string(std::size_t(before), letter) + m.middle
                        + std::u16string(std::size_t(after), u'y');
                    const QByteArray expected = letterHex.repeated(before) + m.bytesHex + QByteArray("79").repeated(after);
                    QByteArray bytes;
                    TextCodec::appendUtf8Lossy(QStringView(text.data(), qsizetype(text.size())), bytes);
                    EXPECT_EQ(bytes.toHex(), expected)
                        << m.name << " after " << before << " letters " << letterHex.constData() << ", " << after << " after";
                }
            }
        }
    }
    QByteArray none;
    TextCodec::appendUtf8Lossy(QStringView(), none);
    EXPECT_FALSE(none.isNull()) << "empty text gives empty bytes, as encodeLossy does";
}

TEST(TextCodecTest, UnknownNumbersGiveClearResults)
{
    const quint32 unknown[] = {0, 999, TextCodec::NEXTSTEP, TextCodec::Symbol, TextCodec::NonLossyASCII,
                               0x80000FFF, 0xFFFFFFFF};
    for (quint32 e : unknown) {
        EXPECT_FALSE(TextCodec::isSupported(e)) << e;
        EXPECT_FALSE(TextCodec::decode("abc", e)) << e;
        EXPECT_FALSE(TextCodec::decode("", e)) << e;
        EXPECT_FALSE(TextCodec::encode(u"abc", e)) << e;
        EXPECT_TRUE(TextCodec::nameOfEncoding(e).isEmpty()) << e;
        EXPECT_FALSE(TextCodec::availableEncodings().contains(e));
        // Lossy forms treat an unknown number as UTF-8, so no text is lost outright.
        EXPECT_EQ(TextCodec::decodeLossy("gr\xc3\xbc\xc3\x9f", e), QStringLiteral("grüß"));
        EXPECT_EQ(TextCodec::encodeLossy(u"grüß", e), QByteArray("gr\xc3\xbc\xc3\x9f"));
    }
}

TEST(TextCodecTest, EmptyInputGivesEmptyResults)
{
    for (quint32 e : TextCodec::availableEncodings()) {
        const std::optional<QString> d = TextCodec::decode(QByteArrayView(), e);
        ASSERT_TRUE(d) << e;
        EXPECT_TRUE(d->isEmpty());
        EXPECT_FALSE(d->isNull());
        EXPECT_TRUE(TextCodec::decodeLossy("", e).isEmpty());
        const std::optional<QByteArray> b = TextCodec::encode(QStringView(), e);
        ASSERT_TRUE(b) << e;
        EXPECT_TRUE(b->isEmpty());
        EXPECT_FALSE(b->isNull());
    }
}

TEST(TextCodecTest, AvailableEncodingsAreUsableNamedAndUnique)
{
    const QList<quint32> list = TextCodec::availableEncodings();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first(), TextCodec::UTF8);
    EXPECT_EQ(QSet<quint32>(list.begin(), list.end()).size(), list.size());
    QSet<QString> names;
    for (quint32 e : list) {
        SCOPED_TRACE(e);
        EXPECT_TRUE(TextCodec::isSupported(e));
        const QString name = TextCodec::nameOfEncoding(e);
        EXPECT_FALSE(name.isEmpty());
        names.insert(name);
        // Each converter opens and carries plain text both ways.
        const std::optional<QByteArray> b = TextCodec::encode(u"Hello, IRC 123", e);
        ASSERT_TRUE(b) << TextCodec::icuNameOfEncoding(e).constData();
        const std::optional<QString> t = TextCodec::decode(*b, e);
        ASSERT_TRUE(t);
        EXPECT_EQ(*t, QStringLiteral("Hello, IRC 123"));
    }
    EXPECT_EQ(names.size(), list.size());
    for (quint32 e : {TextCodec::ISOLatin1, TextCodec::WindowsCP1252, TextCodec::MacOSRoman, TextCodec::KOI8R,
                      TextCodec::ISOLatin9, TextCodec::GB18030, TextCodec::Big5, TextCodec::EUCKR,
                      TextCodec::ShiftJIS, TextCodec::JapaneseEUC, TextCodec::ISO2022JP, TextCodec::ISOLatin2,
                      TextCodec::WindowsCP1250, TextCodec::WindowsCP1251, TextCodec::WindowsCP1253,
                      TextCodec::WindowsCP1254, TextCodec::Unicode})
        EXPECT_TRUE(list.contains(e)) << e;
    EXPECT_EQ(TextCodec::nameOfEncoding(TextCodec::ISOLatin1), QStringLiteral("Western (ISO Latin 1)"));
    EXPECT_EQ(TextCodec::nameOfEncoding(TextCodec::UTF8), QStringLiteral("Unicode (UTF-8)"));
    EXPECT_EQ(TextCodec::icuNameOfEncoding(TextCodec::MacOSRoman), QByteArray("macintosh"));
}

TEST(TextCodecTest, CocoaNumbersOfCFEncodings)
{
    // 0x80000000 | kCFStringEncoding... for encodings without an NS constant.
    EXPECT_EQ(quint32(TextCodec::KOI8R), 0x80000A02u);
    EXPECT_EQ(quint32(TextCodec::ISOLatin9), 0x8000020Fu);
    EXPECT_EQ(quint32(TextCodec::GB18030), 0x80000632u);
    EXPECT_EQ(quint32(TextCodec::Big5), 0x80000A03u);
    EXPECT_EQ(quint32(TextCodec::EUCKR), 0x80000940u);
    EXPECT_EQ(quint32(TextCodec::UTF16BigEndian), 0x90000100u);
    // CF-derived numbers of encodings that have NS constants are aliases of them.
    EXPECT_EQ(TextCodec::decode("\x80", 0x80000500), QStringLiteral("€"));  // kCFStringEncodingWindowsLatin1
    EXPECT_EQ(TextCodec::decode("\xa1", 0x80000000), QStringLiteral("°"));  // kCFStringEncodingMacRoman
    EXPECT_EQ(TextCodec::nameOfEncoding(0x80000201), TextCodec::nameOfEncoding(TextCodec::ISOLatin1));
    EXPECT_EQ(TextCodec::nameOfEncoding(0x88000100), TextCodec::nameOfEncoding(TextCodec::UTF8));
}

TEST(TextCodecTest, LatinOneAcceptsEveryByte)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const std::optional<QString> s = TextCodec::decode(all, TextCodec::ISOLatin1);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(s->at(b).unicode(), b);
    EXPECT_EQ(TextCodec::encode(*s, TextCodec::ISOLatin1), all);
    // Windows-1252, the last resort for received lines, decodes every byte too.
    EXPECT_TRUE(TextCodec::decode(all, TextCodec::WindowsCP1252));
}

TEST(TextCodecTest, ReceivedLinesAreUtf8WhenValidThenTheEncodingThenWindows1252)
{
    const QString japanese = QStringLiteral("\u65e5\u672c\u8a9e");
    const QByteArray iso2022 = *TextCodec::encode(japanese, TextCodec::ISO2022JP);
    ASSERT_FALSE(iso2022.contains('\x80'));
    const struct {
        QByteArray bytes;
        quint32 encoding;
        QString text;
    } cases[] = {
        // Valid UTF-8 wins over any single-byte encoding, which would give "hÃ©llo".
        {"h\xc3\xa9llo w\xc3\xb6rld \xe2\x80\x94 \xe2\x9c\x93", TextCodec::ISOLatin1,
         QStringLiteral("h\u00e9llo w\u00f6rld \u2014 \u2713")},
        {"caf\xc3\xa9", TextCodec::WindowsCP1251, QStringLiteral("caf\u00e9")},
        {"caf\xc3\xa9", TextCodec::ASCII, QStringLiteral("caf\u00e9")},
        // Bytes that are not UTF-8 are read in the encoding.
        {"caf\xe9", TextCodec::ISOLatin1, QStringLiteral("caf\u00e9")},
        {"\xf0\xd2\xc9\xd7\xc5\xd4", TextCodec::KOI8R, QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")},
        // Seven-bit encodings keep their escapes.
        {iso2022, TextCodec::ISO2022JP, japanese},
        // Neither: Windows-1252.
        {"\x93hi\x94", TextCodec::UTF8, QStringLiteral("\u201chi\u201d")},
        {"x\xc3\xa9", 999, QStringLiteral("x\u00e9")},
        {"x\xe9", 999, QStringLiteral("x\u00e9")},
        {"", TextCodec::UTF8, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextCodec::decodeWithFallback(c.bytes, c.encoding), c.text) << c.bytes.toHex().toStdString();
    EXPECT_FALSE(TextCodec::decodeWithFallback("\x93hi\x94", TextCodec::ShiftJIS).isEmpty());
}

// A received line is made in one pass while it is ASCII, 16 bytes a step: the first byte above
// 127 falling anywhere in or around a step (valid UTF-8, a byte that is not, a sequence cut at the
// end of the line) gives the same text as the rules above.
TEST(TextCodecTest, ReceivedLinesDecodeAlikeWhereverTheirFirstHighByteFalls)
{
    const quint32 encodings[] = {TextCodec::UTF8, TextCodec::ISOLatin1, TextCodec::ASCII, 999};
    for (qsizetype length = 0; length <= 40; ++length) {
        QByteArray ascii;
        for (qsizetype i = 0; i < length; ++i)
            ascii.append(char('!' + i % 90));
        const QString asciiText = QString::fromLatin1(ascii);
        for (qsizetype at = 0; at <= length; ++at) {
            const QByteArray head = ascii.left(at);
            const QByteArray tail = ascii.mid(at);
            const QString headText = asciiText.left(at);
            const QString tailText = asciiText.mid(at);
            for (const quint32 encoding : encodings) {
                SCOPED_TRACE(testing::Message() << "length " << length << " at " << at << " encoding " << encoding);
                if (length > 0)
                    EXPECT_EQ(TextCodec::decodeWithFallback(ascii, encoding), asciiText);
                // Valid UTF-8 (two and four bytes).
                EXPECT_EQ(TextCodec::decodeWithFallback(head + "\xc3\xa9" + tail, encoding),
                          headText + QChar(0xE9) + tailText);
                EXPECT_EQ(TextCodec::decodeWithFallback(head + "\xf0\x9f\x98\x80" + tail, encoding),
                          headText + QString::fromUtf8("\xf0\x9f\x98\x80") + tailText);
                // Not UTF-8: Latin-1 reads it as itself, the others as Windows-1252.
                const QString cut = QString(QChar(0xE2)) + QChar(encoding == TextCodec::ISOLatin1 ? 0x80 : 0x20AC);
                EXPECT_EQ(TextCodec::decodeWithFallback(head + "\xe2\x80", encoding), headText + cut);
                EXPECT_EQ(TextCodec::decodeWithFallback(head + "\xe9" + tail, encoding), headText + QChar(0xE9) + tailText);
            }
        }
    }
}

// A line of UTF-8 with a stray byte of an older encoding is read a sequence at a time, as HexChat
// reads it: the UTF-8 stays UTF-8, each other byte is read in the connection's Western Latin
// encoding (Windows-1252 for a UTF-8 connection). In other encodings a pair of letters may form a
// UTF-8 sequence, so their lines are still read whole in them.
TEST(TextCodecTest, ReceivedLinesMixingUtf8AndStrayBytesKeepTheirUtf8)
{
    const struct {
        QByteArray bytes;
        quint32 encoding;
        QString text;
    } cases[] = {
        {"caf\xc3\xa9 and caf\xe9", TextCodec::UTF8, QStringLiteral("caf\u00e9 and caf\u00e9")},
        {"\xe2\x80\x9cquoted\xe2\x80\x9d and \x93quoted\x94", TextCodec::UTF8,
         QStringLiteral("\u201cquoted\u201d and \u201cquoted\u201d")},
        {"\xf0\x9f\x90\x9f \xe9t\xe9 \xf0\x9f\x90\x9f", TextCodec::UTF8,
         QStringLiteral("\U0001F41F \u00e9t\u00e9 \U0001F41F")},
        {"\xc3\xa9 \xe9", TextCodec::ASCII, QStringLiteral("\u00e9 \u00e9")},
        {"\xc3\xa9 \xe9", 999, QStringLiteral("\u00e9 \u00e9")},
        // The connection's own Latin encoding reads the stray byte.
        {"\xc3\xa9 \x80", TextCodec::ISOLatin1, QStringLiteral("\u00e9 \u0080")},
        {"\xc3\xa9 \x80", TextCodec::WindowsCP1252, QStringLiteral("\u00e9 \u20ac")},
        {"\xc3\xa9 \xa4", TextCodec::ISOLatin9, QStringLiteral("\u00e9 \u20ac")},
        // What is not a well-formed sequence is bytes: an overlong form, a surrogate, a sequence cut
        // short by the next character, a code point past U+10FFFF.
        {"\xc3\xa9 \xc0\xaf", TextCodec::UTF8, QStringLiteral("\u00e9 \u00c0\u00af")},
        {"\xc3\xa9 \xed\xa0\x80", TextCodec::UTF8, QStringLiteral("\u00e9 \u00ed\u00a0\u20ac")},
        {"\xc3\xa9 \xe2\x82x", TextCodec::UTF8, QStringLiteral("\u00e9 \u00e2\u201ax")},
        {"\xc3\xa9 \xf4\xbf\xbf\xbf", TextCodec::UTF8, QStringLiteral("\u00e9 \u00f4\u00bf\u00bf\u00bf")},
        // Windows Cyrillic: "\xd2\xbb" would be UTF-8, but it is a letter and a quote mark here.
        {"\xcf\xf0\xe8\xe2\xe5\xf2 \xab\xcc\xc8\xd0\xbb", TextCodec::WindowsCP1251,
         QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442 \u00ab\u041c\u0418\u0420\u00bb")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextCodec::decodeWithFallback(c.bytes, c.encoding), c.text) << c.bytes.toHex().toStdString();
}

TEST(TextCodecTest, ConvertersArePerThread)
{
    const quint32 encodings[] = {TextCodec::KOI8R, TextCodec::ShiftJIS, TextCodec::WindowsCP1252, TextCodec::GB18030,
                                 TextCodec::ISO2022JP, TextCodec::UTF8};
    const QString samples[] = {QStringLiteral("Привет мир"), QStringLiteral("日本語のテキスト"),
                               QStringLiteral("“quotes” — €"), QStringLiteral("中文 \U0001F600"),
                               QStringLiteral("日本"), QStringLiteral("ünïcödé \U0001F600")};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const int k = (i + t) % 6;
                const std::optional<QByteArray> b = TextCodec::encode(samples[k], encodings[k]);
                const std::optional<QString> s = b ? TextCodec::decode(*b, encodings[k]) : std::nullopt;
                if (!s || *s != samples[k])
                    ++failures;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
