// Resources beside a file's data: extended attributes as getfattr (the attr package) reads them, a
// replacement under the same ID, names that do not fit, the side file for what the file system
// refuses (a value past the kernel's 64 KiB limit for one attribute), and a stored script read
// before the file's own text.
#include "PWAppleScriptObject.h"
#include "PWComponentInstance.h"
#include "PWConversion.h"
#include "PWResourceFork.h"
#include "QStringPrinting.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using PWConversion::fourCharCode;

// What getfattr says: the value of one attribute, or the dump of all (-d).
QByteArray getfattr(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("getfattr"), arguments);
    if (!process.waitForFinished(10000))
        return {};
    return process.readAllStandardOutput();
}

class PWResourceForkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("greet.js"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("function run() { return 'data fork' }\n");
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(PWResourceForkTest, ResourcesAreExtendedAttributesThatGetfattrShows)
{
    if (QStandardPaths::findExecutable(QStringLiteral("getfattr")).isEmpty())
        GTEST_SKIP() << "getfattr (attr) is not installed";
    EXPECT_EQ(PWResourceFork::resourceForkForReadingAtPath(path), nullptr);
    std::unique_ptr<PWResourceFork> fork = PWResourceFork::resourceForkForWritingAtPath(path);
    ASSERT_TRUE(fork);
    ASSERT_TRUE(fork->addData("first", fourCharCode("scpt"), 128, QStringLiteral("script")));
    ASSERT_TRUE(fork->addData("replaced", fourCharCode("scpt"), 128, QStringLiteral("script")));
    ASSERT_TRUE(fork->addData(QByteArray("\x00\x01\xff", 3), fourCharCode("obj "), -5, QStringLiteral("bytes")));

    EXPECT_EQ(getfattr({QStringLiteral("--only-values"), QStringLiteral("-n"), QStringLiteral("user.quor.scpt.128"), path}),
              QByteArray("replaced"));
    EXPECT_EQ(getfattr({QStringLiteral("--only-values"), QStringLiteral("-n"), QStringLiteral("user.quor.scpt.128.name"), path}),
              QByteArray("script"));
    EXPECT_EQ(getfattr({QStringLiteral("--only-values"), QStringLiteral("-n"), QStringLiteral("user.quor.obj .-5"), path}),
              QByteArray("\x00\x01\xff", 3));
    const QByteArray dump = getfattr({QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("^user\\.quor\\."), path});
    EXPECT_TRUE(dump.contains("user.quor.scpt.128=\"replaced\"")) << dump.toStdString();
    EXPECT_TRUE(dump.contains("user.quor.scpt.128.name=\"script\"")) << dump.toStdString();

    std::unique_ptr<PWResourceFork> reader = PWResourceFork::resourceForkForReadingAtPath(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->dataForType(fourCharCode("scpt"), 128), QByteArray("replaced"));
    EXPECT_EQ(reader->dataForType(fourCharCode("obj "), QStringLiteral("bytes")), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(reader->nameOfResourceType(fourCharCode("scpt"), 128), QStringLiteral("script"));
    EXPECT_EQ(reader->idOfResourceType(fourCharCode("obj "), QStringLiteral("bytes")), qint16(-5));
    EXPECT_EQ(reader->everyResourceType(), (QList<quint32>{fourCharCode("obj "), fourCharCode("scpt")}));
    EXPECT_FALSE(reader->dataForType(fourCharCode("scpt"), 129).has_value());

    // A name of 256 bytes does not fit; 255 does.
    EXPECT_FALSE(fork->addData("x", fourCharCode("TEXT"), 1, QString(256, u'n')));
    EXPECT_TRUE(fork->addData("x", fourCharCode("TEXT"), 1, QString(255, u'n')));

    EXPECT_TRUE(fork->removeType(fourCharCode("scpt"), 128));
    EXPECT_TRUE(fork->removeType(fourCharCode("scpt"), 128)); // nothing left to remove
    EXPECT_FALSE(getfattr({QStringLiteral("-d"), path}).contains("user.quor.scpt.128"));
}

TEST_F(PWResourceForkTest, WhatTheFileSystemRefusesGoesToTheSideFile)
{
    // One attribute holds at most 64 KiB on Linux.
    const QByteArray large(100 * 1024, 'L');
    ASSERT_TRUE(PWResourceFork::addData(path, large, fourCharCode("scpt"), 128, QStringLiteral("script")));
    EXPECT_TRUE(QFile::exists(PWResourceFork::sideFilePath(path)));
    EXPECT_EQ(PWResourceFork::dataForType(path, fourCharCode("scpt"), 128), large);
    ASSERT_TRUE(PWResourceFork::addData(path, "small", fourCharCode("scpt"), 128, QStringLiteral("script")));
    EXPECT_EQ(PWResourceFork::dataForType(path, fourCharCode("scpt"), 128), QByteArray("small"));
    // The side file went with the last resource it held.
    EXPECT_FALSE(QFile::exists(PWResourceFork::sideFilePath(path)));
}

TEST_F(PWResourceForkTest, AStoredScriptIsReadBeforeTheFilesText)
{
    EXPECT_EQ(PWAppleScriptObject::sourceOfFile(path), QStringLiteral("function run() { return 'data fork' }\n"));
    const QString stored = dir.filePath(QStringLiteral("stored.js"));
    PWComponentInstance::sharedComponentInstance()->perform([&] {
        PWAppleScriptObject script(QStringLiteral("function run() { return 'stored' }\n"));
        EXPECT_TRUE(script.writeToFile(path));
        EXPECT_TRUE(script.writeToFile(stored)); // a new file is made for it
    });
    EXPECT_EQ(PWAppleScriptObject::sourceOfFile(path), QStringLiteral("function run() { return 'stored' }\n"));
    EXPECT_EQ(PWAppleScriptObject::sourceOfFile(stored), QStringLiteral("function run() { return 'stored' }\n"));
    EXPECT_EQ(QFile(stored).size(), 0);
}

} // namespace
