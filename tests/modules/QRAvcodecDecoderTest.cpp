// The voice chat's decoders of the codecs nothing here encodes (libavcodec's, through
// QRAvcodecDecoder and the chat's converter) against ffmpeg reading the same bytes from an AIFF-C
// file: the same samples, whatever the datagrams the stream came in. A QDesign stream needs its
// codec settings, and PureVoice is mono: without them no decoder is made, and why is said.
#include "CodecStreams.h"
#include "QRAvcodecDecoder.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace CodecStreams;

// One codec under both names the test needs: codec goes to the decoder and code into the AIFF-C
// file. packetBytes covers all the channels together, so MACE 3 takes 2 bytes in mono and 4 in
// stereo. Each pattern must be a whole number of packets, since the stream is cut only at
// multiples of packetBytes.
struct OutsideCase {
    const char* name;
    quint32 codec;
    const char* code;
    int channels;
    int packetBytes;
    QByteArray pattern;
};

class QRAvcodecDecoderTest : public testing::TestWithParam<OutsideCase> {};

TEST_P(QRAvcodecDecoderTest, DecodesAsFfmpegDoesWhateverTheDatagrams)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const OutsideCase c = GetParam();
    const int rate = 8000;
    const QByteArray stream = repeated(c.pattern, c.packetBytes * 600);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("in.aifc")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(aiffC(stream, c.code, c.channels, rate, quint32(stream.size() / c.packetBytes)));
    // Closing flushes what is still buffered, so that ffmpeg, a separate process, reads the whole
    // file.
    file.close();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", file.fileName(), "-f", "s16le", "-"});
    // A start that fails, a run past 60 seconds and a nonzero exit code all end the test here,
    // before partial output could be taken as the reference.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().constData();
    const std::vector<qint16> theirs = littleEndianSamples(ffmpeg.readAllStandardOutput());
    ASSERT_FALSE(theirs.empty());

    QString error;
    std::unique_ptr<QRAudioDecoder> decoder = QRAvcodecDecoder::make({rate, 16, c.channels, c.codec}, {}, &error);
    ASSERT_TRUE(decoder) << error.toStdString();
    EXPECT_EQ(decoder->packetBytes(), c.packetBytes);
    // The stream in datagrams of 7 and of 40 packets, as two captures would cut it.
    std::vector<qint16> ours;
    qsizetype at = 0;
    // One decoder takes every datagram, so what it carries from one packet to the next must
    // survive the cuts. Even rounds take 7 packets and odd ones 40; a stream of 600 would go as
    // twelve such pairs (564), then 7, then the 29 left.
    for (int n = 0; at < stream.size(); ++n) {
        const qsizetype length = std::min<qsizetype>(stream.size() - at, qsizetype(c.packetBytes) * (n % 2 ? 40 : 7));
        const qsizetype room = decoder->maxSamples(length);
        std::vector<qint16> out(size_t(room * c.channels));
        const qsizetype got = decoder->decode(reinterpret_cast<const quint8*>(stream.constData() + at), length, out.data(), room);
        // room and got count samples per channel, hence the factor: in stereo, 100 of them are 200
        // values. Only what was decoded is kept, as maxSamples is just the upper bound.
        ours.insert(ours.end(), out.begin(), out.begin() + got * c.channels);
        at += length;
    }
    // The sizes must match first: the mismatch call below takes no end for theirs and would read
    // past a shorter one.
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs) << "first difference at sample " << std::mismatch(ours.begin(), ours.end(), theirs.begin()).first - ours.begin();
    // Two silent results would also be equal, so the stream has to decode to something loud.
    EXPECT_GT(*std::max_element(ours.begin(), ours.end()), 1000);
}

// The name becomes part of the test's name, so a new row needs a unique one of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Codecs, QRAvcodecDecoderTest,
    testing::Values(OutsideCase{"mace3", QRAudioCodec::Mac3, "MAC3", 1, 2, QByteArray::fromHex("1b1b9b9b")},
                    OutsideCase{"mace3stereo", QRAudioCodec::Mac3, "MAC3", 2, 4, QByteArray::fromHex("1b1b9b9b0f7f0f7f")},
                    OutsideCase{"mace6", QRAudioCodec::Mac6, "MAC6", 1, 1, QByteArray::fromHex("0f7f0f")},
                    OutsideCase{"mace6stereo", QRAudioCodec::Mac6, "MAC6", 2, 2, QByteArray::fromHex("0f7f0f1b1b9b")},
                    OutsideCase{"purevoice", QRAudioCodec::Qclp, "Qclp", 1, 35, QByteArray(1, 4) + QByteArray(34, 0x0f)}),
    [](const testing::TestParamInfo<OutsideCase>& info) { return std::string(info.param.name); });

TEST(QRAvcodecDecoderRefusalTest, SaysWhyNoDecoderIsMade)
{
    struct Case {
        QRAudioCodec::Format format;
        QByteArray settings;
        const char* why;
    };
    const Case cases[] = {
        {{22050, 16, 2, QRAudioCodec::Qdm2}, {}, "the peer sent no codec settings, without which it cannot be decoded"},
        {{22050, 16, 2, QRAudioCodec::Qdm2}, "frmaQDM2 and nothing of a QDesign stream's settings",
         "the codec settings the peer sent are not those of a QDesign Music 2 stream"},
        {{8000, 16, 2, QRAudioCodec::Qclp}, {}, "Qualcomm PureVoice is mono only"},
        {{8000, 16, 1, QRAudioCodec::Ima4}, {}, "it is not a codec this decoder knows"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case keeps an earlier refusal's text from passing for this
        // one's.
        QString error;
        EXPECT_FALSE(QRAvcodecDecoder::make(c.format, c.settings, &error));
        EXPECT_EQ(error, QString::fromLatin1(c.why));
    }
}

} // namespace
