// Writing a file whole where the machine refuses: a full disk (a small tmpfs the test mounts and
// fills) and a read-only folder (a read-only bind mount). The old file must stay byte for byte,
// nothing may be left beside it, and the caller must hear the system's reason.
#include "AtomicFile.h"
#include "KeyedArchive.h"
#include "PropertyList.h"
#include "RefusingFolders.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

// A namespace of its own: the file is compiled in a batch with others.
namespace atomic_file_test {

const QByteArray OldContent = QByteArrayLiteral("the user's settings, as they were\n");

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void putFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The folder's entries other than the filler: the target alone, no temporary file left over.
QStringList entriesBesideFiller(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

// Every writer that puts a file whole, each told to write the same new content's kind.
struct Writer {
    const char* name;
    std::function<bool(const QString& path, QString* reason)> write;
};

const QByteArray Small(40, 's');           // fits in a write buffer: fails only when flushed
const QByteArray Large(200 * 1024, 'l');   // larger than the disk

const Writer Writers[] = {
    {"small whole write", [](const QString& path, QString* reason) { return AtomicFile::writeWhole(path, Small, reason); }},
    {"large whole write", [](const QString& path, QString* reason) { return AtomicFile::writeWhole(path, Large, reason); }},
    {"write in pieces",
     [](const QString& path, QString* reason) {
         AtomicFile file(path);
         const bool ok = file.open() && file.write(Small) && file.write(Small) && file.commit();
         *reason = file.errorString();
         return ok;
     }},
    {"property list",
     [](const QString& path, QString* reason) {
         return PropertyList::writeXmlFile(path, QVariantMap{{QStringLiteral("Key"), QStringLiteral("value")}}, reason);
     }},
    {"keyed archive",
     [](const QString& path, QString* reason) {
         return KeyedArchive::writeFile(path, QVariantList{QStringLiteral("rule")}, reason);
     }},
};

TEST(AtomicFileTest, AFullDiskKeepsTheOldFileWholeAndSaysWhy)
{
    FullDisk disk;
    if (!disk.isMounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QString target = QDir(disk.path()).filePath(QStringLiteral("Preferences.plist"));
    putFile(target, OldContent);
    ASSERT_TRUE(disk.fill());
    for (const Writer& writer : Writers) {
        SCOPED_TRACE(writer.name);
        QString reason;
        EXPECT_FALSE(writer.write(target, &reason));
        EXPECT_TRUE(reason.contains(systemText(ENOSPC))) << reason.toStdString();
        EXPECT_EQ(readFile(target), OldContent);
        EXPECT_EQ(entriesBesideFiller(disk.path()), QStringList{QStringLiteral("Preferences.plist")});
    }
    // With room again the same write goes through.
    disk.makeRoom();
    QString reason;
    EXPECT_TRUE(AtomicFile::writeWhole(target, Small, &reason)) << reason.toStdString();
    EXPECT_EQ(readFile(target), Small);
}

TEST(AtomicFileTest, AReadOnlyFolderKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = QDir(folder).filePath(QStringLiteral("Notifies.plist"));
    putFile(target, OldContent);
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.isMounted())
        GTEST_SKIP() << readOnly.whyNot().toStdString();
    for (const Writer& writer : Writers) {
        SCOPED_TRACE(writer.name);
        QString reason;
        EXPECT_FALSE(writer.write(target, &reason));
        EXPECT_TRUE(reason.contains(systemText(EROFS))) << reason.toStdString();
        EXPECT_EQ(readFile(target), OldContent);
    }
    readOnly.release();
    EXPECT_EQ(entriesBesideFiller(folder), QStringList{QStringLiteral("Notifies.plist")});
}

TEST(AtomicFileTest, ACancelledOrFailedWriteLeavesTheTargetAndRefusesToCommit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("archive.tar"));
    putFile(target, OldContent);
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write(Small));
        file.cancel();
        EXPECT_FALSE(file.commit());
    }
    {
        // Dropped without a commit: cancelled too.
        AtomicFile file(target);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write(Small));
    }
    EXPECT_EQ(readFile(target), OldContent);
    EXPECT_EQ(entriesBesideFiller(dir.path()), QStringList{QStringLiteral("archive.tar")});

    AtomicFile file(target);
    ASSERT_TRUE(file.open(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(file.write(Small));
    ASSERT_TRUE(file.write(Large));
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(readFile(target), Small + Large);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(AtomicFileTest, TheSettingsStoreKeepsItsChangeUntilTheDiskHasRoom)
{
    FullDisk disk;
    if (!disk.isMounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    const QString path = QDir(disk.path()).filePath(QStringLiteral("Preferences.plist"));
    {
        UserDefaults first(path);
        first.setObject(QStringLiteral("kept"), QStringLiteral("Nick"));
        ASSERT_TRUE(first.synchronize());
    }
    const QByteArray before = readFile(path);
    ASSERT_TRUE(disk.fill());
    UserDefaults store(path);
    QStringList told;
    store.setWriteObserver([&told](const QString& file, const QString& error) { told.append(file + u'|' + error); });
    store.setObject(QStringLiteral("changed"), QStringLiteral("Nick"));
    QString error;
    EXPECT_FALSE(store.synchronize(&error));
    EXPECT_TRUE(error.contains(systemText(ENOSPC))) << error.toStdString();
    EXPECT_EQ(readFile(path), before);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith(path + u'|')) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(systemText(ENOSPC))) << told[0].toStdString();

    disk.makeRoom();
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(told.last(), path + u'|');
    EXPECT_EQ(UserDefaults(path).stringForKey(QStringLiteral("Nick")), QStringLiteral("changed"));
}

} // namespace atomic_file_test
