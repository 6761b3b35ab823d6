// An event sound made by the sound module plays into a real audio server to its very end (the
// stream is closed only once the server has played what it held), is not restarted while it
// plays, plays again once it has ended, and each play is a stream of its own that is closed after.
#include "AudioSink.h"
#include "QRSoundAppServices.h"
#include "RequirePeer.h"
#include "TestWait.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(QRSoundAppServicesTest, AnEventSoundPlaysToItsEndInAStreamOfItsOwn)
{
    const QString file = qEnvironmentVariable("QUOR_SOURCE_DIR") + QStringLiteral("/resources/Sounds/DCCTransfer.wav");
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    QString why;
    auto sink = AudioSink::shared(&why);
    REQUIRE_PEER(sink, why);
    REQUIRE_PEER(sink->record(&why), why);
    const QByteArray tree = qgetenv("QUOR_TREE_DIR");
    qputenv("QUOR_TREE_DIR", QUOR_TREE);
    QStringList reports;
    QRSoundAppServices services([&](const QString& text) { reports.append(text); });
    QString error;
    std::unique_ptr<QRSound> sound = services.makeSound(file, &error);
    tree.isNull() ? qunsetenv("QUOR_TREE_DIR") : qputenv("QUOR_TREE_DIR", tree);
    ASSERT_NE(sound, nullptr) << error.toStdString() << reports.join(u'\n').toStdString();

    ASSERT_TRUE(sound->play(1.0f));
    EXPECT_FALSE(sound->play(1.0f));
    ASSERT_TRUE(waitUntil([&] { return sink->streams() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !sound->isPlaying(); }));
    EXPECT_EQ(sink->streams(), 0);
    EXPECT_GT(sink->loudestSample(), 4000);
    // A fresh server's monitor misses the start of the first sound it carries: the second play,
    // after half a second of recorded silence, is the one measured.
    ASSERT_TRUE(waitUntil([&] {
        const qsizetype last = sink->lastLoudSample();
        return last >= 0 && sink->recordedSamples() > last + 8000;
    }));
    const qsizetype mark = sink->recordedSamples();
    ASSERT_TRUE(sound->play(1.0f));
    ASSERT_TRUE(waitUntil([&] { return !sound->isPlaying(); }));
    // The tones last 0.26 seconds, their fades included: all of it was heard (once the recorder
    // has written it out).
    EXPECT_TRUE(waitUntil([&] { return sink->loudSpan(300, mark) > 0.22; }, 5000)) << sink->loudSpan(300, mark);
    EXPECT_TRUE(reports.isEmpty());
}

} // namespace
