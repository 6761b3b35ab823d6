// The file and name helpers on a real folder: references of files named in several ways
// (links, "." and "..", a path longer than 1024 bytes), link chains followed, broken or looping,
// and Pascal strings that never cut a name (inside a character or past 255 bytes).
#include "PWCarbonUtilities.h"
#include "PWConversion.h"
#include "PWResourceFork.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// Builds a small tree in a temporary folder before a test's body runs: a file, a nested folder and
// several symbolic links. The tests name entries relative to root through at() and compare the
// helpers' answers with paths built the same way. QTemporaryDir removes the tree when the fixture
// goes.
class PWCarbonUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Resolved here because the expected paths are built from root: if the temporary folder
        // were itself reached through a link, the references would come back under another name
        // and the comparisons would fail.
        root = QDir(dir.path()).canonicalPath();
        ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("folder/inner")));
        QFile file(root + QStringLiteral("/folder/file.js"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // link -> middle -> folder/file.js; broken -> nothing; loop1 <-> loop2; a relative link.
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/folder/file.js"), root + QStringLiteral("/middle")));
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/middle"), root + QStringLiteral("/link")));
        // A symbolic link can be made before its target exists, which is what lets broken and the
        // two loop links be set up at all.
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/broken")));
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/loop2"), root + QStringLiteral("/loop1")));
        ASSERT_TRUE(QFile::link(root + QStringLiteral("/loop1"), root + QStringLiteral("/loop2")));
        // The target is read from the folder that holds the link, so ../file.js seen from
        // folder/inner is folder/file.js.
        ASSERT_EQ(::symlink("../file.js", QFile::encodeName(root + QStringLiteral("/folder/inner/up")).constData()), 0);
    }
    QString at(const char* relative) const { return relative[0] ? root + u'/' + QString::fromUtf8(relative) : root; }

    QTemporaryDir dir;
    QString root;
};

TEST_F(PWCarbonUtilitiesTest, ReferencesAndLinksFollowTheFileWhateverItsName)
{
    // One path with the answers of both helpers. For link the reference and the resolved path are
    // both folder/file.js; for broken there is no reference, yet the text form of resolveAliasFile
    // hands back the link's own path while the URL form gives nothing.
    struct Case {
        const char* path;        // under the test's folder
        const char* reference;   // nullptr: none
        const char* resolved;    // what resolveAliasFile gives ("" : the path itself)
        bool urlResolves;
    };
    const Case cases[] = {
        {"folder/file.js", "folder/file.js", "", true},
        {"folder/./inner/../file.js", "folder/file.js", "", true},
        {"link", "folder/file.js", "folder/file.js", true},
        {"folder/inner/up", "folder/file.js", "folder/file.js", true},
        {"folder/inner", "folder/inner", "", true},
        {"broken", nullptr, "", false},
        {"loop1", nullptr, "", false},
        {"missing.js", nullptr, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = at(c.path);
        const std::optional<QString> reference = PWCarbonUtilities::getFSRef(path);
        if (c.reference)
            EXPECT_EQ(reference, at(c.reference));
        else
            EXPECT_EQ(reference, std::nullopt);
        const std::optional<QUrl> referenceUrl = PWCarbonUtilities::getFSRef(QUrl::fromLocalFile(path));
        EXPECT_EQ(referenceUrl.has_value(), c.reference != nullptr);
        if (c.reference && referenceUrl)
            EXPECT_EQ(referenceUrl->toLocalFile(), at(c.reference));

        const QString resolved = PWCarbonUtilities::resolveAliasFile(path);
        // cleanPath works on the text alone: folder/./inner/../file.js becomes folder/file.js on
        // both sides, while a link's name stays as it is, so an unresolved link is still told
        // apart from its target.
        EXPECT_EQ(QDir::cleanPath(resolved), QDir::cleanPath(c.resolved[0] ? at(c.resolved) : path));
        EXPECT_EQ(PWCarbonUtilities::resolveAliasFile(QUrl::fromLocalFile(path)).has_value(), c.urlResolves);
    }
    EXPECT_EQ(PWCarbonUtilities::getFSRef(QString()), std::nullopt);
    EXPECT_EQ(PWCarbonUtilities::getFSRef(QUrl(QStringLiteral("https://example.net/x"))), std::nullopt);
}

TEST_F(PWCarbonUtilitiesTest, APathLongerThan1024BytesKeepsItsReference)
{
    QString path = root;
    // One round adds 201 bytes, a slash and 200 letters, so a root of 20 bytes ends at 1628 after
    // eight rounds. The folder names stay under the usual 255-byte limit for one name, so mkpath
    // can make them.
    while (path.toUtf8().size() <= 1500)
        path += u'/' + QString(200, u'd');
    ASSERT_TRUE(QDir().mkpath(path));
    QFile file(path + QStringLiteral("/deep.js"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(PWCarbonUtilities::getFSRef(path + QStringLiteral("/deep.js")), path + QStringLiteral("/deep.js"));
}

TEST(PWCarbonUtilitiesPascalTest, NamesFitWholeOrNotAtAll)
{
    const QString e = QStringLiteral("\u00e9"); // two bytes in UTF-8
    struct Case {
        QString text;
        // Counts the length byte too: abc needs 4 bytes and fits in 4, abcd needs 5 and gives
        // nothing.
        int capacity;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {QStringLiteral("script"), 256, QByteArray("\x06script")},
        {QString(), 256, QByteArray(1, '\0')},
        {QString(255, u'a'), 256, char(255) + QByteArray(255, 'a')},
        {QString(256, u'a'), 256, std::nullopt},
        {e.repeated(127), 256, char(254) + e.repeated(127).toUtf8()},
        {e.repeated(128), 256, std::nullopt}, // 256 bytes: never cut to 255, inside a character
        {QStringLiteral("abc"), 4, QByteArray("\x03" "abc")},
        {QStringLiteral("abcd"), 4, std::nullopt},
        {QString(300, u'a'), 1000, std::nullopt}, // no more than one length byte can say
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(8).toStdString());
        EXPECT_EQ(PWCarbonUtilities::pascalString(c.text, c.capacity), c.expected);
        if (c.expected)
            EXPECT_EQ(PWCarbonUtilities::stringWithPascalString(*c.expected), c.text);
    }

    struct Read {
        QByteArray bytes;
        std::optional<QString> expected;
    };
    // The length byte decides how much is read: 6 takes script and leaves the rest. The 9 is
    // written apart from abc because those letters are hex digits and would join the escape. Empty
    // input has no length byte and gives nothing, whereas a single zero byte reads as empty text.
    const Read reads[] = {
        {QByteArray("\x06scripts and more"), QStringLiteral("script")},
        {QByteArray("\x09" "abc"), std::nullopt},        // the length runs past the bytes
        {QByteArray("\x01\xc3\xa9"), std::nullopt},     // cut inside a character
        {QByteArray("\x02\xc3\xa9"), e},
        {QByteArray(), std::nullopt},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.bytes.toHex().toStdString());
        EXPECT_EQ(PWCarbonUtilities::stringWithPascalString(r.bytes), r.expected);
    }
}

TEST_F(PWCarbonUtilitiesTest, ResourcesAddedWithoutAnIdTakeTheLowestFreeOneFrom128)
{
    const quint32 type = PWConversion::fourCharCode("TEXT");
    std::unique_ptr<PWResourceFork> fork = PWResourceFork::resourceForkForWritingAtPath(at("folder/file.js"));
    ASSERT_TRUE(fork);
    EXPECT_EQ(fork->addData("a", type, QStringLiteral("first")), qint16(128));
    EXPECT_EQ(fork->addData("b", type, QStringLiteral("second")), qint16(129));
    // IDs are counted per type, so 128 is free here although TEXT already holds it.
    EXPECT_EQ(fork->addData("c", PWConversion::fourCharCode("scpt"), QStringLiteral("other type")), qint16(128));
    ASSERT_TRUE(fork->removeType(type, 128));
    // Removing 128 left a gap below 129, and the gap is filled before 130 is used.
    EXPECT_EQ(fork->addData("d", type, QString()), qint16(128)); // an empty name is logged, and kept
    EXPECT_EQ(fork->dataForType(type, 128), QByteArray("d"));
    EXPECT_EQ(fork->dataForType(type, 129), QByteArray("b"));
    EXPECT_EQ(fork->nameOfResourceType(type, 129), QStringLiteral("second"));
    EXPECT_EQ(fork->addData("e", type, QString(256, u'n')), std::nullopt); // the name cannot be a resource name
}

} // namespace
