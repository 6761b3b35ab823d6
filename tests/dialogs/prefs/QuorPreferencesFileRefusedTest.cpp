// The real program whose settings folder will not take a write: on a full disk (a small tmpfs the
// test mounts and fills) and read-only (a read-only bind mount). Closing the preferences window
// saves the settings: the save fails, the window says so once, naming the file and the reason,
// and Preferences.plist keeps its bytes through that save. Quitting then asks, naming the file and
// the reason: with room made, Try Again writes the settings whole; Quit Anyway leaves the file as
// it was.
#include "PropertyList.h"
#include "QuorRun.h"
#include "RefusingFolders.h"
#include "TestFiles.h"
#include "TestWait.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace preferences_file_refused_test {

// A settings file as a user's is after some use: a profile, favourite channels with their keys.
QVariantMap usedSettings()
{
    QVariantList channels;
    for (int i = 0; i < 20; ++i)
        channels.append(QVariantMap{{QStringLiteral("ChannelName"), QStringLiteral("#channel%1").arg(i)},
                                    {QStringLiteral("CryptKey"), QStringLiteral("key of channel %1").arg(i)}});
    return {{QStringLiteral("DefaultNickname"), QStringLiteral("kept")},
            {QStringLiteral("DefaultQuitMessage"), QByteArray("leaving")},
            {QStringLiteral("Channels"), channels},
            {QStringLiteral("Connections"),
             QVariantList{QVariantMap{{QStringLiteral("ConnectionID"), qlonglong(42)},
                                      {QStringLiteral("ConnectionName"), QStringLiteral("home network")},
                                      {QStringLiteral("IRCServerName"), QStringLiteral("irc.example.org")}}}}};
}

struct Refusal {
    const char* name;
    int error; // the system's reason the user must read
};

class QuorPreferencesFileRefusedTest : public testing::TestWithParam<Refusal> {
protected:
    // The lines of every message view holding the settings file's name.
    QStringList toldLines() const
    {
        QStringList lines;
        for (const ShownView& view : quor.views()) {
            for (const ShownViewLine& line : view.lines) {
                if (line.text.contains(QStringLiteral("Preferences.plist")))
                    lines.append(line.text);
            }
        }
        return lines;
    }
    testing::AssertionResult openAndClosePreferences() const
    {
        const QuorWindow preferences = QuorWindow::titled(QStringLiteral("Show All"));
        if (testing::AssertionResult opened = quor.keyUntil(QStringLiteral("ctrl+comma"), [&] {
                return quor.shownWindow(preferences).has_value();
            }, QuorWindow::main(), 90000);
            !opened)
            return opened;
        return quor.closeUntil(preferences);
    }

    QuorRun quor;
};

TEST_P(QuorPreferencesFileRefusedTest, ASaveThatFailsIsToldOnceAndTheFileKeepsItsBytes)
{
    const Refusal refusal = GetParam();
    QString why;
    if (!quor.startDisplay(&why) || !quor.startWindowManager(&why))
        GTEST_SKIP() << why.toStdString();
    FullDisk disk;
    std::unique_ptr<ReadOnlyFolder> readOnly;
    QString folder;
    if (refusal.error == ENOSPC) {
        if (!disk.isMounted())
            GTEST_SKIP() << disk.whyNot().toStdString();
        quor.setEnvironmentVariable(QStringLiteral("XDG_CONFIG_HOME"), disk.path());
        folder = QDir(disk.path()).filePath(QStringLiteral("Quor"));
    } else {
        folder = QDir(quor.homeDir()).filePath(QStringLiteral("config/Quor"));
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("Preferences.plist"));
    QString error;
    ASSERT_TRUE(PropertyList::writeXmlFile(file, usedSettings(), &error)) << error.toStdString();
    const QByteArray before = readFile(file);
    if (refusal.error == ENOSPC) {
        ASSERT_TRUE(disk.fill());
    } else {
        readOnly = std::make_unique<ReadOnlyFolder>(folder);
        if (!readOnly->isMounted())
            GTEST_SKIP() << readOnly->whyNot().toStdString();
    }

    ASSERT_TRUE(quor.start({}, &why)) << why.toStdString();
    ASSERT_TRUE(openAndClosePreferences());
    const QString reason = QString::fromLocal8Bit(std::strerror(refusal.error));
    QStringList told;
    EXPECT_TRUE(waitUntil([&] {
        told = toldLines();
        return !told.isEmpty();
    })) << quor.describe().toStdString();
    ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(file)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(reason)) << told[0].toStdString();
    EXPECT_EQ(readFile(file), before);

    // Saving again fails the same way: the window does not say it again. The save is made while
    // the window closes, before the program answers what it shows.
    ASSERT_TRUE(openAndClosePreferences());
    EXPECT_EQ(toldLines().size(), 1) << toldLines().join(u'\n').toStdString();

    // Quitting asks what to do with the settings the disk refused, naming the file and the reason.
    const auto question = [&] { return quor.shownWindow(QuorWindow::titled(QStringLiteral("Your settings could not be saved"))); };
    ASSERT_TRUE(quor.keyUntil(QStringLiteral("ctrl+q"), [&] { return question().has_value(); }, QuorWindow::main()))
        << quor.describe().toStdString();
    bool named = false;
    for (const ShownWidget& widget : quor.widgets())
        named = named || (widget.className == QLatin1String("QLabel") && widget.text.contains(file) && widget.text.contains(reason));
    EXPECT_TRUE(named) << quor.describe().toStdString();
    EXPECT_TRUE(quor.isRunning());
    EXPECT_EQ(readFile(file), before);
    std::optional<ShownWidget> button;
    if (refusal.error == ENOSPC) {
        // Room made, the user tries again: the settings are written whole and the program quits.
        disk.makeRoom();
        ASSERT_TRUE(waitUntil([&] { return (button = quor.widget(QStringLiteral("QPushButton"), QStringLiteral("Try Again"))).has_value(); }));
        ASSERT_TRUE(quor.clickOnce(*button));
        EXPECT_EQ(quor.waitForExit(30000), 0);
        const std::optional<QVariant> saved = PropertyList::readFile(file);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->toMap().value(QStringLiteral("DefaultNickname")).toString(), QStringLiteral("kept"));
        EXPECT_EQ(saved->toMap().value(QStringLiteral("Channels")).toList().size(), 20);
    } else {
        // The user quits without them: the file keeps its bytes.
        ASSERT_TRUE(waitUntil([&] { return (button = quor.widget(QStringLiteral("QPushButton"), QStringLiteral("Quit Anyway"))).has_value(); }));
        ASSERT_TRUE(quor.clickOnce(*button));
        EXPECT_EQ(quor.waitForExit(30000), 0);
        EXPECT_EQ(readFile(file), before);
    }
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("Preferences.plist")});
}

INSTANTIATE_TEST_SUITE_P(Refusals, QuorPreferencesFileRefusedTest,
                         testing::Values(Refusal{"FullDisk", ENOSPC}, Refusal{"ReadOnlyFolder", EROFS}),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace preferences_file_refused_test
