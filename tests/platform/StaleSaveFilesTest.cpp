// The temporary files of interrupted saves: which names are a save's of which file, and what a
// start removes of a folder.
#include "StaleSaveFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(StaleSaveFilesTest, TellsASaveFileOfAnOwnFileByItsName)
{
    const QStringList own{QStringLiteral("Preferences.plist"), QStringLiteral("QuorCrashReporter.plist")};
    const struct {
        const char* name;
        bool saveFile;
    } cases[] = {{"Preferences.plist.hgprRP", true},  {"QuorCrashReporter.plist.a1B2c3", true},
                 {"Preferences.plist", false},         {"Preferences.plist.hgprR", false},
                 {"Preferences.plist.hgprRPx", false}, {"Preferences.plist.hg-rRP", false},
                 {"Preferences.plistXhgprRP", false},  {"Aliases.plist.hgprRP", false},
                 {"XPreferences.plist.hgprRP", false}, {"Preferences.plist.hgpr\xc3\xa9P", false}};
    for (const auto& c : cases)
        EXPECT_EQ(StaleSaveFiles::isSaveFileOf(QString::fromUtf8(c.name), own), c.saveFile) << c.name;
}

TEST(StaleSaveFilesTest, RemovesOnlyOwnSaveFilesOlderThanTheTimeGiven)
{
    QTemporaryDir dir;
    const QDateTime start = QDateTime::currentDateTime();
    const auto make = [&](const QString& name, qint64 secondsFromStart) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(start.addSecs(secondsFromStart), QFileDevice::FileModificationTime));
    };
    make(QStringLiteral("Preferences.plist.oldOne"), -60);
    make(QStringLiteral("Preferences.plist.newOne"), 60);
    make(QStringLiteral("Preferences.plist"), -60);
    make(QStringLiteral("Other.plist.oldOne"), -60);
    // A link of a save file's name is not followed nor removed.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Other.plist.oldOne")), dir.filePath(QStringLiteral("Preferences.plist.linkOn"))));
    const QStringList removed = StaleSaveFiles::removeStale(dir.path(), {QStringLiteral("Preferences.plist")}, start);
    EXPECT_EQ(removed, QStringList{QStringLiteral("Preferences.plist.oldOne")});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("Other.plist.oldOne"), QStringLiteral("Preferences.plist"),
                           QStringLiteral("Preferences.plist.linkOn"), QStringLiteral("Preferences.plist.newOne")}));
    // Without a time nothing goes.
    EXPECT_TRUE(StaleSaveFiles::removeStale(dir.path(), {QStringLiteral("Preferences.plist")}, QDateTime()).isEmpty());
}

TEST(StaleSaveFilesTest, TheProcessStartedBeforeNow)
{
    const QDateTime started = StaleSaveFiles::processStartTime();
    ASSERT_TRUE(started.isValid());
    EXPECT_LE(started, QDateTime::currentDateTime());
    // A test program starts within the day: the time is the process's, not the boot's or zero.
    EXPECT_GT(started, QDateTime::currentDateTime().addDays(-1));
}
