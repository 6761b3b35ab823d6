// What a save that a kill -9 ended leaves in the config folder: the real program, started after
// it, removes the temporary files of its own files there that are older than itself, and leaves
// everything else (other names, other files' leftovers, a file changed after its start).
#include "QuorRun.h"
#include "TestWait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes, const QDateTime& changed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return file.open(QIODevice::ReadWrite) && file.setFileTime(changed, QFileDevice::FileModificationTime);
}

} // namespace

TEST(QuorLeftoverSaveFilesTest, TheStartRemovesItsOwnStaleSaveFilesAndNothingElse)
{
    QuorRun quor;
    QString why;
    if (!quor.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(quor.writePreferences({{QStringLiteral("DefaultNickname"), QStringLiteral("quor")}}));
    const QDir config(quor.homeDir() + QStringLiteral("/config/Quor"));
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    const QByteArray body(97 * 1024, 'x');
    const QStringList stale{QStringLiteral("Preferences.plist.hgprRP"), QStringLiteral("QuorCrashReporter.plist.Ab3dE9")};
    const QStringList others{QStringLiteral("Preferences.plist.hgprR"), QStringLiteral("Preferences.plist.hg-rRP"),
                             QStringLiteral("Aliases.plist.hgprRP"), QStringLiteral("notes.hgprRP"),
                             QStringLiteral("Preferences.plist.hgprRP.bak")};
    for (const QString& name : stale + others)
        ASSERT_TRUE(writeFile(config.filePath(name), body, hourAgo)) << name.toStdString();
    // Changed after the start (its clock set ahead): a save of this run may be writing it.
    const QString fresh = QStringLiteral("Preferences.plist.Fresh1");
    ASSERT_TRUE(writeFile(config.filePath(fresh), body, QDateTime::currentDateTime().addSecs(3600)));

    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    for (const QString& name : stale)
        EXPECT_FALSE(config.exists(name)) << name.toStdString() << " was left";
    for (const QString& name : others + QStringList{fresh})
        EXPECT_TRUE(config.exists(name)) << name.toStdString() << " was removed";
    EXPECT_TRUE(config.exists(QStringLiteral("Preferences.plist")));
    quor.sendSignal(SIGTERM);
    EXPECT_EQ(quor.waitForExit(30000), 0) << quor.output().toStdString();
}
