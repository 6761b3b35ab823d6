// The sound list editor over the user's sound folder, with real sound files from Debian's
// packages: only sounds are listed; Add copies chosen files in through the file panel and says
// which could not be copied; Remove asks, then moves the file to the trash; every change posts
// "SoundsDidChange", a cancelled panel or question nothing.
#include "NotificationCenter.h"
#include "QRSoundListController.h"
#include "kit/QRTableView.h"
#include "SoundFiles.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString OgaFile = QStringLiteral("/usr/share/sounds/freedesktop/stereo/complete.oga");
const QString WavFile = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");

// Gives each test an empty sound folder and a record of the "SoundsDidChange" posts. The folder is
// the one SoundFiles names for the user, so it is removed both before and after a test, and no
// test finds sounds left by the one before.
class QRSoundListControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but googletest still calls TearDown, which
        // then removes an observer that was not added.
        if (!QFile::exists(OgaFile) || !QFile::exists(WavFile))
            GTEST_SKIP() << "sound-theme-freedesktop or alsa-utils' sounds are not installed";
        QDir(SoundFiles::userFolder()).removeRecursively();
        // The lambda keeps the sender of the post, so tests can check who posted as well as how
        // often.
        NotificationCenter::defaultCenter()->addObserver(&m_observer, QStringLiteral("SoundsDidChange"), nullptr,
                                                         [this](const Notification& n) { posted.append(n.object); });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&m_observer);
        QDir(SoundFiles::userFolder()).removeRecursively();
    }
    static QString inFolder(const QString& name) { return SoundFiles::userFolder() + QLatin1Char('/') + name; }
    static void copyIn(const QString& source, const QString& name)
    {
        QDir().mkpath(SoundFiles::userFolder());
        // QFile::copy does not overwrite, so name must be new to the folder. A failed assertion
        // leaves only this helper, not the calling test.
        ASSERT_TRUE(QFile::copy(source, inFolder(name)));
    }
    // Reads the table's model rather than sounds(), so that tests can compare what is shown with
    // what the panel holds.
    static QStringList rows(const QRSoundListController& panel)
    {
        QStringList shown;
        const QAbstractItemModel* model = panel.soundListTable()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->index(row, 0).data().toString());
        return shown;
    }
    static void select(QRSoundListController& panel, int row)
    {
        panel.soundListTable()->selectRow(row);
    }

    QList<QObject*> posted;
    // Stands for the place a user picks files from, outside the sound folder.
    QTemporaryDir sources;

private:
    QObject m_observer;
};

TEST_F(QRSoundListControllerTest, OnlySoundFilesOfTheFolderAreListed)
{
    // Copied in as b, then a, while the list is expected as a, b: the order comes from the names,
    // not from the time of copying.
    copyIn(OgaFile, QStringLiteral("b.oga"));
    copyIn(WavFile, QStringLiteral("a.wav"));
    QFile text(inFolder(QStringLiteral("c.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // A folder with a sound's suffix, which must not be listed although its name fits.
    QDir().mkpath(inFolder(QStringLiteral("d.wav")));
    QRSoundListController panel;
    EXPECT_EQ(panel.sounds(), (QStringList{QStringLiteral("a.wav"), QStringLiteral("b.oga")}));
    EXPECT_EQ(rows(panel), panel.sounds());

    // A missing folder is an empty list, and is not made until a sound is added.
    QDir(SoundFiles::userFolder()).removeRecursively();
    QRSoundListController empty;
    EXPECT_TRUE(empty.sounds().isEmpty());
    // Looking at an empty list must not create the folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(SoundFiles::userFolder()));
}

TEST_F(QRSoundListControllerTest, TheFilePanelCopiesChosenSoundsIn)
{
    const QString chosen = sources.filePath(QStringLiteral("Door.oga"));
    ASSERT_TRUE(QFile::copy(OgaFile, chosen));
    QRSoundListController panel;
    panel.show();
    panel.findChild<QPushButton*>(QStringLiteral("addSoundButton"))->click();
    QFileDialog* files = panel.openPanel();
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->isVisible());
    EXPECT_TRUE(files->nameFilters().join(QString()).contains(QStringLiteral("*.oga")));
    // Cancelled: nothing changes and nothing is posted.
    files->reject();
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(panel.sounds().isEmpty());

    // The cancelled panel is finished with, so the pointer is fetched again after the second
    // request.
    panel.addAction();
    files = panel.openPanel();
    ASSERT_NE(files, nullptr);
    files->selectFile(chosen);
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(files, "accept");
    EXPECT_EQ(panel.sounds(), QStringList{QStringLiteral("Door.oga")});
    EXPECT_EQ(rows(panel), panel.sounds());
    // Exactly one post, with the panel itself as sender.
    EXPECT_EQ(posted, QList<QObject*>{&panel});
    QFile copied(inFolder(QStringLiteral("Door.oga")));
    QFile original(OgaFile);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), original.readAll());
    EXPECT_EQ(panel.alert(), nullptr);
}

TEST_F(QRSoundListControllerTest, CopiesThatFailAreShownAndTheOthersKept)
{
    copyIn(WavFile, QStringLiteral("Taken.wav"));
    const QString taken = sources.filePath(QStringLiteral("Taken.wav"));
    const QString fresh = sources.filePath(QStringLiteral("Fresh.wav"));
    const QString notes = sources.filePath(QStringLiteral("notes.txt"));
    // All three hold the same WAV data, so notes.txt can only be refused for its name.
    for (const QString& file : {taken, fresh, notes})
        ASSERT_TRUE(QFile::copy(WavFile, file));
    QRSoundListController panel;
    // Calls the end of the file panel directly, with four paths: one name already taken, one good,
    // one not a sound, and one that does not exist. Fresh.wav is expected after Taken.wav, so an
    // added sound goes to the end of the list rather than into its sorted place.
    panel.openPanelDidEnd(true, {taken, fresh, notes, sources.filePath(QStringLiteral("Gone.wav"))});
    // The list gains the one copied; the file already there is left as it was.
    EXPECT_EQ(panel.sounds(), (QStringList{QStringLiteral("Taken.wav"), QStringLiteral("Fresh.wav")}));
    // One post for the whole batch, not one for each path.
    EXPECT_EQ(posted.size(), 1);
    ASSERT_NE(panel.alert(), nullptr);
    EXPECT_EQ(panel.alert()->objectName(), QStringLiteral("soundCopyFailed"));
    const QString why = panel.alert()->informativeText();
    EXPECT_TRUE(why.contains(QStringLiteral("\"Taken.wav\": a sound of that name is already there"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("\"notes.txt\" is not a sound file"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("\"Gone.wav\" could not be copied"))) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("notes.txt"))));

    // A sound folder that cannot be made is said so.
    QDir(SoundFiles::userFolder()).removeRecursively();
    // A plain file at the folder's own path keeps the folder from being made.
    QFile blocker(SoundFiles::userFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QRSoundListController blocked;
    blocked.openPanelDidEnd(true, {fresh});
    EXPECT_TRUE(blocked.sounds().isEmpty());
    ASSERT_NE(blocked.alert(), nullptr);
    EXPECT_TRUE(blocked.alert()->informativeText().contains(SoundFiles::userFolder()));
    // TearDown's removeRecursively works on folders and would leave this plain file, which would
    // then block the folder for the next test.
    QFile::remove(SoundFiles::userFolder());
}

TEST_F(QRSoundListControllerTest, RemoveAsksThenMovesTheFileToTheTrash)
{
    copyIn(WavFile, QStringLiteral("Bell.wav"));
    copyIn(OgaFile, QStringLiteral("Chime.oga"));
    QRSoundListController panel;
    panel.show();
    QPushButton* remove = panel.findChild<QPushButton*>(QStringLiteral("removeSoundButton"));
    // No row selected: nothing.
    remove->click();
    EXPECT_EQ(panel.alert(), nullptr);

    select(panel, 0);
    remove->click();
    ASSERT_NE(panel.alert(), nullptr);
    EXPECT_EQ(panel.alert()->objectName(), QStringLiteral("removeSoundQuestion"));
    EXPECT_TRUE(panel.alert()->text().contains(QStringLiteral("Bell.wav")));
    // Cancelled: the file stays.
    panel.alert()->reject();
    // Lets anything queued by the rejection run first, so that a late removal would show in the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(inFolder(QStringLiteral("Bell.wav"))));
    EXPECT_TRUE(posted.isEmpty());

    // Row 0 is right both times: once Bell.wav is gone, Chime.oga moves up into its place.
    for (const QString& name : {QStringLiteral("Bell.wav"), QStringLiteral("Chime.oga")}) {
        select(panel, 0);
        remove->click();
        ASSERT_NE(panel.alert(), nullptr);
        panel.alert()->findChild<QPushButton*>(QStringLiteral("moveToTrashButton"))->click();
        // The removal is waited for, not assumed to be finished when click returns.
        ASSERT_TRUE(waitUntil([&] { return !panel.sounds().contains(name); }));
        EXPECT_FALSE(QFileInfo::exists(inFolder(name)));
        // In the trash, not gone.
        const QString trash = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Trash/files/") + name);
        // The desktop trash keeps files under Trash/files in XDG_DATA_HOME, so that variable has
        // to be set for the test run.
        EXPECT_TRUE(QFileInfo::exists(trash)) << trash.toStdString();
    }
    // The last one gone leaves an empty list; each removal was posted.
    EXPECT_TRUE(panel.sounds().isEmpty());
    EXPECT_EQ(rows(panel), QStringList());
    EXPECT_EQ(posted.size(), 2);
}

TEST_F(QRSoundListControllerTest, AFileThatCannotBeTrashedStaysListedAndIsShown)
{
    copyIn(WavFile, QStringLiteral("Bell.wav"));
    QRSoundListController panel;
    // Taken away behind the panel's back.
    ASSERT_TRUE(QFile::remove(inFolder(QStringLiteral("Bell.wav"))));
    // The panel listed Bell.wav when it was made, and the file has vanished since. The removal
    // must report failure and keep the row, with no post, because the list did not change.
    EXPECT_FALSE(panel.removeSound(QStringLiteral("Bell.wav")));
    EXPECT_EQ(panel.sounds(), QStringList{QStringLiteral("Bell.wav")});
    ASSERT_NE(panel.alert(), nullptr);
    EXPECT_EQ(panel.alert()->objectName(), QStringLiteral("soundRemoveFailed"));
    EXPECT_TRUE(posted.isEmpty());
}

} // namespace
