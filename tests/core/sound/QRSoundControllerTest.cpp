// Event sounds: the table from "Sounds.plist" or the defaults, what beeps and what is silent,
// the cache of prepared sounds with its sweep, a playing sound not restarted, requests from other
// threads, and the table written whole (read back by plistlib) or a damaged one kept aside.
#include "PythonTools.h"
#include "QRSoundController.h"
#include "QRSoundServices.h"
#include "QuorPreferences.h"
#include "SoundFiles.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Sounds that play until told they ended; each remembers its file.
class FakeSound : public QRSound {
public:
    FakeSound(QString file, QStringList* log, QList<FakeSound*>* live)
        : m_file(std::move(file)), m_log(log), m_live(live)
    {
        m_live->append(this);
    }
    ~FakeSound() override { m_live->removeOne(this); }
    bool play(float) override
    {
        if (m_playing)
            return false;
        m_playing = true;
        m_log->append(QStringLiteral("play ") + QFileInfo(m_file).fileName());
        return true;
    }
    bool stop() override
    {
        if (!m_playing)
            return false;
        m_playing = false;
        m_log->append(QStringLiteral("stop ") + QFileInfo(m_file).fileName());
        return true;
    }
    bool isPlaying() const override { return m_playing; }
    void end() { m_playing = false; }

private:
    QString m_file;
    QStringList* m_log;
    QList<FakeSound*>* m_live;
    bool m_playing = false;
};

class FakeSoundServices : public QRSoundServices {
public:
    std::unique_ptr<QRSound> makeSound(const QString& file, QString* error) override
    {
        ++attempts;
        if (QFileInfo(file).size() == 0) {
            *error = QStringLiteral("empty");
            return nullptr;
        }
        ++made;
        return std::make_unique<FakeSound>(file, &log, &sounds);
    }
    void beep() override { log.append(QStringLiteral("beep")); }
    void report(const QString& text) override { reports.append(text); }
    void endAll()
    {
        for (FakeSound* sound : sounds)
            sound->end();
    }

    int made = 0;
    int attempts = 0; // made or not
    QStringList log;
    QStringList reports;
    QList<FakeSound*> sounds; // those the controller's cache still holds
};

class QRSoundControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_enabled = QuorPreferences::sharedPreferences()->enableSounds();
        QuorPreferences::sharedPreferences()->setEnableSounds(true);
        QDir(SoundFiles::userFolder()).removeRecursively();
        QFile::remove(QRSoundController::soundsFilePath());
        controller = std::make_unique<QRSoundController>(&services);
        controller->setClock([this] { return now; });
    }
    void TearDown() override
    {
        controller.reset();
        QuorPreferences::sharedPreferences()->setEnableSounds(m_enabled);
        QDir(SoundFiles::userFolder()).removeRecursively();
        QFile::remove(QRSoundController::soundsFilePath());
    }
    // A user sound file with some bytes (empty files cannot be prepared).
    static void addSound(const QString& name, const QByteArray& bytes = "RIFF")
    {
        QDir().mkpath(SoundFiles::userFolder());
        QFile file(SoundFiles::userFolder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Plays type and lets the queued request run.
    void play(const QString& type)
    {
        controller->playSoundForType(type);
        QCoreApplication::processEvents();
    }

    FakeSoundServices services;
    std::unique_ptr<QRSoundController> controller;
    qint64 now = 1000;

private:
    bool m_enabled = true;
};

TEST_F(QRSoundControllerTest, WithoutAFileTheDefaultTableIsUsed)
{
    EXPECT_EQ(controller->numberOfSounds(), 11);
    EXPECT_EQ(controller->pathForSoundType(QStringLiteral("PrivateMessage")), QStringLiteral("Message"));
    EXPECT_EQ(controller->pathForSoundType(QStringLiteral("UserMode")), QStringLiteral("Mode"));
    EXPECT_EQ(controller->pathForSoundType(QStringLiteral("Nope")), std::nullopt);
    EXPECT_TRUE(services.reports.isEmpty());
}

TEST_F(QRSoundControllerTest, WhatBeepsAndWhatIsSilent)
{
    addSound(QStringLiteral("Join.wav"));
    addSound(QStringLiteral("Broken.wav"), QByteArray());
    controller->replaceSoundForType(QStringLiteral("Leave"), QString());
    controller->replaceSoundForType(QStringLiteral("Kick"), QStringLiteral("Broken"));
    const std::pair<const char*, const char*> cases[] = {
        {"Join", "play Join.wav"},
        {"Leave", nullptr},  // an empty name is silent
        {"Nope", "beep"},    // no entry
        {"Quit", "beep"},    // no file called "Quit"
        {"Kick", "beep"},    // a file that cannot be prepared
    };
    for (const auto& [type, heard] : cases) {
        services.log.clear();
        play(QString::fromLatin1(type));
        EXPECT_EQ(services.log, heard ? QStringList{QString::fromLatin1(heard)} : QStringList()) << type;
    }
    // A missing file beeps every time, and nothing is cached for it.
    services.log.clear();
    play(QStringLiteral("Quit"));
    EXPECT_EQ(services.log, QStringList{QStringLiteral("beep")});
    EXPECT_EQ(controller->cachedKeys(), QStringList{QStringLiteral("Join")});
}

TEST_F(QRSoundControllerTest, AFailedSoundBeepsWithoutBeingLookedForAgainUntilItsRetryTime)
{
    addSound(QStringLiteral("Broken.wav"), QByteArray());
    controller->replaceSoundForType(QStringLiteral("Kick"), QStringLiteral("Broken"));
    // A file that cannot be prepared (an empty one here, no sound output on a real machine) and a
    // missing one: each event beeps, the file is prepared once.
    for (int i = 0; i < 3; ++i) {
        play(QStringLiteral("Kick"));
        play(QStringLiteral("Quit"));
    }
    EXPECT_EQ(services.log, QStringList(6, QStringLiteral("beep")));
    EXPECT_EQ(services.attempts, 1);
    // Once the retry time has passed, the files are looked for again: the fixed one plays, and so
    // does the one added meanwhile.
    addSound(QStringLiteral("Broken.wav"), "RIFF");
    addSound(QStringLiteral("Quit.wav"));
    now += QRSoundController::FailureRetrySeconds - 1;
    services.log.clear();
    play(QStringLiteral("Kick"));
    EXPECT_EQ(services.log, QStringList{QStringLiteral("beep")});
    now += 1;
    services.log.clear();
    play(QStringLiteral("Kick"));
    play(QStringLiteral("Quit"));
    EXPECT_EQ(services.log, (QStringList{QStringLiteral("play Broken.wav"), QStringLiteral("play Quit.wav")}));
    EXPECT_EQ(services.attempts, 3);
}

TEST_F(QRSoundControllerTest, FailedEventsHandedOverTogetherRingTheBellOnce)
{
    // A burst of joins from the connection without a sound to play: one bell for the burst, and
    // one again for the next event after it.
    for (int i = 0; i < 50; ++i)
        controller->playSoundForType(QStringLiteral("Quit"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(services.log, QStringList{QStringLiteral("beep")});
    play(QStringLiteral("Quit"));
    EXPECT_EQ(services.log, QStringList(2, QStringLiteral("beep")));
}

TEST_F(QRSoundControllerTest, ANewSoundForAFailedTypeIsTriedAtOnce)
{
    addSound(QStringLiteral("Broken.wav"), QByteArray());
    addSound(QStringLiteral("Door.oga"));
    controller->replaceSoundForType(QStringLiteral("Kick"), QStringLiteral("Broken"));
    play(QStringLiteral("Kick"));
    controller->replaceSoundForType(QStringLiteral("Kick"), QStringLiteral("Door"));
    play(QStringLiteral("Kick"));
    EXPECT_EQ(services.log, (QStringList{QStringLiteral("beep"), QStringLiteral("play Door.oga")}));
}

TEST_F(QRSoundControllerTest, WithSoundsOffNothingPlaysAndNothingIsCached)
{
    addSound(QStringLiteral("Join.wav"));
    QuorPreferences::sharedPreferences()->setEnableSounds(false);
    play(QStringLiteral("Join"));
    play(QStringLiteral("Nope"));
    EXPECT_TRUE(services.log.isEmpty());
    EXPECT_TRUE(controller->cachedKeys().isEmpty());
    EXPECT_FALSE(controller->isSweepScheduled());
}

TEST_F(QRSoundControllerTest, APlayingSoundIsNotRestartedAndOthersPlayBesideIt)
{
    addSound(QStringLiteral("Join.wav"));
    addSound(QStringLiteral("Kick.oga"));
    play(QStringLiteral("Join"));
    play(QStringLiteral("Join"));
    play(QStringLiteral("Kick"));
    EXPECT_EQ(services.log, (QStringList{QStringLiteral("play Join.wav"), QStringLiteral("play Kick.oga")}));
    EXPECT_EQ(services.made, 2);
    // Once ended, the same prepared sound plays again.
    services.endAll();
    play(QStringLiteral("Join"));
    EXPECT_EQ(services.log.last(), QStringLiteral("play Join.wav"));
    EXPECT_EQ(services.made, 2);
}

TEST_F(QRSoundControllerTest, RequestsFromAnotherThreadPlayOnTheControllersThread)
{
    addSound(QStringLiteral("Join.wav"));
    QThread* player = nullptr;
    std::unique_ptr<QThread> connection(QThread::create([&] {
        controller->playSoundForType(QStringLiteral("Join"));
        EXPECT_TRUE(controller->playSystemSound(QStringLiteral("Join.wav")));
        EXPECT_FALSE(controller->playSystemSound(QStringLiteral("../Join")));
        player = QThread::currentThread();
    }));
    connection->start();
    ASSERT_TRUE(connection->wait(10000));
    EXPECT_TRUE(services.log.isEmpty()); // nothing ran on the other thread
    ASSERT_TRUE(waitUntil([&] { return services.log.size() == 2; }));
    EXPECT_EQ(controller->cachedKeys(),
              (QStringList{QStringLiteral("Join"), QStringLiteral("file:") + SoundFiles::userFolder() + QStringLiteral("/Join.wav")}));
}

// Counts the calls queued to an object as they are delivered.
class QueuedCalls : public QObject {
public:
    explicit QueuedCalls(QObject* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
    int count = 0;
};

TEST_F(QRSoundControllerTest, ABurstOfEventsFromAnotherThreadIsHandedOverOnceAndSilentTypesNotAtAll)
{
    addSound(QStringLiteral("Join.wav"));
    addSound(QStringLiteral("Kick.wav"));
    controller->replaceSoundForType(QStringLiteral("Leave"), QString());
    QueuedCalls calls(controller.get());
    // A connection taking a burst of joins, kicks and parts before the main thread comes round:
    // each sound plays once, in the order first asked, from one hand-over.
    std::unique_ptr<QThread> connection(QThread::create([&] {
        for (int i = 0; i < 500; ++i) {
            controller->playSoundForType(QStringLiteral("Join"));
            controller->playSoundForType(QStringLiteral("Leave"));
            controller->playSoundForType(QStringLiteral("Kick"));
        }
    }));
    connection->start();
    ASSERT_TRUE(connection->wait(10000));
    EXPECT_TRUE(services.log.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(services.log, (QStringList{QStringLiteral("play Join.wav"), QStringLiteral("play Kick.wav")}));
    EXPECT_EQ(calls.count, 1);
    // A silent type alone is never handed over.
    std::unique_ptr<QThread> parts(QThread::create([&] {
        for (int i = 0; i < 100; ++i)
            controller->playSoundForType(QStringLiteral("Leave"));
    }));
    parts->start();
    ASSERT_TRUE(parts->wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.count, 1);
    // The next event after the burst is handed over again: an ended sound plays anew.
    services.endAll();
    play(QStringLiteral("Join"));
    EXPECT_EQ(services.log.last(), QStringLiteral("play Join.wav"));
    EXPECT_EQ(calls.count, 2);
}

TEST_F(QRSoundControllerTest, TheSweepDropsIdleSoundsAndStopsWhenTheCacheIsEmpty)
{
    addSound(QStringLiteral("Join.wav"));
    addSound(QStringLiteral("Kick.wav"));
    play(QStringLiteral("Join"));
    EXPECT_TRUE(controller->isSweepScheduled());
    now += 30;
    play(QStringLiteral("Kick"));
    services.endAll();
    now += 30; // Join started 60 s ago, Kick 30 s ago
    controller->soundCacheCleanup();
    EXPECT_EQ(controller->cachedKeys(), QStringList{QStringLiteral("Kick")});
    EXPECT_TRUE(controller->isSweepScheduled());
    // A sound still playing stays however old it is.
    services.log.clear();
    play(QStringLiteral("Kick")); // starts again at now
    now += 600;
    controller->soundCacheCleanup();
    EXPECT_EQ(controller->cachedKeys(), QStringList{QStringLiteral("Kick")});
    services.endAll();
    controller->soundCacheCleanup();
    EXPECT_TRUE(controller->cachedKeys().isEmpty());
    EXPECT_FALSE(controller->isSweepScheduled());
    // The next new sound schedules it again.
    play(QStringLiteral("Join"));
    EXPECT_TRUE(controller->isSweepScheduled());
}

TEST_F(QRSoundControllerTest, ReplacingASoundStopsItAndTheNextEventLoadsTheNewFile)
{
    addSound(QStringLiteral("Join.wav"));
    addSound(QStringLiteral("Door.oga"));
    play(QStringLiteral("Join"));
    controller->replaceSoundForType(QStringLiteral("Join"), QStringLiteral("Door"));
    EXPECT_EQ(services.log.last(), QStringLiteral("stop Join.wav"));
    EXPECT_TRUE(controller->cachedKeys().isEmpty());
    play(QStringLiteral("Join"));
    EXPECT_EQ(services.log.last(), QStringLiteral("play Door.oga"));
}

TEST_F(QRSoundControllerTest, TheTableIsWrittenWholeAndReadBack)
{
    if (!hasPython())
        GTEST_SKIP() << "python3 is not installed";
    controller->replaceSoundForType(QStringLiteral("Join"), QStringLiteral("Door.oga"));
    controller->replaceSoundForType(QStringLiteral("Leave"), QString());
    ASSERT_TRUE(controller->saveSounds());
    const QJsonObject dump = untagged(plistlibDump(QRSoundController::soundsFilePath())).toObject();
    EXPECT_EQ(dump.size(), 11);
    EXPECT_EQ(dump.value(QStringLiteral("Join")).toString(), QStringLiteral("Door.oga"));
    EXPECT_EQ(dump.value(QStringLiteral("Leave")).toString(), QString());
    EXPECT_EQ(dump.value(QStringLiteral("ChannelMode")).toString(), QStringLiteral("Mode"));

    // Another controller reads what plistlib wrote, values that are not names left out.
    plistlibWrite(QRSoundController::soundsFilePath(), QStringLiteral("{'Join': 'Bell', 'Kick': 3}"));
    QRSoundController other(&services);
    EXPECT_EQ(other.numberOfSounds(), 1);
    EXPECT_EQ(other.pathForSoundType(QStringLiteral("Join")), QStringLiteral("Bell"));
    EXPECT_EQ(other.pathForSoundType(QStringLiteral("Kick")), std::nullopt);
}

TEST_F(QRSoundControllerTest, ADamagedTableIsKeptAsideAndTheUserTold)
{
    const QString path = QRSoundController::soundsFilePath();
    const std::pair<const char*, QByteArray> cases[] = {
        {"not a property list", "<plist><dict><key>Join"},
        {"an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>Join</string></array></plist>"},
    };
    for (const auto& [what, bytes] : cases) {
        // Only this table and the copies kept of it: the folder is the process's data folder.
        QDir folder(QFileInfo(path).path());
        for (const QString& name : folder.entryList({QStringLiteral("Sounds.plist*")}, QDir::Files))
            folder.remove(name);
        QDir().mkpath(folder.path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        services.reports.clear();
        QRSoundController damaged(&services);
        EXPECT_EQ(damaged.numberOfSounds(), 11) << what;
        ASSERT_EQ(services.reports.size(), 1) << what;
        EXPECT_TRUE(services.reports.first().contains(QStringLiteral("kept as"))) << services.reports.first().toStdString();
        const QStringList aside = QDir(QFileInfo(path).path()).entryList({QStringLiteral("Sounds.plist.damaged-*")});
        ASSERT_EQ(aside.size(), 1) << what;
        QFile kept(QFileInfo(path).path() + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes) << what;
        // The next save writes a good table in its place.
        EXPECT_TRUE(damaged.saveSounds());
        EXPECT_EQ(QRSoundController(&services).pathForSoundType(QStringLiteral("Join")), QStringLiteral("Join"));
    }
}

} // namespace
