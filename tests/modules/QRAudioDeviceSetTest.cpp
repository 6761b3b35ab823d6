// The voice chat's audio devices against a real audio server: the microphone is PulseAudio's
// sine source (440 Hz), whose chunks decode back to that tone with a moving level; the output
// plays what the chat renders (660 Hz) into the null sink, where it is recorded.
#include "AudioSink.h"
#include "QRAudioDeviceSet.h"
#include "RequirePeer.h"
#include "TestWait.h"

#include <QMutex>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class QRAudioDeviceSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        sink = AudioSink::shared(&why);
        REQUIRE_PEER(sink, why);
        static bool sineLoaded = false;
        if (!sineLoaded) {
            ASSERT_TRUE(sink->pactl({"load-module", "module-sine-source", "source_name=voicesine", "frequency=440", "rate=44100"}, &why))
                << why.toStdString();
            sineLoaded = true;
        }
        ASSERT_TRUE(sink->pactl({"set-default-source", "voicesine"}, &why)) << why.toStdString();
    }
    AudioSink* sink = nullptr;
    QRAudioDeviceSet devices;
};

int deviceUpwardCrossings(const std::vector<qint16>& s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        n += s[i - 1] < 0 && s[i] >= 0;
    return n;
}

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
        const double seconds = double(decoded.size()) / format.sampleRate;
        EXPECT_NEAR(deviceUpwardCrossings(decoded), 440 * seconds, 440 * seconds * 0.03);
    }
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
