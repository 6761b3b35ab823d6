// Event sounds end to end: irssi joins and kicks in #room on ngircd, the session hears it on its
// own thread, and the sounds play through the sound module into a private audio server whose
// monitor is recorded. A join plays the user's join sound (not the system's file of the same
// name), a second join while it plays adds no stream, a kick plays beside it; with sounds off
// nothing plays or is cached. (A sound with no file rings the display's bell: the real program's
// test, QuorEventSoundsPeersTest.)
#include "AudioSink.h"
#include "FakeAppServices.h"
#include "QRObject.h"
#include "QRSoundAppServices.h"
#include "QRSoundController.h"
#include "QuorPreferences.h"
#include "RoomPeersFixture.h"
#include "SoundFiles.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString LongSound = QStringLiteral("/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga");
const QString WavSound = QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav");

// The app's sound services with the beeps counted.
class CountingSoundServices : public QRSoundAppServices {
public:
    CountingSoundServices() : QRSoundAppServices([this](const QString& text) { reports.append(text); }) {}
    void beep() override { ++beeps; }
    int beeps = 0;
    QStringList reports;
};

// The application delegate's sound requests go to the controller, as QuorAppDelegate sends them.
class SoundingAppServices : public FakeAppServices {
public:
    explicit SoundingAppServices(QRSoundController* sounds) : m_sounds(sounds) {}
    void playSoundForType(const QString& type) override { m_sounds->playSoundForType(type); }
    bool playSystemSound(const QString& name) override { return m_sounds->playSystemSound(name); }

private:
    QRSoundController* m_sounds;
};

class EventSoundsPeersTest : public RoomPeersFixture {
protected:
    void SetUp() override
    {
        RoomPeersFixture::SetUp();
        if (!peersUp())
            return;
        if (!QFile::exists(LongSound) || !QFile::exists(WavSound))
            GTEST_SKIP() << "sound-theme-freedesktop or alsa-utils' sounds are not installed";
        m_savedDirs = qgetenv("XDG_DATA_DIRS");
        m_savedTree = qgetenv("QUOR_TREE_DIR");
        m_enabled = QuorPreferences::sharedPreferences()->enableSounds();
        // The sound module of the build's tree; a system tree of this test's own.
        qputenv("QUOR_TREE_DIR", QUOR_TREE);
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("system"))));
        copy(LongSound, SoundFiles::userFolder() + QStringLiteral("/Join.oga"));
        copy(WavSound, SoundFiles::userFolder() + QStringLiteral("/Kick.wav"));
        copy(WavSound, m_dir.filePath(QStringLiteral("system/sounds/theme/stereo/Join.wav")));

        QString why;
        sink = AudioSink::shared(&why);
        REQUIRE_PEER(sink, why);
        REQUIRE_PEER(sink->record(&why), why);
        QuorPreferences::sharedPreferences()->setEnableSounds(true);
        // Before any session runs: the one registered delegate is exchanged.
        QRObject::setSharedQuorInstance(nullptr);
        QRObject::setSharedQuorInstance(&m_delegate);
    }
    void TearDown() override
    {
        RoomPeersFixture::TearDown();
        QRObject::setSharedQuorInstance(nullptr);
        QRObject::setSharedQuorInstance(&FakeAppServices::instance());
        controller.reset();
        QuorPreferences::sharedPreferences()->setEnableSounds(m_enabled);
        QDir(SoundFiles::userFolder()).removeRecursively();
        m_savedDirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", m_savedDirs);
        m_savedTree.isNull() ? qunsetenv("QUOR_TREE_DIR") : qputenv("QUOR_TREE_DIR", m_savedTree);
    }
    static void copy(const QString& from, const QString& to)
    {
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    }
    // Waits until the session in #room sees nick there (or no longer, with present false).
    static bool seen(const IRCChannelPtr& room, const QString& nick, bool present = true)
    {
        return waitUntil([&] { return room->hasUser(nick) == present; }, 15000);
    }

    CountingSoundServices services;
    std::unique_ptr<QRSoundController> controller = std::make_unique<QRSoundController>(&services);
    AudioSink* sink = nullptr;

private:
    SoundingAppServices m_delegate{controller.get()};
    QTemporaryDir m_dir;
    QByteArray m_savedDirs, m_savedTree;
    bool m_enabled = true;
};

TEST_F(EventSoundsPeersTest, JoinsAndAKickPlayIntoTheSink)
{
    ASSERT_TRUE(peersUp());
    QString why;
    auto second = IrssiPeer::start(server->port(), QStringLiteral("irsbot2"), &why);
    REQUIRE_PEER(second, why);
    ASSERT_TRUE(second->join(QStringLiteral("#lobby")));

    // The session's own join plays the join sound: the user's file, one stream.
    const IRCChannelPtr room = joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    ASSERT_TRUE(room);
    ASSERT_TRUE(waitUntil([&] { return sink->streams() == 1; }, 15000)) << sink->streams();
    // A second join while it plays adds no stream.
    second->type(QStringLiteral("/join #room"));
    ASSERT_TRUE(seen(room, QStringLiteral("irsbot2")));
    EXPECT_EQ(sink->streams(), 1);
    // A kick plays beside it.
    irssi->type(QStringLiteral("/kick #room irsbot2 out"));
    ASSERT_TRUE(seen(room, QStringLiteral("irsbot2"), false));
    EXPECT_TRUE(waitUntil([&] { return sink->streams() == 2; }, 5000)) << sink->streams();
    // Both are played out and their streams closed.
    ASSERT_TRUE(waitUntil([&] { return sink->streams() == 0; }, 60000)) << sink->streams();
    EXPECT_EQ(controller->cachedKeys(), (QStringList{QStringLiteral("Join"), QStringLiteral("Kick")}));
    // Seconds of sound: the user's 6-second file, not the system's short one.
    EXPECT_GT(sink->loudSpan(), 3.0);
    EXPECT_EQ(services.beeps, 0);
    EXPECT_TRUE(services.reports.isEmpty()) << services.reports.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EventSoundsPeersTest, WithSoundsOffNothingPlaysAndNothingIsCached)
{
    ASSERT_TRUE(peersUp());
    QuorPreferences::sharedPreferences()->setEnableSounds(false);
    const IRCChannelPtr room = joinRoom(loopbackProfile(server->port(), QStringLiteral("quorbot")));
    ASSERT_TRUE(room);
    irssi->type(QStringLiteral("/part #room"));
    ASSERT_TRUE(seen(room, QStringLiteral("irsbot"), false));
    irssi->type(QStringLiteral("/join #room"));
    ASSERT_TRUE(seen(room, QStringLiteral("irsbot")));
    // The requests would have been queued before the session's join was announced: let them run.
    QCoreApplication::processEvents();
    EXPECT_EQ(sink->streams(), 0);
    EXPECT_TRUE(controller->cachedKeys().isEmpty());
    EXPECT_FALSE(controller->isSweepScheduled());
    EXPECT_EQ(services.beeps, 0);
    EXPECT_EQ(sink->loudestSample(), 0);
}

} // namespace
