// The voice chat's audio devices against a real audio server: the microphone is the monitor of a
// second null sink (remapped into a source of its own) that pacat plays a 440 Hz tone into at a
// steady pace (20 ms of latency, as a sound card delivers), whose chunks decode back to that tone with a moving level and arrive as
// often as their length says; the output plays what the chat renders (660 Hz) into the null sink,
// where it is recorded.
#include "AudioSink.h"
#include "QRAudioDeviceSet.h"
#include "RequirePeer.h"
#include "TestWait.h"
#include "TonePitch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class QRAudioDeviceSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        sink = AudioSink::shared(&why);
        REQUIRE_PEER(sink, why);
        static bool micLoaded = false;
        if (!micLoaded) {
            ASSERT_TRUE(sink->pactl({"load-module", "module-null-sink", "sink_name=voicefeed", "rate=44100", "channels=1"}, &why))
                << why.toStdString();
            // The sink's monitor as a source of its own: a monitor is not offered as a microphone.
            ASSERT_TRUE(sink->pactl({"load-module", "module-remap-source", "source_name=voicemic", "master=voicefeed.monitor"}, &why))
                << why.toStdString();
            micLoaded = true;
        }
        // The speech sink stays the output the recording listens to.
        ASSERT_TRUE(sink->pactl({"set-default-sink", SpeechPeers::NullSink}, &why)) << why.toStdString();
        ASSERT_TRUE(sink->pactl({"set-default-source", "voicemic"}, &why)) << why.toStdString();
        const QString pacat = Peers::findProgram(QStringLiteral("pacat"));
        REQUIRE_PEER(!pacat.isEmpty(), QStringLiteral("pacat is not installed"));
        // Thirty seconds of the tone, 16-bit mono at 44.1 kHz, played once from the start.
        tone = std::make_unique<RunningPeer>();
        QFile file(tone->filePath(QStringLiteral("tone.raw")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        std::vector<qint16> samples(44100 * 30);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = qint16(std::lrint(10000 * std::sin(2 * M_PI * 440 * double(i) / 44100)));
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2)),
                  qint64(samples.size() * 2));
        file.close();
        const int before = sink->streams();
        ASSERT_TRUE(tone->launch(pacat,
                                 {QStringLiteral("--server=") + qEnvironmentVariable("PULSE_SERVER"),
                                  QStringLiteral("--device=voicefeed"), QStringLiteral("--latency-msec=20"),
                                  QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                                  QStringLiteral("--channels=1"), file.fileName()},
                                 &why))
            << why.toStdString();
        ASSERT_TRUE(waitUntil([&] { return sink->streams() > before; }, 15000)) << tone->log().toStdString();
    }
    AudioSink* sink = nullptr;
    std::unique_ptr<RunningPeer> tone;
    QRAudioDeviceSet devices;
};

TEST_F(QRAudioDeviceSetTest, TheMicrophoneDeliversThirdSecondChunksOfTheSineInTheChatsCodec)
{
    for (const QRAudioCodec::Format format : {QRAudioCodec::Format{8000, 16, 1, QRAudioCodec::Ima4},
                                              QRAudioCodec::Format{22050, 16, 2, QRAudioCodec::Ulaw}}) {
        SCOPED_TRACE(format.sampleRate);
        QMutex mutex;
        std::vector<QByteArray> chunks;
        auto capture = devices.makeCapture();
        QString error;
        ASSERT_TRUE(capture->start(format, [&](const quint8* bytes, qsizetype length) {
            QMutexLocker lock(&mutex);
            chunks.emplace_back(reinterpret_cast<const char*>(bytes), length);
        }, &error)) << error.toStdString();
        const bool gotThree = waitUntil([&] {
            QMutexLocker lock(&mutex);
            return chunks.size() >= 4;
        }, 15000);
        const int level = capture->level();
        capture->stop();
        ASSERT_TRUE(gotThree);
        EXPECT_GT(level, 20);

        // A chunk is a third of a second of whole frames.
        const int frames = format.sampleRate / 3 / QRAudioCodec::samplesPerFrame(format);
        QRAudioCodec::Decoder decoder(format);
        std::vector<qint16> decoded;
        for (size_t i = 1; i < chunks.size(); ++i) { // the first may hold the source's start-up
            ASSERT_EQ(chunks[i].size(), frames * QRAudioCodec::frameBytes(format));
            std::vector<qint16> samples(size_t(frames * QRAudioCodec::samplesPerFrame(format) * format.channelCount));
            decoder.decode(reinterpret_cast<const quint8*>(chunks[i].constData()), frames, samples.data());
            for (size_t k = 0; k < samples.size(); k += size_t(format.channelCount))
                decoded.push_back(samples[k]);
        }
        // The median period: a player made late by a busy machine leaves the source a stretch of
        // silence, and the tone resumes at another phase; each is one odd period the median passes.
        EXPECT_NEAR(tonePitch(decoded.data(), qsizetype(decoded.size()), 300, 20, format.sampleRate), 440, 440 * 0.03);
    }
}

TEST_F(QRAudioDeviceSetTest, TheChosenInputIsCapturedAtTheChosenGain)
{
    // The inputs list the tone's microphone by its id; another input named is not there.
    const QList<QRAudioInput> inputs = devices.inputs();
    ASSERT_TRUE(std::any_of(inputs.begin(), inputs.end(), [](const QRAudioInput& input) { return input.id == "voicemic"; }));
    // Another input is the default one: the capture takes the one it is given.
    QString why;
    ASSERT_TRUE(sink->pactl({"set-default-source", QString::fromLatin1(SpeechPeers::NullSink) + QStringLiteral(".monitor")}, &why))
        << why.toStdString();
    const QRAudioCodec::Format format{8000, 16, 1, QRAudioCodec::Twos};
    struct Case {
        int gain;
        int lowest; // the level of every chunk after the first is at least this
        int highest; // and at most this
    };
    // The tone's peak is 10000: level 78 at full gain, 39 at half, nothing at none.
    for (const Case c : {Case{100, 60, 90}, Case{50, 28, 45}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.gain);
        QMutex mutex;
        std::vector<int> peaks;
        auto capture = devices.makeCapture();
        capture->setInput("voicemic", c.gain);
        QString error;
        ASSERT_TRUE(capture->start(format, [&](const quint8* bytes, qsizetype length) {
            int loudest = 0;
            for (qsizetype i = 0; i + 1 < length; i += 2)
                loudest = std::max(loudest, std::abs(int(qint16((bytes[i] << 8) | bytes[i + 1]))));
            QMutexLocker lock(&mutex);
            peaks.push_back(loudest >> 7);
        }, &error)) << error.toStdString();
        const bool gotFour = waitUntil([&] {
            QMutexLocker lock(&mutex);
            return peaks.size() >= 4;
        }, 15000);
        capture->stop();
        ASSERT_TRUE(gotFour);
        for (size_t i = 1; i < peaks.size(); ++i) {
            EXPECT_GE(peaks[i], c.lowest) << i;
            EXPECT_LE(peaks[i], c.highest) << i;
        }
    }
    auto capture = devices.makeCapture();
    capture->setInput("gone", 100);
    QString error;
    EXPECT_FALSE(capture->start(format, [](const quint8*, qsizetype) {}, &error));
    EXPECT_EQ(error, QStringLiteral("the audio input gone is not there"));
}

TEST_F(QRAudioDeviceSetTest, TheMicrophoneHandsOverEachChunkAsSoonAsItsThirdOfASecondIsRecorded)
{
    // The chat sends each chunk as it comes: a microphone that holds chunks back and hands them over
    // in batches leaves the other side gaps of silence. Each chunk's arrival is set against the time
    // its third of a second says; a busy machine may make a chunk late by a little, never by a second.
    const QRAudioCodec::Format format{8000, 16, 1, QRAudioCodec::Ima4};
    QMutex mutex;
    std::vector<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    auto capture = devices.makeCapture();
    QString error;
    ASSERT_TRUE(capture->start(format, [&](const quint8*, qsizetype) {
        QMutexLocker lock(&mutex);
        arrivals.push_back(clock.elapsed());
    }, &error)) << error.toStdString();
    const bool gotFiveSeconds = waitUntil([&] {
        QMutexLocker lock(&mutex);
        return arrivals.size() >= 16;
    }, 30000);
    capture->stop();
    ASSERT_TRUE(gotFiveSeconds);

    // From the second chunk on (the first may hold the source's start-up): how far each arrival is
    // from the second's time plus a third of a second for each chunk since.
    std::vector<double> offsets;
    for (size_t i = 1; i < arrivals.size(); ++i)
        offsets.push_back(double(arrivals[i] - arrivals[1]) - double(i - 1) * 1000.0 / 3);
    const auto [early, late] = std::minmax_element(offsets.begin(), offsets.end());
    std::string times;
    for (qint64 t : arrivals)
        times += std::to_string(t) + ' ';
    EXPECT_LT(*late - *early, 1000.0) << "arrivals (ms): " << times;
}

TEST_F(QRAudioDeviceSetTest, TheOutputPlaysWhatTheChatRenders)
{
    QString why;
    REQUIRE_PEER(sink->record(&why), why);
    std::atomic<qint64> rendered{0};
    auto output = devices.makeOutput();
    QString error;
    ASSERT_TRUE(output->start([&](qint16* frames, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i) {
            const qint64 n = rendered.fetch_add(1);
            frames[2 * i] = frames[2 * i + 1] = qint16(std::lrint(12000 * std::sin(2 * M_PI * 660 * double(n) / 44100)));
        }
    }, &error)) << error.toStdString();
    const qsizetype start = sink->recordedSamples();
    ASSERT_TRUE(waitUntil([&] { return sink->recordedSamples() - start > 16000 * 2; }, 15000));
    output->stop();
    const qint64 after = rendered.load();
    // 16 kHz recording: two seconds hold about 1320 crossings of the tone.
    const qsizetype recorded = sink->recordedSamples() - start;
    const int crossings = sink->upwardCrossings(start);
    EXPECT_GT(crossings, 0);
    const int loudSeconds = int(sink->loudSpan(300, start));
    EXPECT_GE(loudSeconds, 1);
    EXPECT_NEAR(sink->pitch(start), 660, 660 * 0.05) << recorded;
    // Stopped means stopped: the render callback is not called again.
    QThread::msleep(200);
    EXPECT_EQ(rendered.load(), after);
}

} // namespace
