// PropertyList: value mapping, our own round trips, and agreement with real tools — libplist's plistutil
// and Python's plistlib — in both directions, for XML and binary files.
#include "PropertyList.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantHash>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

// Dates are built in UTC so that no expected value depends on the time zone of the machine running
// the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// A tree with every type: nested containers, empty ones, unicode beyond the BMP, control characters,
// negative and 64-bit integers, reals, dates on both sides of 2001 and far from it, data, booleans, UIDs.
// forXml keeps to what XML can carry (whole-second dates; of the control characters only TAB, LF, CR).
QVariantMap everyTypeTree(bool forXml)
{
    // Holds the bytes 0 to 255 in order, so a NUL, or a byte above 127, that ends or alters the
    // data shows up in the comparison.
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    // Rebuilds the time without its milliseconds, so the expected tree equals what XML gives back:
    // 07:08:09.250 becomes 07:08:09. Cutting always goes back in time, so 23:59:59.500 on the last
    // day of 2000 becomes 23:59:59 and does not move into 2001, which matches the flooring checked
    // in XmlDatesKeepWholeSecondsFloored.
    const auto date = [forXml](QDateTime dt) {
        if (forXml)
            dt.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
        return dt;
    };
    QVariantMap inner;
    // These keys try the key path on its own: non-ASCII text, an empty key, and one whose markup
    // characters need escaping in XML just as string values do.
    inner.insert(QStringLiteral("ключ"), QStringLiteral("значение"));
    inner.insert(QStringLiteral(""), QStringLiteral("empty key"));
    inner.insert(QStringLiteral("a<&>\"'b"), QVariantMap{});
    inner.insert(QStringLiteral("nested"),
                 QVariantMap{{QStringLiteral("deeper"),
                              QVariantList{QVariantList{QVariantList{QStringLiteral("deep")}}}}});

    QVariantMap m;
    m.insert(QStringLiteral("bool_true"), true);
    m.insert(QStringLiteral("bool_false"), false);
    // Integers are stored as qlonglong or qulonglong because the reader returns those types and
    // canon matches exact type ids. A plain int here would get the tag "unexpected" and never
    // equal the value read back.
    m.insert(QStringLiteral("int_zero"), qlonglong(0));
    m.insert(QStringLiteral("int_negative"), qlonglong(-42));
    m.insert(QStringLiteral("int_min"), qlonglong(std::numeric_limits<qint64>::min()));
    m.insert(QStringLiteral("int_max"), qlonglong(std::numeric_limits<qint64>::max()));
    // 4294967296 is 2^32, the first value that no longer fits in 32 bits. Code that kept only the
    // low half would return 0.
    m.insert(QStringLiteral("int_32bit_edge"), qlonglong(4294967296LL));
    // This is -2^32 - 1, or 0xFFFFFFFEFFFFFFFF in two's complement. Its low half is all ones, so a
    // reader that kept only 32 bits would return -1.
    m.insert(QStringLiteral("int_minus_2_32"), qlonglong(-4294967297LL));
    m.insert(QStringLiteral("uint_max"), qulonglong(std::numeric_limits<quint64>::max()));
    // 2^63 is the smallest value that no longer fits a qint64. From here up the reader must return
    // qulonglong; below it, qlonglong.
    m.insert(QStringLiteral("uint_above_int64"), qulonglong(9223372036854775808ULL));
    m.insert(QStringLiteral("real"), 3.25);
    m.insert(QStringLiteral("real_pi"), M_PI);
    m.insert(QStringLiteral("real_tiny_negative"), -1.5e-300);
    // A real with no fraction must stay a real. If it were written as 2 and read as an integer,
    // canon would tag it "int" and the trees would differ.
    m.insert(QStringLiteral("real_whole"), 2.0);
    m.insert(QStringLiteral("real_big"), 1e300);
    m.insert(QStringLiteral("string_ascii"), QStringLiteral("hello"));
    m.insert(QStringLiteral("string_unicode"),
             QStringLiteral("Grüße, Привет, 日本語, ελληνικά, emoji \U0001F600 clef \U0001D11E"));
    m.insert(QStringLiteral("string_empty"), QString(QLatin1String("")));
    // The text holds a literal &#13; and ]]>. The ampersand has to be escaped on writing,
    // otherwise the five characters would come back as a single carriage return.
    m.insert(QStringLiteral("string_markup"), QStringLiteral("<a href=\"x\">&amp;</a> ' ]]> &#13;"));
    // Mixes LF, CR LF, a lone CR, a tab and trailing spaces. XML parsers turn a raw CR into LF, so
    // this string only survives when CR is written as a character reference.
    m.insert(QStringLiteral("string_whitespace"), QStringLiteral("line1\nline2\ttab\r\nCRLF\rCR  trailing  "));
    // The literal is split after \x02 and \x03 because a hex escape takes in the hex digits that
    // follow it: "\x02b" would be the one character 0x2B, not 0x02 followed by b.
    if (!forXml)
        m.insert(QStringLiteral("string_control"),
                 QStringLiteral("\x01\x02" "bold\x02 \x03" "4,2colour\x0f\x16\x1d\x1f\x1b[0m\x7f"));
    m.insert(QStringLiteral("data"), allBytes);
    m.insert(QStringLiteral("data_empty"), QByteArray(""));
    m.insert(QStringLiteral("date"), date(utc(2023, 5, 6, 7, 8, 9, 250)));
    m.insert(QStringLiteral("date_epoch_2001"), utc(2001, 1, 1));
    m.insert(QStringLiteral("date_before_2001_fraction"), date(utc(2000, 12, 31, 23, 59, 59, 500)));
    // This lies 31622400.877 seconds before 2001 (366 days of the leap year 2000, plus 0.877).
    // That has no exact double, so the binary reader has to round to the nearest millisecond to
    // return .123 again.
    m.insert(QStringLiteral("date_1999"), date(utc(1999, 12, 31, 23, 59, 59, 123)));
    m.insert(QStringLiteral("date_1970"), utc(1970, 1, 1));
    m.insert(QStringLiteral("date_1900"), utc(1900, 1, 1, 12, 30, 1));
    m.insert(QStringLiteral("date_distant_past"), utc(1, 1, 1));
    m.insert(QStringLiteral("date_distant_future"), utc(4001, 1, 1));
    m.insert(QStringLiteral("date_2100"), date(utc(2100, 2, 28, 23, 59, 58, 999)));
    m.insert(QStringLiteral("array"),
             QVariantList{qlonglong(1), QStringLiteral("two"), 3.5, QVariantList{}, QVariantMap{}, true,
                          QVariantList{QVariantList{QStringLiteral("x")}}});
    m.insert(QStringLiteral("array_empty"), QVariantList{});
    m.insert(QStringLiteral("dict"), inner);
    m.insert(QStringLiteral("dict_empty"), QVariantMap{});
    // A UID has its own object type in binary files only. In XML it becomes a CF$UID dictionary,
    // so the tree shared with the other tools leaves it out.
    if (!forXml)
        m.insert(QStringLiteral("uid"), QVariant::fromValue(PlistUid{7}));
    return m;
}

// ---- a canonical, typed JSON form of a value, made the same way here and in Python ------------------------

QString realHex(double d)
{
    // Copies the bits of the double so that reals are compared exactly, with no rounding through
    // decimal text. The hex has the most significant digit first and is padded to 16 digits, as
    // Python's struct.pack('>d') gives it: 2.0 becomes 4000000000000000, and 0.0 needs the padding
    // to reach sixteen zeros.
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    return QString::number(bits, 16).rightJustified(16, QLatin1Char('0'));
}

// strictTypes tells qulonglong from qlonglong (Python cannot: both are int there).
QJsonValue canon(const QVariant& v, bool strictTypes = false)
{
    // Types are matched by exact id with no conversion. A QStringList, a QVariantHash or an int
    // therefore falls through to "unexpected", which catches a reader that returns a merely
    // convertible type.
    const int t = v.metaType().id();
    const auto tagged = [](const char* tag, const QJsonValue& value) {
        return QJsonArray{QString::fromLatin1(tag), value};
    };
    if (t == QMetaType::Bool)
        return tagged("bool", v.toBool());
    if (t == QMetaType::LongLong)
        return tagged("int", QString::number(v.toLongLong()));
    // With strictTypes, 12 held as qulonglong gives ["uint","12"] and differs from the qlonglong
    // form ["int","12"]. Without it both give "int".
    if (t == QMetaType::ULongLong)
        return tagged(strictTypes ? "uint" : "int", QString::number(v.toULongLong()));
    if (t == QMetaType::Double)
        return tagged("real", realHex(v.toDouble()));
    if (t == QMetaType::QString)
        return tagged("string", v.toString());
    if (t == QMetaType::QByteArray)
        return tagged("data", QString::fromLatin1(v.toByteArray().toHex()));
    // Compares instants in milliseconds since 1970, so 2001-01-01 UTC becomes "978307200000". The
    // time zone stored in the QDateTime does not count. The Python side rounds its microseconds to
    // the nearest millisecond to arrive at the same number.
    if (t == QMetaType::QDateTime)
        return tagged("date", QString::number(v.toDateTime().toMSecsSinceEpoch()));
    if (t == qMetaTypeId<PlistUid>())
        return tagged("uid", QString::number(v.value<PlistUid>().value));
    if (t == QMetaType::QVariantList) {
        QJsonArray a;
        for (const QVariant& x : v.toList())
            a.append(canon(x, strictTypes));
        return tagged("array", a);
    }
    if (t == QMetaType::QVariantMap) {
        // Comparing two QJsonObjects ignores the order of keys, so a tool that writes dictionary
        // entries in another order still matches.
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), canon(it.value(), strictTypes));
        return tagged("dict", o);
    }
    // Names the type in place of a value, so the printed difference shows which type came back.
    return tagged("unexpected", QString::fromLatin1(v.metaType().name()));
}

// Python: canonical dump of a file, and the reverse (canonical JSON → plistlib file).
const char* kPythonCanon = R"PY(
import datetime, json, plistlib, struct, sys
EPOCH = datetime.datetime(1970, 1, 1)
def canon(v):
    if isinstance(v, bool): return ['bool', v]
    if isinstance(v, int): return ['int', str(v)]
    if isinstance(v, float): return ['real', struct.pack('>d', v).hex()]
    if isinstance(v, str): return ['string', v]
    if isinstance(v, bytes): return ['data', v.hex()]
    if isinstance(v, datetime.datetime):
        d = v - EPOCH
        us = (d.days * 86400 + d.seconds) * 1000000 + d.microseconds
        return ['date', str((us + 500) // 1000)]
    if isinstance(v, plistlib.UID): return ['uid', str(v.data)]
    if isinstance(v, list): return ['array', [canon(x) for x in v]]
    if isinstance(v, dict): return ['dict', {k: canon(x) for k, x in v.items()}]
    return ['unexpected', type(v).__name__]
def uncanon(c):
    tag, v = c
    if tag == 'bool': return v
    if tag == 'int': return int(v)
    if tag == 'real': return struct.unpack('>d', bytes.fromhex(v))[0]
    if tag == 'string': return v
    if tag == 'data': return bytes.fromhex(v)
    if tag == 'date': return EPOCH + datetime.timedelta(milliseconds=int(v))
    if tag == 'uid': return plistlib.UID(int(v))
    if tag == 'array': return [uncanon(x) for x in v]
    if tag == 'dict': return {k: uncanon(x) for k, x in v.items()}
    raise ValueError(tag)
if sys.argv[1] == 'dump':
    with open(sys.argv[2], 'rb') as f:
        print(json.dumps(canon(plistlib.load(f)), ensure_ascii=True))
else:
    with open(sys.argv[3]) as f:
        value = uncanon(json.load(f))
    fmt = plistlib.FMT_XML if sys.argv[2] == 'xml' else plistlib.FMT_BINARY
    with open(sys.argv[4], 'wb') as f:
        plistlib.dump(value, f, fmt=fmt, sort_keys=False)
)PY";

struct RunResult {
    // Stays -1 when the program cannot be started, and is set to -1 when it crashes, so callers
    // only have to compare with 0.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

RunResult run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted(10000))
        return r;
    // Gives the child an end of file on standard input, so a program that reads from it does not
    // sit waiting for text.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // An exit code has meaning only after a normal exit, so a crash is reported as -1 whatever
    // number QProcess holds.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Google Test builds a new fixture for each test, so a test starts with its own empty temporary
// folder and can reuse file names such as ours.bin without meeting another test's files.
class PropertyListTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on with an unusable
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Python 3 with plistlib, or "" (the test is then skipped).
    QString python()
    {
        // The system's python first: version-manager shims on PATH can take seconds to start.
        QString py = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()
                         ? QStringLiteral("/usr/bin/python3")
                         : QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (py.isEmpty())
            return {};
        // Finding an executable is not enough: it is run once with the import, so a python3 that
        // does not start, or that lacks plistlib, counts as not found and leads to a skip instead
        // of a failure.
        const RunResult r = run(py, {QStringLiteral("-c"), QStringLiteral("import plistlib")});
        return r.exitCode == 0 ? py : QString();
    }
    // Writes the script into the test's folder on first use and reuses it afterwards. The QFile
    // closes, and so flushes, when the method returns, before the caller starts Python.
    QString script()
    {
        const QString p = path(QStringLiteral("canon.py"));
        QFile f(p);
        if (!f.exists()) {
            // EXPECT is used because ASSERT macros return without a value and cannot be used in a
            // function that returns a QString.
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kPythonCanon);
        }
        return p;
    }
    QJsonValue pythonDump(const QString& py, const QString& file)
    {
        const RunResult r = run(py, {script(), QStringLiteral("dump"), file});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << r.out.constData();
        return doc.array();
    }

    // The folder and the files in it are removed when the fixture is destroyed after the test.
    QTemporaryDir dir;
};

// Expects a value from canon, which is always an array at the top. A bare scalar would print as an
// empty array.
std::string show(const QJsonValue& v)
{
    return QJsonDocument(v.toArray()).toJson(QJsonDocument::Indented).toStdString();
}

// Deep equality with identical types throughout.
::testing::AssertionResult sameTree(const QVariant& a, const QVariant& b)
{
    // Comparing canonical forms checks reals bit for bit, keeps signed and unsigned integers
    // apart, and gives a readable difference. The first argument is the value that was read and
    // the second the expected one; swapping them does not change the result but mislabels the
    // printed trees.
    const QJsonValue ca = canon(a, true), cb = canon(b, true);
    if (ca == cb)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected\n" << show(cb) << "got\n" << show(ca);
}

}  // namespace

// ---- our own round trips --------------------------------------------------------------------------------------

TEST_F(PropertyListTest, RoundTripsEveryTypeThroughBinary)
{
    // The false variant adds what XML leaves out: control characters, a UID and fractions of a
    // second, which binary must return to the millisecond.
    const QVariantMap tree = everyTypeTree(false);
    QString error;
    const std::optional<QByteArray> bin = PropertyList::toBinary(tree, &error);
    ASSERT_TRUE(bin) << error.toStdString();
    EXPECT_TRUE(bin->startsWith("bplist00"));
    const std::optional<QVariant> back = PropertyList::fromData(*bin, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_TRUE(sameTree(*back, tree));
}

TEST_F(PropertyListTest, RoundTripsEveryTypeThroughXml)
{
    QVariantMap tree = everyTypeTree(true);
    tree.insert(QStringLiteral("uid"), QVariant::fromValue(PlistUid{42}));  // CF$UID dictionary in XML
    // The shared XML tree leaves these characters out because plistlib and plistutil read or write
    // it. Here our writer and reader only face each other, and the string must still come back
    // unchanged.
    tree.insert(QStringLiteral("string_control"), QStringLiteral("\x02" "bold\x02\x03" "4,2c\x0f\x1f"));
    QString error;
    const std::optional<QByteArray> xml = PropertyList::toXml(tree, &error);
    ASSERT_TRUE(xml) << error.toStdString();
    EXPECT_TRUE(xml->startsWith("<?xml"));
    // Only the carriage returns in string_whitespace can produce this match. The literal &#13; in
    // string_markup is written as &amp;#13;, which does not contain the sequence searched for.
    EXPECT_TRUE(xml->contains("&#13;")) << "CR must survive XML parsers";
    EXPECT_FALSE(xml->contains('\r'));
    // The year must be padded to four digits, even for year 1.
    EXPECT_TRUE(xml->contains("<date>0001-01-01T00:00:00Z</date>")) << xml->constData();
    // The largest quint64 has to be written as unsigned; going through a signed 64-bit type would
    // print -1. The next line checks the other end of the range.
    EXPECT_TRUE(xml->contains("<integer>18446744073709551615</integer>"));
    EXPECT_TRUE(xml->contains("<integer>-9223372036854775808</integer>"));
    const std::optional<QVariant> back = PropertyList::fromData(*xml, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_TRUE(sameTree(*back, tree));
}

TEST_F(PropertyListTest, ScalarRootsAndEmptyContainers)
{
    // A plist root need not be a dictionary, so each value here is a whole file by itself. The
    // byte array is given its length of 2 because it starts with a NUL, at which a plain C string
    // would end.
    const QVariant values[] = {QVariant(true), QVariant(qlonglong(-1)), QVariant(0.5),
                               QVariant(QStringLiteral("s")), QVariant(QByteArray("\0\1", 2)),
                               QVariant(utc(2024, 2, 29, 12)), QVariant(QVariantList{}), QVariant(QVariantMap{})};
    for (const QVariant& v : values) {
        for (bool xml : {true, false}) {
            QString error;
            const auto bytes = xml ? PropertyList::toXml(v, &error) : PropertyList::toBinary(v, &error);
            ASSERT_TRUE(bytes) << error.toStdString();
            const auto back = PropertyList::fromData(*bytes, &error);
            ASSERT_TRUE(back) << error.toStdString() << " " << bytes->constData();
            EXPECT_TRUE(sameTree(*back, v)) << (xml ? "xml" : "binary");
        }
    }
}

TEST_F(PropertyListTest, WritesTheExtraQtTypesAsTheirPlistForms)
{
    QVariantHash hash;
    hash.insert(QStringLiteral("b"), 2);
    hash.insert(QStringLiteral("a"), 1u);
    // The input uses the C++ and Qt types that application code tends to hold, none of which the
    // reader returns as such. This is why the result is compared with a separate expected map and
    // not with the input.
    const QVariantMap in{
        {QStringLiteral("int"), int(-7)},
        {QStringLiteral("uint"), uint(4000000000u)},
        {QStringLiteral("qint64"), qint64(-5000000000LL)},
        {QStringLiteral("quint64"), quint64(18000000000000000000ULL)},
        {QStringLiteral("quint64small"), quint64(12)},
        {QStringLiteral("float"), 0.5f},
        {QStringLiteral("short"), QVariant::fromValue<short>(-3)},
        {QStringLiteral("strings"), QStringList{QStringLiteral("x"), QStringLiteral("ÿ")}},
        {QStringLiteral("hash"), hash},
    };
    // Integers come back as qlonglong whenever they fit, whatever type they were written from:
    // quint64 12 returns as qlonglong 12, while 18000000000000000000 is above 9223372036854775807
    // and stays qulonglong. The uint 4000000000 must stay positive; taken as a signed 32-bit
    // number it would be -294967296. The float is 0.5 because that value is the same in float and
    // double.
    const QVariantMap expected{
        {QStringLiteral("int"), qlonglong(-7)},
        {QStringLiteral("uint"), qlonglong(4000000000LL)},
        {QStringLiteral("qint64"), qlonglong(-5000000000LL)},
        {QStringLiteral("quint64"), qulonglong(18000000000000000000ULL)},
        {QStringLiteral("quint64small"), qlonglong(12)},
        {QStringLiteral("float"), 0.5},
        {QStringLiteral("short"), qlonglong(-3)},
        {QStringLiteral("strings"), QVariantList{QStringLiteral("x"), QStringLiteral("ÿ")}},
        {QStringLiteral("hash"), QVariantMap{{QStringLiteral("a"), qlonglong(1)}, {QStringLiteral("b"), qlonglong(2)}}},
    };
    for (bool xml : {true, false}) {
        QString error;
        const auto bytes = xml ? PropertyList::toXml(in, &error) : PropertyList::toBinary(in, &error);
        ASSERT_TRUE(bytes) << error.toStdString();
        const auto back = PropertyList::fromData(*bytes, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_TRUE(sameTree(*back, expected));
    }
}

TEST_F(PropertyListTest, ValuesWithoutPlistFormFailNamingTypeAndPlace)
{
    // The two texts are the reason or type name, and the place of the value written as a path:
    // root["a"][1] is the second element of the list under key "a".
    struct Case {
        QVariant value;
        const char* mustMention[2];
    };
    int dummy = 0;
    // The cases put the bad value at different depths, down to the root itself, and include both
    // kinds of lone surrogate: 0xD800 without its second half and 0xDC00 without its first. When
    // the key itself contains the NUL, the expected place is the dictionary that holds it.
    const Case cases[] = {
        {QVariantMap{{QStringLiteral("a"), QVariantList{qlonglong(1), QVariant()}}}, {"invalid", "root[\"a\"][1]"}},
        {QVariantMap{{QStringLiteral("Colors"), QVariantList{QColor(Qt::red)}}}, {"QColor", "root[\"Colors\"][0]"}},
        {QVariantList{QVariant::fromValue(static_cast<void*>(&dummy))}, {"void*", "root[0]"}},
        {QVariantList{QVariant(QDate(2020, 1, 1))}, {"QDate", "root[0]"}},
        {QVariantMap{{QStringLiteral("k"), QString(QChar(0))}}, {"NUL", "root[\"k\"]"}},
        {QVariantMap{{QString(QChar(0)), 1}}, {"NUL", "root"}},
        {QVariantList{QString(QChar(0xD800))}, {"surrogate", "root[0]"}},
        {QVariantList{QStringList{QStringLiteral("ok"), QString(QChar(0xDC00))}}, {"surrogate", "root[0][1]"}},
        {QVariantList{QDateTime()}, {"invalid QDateTime", "root[0]"}},
        {QVariant(), {"invalid", "root"}},
    };
    for (const Case& c : cases) {
        for (bool xml : {true, false}) {
            QString error;
            const auto bytes = xml ? PropertyList::toXml(c.value, &error) : PropertyList::toBinary(c.value, &error);
            EXPECT_FALSE(bytes);
            for (const char* m : c.mustMention)
                EXPECT_TRUE(error.contains(QLatin1String(m))) << error.toStdString() << " lacks " << m;
            // The value must be refused before the target appears, so a failed write to a new path
            // leaves no file there. The path is the same for all cases, so a file left by one of
            // them would be noticed at once.
            EXPECT_FALSE(PropertyList::writeXmlFile(path(QStringLiteral("never.plist")), c.value));
            EXPECT_FALSE(QFile::exists(path(QStringLiteral("never.plist"))));
        }
    }
}

TEST_F(PropertyListTest, BinaryDatesCountSecondsFrom2001)
{
    // The date object is marker 0x33 and a big-endian double of seconds since 2001-01-01T00:00:00Z.
    const auto dateBytes = [](const QDateTime& dt) {
        // Works because the date is the root and only object: it starts at offset 8, right after
        // the "bplist00" header, and takes 9 bytes, one marker and eight for the double.
        const QByteArray bin = *PropertyList::toBinary(dt);
        return bin.mid(8, 9).toHex();
    };
    EXPECT_EQ(dateBytes(utc(2001, 1, 1)), QByteArray("330000000000000000"));
    EXPECT_EQ(dateBytes(utc(2001, 1, 1, 0, 0, 1)), QByteArray("333ff0000000000000"));      // 1.0
    // Half a second before 2001 is -0.5, so the fraction counts back from 2001 and the sign bit is
    // set.
    EXPECT_EQ(dateBytes(utc(2000, 12, 31, 23, 59, 59, 500)), QByteArray("33bfe0000000000000"));  // -0.5
    // From 1970 to 2001 there are 31 years with 8 leap days: 11323 days of 86400 seconds, which is
    // 978307200.
    EXPECT_EQ(dateBytes(utc(1970, 1, 1)), QByteArray("33c1cd27e440000000"));              // -978307200
}

TEST_F(PropertyListTest, XmlDatesKeepWholeSecondsFloored)
{
    // The first date is 0.5 seconds before 2001, so cutting its offset toward zero would give
    // 2001-01-01T00:00:00Z. The second would become 03:04:06 if rounded to the nearest second.
    // Flooring gives the expected text for both.
    const QVariantList in{utc(2000, 12, 31, 23, 59, 59, 500), utc(2023, 1, 2, 3, 4, 5, 999)};
    const QByteArray xml = *PropertyList::toXml(in);
    EXPECT_TRUE(xml.contains("<date>2000-12-31T23:59:59Z</date>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<date>2023-01-02T03:04:05Z</date>")) << xml.constData();
}

TEST_F(PropertyListTest, XmlCfUidDictionaryReadsAsUid)
{
    // Two dictionaries have CF$UID as their only key. The one with an integer must become a
    // PlistUid; the one with a string must stay an ordinary dictionary.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer>"
                           "</dict></dict><key>plain</key><dict><key>CF$UID</key><string>x</string></dict>"
                           "</dict></plist>";
    QString error;
    const auto v = PropertyList::fromData(xml, &error);
    ASSERT_TRUE(v) << error.toStdString();
    const QVariant uid = v->toMap()[QStringLiteral("$top")].toMap()[QStringLiteral("root")];
    ASSERT_EQ(uid.metaType().id(), qMetaTypeId<PlistUid>());
    EXPECT_EQ(uid.value<PlistUid>(), PlistUid{1});
    EXPECT_EQ(v->toMap()[QStringLiteral("plain")].metaType().id(), QMetaType::QVariantMap);
    // QVariant compares a custom type through that type's own operator==, so these two lines check
    // that PlistUid values can be compared while held in a QVariant.
    EXPECT_TRUE(QVariant::fromValue(PlistUid{3}) == QVariant::fromValue(PlistUid{3}));
    EXPECT_FALSE(QVariant::fromValue(PlistUid{3}) == QVariant::fromValue(PlistUid{4}));
}

TEST_F(PropertyListTest, ReadsNegativeAndHugeIntegersFromXml)
{
    // The document starts at the plist element with no XML declaration, which the reader must
    // accept too.
    const QByteArray xml = "<plist version=\"1.0\"><array><integer>-1</integer><integer>18446744073709551615"
                           "</integer><integer>9223372036854775807</integer><integer>-9223372036854775808"
                           "</integer></array></plist>";
    const auto v = PropertyList::fromData(xml);
    ASSERT_TRUE(v);
    // Only 18446744073709551615 exceeds the qint64 range and is expected as qulonglong. The strict
    // comparison would fail if 9223372036854775807, the largest that fits, came back unsigned.
    EXPECT_TRUE(sameTree(*v, QVariantList{qlonglong(-1), qulonglong(18446744073709551615ULL),
                                          qlonglong(std::numeric_limits<qint64>::max()),
                                          qlonglong(std::numeric_limits<qint64>::min())}));
}

TEST_F(PropertyListTest, XmlWithByteOrderMarkOrLeadingSpaceReads)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><string>x</string></plist>";
    // XML allows nothing but a byte order mark before the declaration, so the blank and newline in
    // the second input have to be dealt with by the reader for the document to parse.
    for (const QByteArray& in : {QByteArray("\xEF\xBB\xBF") + body, QByteArray(" \n") + body}) {
        QString error;
        const auto v = PropertyList::fromData(in, &error);
        ASSERT_TRUE(v) << error.toStdString();
        EXPECT_EQ(v->toString(), QStringLiteral("x"));
    }
}

// ---- damaged input ----------------------------------------------------------------------------------------------

TEST_F(PropertyListTest, EmptyGarbageAndUnknownVersionsFailWithText)
{
    // Covers empty and blank input, a binary header with nothing after it, another binary version,
    // crossed tags, a dictionary value with no key, and a cut UTF-16 start. That last one is given
    // its length of 6 because it contains NUL bytes.
    const QByteArray inputs[] = {
        QByteArray(""), QByteArray("   "), QByteArray("hello"), QByteArray("bplist00"), QByteArray("bplist01xxxx"),
        QByteArray("<plist version=\"1.0\"><array><string>x</array></plist>"),
        QByteArray("<plist version=\"1.0\"><dict><integer>1</integer></dict></plist>"),
        QByteArray("\xff\xfe<\0p\0", 6), QByteArray(4096, '\0'),
    };
    for (const QByteArray& in : inputs) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(in, &error)) << in.toHex().constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(PropertyListTest, EveryTruncationOfABinaryFileFails)
{
    const QByteArray bin = *PropertyList::toBinary(everyTypeTree(false));
    // The trailer is the last 32 bytes of a binary file, so any cut makes other bytes stand in its
    // place. The loop starts at 0, the empty file, and stops one byte short of the whole.
    for (qsizetype n = 0; n < bin.size(); ++n) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(bin.left(n), &error)) << n;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(PropertyListTest, TruncatedXmlNeverCrashesAndStructuralCutsFail)
{
    const QByteArray xml = *PropertyList::toXml(everyTypeTree(true));
    // The last </dict> closes the root dictionary; one inside a string would have been escaped and
    // cannot match.
    const qsizetype rootClose = xml.lastIndexOf("</dict>");
    for (qsizetype n = 0; n < xml.size(); ++n) {
        QString error;
        const auto v = PropertyList::fromData(xml.left(n), &error);
        // Before that point the root is still open and the cut must be refused. From there on only
        // the closing tags are damaged, so either result is allowed, as long as a refusal explains
        // itself.
        if (n < rootClose) {
            EXPECT_FALSE(v) << "accepted a cut at " << n;
        }
        if (!v) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST_F(PropertyListTest, CorruptedBinaryBytesNeverCrash)
{
    const QByteArray bin = *PropertyList::toBinary(everyTypeTree(false));
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    QRandomGenerator rng(20240601);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bad = bin;
        // bounded(4) gives 0 to 3, so 1 to 4 bytes are overwritten.
        const int flips = 1 + int(rng.bounded(4));
        for (int i = 0; i < flips; ++i)
            bad[qsizetype(rng.bounded(quint32(bad.size())))] = char(rng.bounded(256));
        QString error;
        const auto v = PropertyList::fromData(bad, &error);
        // Reading may succeed: a new byte can equal the old one or merely change a letter in a
        // string. What is checked is that the reader returns, and that a refusal comes with text.
        if (!v) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST_F(PropertyListTest, CorruptedXmlBytesNeverCrash)
{
    const QByteArray xml = *PropertyList::toXml(everyTypeTree(true));
    QRandomGenerator rng(77);
    // Drawing from markup characters and letters found in tag names damages the structure more
    // often than random bytes would. The last two entries are a control character that XML 1.0
    // does not allow and a byte that never occurs in UTF-8.
    const char alphabet[] = "<>/&;\"'=!?[]-abcdefkeyintegrstgplCDAT \n\x01\xff";
    for (int round = 0; round < 1500; ++round) {
        QByteArray bad = xml;
        const int flips = 1 + int(rng.bounded(4));
        // In the loop body, sizeof alphabet - 1 leaves out the terminating NUL, so a NUL is never
        // drawn.
        for (int i = 0; i < flips; ++i)
            bad[qsizetype(rng.bounded(quint32(bad.size())))] = alphabet[rng.bounded(quint32(sizeof alphabet - 1))];
        QString error;
        const auto v = PropertyList::fromData(bad, &error);
        if (!v) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST_F(PropertyListTest, DeepNestingIsRefusedNotACrash)
{
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // With this many open elements, a reader that recursed without a limit would use up the stack,
    // so the depth has to be checked on the way down.
    for (int i = 0; i < 200000; ++i)
        xml += "<array>";
    for (int i = 0; i < 200000; ++i)
        xml += "</array>";
    xml += "</plist>";
    QString error;
    EXPECT_FALSE(PropertyList::fromData(xml, &error));
    EXPECT_TRUE(error.contains(QLatin1String("deeper"))) << error.toStdString();

    // Binary: 100000 one-element arrays, each holding the next.
    const int levels = 100000;
    QByteArray bin = "bplist00";
    std::vector<quint32> offsets;
    for (int i = 0; i < levels; ++i) {
        // The offset is noted before the object is appended, so offsets[i] is where object i
        // starts: 8 + 4 * i, because the header has 8 bytes and each object before the last has 4.
        offsets.push_back(quint32(bin.size()));
        // In an array marker the high half A means array and the low half is the number of
        // elements, so 0xA1 holds one element and 0xA0 none.
        bin.append(char(0xA1));
        const quint32 child = i + 1 < levels ? quint32(i + 1) : quint32(i);  // last one: leaf below
        if (i + 1 < levels) {
            // References take three bytes, most significant first, because object numbers up to
            // 99999 do not fit in two. The width must agree with trailer byte 7.
            bin.append(char(child >> 16)).append(char(child >> 8)).append(char(child));
        } else {
            // Replaces the marker just appended, so the last object is a single byte and the chain
            // ends there.
            bin.back() = char(0xA0);  // empty array
        }
    }
    // The table follows the objects directly, at 8 + 99999 * 4 + 1 = 400005.
    const quint32 table = quint32(bin.size());
    for (quint32 o : offsets)
        bin.append(char(o >> 24)).append(char(o >> 16)).append(char(o >> 8)).append(char(o));
    QByteArray trailer(32, '\0');
    // Trailer byte 6 is the width of an offset and byte 7 the width of an object reference. They
    // have to match the 4 and 3 bytes written above.
    trailer[6] = 4;
    trailer[7] = 3;
    // Bytes 8 to 15 hold the number of objects and bytes 24 to 31 the start of the offset table,
    // both most significant byte first. 100000 is 0x0186A0, so bytes 13 to 15 become 01 86 A0.
    // Bytes 16 to 23 stay zero, which makes object 0 the root.
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char((quint64(levels) >> (56 - 8 * i)) & 0xFF);
        trailer[24 + i] = char((quint64(table) >> (56 - 8 * i)) & 0xFF);
    }
    bin += trailer;
    // Without this, the "deeper" left by the XML half could satisfy the check below.
    error.clear();
    EXPECT_FALSE(PropertyList::fromData(bin, &error));
    EXPECT_TRUE(error.contains(QLatin1String("deeper"))) << error.toStdString();
}

TEST_F(PropertyListTest, DepthLimitBoundary)
{
    // The innermost empty list counts as a level: nest(1) is [] and nest(3) is [[[]]].
    const auto nest = [](int levels) {
        QVariant v = QVariantList{};
        for (int i = 1; i < levels; ++i)
            v = QVariantList{v};
        return v;
    };
    for (bool xml : {true, false}) {
        QString error;
        // MaxDepth is inclusive. Exactly that many levels must be written and read in both
        // formats, and one more is refused by the writer already, so we never produce a file for
        // being too deep to read ourselves.
        const auto ok = xml ? PropertyList::toXml(nest(PropertyList::MaxDepth), &error)
                            : PropertyList::toBinary(nest(PropertyList::MaxDepth), &error);
        ASSERT_TRUE(ok) << error.toStdString();
        const auto back = PropertyList::fromData(*ok, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_TRUE(sameTree(*back, nest(PropertyList::MaxDepth)));
        EXPECT_FALSE(xml ? PropertyList::toXml(nest(PropertyList::MaxDepth + 1), &error)
                         : PropertyList::toBinary(nest(PropertyList::MaxDepth + 1), &error));
        EXPECT_TRUE(error.contains(QLatin1String("deeper"))) << error.toStdString();
    }
}

TEST_F(PropertyListTest, BinaryArrayContainingItselfIsRefused)
{
    // bplist00, object 0 = array of one element referring to object 0.
    QByteArray bin = "bplist00";
    // The marker lands at offset 8 and its one-byte reference to object 0 at offset 9. The table,
    // at offset 10, has the single entry 8, which points back to the marker. Following references
    // without a check would never end.
    bin.append(char(0xA1)).append(char(0x00));
    bin.append(char(0x08));  // offset table
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;  // one object
    trailer[31] = 10; // offset table at 10
    bin += trailer;
    // Only a refusal with some text is required, so the reader may stop at the cycle or at the
    // depth limit.
    QString error;
    EXPECT_FALSE(PropertyList::fromData(bin, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PropertyListTest, OffsetTableInsideTheTrailerIsRefusedWithoutReadingPastTheEnd)
{
    // A valid file whose trailer says its offset table starts within the last 32 bytes: every
    // place from there to the end, with each offset size, is refused and nothing past the data is
    // read (AddressSanitizer watches the reads).
    const QByteArray bin = *PropertyList::toBinary(QVariantList{QStringLiteral("a"), 1});
    // The file has three objects: the list, "a" and 1. With one-byte offsets the table would often
    // fit before the end of the data (at into = 1 it needs 3 of the 31 bytes left), yet it is
    // refused there too, because a table may not overlap the trailer.
    for (int into = 1; into < 32; ++into) {
        for (int offsetSize = 1; offsetSize <= 8; ++offsetSize) {
            QByteArray bad = bin;
            // A copy that ends exactly at the data's end, so a read past it is a read past the buffer.
            const qsizetype n = bad.size();
            const quint64 tableAt = quint64(n - 32 + into);
            bad[n - 32 + 6] = char(offsetSize);
            // Writes the table's start into the last eight bytes, most significant first: b = 0
            // takes the top byte and b = 7 the lowest.
            for (int b = 0; b < 8; ++b)
                bad[n - 8 + b] = char((tableAt >> (8 * (7 - b))) & 0xFF);
            const QByteArray exact(bad.constData(), bad.size());
            QString error;
            EXPECT_FALSE(PropertyList::fromData(exact, &error)) << into << " " << offsetSize;
        }
    }
}

// ---- files --------------------------------------------------------------------------------------------------

TEST_F(PropertyListTest, FilesAreWrittenWholeWithMode0600AndReadBack)
{
    // An old file with mode 0644 is put in place first, so the test shows that replacing it gives
    // the default mode 0600 and does not keep the old one.
    const QString file = path(QStringLiteral("Preferences.plist"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ::chmod(QFile::encodeName(file).constData(), 0644);
    const QVariantMap tree = everyTypeTree(true);
    QString error;
    ASSERT_TRUE(PropertyList::writeXmlFile(file, tree, &error)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = PropertyList::readFile(file, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_TRUE(sameTree(*back, tree));

    const QString binFile = path(QStringLiteral("data.plist"));
    // Passing permissions replaces the default: read and write for the owner plus read for the
    // group is the 0640 checked below.
    ASSERT_TRUE(PropertyList::writeBinaryFile(binFile, everyTypeTree(false), &error,
                                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup))
        << error.toStdString();
    ASSERT_EQ(::stat(QFile::encodeName(binFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    back = PropertyList::readFile(binFile, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_TRUE(sameTree(*back, everyTypeTree(false)));
    // No temporary files are left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(PropertyListTest, AFailedWriteLeavesTheOldFileAlone)
{
    const QString file = path(QStringLiteral("Aliases.plist"));
    ASSERT_TRUE(PropertyList::writeXmlFile(file, QVariantList{QStringLiteral("v1")}));
    // Keeps the bytes of the first version, so the comparison at the end also notices a file that
    // was rewritten or cut short. The lambda closes the file before the next write.
    const QByteArray before = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QString error;
    // The first element can be written and only the second cannot, so a writer that sent output to
    // the target as it went would already have overwritten part of the old file.
    EXPECT_FALSE(PropertyList::writeXmlFile(file, QVariantList{QStringLiteral("v2"), QColor(Qt::blue)}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("QColor")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(PropertyListTest, CreatesNoFoldersAndReportsMissingFiles)
{
    // Two folder levels are absent, and the check on the upper one shows that the failed write
    // created neither.
    const QString file = path(QStringLiteral("missing/dir/x.plist"));
    QString error;
    EXPECT_FALSE(PropertyList::writeXmlFile(file, QVariantMap{}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
    // Cleared so that the text from the failed write above cannot pass for the reader's own
    // message.
    error.clear();
    EXPECT_FALSE(PropertyList::readFile(path(QStringLiteral("nope.plist")), &error));
    EXPECT_TRUE(error.contains(QLatin1String("nope.plist"))) << error.toStdString();
    const QString empty = path(QStringLiteral("empty.plist"));
    QFile(empty).open(QIODevice::WriteOnly);
    error.clear();
    EXPECT_FALSE(PropertyList::readFile(empty, &error));
    EXPECT_TRUE(error.contains(QLatin1String("empty"))) << error.toStdString();
}

// ---- against the real tools ------------------------------------------------------------------------------------

TEST_F(PropertyListTest, PlistlibReadsWhatWeWrite)
{
    const QString py = python();
    if (py.isEmpty())
        GTEST_SKIP() << "python3 with plistlib not found";
    for (bool xml : {true, false}) {
        // The XML pass uses the smaller tree, so plistlib is not given control characters, a UID
        // or fractions of a second in XML.
        const QVariantMap tree = everyTypeTree(xml);
        const QString file = path(xml ? QStringLiteral("ours.xml.plist") : QStringLiteral("ours.bin.plist"));
        QString error;
        ASSERT_TRUE(xml ? PropertyList::writeXmlFile(file, tree, &error)
                        : PropertyList::writeBinaryFile(file, tree, &error))
            << error.toStdString();
        const QJsonValue got = pythonDump(py, file);
        // The comparison is not strict, because Python has a single int type and cannot report
        // which integers were unsigned.
        EXPECT_EQ(got, canon(tree)) << (xml ? "XML" : "binary") << "\nplistlib read\n"
                                    << show(got) << "expected\n" << show(canon(tree));
    }
}

TEST_F(PropertyListTest, WeReadWhatPlistlibWrites)
{
    const QString py = python();
    if (py.isEmpty())
        GTEST_SKIP() << "python3 with plistlib not found";
    for (bool xml : {true, false}) {
        QVariantMap tree = everyTypeTree(xml);
        const QString json = path(QStringLiteral("tree.json"));
        const QString whitespace = tree.value(QStringLiteral("string_whitespace")).toString();
        {
            // The block closes the file, so the whole JSON text is on disk before Python opens it.
            QFile f(json);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QJsonDocument(canon(tree).toArray()).toJson());
        }
        const QString file = path(xml ? QStringLiteral("py.xml.plist") : QStringLiteral("py.bin.plist"));
        // Python rebuilds the values from the canonical JSON and lets plistlib write them, so the
        // file owes nothing to our writer. This also relies on canon keeping the full value of
        // each type.
        const RunResult r = run(py, {script(), QStringLiteral("write"), xml ? QStringLiteral("xml") : QStringLiteral("bin"),
                                     json, file});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        QString error;
        const auto back = PropertyList::readFile(file, &error);
        ASSERT_TRUE(back) << error.toStdString();
        if (xml) {
            // plistlib's XML writer turns CR LF and CR into LF itself.
            QString normalized = whitespace;
            // CR LF has to be replaced first. Starting with the lone CR would turn "\r\n" into two
            // line feeds.
            normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
            tree.insert(QStringLiteral("string_whitespace"), normalized);
        }
        // The strict form applies here, since our own reader chose the types: the tree's
        // qulonglong values must come back as qulonglong from a file that plistlib wrote.
        EXPECT_TRUE(sameTree(*back, tree)) << (xml ? "XML" : "binary");
    }
}

TEST_F(PropertyListTest, PlistutilConvertsWhatWeWriteAndBack)
{
    const QString plistutil = QStandardPaths::findExecutable(QStringLiteral("plistutil"));
    if (plistutil.isEmpty())
        GTEST_SKIP() << "plistutil not found";
    // Python is optional in this test. Without it only the extra plistlib check at the end is left
    // out.
    const QString py = python();
    for (bool xml : {true, false}) {
        // Whole-second dates: XML has no fractions, and libplist's XML writer would round a fraction before
        // 2001 toward 2001 (plistlib checks the fractions of our binary files).
        QVariantMap tree = everyTypeTree(true);
        // In the binary pass the control characters and the UID go back in, so plistutil has to
        // carry them into its XML and our reader has to understand the form it chose.
        if (!xml) {
            const QVariantMap binaryOnly = everyTypeTree(false);
            tree.insert(QStringLiteral("string_control"), binaryOnly.value(QStringLiteral("string_control")));
            tree.insert(QStringLiteral("uid"), binaryOnly.value(QStringLiteral("uid")));
        }
        const QString ours = path(xml ? QStringLiteral("ours.xml") : QStringLiteral("ours.bin"));
        const QString converted = path(xml ? QStringLiteral("converted.bin") : QStringLiteral("converted.xml"));
        QString error;
        ASSERT_TRUE(xml ? PropertyList::writeXmlFile(ours, tree, &error) : PropertyList::writeBinaryFile(ours, tree, &error))
            << error.toStdString();
        const RunResult r = run(plistutil, {QStringLiteral("-i"), ours, QStringLiteral("-o"), converted,
                                            QStringLiteral("-f"), xml ? QStringLiteral("bin") : QStringLiteral("xml")});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        QFile f(converted);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(8);
        // The output must be in the opposite format to the input, so head == "bplist00" should be
        // true exactly when we wrote XML. Otherwise the comparison below could pass without any
        // conversion having taken place.
        EXPECT_EQ(head == "bplist00", xml) << "plistutil wrote the other format";
        const auto back = PropertyList::readFile(converted, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_TRUE(sameTree(*back, tree)) << (xml ? "XML → binary" : "binary → XML");
        if (xml && !py.isEmpty()) {
            // And the binary plistutil made from our XML reads the same in plistlib.
            EXPECT_EQ(pythonDump(py, converted), canon(tree));
        }
    }
}
