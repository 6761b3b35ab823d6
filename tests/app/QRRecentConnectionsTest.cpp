// The recent-connections file: order, limit, no duplicates, and what an unreadable file reads as;
// the file read back with Python's plistlib.
#include "PythonTools.h"
#include "QRRecentConnections.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(QRRecentConnections, TheEleventhDropsTheOldestAndAKnownOneChangesNothing)
{
    // Each test gets a fresh directory, deleted when the test ends, so the list starts without a
    // file and nothing carries over between tests.
    QTemporaryDir dir;
    QRRecentConnections recent(dir.filePath(QStringLiteral("RecentConnections.plist")));
    for (qlonglong id = 1; id <= 10; ++id)
        ASSERT_TRUE(recent.addRecentConnection(id));
    // A known id succeeds without moving to the back: 3 keeps its third place, so the order is
    // that of first addition, not of last use.
    ASSERT_TRUE(recent.addRecentConnection(3));
    EXPECT_EQ(recent.profileIDs(), (QList<qlonglong>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The list runs oldest first and holds ten, so 11 goes in at the back and 1 leaves from the
    // front.
    ASSERT_TRUE(recent.addRecentConnection(11));
    EXPECT_EQ(recent.profileIDs(), (QList<qlonglong>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_TRUE(recent.addRecentConnection(0));
    EXPECT_EQ(recent.profileIDs().size(), 10);
}

TEST(QRRecentConnections, TheFileIsAnArrayOfConnectionIDs)
{
    QTemporaryDir dir;
    QRRecentConnections recent(dir.filePath(QStringLiteral("RecentConnections.plist")));
    recent.addRecentConnection(42);
    recent.addRecentConnection(7);
    bool ok = false;
    const QByteArray read = runPython(
        QStringLiteral("import plistlib,sys; print(plistlib.load(open(sys.argv[1],'rb')))"), {recent.path()}, &ok);
    ASSERT_TRUE(ok);
    // Each entry is a one-key dictionary in the order added, and the ids are integers: Python
    // would print a string as '42', with quotes. Trimming removes the newline that print adds.
    EXPECT_EQ(read.trimmed(), QByteArray("[{'ConnectionID': 42}, {'ConnectionID': 7}]"));
}

TEST(QRRecentConnections, AnUnreadableFileReadsAsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("RecentConnections.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a property list");
    // Closing flushes the buffered text, so the list under test finds the bad content on disk.
    file.close();
    QRRecentConnections recent(path);
    EXPECT_TRUE(recent.profileIDs().isEmpty());
    // Unreadable content does not block later additions: the list starts again from empty and then
    // holds only 5.
    ASSERT_TRUE(recent.addRecentConnection(5));
    EXPECT_EQ(recent.profileIDs(), QList<qlonglong>{5});
}
