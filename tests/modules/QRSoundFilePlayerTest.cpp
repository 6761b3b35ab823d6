// The sound file player against a real audio server: a real .oga file loops until stopped, a
// position set before playing starts there and the file plays to its end, pause holds the place,
// and what cannot be played or asked from another thread is refused.
#include "AudioSink.h"
#include "QRSoundFilePlayer.h"
#include "RequirePeer.h"
#include "TestWait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

const QString OgaFile = QStringLiteral("/usr/share/sounds/freedesktop/stereo/complete.oga");
const QString WavFile = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");

class Delegate : public QRSoundFilePlayerDelegate {
public:
    void didPlayAudioBuffer(QRSoundFilePlayer*, const char*, qint64 length) override { bytes += length; }
    void didFinishPlaying(QRSoundFilePlayer*, bool finished) override { ends.append(finished); }
    std::atomic<qint64> bytes{0};
    QList<bool> ends;
};

class QRSoundFilePlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        sink = AudioSink::shared(&why);
        REQUIRE_PEER(sink, why);
        REQUIRE_PEER(sink->record(&why), why);
    }
    // The player of a sound file from Debian's packages; skips when it is not installed.
    std::unique_ptr<QRSoundFilePlayer> player(const QString& file)
    {
        if (!QFile::exists(file))
            return nullptr;
        QString error;
        auto made = QRSoundFilePlayer::fromFile(file, &error);
        EXPECT_NE(made, nullptr) << error.toStdString();
        if (made)
            made->setDelegate(&delegate);
        return made;
    }

    AudioSink* sink = nullptr;
    Delegate delegate;
};

TEST_F(QRSoundFilePlayerTest, ARealOgaFileLoopsUntilStopped)
{
    auto oga = player(OgaFile);
    if (!oga)
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    const double duration = oga->duration();
    ASSERT_GT(duration, 0.5);
    oga->setShouldLoop(true);
    ASSERT_TRUE(oga->play());
    EXPECT_FALSE(oga->play()); // not while playing
    // More sound than the file holds: it went round.
    ASSERT_TRUE(waitUntil([&] { return sink->loudSpan() > duration * 1.5; }, 20000)) << sink->loudSpan();
    EXPECT_TRUE(oga->isPlaying());
    const double position = oga->playbackPosition();
    EXPECT_GE(position, 0.0);
    EXPECT_LE(position, duration);
    EXPECT_TRUE(oga->stop());
    EXPECT_FALSE(oga->isPlaying());
    EXPECT_EQ(delegate.ends, QList<bool>{false});
    EXPECT_GT(delegate.bytes.load(), 0);
    EXPECT_EQ(sink->streams(), 0);
}

TEST_F(QRSoundFilePlayerTest, APositionSetBeforePlayingStartsThereAndPlaysToTheEnd)
{
    auto wav = player(WavFile);
    if (!wav)
        GTEST_SKIP() << "alsa-utils' sounds are not installed";
    const double duration = wav->duration();
    ASSERT_GT(duration, 1.0);
    wav->setPlaybackPosition(duration - 0.4);
    EXPECT_NEAR(wav->playbackPosition(), duration - 0.4, 0.01);
    wav->setPlaybackPosition(duration + 5); // clamped
    EXPECT_DOUBLE_EQ(wav->playbackPosition(), duration);
    wav->setPlaybackPosition(duration - 0.4);
    ASSERT_TRUE(wav->play());
    ASSERT_TRUE(waitUntil([&] { return !delegate.ends.isEmpty(); }, 15000));
    EXPECT_EQ(delegate.ends, QList<bool>{true});
    EXPECT_FALSE(wav->isPlaying());
    EXPECT_DOUBLE_EQ(wav->playbackPosition(), duration);
    // Only the last 0.4 seconds were heard (the whole file is 1.4 seconds of speech).
    EXPECT_GT(sink->loudestSample(), 300);
    EXPECT_LT(sink->loudSpan(), 0.5);
}

TEST_F(QRSoundFilePlayerTest, PauseHoldsThePlaceAndResumeGoesOn)
{
    auto oga = player(OgaFile);
    if (!oga)
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    oga->setShouldLoop(true);
    EXPECT_FALSE(oga->pause()); // nothing plays
    ASSERT_TRUE(oga->play());
    ASSERT_TRUE(waitUntil([&] { return sink->loudestSample() > 300; }, 15000));
    ASSERT_TRUE(oga->pause());
    EXPECT_TRUE(oga->isPaused());
    const double held = oga->playbackPosition();
    const qint64 played = delegate.bytes.load();
    // The output goes on (silent) while the place stays.
    ASSERT_TRUE(waitUntil([&] { return delegate.bytes.load() > played + 16000; }));
    EXPECT_DOUBLE_EQ(oga->playbackPosition(), held);
    ASSERT_TRUE(oga->resume());
    EXPECT_FALSE(oga->resume());
    ASSERT_TRUE(waitUntil([&] { return oga->playbackPosition() != held; }));
    EXPECT_TRUE(oga->stop());
}

TEST_F(QRSoundFilePlayerTest, WhatCannotBePlayedIsRefused)
{
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("notes.wav")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are not samples");
    text.close();
    const QString cases[] = {dir.filePath(QStringLiteral("notes.wav")), dir.filePath(QStringLiteral("missing.oga")),
                             QStringLiteral("http://127.0.0.1/bell.oga"), QString()};
    for (const QString& file : cases) {
        QString error;
        EXPECT_EQ(QRSoundFilePlayer::fromFile(file, &error), nullptr) << file.toStdString();
        EXPECT_FALSE(error.isEmpty()) << file.toStdString();
    }
    QString error;
    EXPECT_EQ(QRSoundFilePlayer::soundNamed(QStringLiteral("no-such-sound"), &error), nullptr);

    auto oga = player(OgaFile);
    if (!oga)
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    // A file: URL is a file.
    EXPECT_NE(QRSoundFilePlayer::fromFile(QStringLiteral("file://") + OgaFile), nullptr);
    // Only the thread that made the player runs it.
    bool played = true;
    std::unique_ptr<QThread> other(QThread::create([&] { played = oga->play(); }));
    other->start();
    ASSERT_TRUE(other->wait(10000));
    EXPECT_FALSE(played);
    EXPECT_FALSE(oga->isPlaying());
}

} // namespace
