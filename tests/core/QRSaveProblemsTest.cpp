// A settings file the disk will not take: the model keeps its change, the user is told in the
// window (a program line for the shown context) once for each file and reason, and the change is
// written once the disk has room; a failure after that is told again.
#include "QRMessage.h"
#include "QRSaveProblems.h"
#include "QuorPreferencesTestFixture.h"
#include "RefusingFolders.h"
#include "TestFiles.h"

#include <cerrno>
#include <cstring>

namespace save_problems_test {

// The program lines posted for no context while it lives.
class ToldLines : public QObject {
public:
    ToldLines()
    {
        NotificationCenter::defaultCenter()->addObserver(this, QRMessageNeedDisplay, nullptr, [this](const Notification& n) {
            const auto* message = n.payloadAs<std::shared_ptr<const QRMessage>>();
            if (message && *message && !n.object && (*message)->type() == QRMessage::Client)
                lines.append((*message)->message());
        });
    }
    ~ToldLines() override { NotificationCenter::defaultCenter()->removeObserver(this); }
    QStringList lines;
};

class QRSaveProblemsTest : public QuorPreferencesTest {};

TEST_F(QRSaveProblemsTest, AFullDiskIsToldOnceAndTheChangeIsWrittenOnceThereIsRoom)
{
    FullDisk disk;
    if (!disk.isMounted())
        GTEST_SKIP() << disk.whyNot().toStdString();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(disk.path()));
    std::unique_ptr<QuorPreferences> model = makeModel();
    model->setDefaultQuitMessage(QStringLiteral("before"));
    model->setNeedsSave(true);
    ASSERT_TRUE(model->synchronize());
    const QByteArray before = readFile(preferencesFile());
    ASSERT_TRUE(disk.fill());

    ToldLines told;
    model->setDefaultQuitMessage(QStringLiteral("after"));
    model->setNeedsSave(true);
    EXPECT_FALSE(model->synchronize());
    ASSERT_EQ(told.lines.size(), 1);
    EXPECT_TRUE(told.lines[0].contains(preferencesFile())) << told.lines[0].toStdString();
    EXPECT_TRUE(told.lines[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << told.lines[0].toStdString();
    EXPECT_EQ(readFile(preferencesFile()), before);
    // Every retry on the same full disk fails the same way: not told again.
    EXPECT_TRUE(model->needsSave());
    EXPECT_FALSE(model->synchronize());
    EXPECT_EQ(told.lines.size(), 1);
    EXPECT_EQ(readFile(preferencesFile()), before);

    disk.makeRoom();
    EXPECT_TRUE(model->synchronize());
    EXPECT_EQ(makeModel()->defaultQuitMessage(), QStringLiteral("after"));
    // Full again later: a new problem, told anew.
    ASSERT_TRUE(disk.fill());
    model->setDefaultQuitMessage(QStringLiteral("third"));
    model->setNeedsSave(true);
    EXPECT_FALSE(model->synchronize());
    EXPECT_EQ(told.lines.size(), 2);
}

TEST_F(QRSaveProblemsTest, EachFileAndReasonIsToldOnItsOwn)
{
    ToldLines told;
    const QString a = m_home.filePath(QStringLiteral("a.plist"));
    const QString b = m_home.filePath(QStringLiteral("b.plist"));
    EXPECT_TRUE(QRSaveProblems::failed(a, QStringLiteral("Cannot write a.plist: No space left on device")));
    EXPECT_FALSE(QRSaveProblems::failed(a, QStringLiteral("Cannot write a.plist: No space left on device")));
    EXPECT_TRUE(QRSaveProblems::failed(b, QStringLiteral("Cannot write b.plist: No space left on device")));
    EXPECT_TRUE(QRSaveProblems::failed(a, QStringLiteral("Cannot write a.plist: Read-only file system")));
    EXPECT_EQ(told.lines.size(), 3);
    QRSaveProblems::saved(a);
    QRSaveProblems::saved(b);
}

} // namespace save_problems_test
