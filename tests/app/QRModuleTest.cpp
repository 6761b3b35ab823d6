// The program's modules: none of the libraries a module links is in the process before its first
// use; the sound module refuses a file it cannot decode and says why; the print module resolves; a
// module that is not there is reported as such, by the event sounds once. The scripts module (Qt
// Qml) is loaded by a scripts folder holding a script or by the first script loaded or run, never
// by the questions asked on every event; when it is missing, what needs a script says why.
#include "QRModule.h"
#include "QRPrinting.h"
#include "QRSoundAppServices.h"
#include "QRSoundController.h"
#include "QRSoundPlayer.h"
#include "QRUserScripts.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Whether a library whose file name holds name is mapped in this process.
bool libraryMapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

class QRModuleTest : public testing::Test {
protected:
    // Each test runs in a process of its own: what one loads, the next does not see.
    void SetUp() override { useTree(QFileInfo(QStringLiteral(QUOR_BINARY)).dir().absoluteFilePath(QStringLiteral(".."))); }
    void TearDown() override { qunsetenv("QUOR_TREE_DIR"); }
    static void useTree(const QString& tree) { qputenv("QUOR_TREE_DIR", QFile::encodeName(tree)); }
};

TEST_F(QRModuleTest, TheSoundModuleLoadsOnFirstUseAndRefusesAFileItCannotDecode)
{
    ASSERT_FALSE(libraryMapped("libQt6Multimedia"));
    ASSERT_FALSE(libraryMapped("libsndfile"));
    // The module chooses a backend that can make a player here (GStreamer's elements are not all
    // installed on the test machines, and Qt's GStreamer backend crashes then).
    qunsetenv("QT_MEDIA_BACKEND");
    QString error;
    const auto make = QRModule::function<QRMakeSound>(QString::fromLatin1(QRSoundModuleName), QRMakeSoundName, &error);
    ASSERT_NE(make, nullptr) << error.toStdString();
    EXPECT_TRUE(libraryMapped("libQt6Multimedia"));
    EXPECT_TRUE(libraryMapped("libsndfile"));
    EXPECT_NE(QRModule::function(QString::fromLatin1(QRSoundModuleName), QRPlaySoundEffectName), nullptr);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("noise.wav"));
    QFile noise(file);
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(4096, 'x'));
    noise.close();
    error.clear();
    std::unique_ptr<QRSound> sound(make(file, &error));
    EXPECT_EQ(sound, nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(QRModuleTest, WithoutAnAudioOutputAnEventSoundLoadsTheModuleOnlyOnceAnOutputMayBeThere)
{
    const QString file = qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources/Sounds/DCCTransfer.wav");
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    qunsetenv("QT_MEDIA_BACKEND");
    bool output = false;
    int probes = 0;
    QStringList shown;
    QRSoundAppServices services([&](const QString& line) { shown.append(line); }, [&] {
        ++probes;
        return output;
    });
    QString error;
    std::unique_ptr<QRSound> sound = services.makeSound(file, &error);
    ASSERT_NE(sound, nullptr) << error.toStdString();
    // It fails to play, as a sound does without an output, and nothing of the module is mapped.
    EXPECT_FALSE(sound->play(1.0f));
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_FALSE(sound->stop());
    EXPECT_GE(probes, 2); // asked again at the play
    EXPECT_FALSE(libraryMapped("libquor-sound"));
    EXPECT_FALSE(libraryMapped("libQt6Multimedia"));
    EXPECT_FALSE(libraryMapped("libsndfile"));
    // An output may be there now: the play loads the module and makes its sound of the file.
    output = true;
    const bool played = sound->play(1.0f);
    EXPECT_TRUE(libraryMapped("libQt6Multimedia"));
    EXPECT_TRUE(libraryMapped("libsndfile"));
    EXPECT_EQ(sound->isPlaying(), played);
    sound->stop();
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

TEST_F(QRModuleTest, ThePrintModuleLoadsOnFirstUse)
{
    ASSERT_FALSE(libraryMapped("libQt6PrintSupport"));
    QString error;
    EXPECT_NE(QRModule::function<QRPrintText>(QString::fromLatin1(QRPrintModuleName), QRPrintTextName, &error), nullptr)
        << error.toStdString();
    EXPECT_TRUE(libraryMapped("libQt6PrintSupport"));
}

TEST_F(QRModuleTest, AMissingModuleIsReportedOnce)
{
    QTemporaryDir empty;
    useTree(empty.path());
    QString error;
    EXPECT_EQ(QRModule::function(QString::fromLatin1(QRPrintModuleName), QRPrintTextName, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("libquor-print.so"))) << error.toStdString();

    QStringList shown;
    QRSoundAppServices services([&](const QString& line) { shown.append(line); }, [] { return true; });
    QRSoundController sounds(&services);
    ASSERT_TRUE(QDir().mkpath(empty.filePath(QStringLiteral("Resources/Sounds"))));
    QFile wav(empty.filePath(QStringLiteral("Resources/Sounds/bell.wav")));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    wav.close();
    ASSERT_TRUE(sounds.playSystemSound(QStringLiteral("bell")));
    ASSERT_TRUE(sounds.playSystemSound(QStringLiteral("bell")));
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Sounds cannot be played: "))) << shown.first().toStdString();
    EXPECT_FALSE(libraryMapped("libQt6Multimedia"));
}

TEST_F(QRModuleTest, TheScriptsModuleLoadsWhenTheFolderHoldsAScriptOrAScriptIsLoaded)
{
    ASSERT_FALSE(libraryMapped("libQt6Qml"));
    QRUserScripts scripts;
    const QDir folder(scripts.defaultAppleScriptFolder());
    ASSERT_TRUE(folder.exists());
    QFile notes(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    // No script in the folder, and what every event and name lookup asks: nothing loads.
    scripts.loadIfFolderHasScripts();
    EXPECT_EQ(scripts.numberOfRunningAS(), 0);
    EXPECT_FALSE(scripts.hasHandlerForEvent(QStringLiteral("onjoin"), false));
    EXPECT_FALSE(scripts.hasHandlerForEvent(QStringLiteral("433"), true));
    EXPECT_FALSE(scripts.executeHandler(QStringLiteral("onjoin"), {0, QStringLiteral("ana")}));
    QString returned = QStringLiteral("stale");
    EXPECT_FALSE(scripts.executeAliasHandler(QStringLiteral("shout"), {QStringLiteral("a")}, returned));
    EXPECT_TRUE(returned.isEmpty());
    EXPECT_TRUE(scripts.listOfRunningAS().isEmpty());
    EXPECT_FALSE(scripts.removeAppleScriptWithPath(folder.filePath(QStringLiteral("greet.js"))));
    scripts.shutdown();
    EXPECT_EQ(scripts.loadedManager(), nullptr);
    EXPECT_FALSE(libraryMapped("libQt6Qml"));
    EXPECT_FALSE(libraryMapped("libquor-scripts"));

    // A script in the folder: the module is loaded (the script itself waits for LOADAS).
    const QString greet = folder.filePath(QStringLiteral("greet.js"));
    QFile file(greet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("function onjoin(cid, who) { return who == 'ana' ? 1 : 0 }\n");
    file.close();
    scripts.loadIfFolderHasScripts();
    ASSERT_NE(scripts.loadedManager(), nullptr);
    EXPECT_TRUE(libraryMapped("libQt6Qml"));
    EXPECT_TRUE(libraryMapped("libquor-scripts"));
    EXPECT_EQ(scripts.numberOfRunningAS(), 0);

    // Through the front, the module's scripts load, hear their events and run.
    QString error;
    ASSERT_TRUE(scripts.addAndExecuteASWithPath(greet, &error)) << error.toStdString();
    EXPECT_EQ(scripts.numberOfRunningAS(), 1);
    EXPECT_TRUE(scripts.hasHandlerForEvent(QStringLiteral("OnJoin"), false));
    EXPECT_TRUE(scripts.executeHandler(QStringLiteral("onjoin"), {0, QStringLiteral("ana")}));
    EXPECT_FALSE(scripts.executeHandler(QStringLiteral("onjoin"), {0, QStringLiteral("bob")}));
    QString result;
    QStringList errorLines;
    EXPECT_TRUE(scripts.executeSource(QStringLiteral("6 * 7"), result, errorLines)) << errorLines.join(u'\n').toStdString();
    EXPECT_EQ(result, QStringLiteral("42"));
    EXPECT_TRUE(scripts.removeAppleScriptWithPath(greet));
    EXPECT_EQ(scripts.numberOfRunningAS(), 0);
}

TEST_F(QRModuleTest, AMissingScriptsModuleMakesEveryScriptCommandSayWhy)
{
    QTemporaryDir empty;
    useTree(empty.path());
    QRUserScripts scripts;
    const QString expected = QStringLiteral("User scripts cannot be run: ");
    QString error;
    EXPECT_FALSE(scripts.addAndExecuteASWithPath(QDir(scripts.defaultAppleScriptFolder()).filePath(QStringLiteral("a.js")), &error));
    EXPECT_TRUE(error.startsWith(expected)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("libquor-scripts.so"))) << error.toStdString();
    QString result;
    QStringList errorLines;
    EXPECT_FALSE(scripts.executeSource(QStringLiteral("1"), result, errorLines));
    ASSERT_EQ(errorLines.size(), 1);
    EXPECT_TRUE(errorLines.first().startsWith(expected)) << errorLines.first().toStdString();
    EXPECT_EQ(scripts.loadedManager(), nullptr);
    EXPECT_EQ(scripts.numberOfRunningAS(), 0);
    EXPECT_EQ(scripts.errorNumber(), 0);
    EXPECT_FALSE(libraryMapped("libQt6Qml"));
}

} // namespace
