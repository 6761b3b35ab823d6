#pragma once
// The codecs of a voice chat and the converter from a received codec to what the output plays.
// A codec is named by its four-character code: linear PCM ('twos': signed big-endian, 8 or 16
// bits; 'in32': 32-bit big-endian integer; 'fl32': 32-bit big-endian float), G.711 mu-law
// ('ulaw') and A-law ('alaw'), and IMA ADPCM in 34-byte packets of 64 samples per channel
// ('ima4'): these are encoded and decoded here. MACE 3:1 and 6:1 ('MAC3', 'MAC6'), QDesign Music 2
// ('QDM2') and Qualcomm PureVoice ('Qclp') have no encoder on this platform: they are never sent,
// and a peer's stream in them is decoded by a decoder from outside (QRAudioDecoder, the sound
// module's libavcodec) where one can be made.
//
// QRSoundConverter turns datagrams of one format into 44,100 Hz 16-bit mono (channels mixed
// down, then resampled by linear interpolation). Its buffers are made by begin(); convert()
// allocates nothing. One converter belongs to one thread at a time.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <vector>

namespace QRAudioCodec {

constexpr quint32 fourCC(const char (&c)[5])
{
    return (quint32(quint8(c[0])) << 24) | (quint32(quint8(c[1])) << 16) | (quint32(quint8(c[2])) << 8) | quint8(c[3]);
}

constexpr quint32 Twos = fourCC("twos");
constexpr quint32 In32 = fourCC("in32");
constexpr quint32 Fl32 = fourCC("fl32");
constexpr quint32 Ulaw = fourCC("ulaw");
constexpr quint32 Alaw = fourCC("alaw");
constexpr quint32 Ima4 = fourCC("ima4");
constexpr quint32 Mac3 = fourCC("MAC3");
constexpr quint32 Mac6 = fourCC("MAC6");
constexpr quint32 Qdm2 = fourCC("QDM2");
constexpr quint32 Qclp = fourCC("Qclp");

// The samples and bytes of one IMA ADPCM packet of one channel.
constexpr int Ima4PacketSamples = 64;
constexpr int Ima4PacketBytes = 34;

// The code of a codec number of DCC.AUDIOSTREAM -G: 1 'twos', 2 'in32', 3 'fl32', 4 'MAC3',
// 5 'MAC6', 6 'ima4', 7 'ulaw', 8 'alaw', 9 'QDM2', 10 'Qclp'; any other number 'ima4'.
quint32 compressionTypeWithID(int id);
// The four characters of a code ("ima4").
QByteArray codeText(quint32 code);
// What a user calls a codec ("IMA 4:1"); the code's characters for one this program does not know.
QString codecName(quint32 code);
// Whether a codec is one of those without an encoder here whose streams a decoder from outside
// may play ('MAC3', 'MAC6', 'QDM2', 'Qclp').
bool isDecodedOutside(quint32 code);

// The description of one stream: sample rate in Hz, bits per sample, channels, codec.
struct Format {
    int sampleRate = 0;
    int sampleSize = 0;
    int channelCount = 0;
    quint32 codec = 0;
};

// Whether a format is in the ranges the control protocol accepts (1000-65535 Hz, 8 or 16 bits,
// 1 or 2 channels); the codec is not looked at.
bool isValidRange(const Format& format);
// Whether the codec can be encoded and decoded here with that sample size ('twos' takes 8 or 16
// bits; the others fix their own): the formats this side sends.
bool isSupported(const Format& format);
// The codes of the formats this side sends, in the order a user is offered them.
QList<quint32> encodableCodecs();

// A format's frame: the smallest whole unit of its byte stream (one sample of every channel; for
// 'ima4' one packet of every channel) and the samples per channel it holds. 0 when unsupported.
int frameBytes(const Format& format);
int samplesPerFrame(const Format& format);

// Encodes frames of interleaved 16-bit samples; out gets frames * frameBytes bytes (for 'ima4'
// frames are packets, so samples must hold frames * 64 per channel). The IMA state carries from
// one call to the next.
class Encoder {
public:
    explicit Encoder(const Format& format);
    // Writes the encoded bytes to out (room for frameCount * frameBytes) and answers their count.
    qsizetype encode(const qint16* samples, qsizetype frameCount, quint8* out);

private:
    Format m_format;
    int m_predictor[2] = {0, 0};
    int m_stepIndex[2] = {0, 0};
};

// Decodes whole frames into interleaved 16-bit samples (the inverse of Encoder). The IMA state
// carries across packets as decoders of QuickTime streams do: a packet whose header matches
// the running state within its 7 cut bits continues from the running predictor.
class Decoder {
public:
    explicit Decoder(const Format& format);
    // Decodes frameCount frames of in into out (room for frameCount * samplesPerFrame * channels);
    // answers the samples written per channel.
    qsizetype decode(const quint8* in, qsizetype frameCount, qint16* out);

private:
    Format m_format;
    int m_predictor[2] = {0, 0};
    int m_stepIndex[2] = {0, 0};
};

// Streaming linear-interpolation resampler of mono 16-bit samples.
class Resampler {
public:
    Resampler(int inRate, int outRate);
    // The most samples resample() can write for inCount input samples.
    qsizetype maxOutput(qsizetype inCount) const;
    // Resamples in, continuing where the last call ended; answers the samples written to out.
    qsizetype resample(const qint16* in, qsizetype inCount, qint16* out);

private:
    int m_inRate;
    int m_outRate;
    // Position of the next output sample, in input samples times outRate, from the last input
    // sample of the previous call (which is kept in m_last).
    qint64 m_position = 0;
    qint16 m_last = 0;
    bool m_primed = false;
};

} // namespace QRAudioCodec

// A decoder of a codec this program cannot decode itself, made by the sound module
// (QRAudioDevices::makeDecoder). One decoder belongs to one thread at a time.
class QRAudioDecoder {
public:
    virtual ~QRAudioDecoder() = default;
    // Bytes of the packets the stream is cut into (whole packets per datagram); 0 when the
    // decoder takes any run of bytes.
    virtual int packetBytes() const = 0;
    // The most samples per channel that length bytes decode into.
    virtual qsizetype maxSamples(qsizetype length) const = 0;
    // Decodes length bytes (whole packets) into interleaved 16-bit samples, at most maxSamples per
    // channel; answers the samples written per channel (0 for what cannot be decoded).
    virtual qsizetype decode(const quint8* in, qsizetype length, qint16* out, qsizetype maxSamples) = 0;
};

// Converts received datagrams of one format to 44,100 Hz 16-bit mono.
class QRSoundConverter {
public:
    static constexpr int OutputRate = 44100;

    // Makes the buffers for datagrams of up to maxInputBytes; false when the format is invalid
    // or unsupported (the converter then converts nothing). A codec decoded outside is decoded by
    // outside, which the converter keeps.
    bool begin(const QRAudioCodec::Format& format, qsizetype maxInputBytes, std::unique_ptr<QRAudioDecoder> outside = nullptr);
    bool isReady() const { return m_ready; }
    const QRAudioCodec::Format& format() const { return m_format; }
    // Bytes of one input frame; 0 before begin().
    int bytesPerCompressedFrame() const { return m_frameBytes; }

    // Converts the whole frames of bytes (a trailing part frame is dropped, as is anything past
    // maxInputBytes); answers the output samples, which stay valid until the next call.
    const qint16* convert(const quint8* bytes, qsizetype length, qsizetype* outCount);

private:
    QRAudioCodec::Format m_format;
    bool m_ready = false;
    int m_frameBytes = 0;
    qsizetype m_maxFrames = 0;
    std::unique_ptr<QRAudioCodec::Decoder> m_decoder;
    std::unique_ptr<QRAudioDecoder> m_outside;
    std::unique_ptr<QRAudioCodec::Resampler> m_resampler;
    std::vector<qint16> m_decoded;
    std::vector<qint16> m_mono;
    std::vector<qint16> m_output;
};
