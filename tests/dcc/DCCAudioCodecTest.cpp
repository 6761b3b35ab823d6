// The voice chat's codecs against ffmpeg: the same samples encoded by both give the same bytes,
// and the same bytes decoded by both give the same samples. The resampler keeps a tone's pitch.
#include "CodecStreams.h"
#include "QRAudioCodec.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace QRAudioCodec;
using CodecStreams::aiffC;
using CodecStreams::littleEndianSamples;

// A second of speech-like test signal: two tones, a sweep of loudness and noise, reaching the
// extremes of the 16-bit range (so the laws' outer segments and the IMA steps' top are used).
std::vector<qint16> codecTestSignal(int rate, int channels, int frames)
{
    // The seed is fixed, so each run builds the same samples and a failure can be repeated; the
    // C++ standard fixes the sequence of std::mt19937.
    std::mt19937 noise(31);
    std::vector<qint16> samples;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The loudness starts at zero, peaks near 0.36 s and falls back to zero near 0.71 s, so a
        // second of signal holds both near-silent noise and full-scale sound.
        const double envelope = std::fabs(std::sin(2 * M_PI * 0.7 * t));
        for (int ch = 0; ch < channels; ++ch) {
            // The second channel's main tone is 660 Hz instead of 440 Hz, so swapped or merged
            // channels show up as differing bytes.
            const double tone = std::sin(2 * M_PI * (440 + 220 * ch) * t) * 0.8 + std::sin(2 * M_PI * 1733 * t) * 0.3;
            // The noise lies in -1000..1000. With the two tones the sum can reach about 1.1 *
            // 32767 + 1000 = 37043, past the 16-bit range, so it must be clamped before the cast:
            // converting an out-of-range double to qint16 is undefined.
            const double v = envelope * tone * 32767 + int(noise() % 2001) - 1000;
            samples.push_back(qint16(std::clamp(v, -32768.0, 32767.0)));
        }
    }
    return samples;
}

// Writes the samples low byte first whatever the host's byte order, to match the "s16le" that
// ffmpeg is told to read.
QByteArray codecBytesOf(const std::vector<qint16>& samples)
{
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], bytes.data() + 2 * i);
    return bytes;
}

// Returns false when ffmpeg does not start, runs longer than 60 seconds or exits with an error,
// and then puts its error output in why, which must not be null; on success why is left as it was.
bool runFfmpeg(const QStringList& arguments, QString* why)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        *why = QString::fromUtf8(ffmpeg.readAllStandardError());
        return false;
    }
    return true;
}

// A file that cannot be opened reads as empty, which the size assertions in the test then catch.
QByteArray codecReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function returning void; its failure leaves this helper but not the calling
// test. The file is closed on return, so the bytes are on disk before ffmpeg is started on them.
void codecWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The sound data of an AIFF-C file (the SSND chunk after its offset and block size).
QByteArray aiffSoundData(const QByteArray& file)
{
    // The first 12 bytes are the FORM id, its size and the form type; the chunks follow, each with
    // an 8-byte header.
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const quint32 size = qFromBigEndian<quint32>(file.constData() + at + 4);
        if (id == "SSND")
            return file.mid(at + 16, qsizetype(size) - 8);
        // Chunks are padded to an even length and the size leaves the pad byte out: a chunk of
        // size 5 advances by 8 + 5 + 1 = 14.
        at += 8 + qsizetype(size) + (size & 1);
    }
    // Without an SSND chunk the result is empty, so the comparison of sizes fails rather than a
    // comparison of bytes.
    return {};
}

// One row of the comparison. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. The sample size describes the coded format; the input is
// 16-bit in all rows.
struct CodecCase {
    const char* name;
    quint32 codec;
    int sampleSize;
    int channels;
    const char* ffmpegFormat; // raw format of ffmpeg, or nullptr for 'ima4' in AIFF-C
};

// Without ffmpeg the cases are skipped, not failed. Each test has its own temporary directory, so
// the fixed file names cannot clash between cases.
class AudioCodecFfmpegTest : public ::testing::TestWithParam<CodecCase> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(m_dir.isValid());
    }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

// Decoding is checked on bytes already compared: for a raw format ffmpeg decodes its own output,
// while 'ima4' has no raw format here, so our packets are wrapped in AIFF-C for it.
TEST_P(AudioCodecFfmpegTest, EncodesAndDecodesAsFfmpegDoes)
{
    const CodecCase c = GetParam();
    const int rate = 8000;
    const Format format{rate, c.sampleSize, c.channels, c.codec};
    const int frames = 64 * 125; // whole 'ima4' packets
    const std::vector<qint16> input = codecTestSignal(rate, c.channels, frames);
    codecWrite(path("in.raw"), codecBytesOf(input));
    const QStringList rawIn{"-f", "s16le", "-ar", QString::number(rate), "-ac", QString::number(c.channels), "-i", path("in.raw")};

    // Encoding: ffmpeg's bytes against ours.
    QString why;
    QByteArray theirs;
    if (c.ffmpegFormat) {
        ASSERT_TRUE(runFfmpeg(rawIn + QStringList{"-f", c.ffmpegFormat, path("enc.raw")}, &why)) << why.toStdString();
        theirs = codecReadAll(path("enc.raw"));
    } else {
        ASSERT_TRUE(runFfmpeg(rawIn + QStringList{"-c:a", "adpcm_ima_qt", "-f", "aiff", path("enc.aifc")}, &why)) << why.toStdString();
        theirs = aiffSoundData(codecReadAll(path("enc.aifc")));
    }
    Encoder encoder(format);
    // Encoder and decoder count in codec frames, not samples: 8000 samples of mono 'ima4' are 125
    // packets of 64 samples, so the buffer is 125 * 34 = 4250 bytes.
    QByteArray ours(qsizetype(frames / samplesPerFrame(format)) * frameBytes(format), Qt::Uninitialized);
    ASSERT_EQ(encoder.encode(input.data(), frames / samplesPerFrame(format), reinterpret_cast<quint8*>(ours.data())), ours.size());
    // The sizes must agree before std::mismatch runs, since it walks the second range as far as
    // the first one reaches.
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs) << "first difference at byte "
                                << std::mismatch(ours.begin(), ours.end(), theirs.begin()).first - ours.begin();

    // Decoding the same bytes: ffmpeg's samples against ours.
    if (c.ffmpegFormat) {
        ASSERT_TRUE(runFfmpeg({"-f", c.ffmpegFormat, "-ar", QString::number(rate), "-ac", QString::number(c.channels), "-i",
                               path("enc.raw"), "-f", "s16le", path("dec.raw")},
                              &why))
            << why.toStdString();
    } else {
        // A packet here covers all channels: stereo gives 8500 bytes / (34 * 2) = 125 packets, the
        // same count as mono.
        const quint32 packets = quint32(ours.size() / (Ima4PacketBytes * c.channels));
        codecWrite(path("ours.aifc"), aiffC(ours, "ima4", c.channels, rate, packets));
        ASSERT_TRUE(runFfmpeg({"-i", path("ours.aifc"), "-f", "s16le", path("dec.raw")}, &why)) << why.toStdString();
    }
    const std::vector<qint16> theirSamples = littleEndianSamples(codecReadAll(path("dec.raw")));
    Decoder decoder(format);
    std::vector<qint16> ourSamples(input.size());
    const qsizetype decodedFrames = ours.size() / frameBytes(format);
    // The result counts sample frames, not single samples: a stereo case returns 8000 although
    // 16000 values are written.
    ASSERT_EQ(decoder.decode(reinterpret_cast<const quint8*>(ours.constData()), decodedFrames, ourSamples.data()), frames);
    ASSERT_EQ(ourSamples.size(), theirSamples.size());
    EXPECT_TRUE(ourSamples == theirSamples) << "first difference at sample "
                                            << std::mismatch(ourSamples.begin(), ourSamples.end(), theirSamples.begin()).first
            - ourSamples.begin();
}

INSTANTIATE_TEST_SUITE_P(Codecs, AudioCodecFfmpegTest,
                         ::testing::Values(CodecCase{"twos16", Twos, 16, 1, "s16be"}, CodecCase{"twos16stereo", Twos, 16, 2, "s16be"},
                                           CodecCase{"twos8", Twos, 8, 1, "s8"}, CodecCase{"in32", In32, 16, 1, "s32be"},
                                           CodecCase{"fl32", Fl32, 16, 2, "f32be"}, CodecCase{"ulaw", Ulaw, 16, 1, "mulaw"},
                                           CodecCase{"alaw", Alaw, 16, 2, "alaw"}, CodecCase{"ima4", Ima4, 16, 1, nullptr},
                                           CodecCase{"ima4stereo", Ima4, 16, 2, nullptr}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// Numbers 1 to 10 each have a code; those outside, such as 0, -3 and 11, fall back to 'ima4'.
TEST(AudioCodecTest, CodecNumbersNameTheirCodes)
{
    const std::pair<int, const char*> table[] = {{1, "twos"},  {2, "in32"}, {3, "fl32"}, {4, "MAC3"},
                                                 {5, "MAC6"},  {6, "ima4"}, {7, "ulaw"}, {8, "alaw"},
                                                 {9, "QDM2"},  {10, "Qclp"}, {0, "ima4"}, {-3, "ima4"},
                                                 {11, "ima4"}};
    for (const auto& [id, code] : table)
        EXPECT_EQ(codeText(compressionTypeWithID(id)), QByteArray(code)) << id;
}

// The refusals have separate causes: a 24-bit sample size, codecs known by number but not built
// here, and a third channel. A converter given such a codec refuses to begin and stays unready.
TEST(AudioCodecTest, OnlyCodecsBuiltHereAreSupported)
{
    EXPECT_TRUE(isSupported({8000, 16, 1, Ima4}));
    EXPECT_TRUE(isSupported({8000, 8, 2, Twos}));
    EXPECT_FALSE(isSupported({8000, 24, 1, Twos}));
    EXPECT_FALSE(isSupported({8000, 16, 1, compressionTypeWithID(4)}));
    EXPECT_FALSE(isSupported({8000, 16, 1, compressionTypeWithID(9)}));
    EXPECT_FALSE(isSupported({8000, 16, 3, Ulaw}));
    QRSoundConverter converter;
    EXPECT_FALSE(converter.begin({8000, 16, 1, compressionTypeWithID(10)}, 4096));
    EXPECT_FALSE(converter.isReady());
    EXPECT_EQ(frameBytes({8000, 16, 2, Ima4}), 68);
}

// Zero crossings of a signal, upward.
int codecUpwardCrossings(const qint16* s, qsizetype n)
{
    int crossings = 0;
    // Zero counts as positive, so -5, 0, 3 is one crossing, not two. Fewer than two samples give
    // none.
    for (qsizetype i = 1; i < n; ++i)
        crossings += s[i - 1] < 0 && s[i] >= 0;
    return crossings;
}

// One converter takes all chunks of a case, so a gap or repeat at the chunk borders would change
// the length or the number of crossings. The rates lie below, at and above 44100 Hz.
TEST(AudioCodecTest, ConverterTurnsDatagramsInto44kMonoAtTheSamePitch)
{
    struct Case {
        int rate;
        quint32 codec;
        int channels;
    };
    for (const Case c : {Case{8000, Ima4, 1}, Case{11025, Ulaw, 2}, Case{22050, Twos, 1}, Case{48000, Alaw, 1}, Case{44100, Fl32, 2}}) {
        const Format format{c.rate, 16, c.channels, c.codec};
        // Three seconds of a 440 Hz tone, sent in third-of-a-second datagrams.
        const int frames = c.rate * 3 / 64 * 64;
        std::vector<qint16> tone;
        // Both channels carry the same sample, so mixing them down to mono leaves the pitch alone.
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                tone.push_back(qint16(std::lrint(std::sin(2 * M_PI * 440 * i / c.rate) * 20000)));
        Encoder encoder(format);
        std::vector<quint8> encoded(size_t(frames / samplesPerFrame(format) * frameBytes(format)));
        encoder.encode(tone.data(), frames / samplesPerFrame(format), encoded.data());

        QRSoundConverter converter;
        // The chunk is cut to whole codec frames: at 8000 Hz, 2666 / 64 = 41 packets, or 1394
        // bytes. It is also the largest input the converter is told to expect.
        const qsizetype chunk = qsizetype(c.rate / 3 / samplesPerFrame(format)) * frameBytes(format);
        ASSERT_TRUE(converter.begin(format, chunk));
        std::vector<qint16> out;
        // The last chunk may be shorter: 12750 bytes of 'ima4' leave 204, six packets, after nine
        // full chunks.
        for (size_t at = 0; at < encoded.size(); at += size_t(chunk)) {
            qsizetype count = 0;
            const qint16* samples = converter.convert(encoded.data() + at, std::min<qsizetype>(chunk, qsizetype(encoded.size() - at)), &count);
            out.insert(out.end(), samples, samples + count);
        }
        // Taken from the rounded frame count, not from three seconds: 11025 Hz gives 33024 frames,
        // about 2.995 s.
        const double seconds = double(frames) / c.rate;
        // The interpolation waits for the next input sample: at most one input sample behind.
        EXPECT_NEAR(double(out.size()), seconds * 44100, 44100.0 / c.rate + 1) << c.rate;
        EXPECT_NEAR(codecUpwardCrossings(out.data(), qsizetype(out.size())), 440 * seconds, 2) << c.rate;
    }
}

// The converter's limit is four packets, 136 bytes. An input of 33 bytes is one short of a packet
// and yields nothing; the 345 bytes after it hold ten packets and a part, of which four are
// converted.
TEST(AudioCodecTest, ConverterDropsAPartFrameAndWhatPassesItsBuffer)
{
    QRSoundConverter converter;
    ASSERT_TRUE(converter.begin({8000, 16, 1, Ima4}, 34 * 4));
    std::vector<quint8> bytes(34 * 10 + 5, 0);
    qsizetype count = 0;
    converter.convert(bytes.data(), 33, &count);
    EXPECT_EQ(count, 0);
    converter.convert(bytes.data(), qsizetype(bytes.size()), &count);
    // Four packets at most: 256 samples at 8 kHz, about 1411 at 44.1 kHz.
    EXPECT_NEAR(double(count), 256 * 44100.0 / 8000, 8);
}

} // namespace
