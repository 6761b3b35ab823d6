// Shared files: who may ask for which name, lapsing entries, and the file they are kept in.
#include "DCCTestSupport.h"
#include "PythonTools.h"
#include "QRSharedFileManager.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Adds entries to the shared-file manager and asks for them as different requesters. A lookup goes
// by name without regard to case, by the requester's mask and by size. Time comes from testNow,
// which reads s_now, so a test lets an entry lapse by moving that variable. The second test writes
// with one manager and reads with another, so only what reached the file counts.
double s_now = 1000000.0;
double testNow() { return s_now; }

TEST(SharedFilesTest, RequestersMasksAndLapses)
{
    QTemporaryDir folder;
    const QString report = folder.filePath(QStringLiteral("Report.PDF"));
    writeBytes(report, "pdf");
    // The braces matter: with parentheses around QString() this line would declare a function.
    QRSharedFileManager manager{QString()};
    manager.setClock(testNow);
    s_now = 1000000.0;
    ASSERT_TRUE(manager.addSharedFile(QStringLiteral("Report.PDF"), report, 3, QStringLiteral("Bob!*@*"), 120));
    EXPECT_TRUE(manager.sharedFileWithName(QStringLiteral("report.pdf"), QStringLiteral("Bob!x@host"), 0));
    EXPECT_FALSE(manager.sharedFileWithName(QStringLiteral("report.pdf"), QStringLiteral("Ann!x@host"), 0));
    // The entry was added with size 3, so asking for 4 finds nothing, while the 0 above accepts
    // any size.
    EXPECT_FALSE(manager.sharedFileWithName(QStringLiteral("report.pdf"), QStringLiteral("Bob!x@host"), 4));
    // Without a requester only an entry for everybody admits.
    EXPECT_FALSE(manager.sharedFileWithName(QStringLiteral("report.pdf"), QString(), 0));
    // The entry was added at 1000000 for 120 seconds, so at 1000121 it has lapsed. After the
    // lookup it is gone from entries(), not just passed over.
    s_now += 121;
    EXPECT_FALSE(manager.sharedFileWithName(QStringLiteral("report.pdf"), QStringLiteral("Bob!x@host"), 0));
    EXPECT_TRUE(manager.entries().isEmpty());

    // Two entries of one name: the first added that admits wins.
    const QString other = folder.filePath(QStringLiteral("other"));
    writeBytes(other, "other");
    ASSERT_TRUE(manager.addSharedFile(QStringLiteral("x"), report, 3, QStringLiteral("*!*@*.example"), 0));
    ASSERT_TRUE(manager.addSharedFile(QStringLiteral("x"), other, 5, QString(), 0));
    // Both entries admit this requester and the older one is given. The host "elsewhere" fails the
    // first mask and falls through to the second entry, which has none.
    EXPECT_EQ(manager.sharedFileWithName(QStringLiteral("X"), QStringLiteral("a!b@c.example"), 0)->filePath(), report);
    EXPECT_EQ(manager.sharedFileWithName(QStringLiteral("X"), QStringLiteral("a!b@elsewhere"), 0)->filePath(), other);

    // Only regular files with content can be shared.
    writeBytes(folder.filePath(QStringLiteral("empty")), QByteArray());
    EXPECT_FALSE(manager.addSharedFile(QStringLiteral("e"), folder.filePath(QStringLiteral("empty")), 0, QString(), 0));
    EXPECT_FALSE(manager.addSharedFile(QStringLiteral("d"), folder.path(), 0, QString(), 0));
    ASSERT_TRUE(QFile::link(report, folder.filePath(QStringLiteral("link"))));
    // The link's target was shared above with the same size, so it is the link itself that is
    // refused.
    EXPECT_FALSE(manager.addSharedFile(QStringLiteral("l"), folder.filePath(QStringLiteral("link")), 3, QString(), 0));
}

TEST(SharedFilesTest, EntriesForGoodAreKeptInTheirFile)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("SharedFiles.plist"));
    const QString song = folder.filePath(QStringLiteral("song.mp3"));
    writeBytes(song, "music");
    {
        QRSharedFileManager manager(file);
        ASSERT_TRUE(manager.addSharedFile(QStringLiteral("Song.mp3"), song, 5, QStringLiteral("ann!*@*"), 0));
        // Has a time limit, so it is not written to the file: the second manager finds one entry,
        // not two.
        ASSERT_TRUE(manager.addSharedFile(QStringLiteral("brief.mp3"), song, 5, QStringLiteral("bob!*@*"), 120));
    }
    QRSharedFileManager reread(file);
    ASSERT_TRUE(reread.load());
    const QList<QRSharedFile> entries = reread.entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name(), QStringLiteral("Song.mp3"));
    EXPECT_EQ(entries[0].userMask(), QStringLiteral("ann!*@*"));
    EXPECT_FALSE(entries[0].expires());
    if (hasPython()) {
        const QJsonObject dump = plistlibDump(file);
        // The file keys entries by lower-case name, though name() keeps "Song.mp3". Each key holds
        // an array, since several entries may share a name.
        const QJsonValue entry = untagged(dump).toObject().value(QStringLiteral("song.mp3")).toArray().at(0);
        EXPECT_EQ(entry.toObject().value(QStringLiteral("SFFilePath")).toString(), song);
        EXPECT_EQ(entry.toObject().value(QStringLiteral("SFFileSize")).toInt(), 5);
    }
}

} // namespace
