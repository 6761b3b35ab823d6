/*
 * Encodes and decodes voice samples and converts received streams to the output's rate. Encoder
 * and Decoder share the sample helpers at the top, and both take their sizes from frameBytes(),
 * whose 0 marks an unsupported format and makes them do nothing. QRSoundConverter::begin() picks
 * the built-in or the outside decoder and sizes the buffers; convert() then runs decoding, mixing
 * to mono and resampling in that order. The IMA state and the resampler's position carry over
 * between calls, so one stream needs its own objects and its data in order.
 */
#include "QRAudioCodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace QRAudioCodec {

namespace {

// Quantizer step sizes. The index is kept within 0 to 88 wherever it is changed or read from a
// packet, so lookups need no check of their own.
constexpr std::array<int, 89> ImaSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole nibble; the sign bit (8) has no influence, so the two halves are equal.
// Magnitudes 0 to 3 move to a finer step, 4 to 7 to a coarser one.
constexpr std::array<int, 16> ImaIndexChange = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

int clampSample(int v) { return std::clamp(v, -32768, 32767); }

// G.711 expansion of one code.
int ulawToLinear(quint8 code)
{
    // Codes are stored inverted. 0xff becomes 0, giving 0x84 - 0x84 = 0; 0x00 becomes 0xff, giving
    // (120 + 132) << 7 = 32256 and, with the sign bit set, 132 - 32256 = -32124.
    code = ~code;
    int t = ((code & 0x0f) << 3) + 0x84;
    t <<= (code & 0x70) >> 4;
    return (code & 0x80) ? (0x84 - t) : (t - 0x84);
}

int alawToLinear(quint8 code)
{
    // After the XOR a set top bit means positive. 0xd5 becomes 0x80 and expands to 8, 0x55 becomes
    // 0 and expands to -8, so no code stands for exact zero. Segments above 0 add the implied
    // leading bit, the 32: 0xaa becomes 0xff, and (30 + 1 + 32) << 9 is 32256.
    code ^= 0x55;
    int t = code & 0x0f;
    const int segment = (code & 0x70) >> 4;
    t = segment ? ((t + t + 1 + 32) << (segment + 2)) : ((t + t + 1) << 3);
    return (code & 0x80) ? t : -t;
}

// The compression table of a G.711 law over the 14 high bits of a sample: each value goes to
// the code whose expansion is nearest, ties to the smaller magnitude.
struct LawTable {
    std::array<quint8, 16384> codes{};
    LawTable(int (*expand)(quint8), int mask)
    {
        // Walks the magnitudes upward once, filling the positive and negative halves around index
        // 8192 together. XOR with mask turns magnitude i into its positive code, and flipping 0x80
        // gives the negative one.
        int j = 1;
        codes[8192] = quint8(mask);
        for (int i = 0; i < 127; ++i) {
            const int v1 = expand(quint8(i ^ mask));
            const int v2 = expand(quint8((i + 1) ^ mask));
            // The midpoint of two neighbouring expansions, rounded and in table units of 4: the
            // sum is divided by 2 and then by 4. In mu-law, i = 1 expands to 8 and i = 2 to 16, so
            // v is 28 >> 3 = 3 and offsets 1 and 2 get the code of i = 1.
            const int v = (v1 + v2 + 4) >> 3;
            for (; j < v; ++j) {
                codes[8192 - j] = quint8(i ^ (mask ^ 0x80));
                codes[8192 + j] = quint8(i ^ mask);
            }
        }
        // Everything beyond the last midpoint saturates to the largest magnitude, 127.
        for (; j < 8192; ++j) {
            codes[8192 - j] = quint8(127 ^ (mask ^ 0x80));
            codes[8192 + j] = quint8(127 ^ mask);
        }
        // The negative side has one entry more than the positive, which the loops do not reach;
        // the lowest samples share their neighbour's code.
        codes[0] = codes[1];
    }
    quint8 encode(qint16 sample) const { return codes[(int(sample) + 32768) >> 2]; }
};

const LawTable& ulawTable()
{
    // Built on first use, and C++ guarantees that this happens once even if several threads arrive
    // together.
    static const LawTable table(ulawToLinear, 0xff);
    return table;
}

const LawTable& alawTable()
{
    static const LawTable table(alawToLinear, 0xd5);
    return table;
}

// Quantizes the difference from the predictor into a sign and three magnitude bits, then moves the
// state exactly as the decoder will. From predictor 0 and index 0 (step 7), sample 10 takes bit 4
// (3 left) and bit 2 (0 left): nibble 6, diff 10, predictor 10, index 6.
int imaEncodeSample(int& predictor, int& stepIndex, int sample)
{
    int delta = sample - predictor;
    int step = ImaSteps[stepIndex];
    int nibble = delta < 0 ? 8 : 0;
    delta = std::abs(delta);
    int diff = delta + (step >> 3);
    for (int bit = 4; bit >= 1; bit >>= 1) {
        if (delta >= step) {
            nibble |= bit;
            delta -= step;
        }
        step >>= 1;
    }
    // What is left of delta is the quantization error. Removing it leaves step / 8 plus the steps
    // taken, the same sum imaDecodeSample() builds, so the two predictors stay equal.
    diff -= delta;
    predictor = clampSample((nibble & 8) ? predictor - diff : predictor + diff);
    stepIndex = std::clamp(stepIndex + ImaIndexChange[nibble], 0, 88);
    return nibble;
}

// Rebuilds the difference from the nibble's bits; for nibble 6 at step 7 that is 0 + 7 + 3 = 10.
// Its arithmetic must match imaEncodeSample() bit for bit, or the error would grow from sample to
// sample.
int imaDecodeSample(int& predictor, int& stepIndex, int nibble)
{
    const int step = ImaSteps[stepIndex];
    int diff = step >> 3;
    if (nibble & 4)
        diff += step;
    if (nibble & 2)
        diff += step >> 1;
    if (nibble & 1)
        diff += step >> 2;
    predictor = clampSample((nibble & 8) ? predictor - diff : predictor + diff);
    stepIndex = std::clamp(stepIndex + ImaIndexChange[nibble], 0, 88);
    return predictor;
}

void putBigEndian(quint8* out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = quint8(value);
        value >>= 8;
    }
}

quint32 getBigEndian(const quint8* in, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | in[i];
    return value;
}

// 0 means the codec has no fixed size per sample here. That includes 'ima4', which frameBytes()
// handles before calling this.
int sampleBytes(const Format& format)
{
    switch (format.codec) {
    case Twos:
        return format.sampleSize == 8 ? 1 : format.sampleSize == 16 ? 2 : 0;
    case In32:
    case Fl32:
        return 4;
    case Ulaw:
    case Alaw:
        return 1;
    default:
        return 0;
    }
}

} // namespace

quint32 compressionTypeWithID(int id)
{
    static constexpr std::array<quint32, 10> codes = {Twos,           In32, Fl32, fourCC("MAC3"),
                                                      fourCC("MAC6"), Ima4, Ulaw, Alaw,
                                                      fourCC("QDM2"), fourCC("Qclp")};
    return id >= 1 && id <= 10 ? codes[id - 1] : Ima4;
}

QByteArray codeText(quint32 code)
{
    const char text[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QByteArray(text, 4);
}

QString codecName(quint32 code)
{
    static const std::pair<quint32, const char*> names[] = {
        {Twos, "Linear PCM"},          {In32, "32-bit Integer"}, {Fl32, "32-bit Floating Point"},
        {Ima4, "IMA 4:1"},             {Ulaw, "\u00b5Law 2:1"},  {Alaw, "ALaw 2:1"},
        {Mac3, "MACE 3:1"},            {Mac6, "MACE 6:1"},       {Qdm2, "QDesign Music 2"},
        {Qclp, "Qualcomm PureVoice"}};
    for (const auto& [known, name] : names)
        if (known == code)
            return QString::fromUtf8(name);
    return QString::fromLatin1(codeText(code));
}

bool isDecodedOutside(quint32 code)
{
    return code == Mac3 || code == Mac6 || code == Qdm2 || code == Qclp;
}

QList<quint32> encodableCodecs()
{
    return {Ima4, Twos, Ulaw, Alaw, In32, Fl32};
}

bool isValidRange(const Format& format)
{
    return format.sampleRate >= 1000 && format.sampleRate <= 65535
        && (format.sampleSize == 8 || format.sampleSize == 16)
        && (format.channelCount == 1 || format.channelCount == 2);
}

bool isSupported(const Format& format)
{
    // Follows from the frame size alone, so the channel count is checked too but the sample rate
    // is not.
    return frameBytes(format) > 0;
}

int frameBytes(const Format& format)
{
    if (format.channelCount < 1 || format.channelCount > 2)
        return 0;
    // Each channel has its own packet, so a stereo frame is 68 bytes, while stereo 16-bit 'twos'
    // takes 4.
    if (format.codec == Ima4)
        return Ima4PacketBytes * format.channelCount;
    return sampleBytes(format) * format.channelCount;
}

int samplesPerFrame(const Format& format)
{
    if (!frameBytes(format))
        return 0;
    return format.codec == Ima4 ? Ima4PacketSamples : 1;
}

Encoder::Encoder(const Format& format)
    : m_format(format)
{
}

qsizetype Encoder::encode(const qint16* samples, qsizetype frameCount, quint8* out)
{
    const int channels = m_format.channelCount;
    const int bytes = frameBytes(m_format);
    if (!bytes)
        return 0;
    quint8* p = out;
    if (m_format.codec == Ima4) {
        for (qsizetype frame = 0; frame < frameCount; ++frame) {
            const qint16* block = samples + frame * Ima4PacketSamples * channels;
            for (int ch = 0; ch < channels; ++ch) {
                // The header holds the state before the packet's first sample: the predictor's
                // upper 9 bits and the step index in the lower 7. Predictor 1000 is cut to 896
                // (0x380), and with index 20 the header is 0x394.
                const int header = ((m_predictor[ch] & 0xffff) >> 7 << 7) | m_stepIndex[ch];
                *p++ = quint8(header >> 8);
                *p++ = quint8(header);
                for (int i = 0; i < Ima4PacketSamples; i += 2) {
                    // The earlier sample goes into the low nibble. The second call measures from
                    // the predictor the first one leaves, so the two must stay in this order.
                    const int first = imaEncodeSample(m_predictor[ch], m_stepIndex[ch], block[i * channels + ch]);
                    const int second = imaEncodeSample(m_predictor[ch], m_stepIndex[ch], block[(i + 1) * channels + ch]);
                    *p++ = quint8((second << 4) | first);
                }
            }
        }
        return p - out;
    }
    const qsizetype count = frameCount * channels;
    for (qsizetype i = 0; i < count; ++i) {
        const qint16 s = samples[i];
        switch (m_format.codec) {
        case Twos:
            if (m_format.sampleSize == 8)
                *p++ = quint8(qint8(s >> 8));
            else
                putBigEndian(p, quint16(s), 2), p += 2;
            break;
        case In32:
            // The sample fills the upper 16 bits. Multiplying avoids shifting a negative number,
            // and even -32768 * 65536 still fits 32 bits.
            putBigEndian(p, quint32(qint32(s) * 65536), 4), p += 4;
            break;
        case Fl32: {
            // Maps to -1.0 up to just under 1.0; 16384 becomes 0.5.
            const float f = float(s) / 32768.0f;
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            putBigEndian(p, bits, 4), p += 4;
            break;
        }
        case Ulaw:
            *p++ = ulawTable().encode(s);
            break;
        case Alaw:
            *p++ = alawTable().encode(s);
            break;
        }
    }
    return p - out;
}

Decoder::Decoder(const Format& format)
    : m_format(format)
{
}

qsizetype Decoder::decode(const quint8* in, qsizetype frameCount, qint16* out)
{
    const int channels = m_format.channelCount;
    if (!frameBytes(m_format))
        return 0;
    if (m_format.codec == Ima4) {
        for (qsizetype frame = 0; frame < frameCount; ++frame) {
            qint16* block = out + frame * Ima4PacketSamples * channels;
            for (int ch = 0; ch < channels; ++ch) {
                const quint8* packet = in + (frame * channels + ch) * Ima4PacketBytes;
                // The cast to qint16 restores the predictor's sign before it widens to int.
                const int header = qint16(quint16((packet[0] << 8) | packet[1]));
                // Seven bits can hold up to 127, past the end of the step table.
                const int stepIndex = std::min(header & 0x7f, 88);
                const int predictor = header & ~0x7f;
                // The header's predictor lacks its low 7 bits, so taking it every time would add a
                // jump at each packet. A running value of 1000 against a header of 896 differs by
                // 104, below 0x80, and is kept; a larger gap or another index, as after a lost
                // packet, resets the state.
                if (m_stepIndex[ch] != stepIndex || std::abs(predictor - m_predictor[ch]) >= 0x80) {
                    m_stepIndex[ch] = stepIndex;
                    m_predictor[ch] = predictor;
                }
                for (int i = 0; i < Ima4PacketSamples / 2; ++i) {
                    const quint8 byte = packet[2 + i];
                    block[(2 * i) * channels + ch] = qint16(imaDecodeSample(m_predictor[ch], m_stepIndex[ch], byte & 0x0f));
                    block[(2 * i + 1) * channels + ch] = qint16(imaDecodeSample(m_predictor[ch], m_stepIndex[ch], byte >> 4));
                }
            }
        }
        return frameCount * Ima4PacketSamples;
    }
    const qsizetype count = frameCount * channels;
    const quint8* p = in;
    for (qsizetype i = 0; i < count; ++i) {
        switch (m_format.codec) {
        case Twos:
            if (m_format.sampleSize == 8)
                out[i] = qint16(qint8(*p++) * 256);
            else
                out[i] = qint16(getBigEndian(p, 2)), p += 2;
            break;
        case In32:
            out[i] = qint16(qint32(getBigEndian(p, 4)) >> 16), p += 4;
            break;
        case Fl32: {
            const quint32 bits = getBigEndian(p, 4);
            p += 4;
            float f;
            std::memcpy(&f, &bits, 4);
            // Infinity and NaN become silence. 1.0 scales to 32768, one more than 16 bits hold,
            // which clampSample() brings to 32767.
            const float scaled = std::isfinite(f) ? std::lrintf(std::clamp(f, -1.0f, 1.0f) * 32768.0f) : 0.0f;
            out[i] = qint16(clampSample(int(scaled)));
            break;
        }
        case Ulaw:
            out[i] = qint16(ulawToLinear(*p++));
            break;
        case Alaw:
            out[i] = qint16(alawToLinear(*p++));
            break;
        }
    }
    return frameCount;
}

// Rates below 1 are raised to 1, as both are used as divisors.
Resampler::Resampler(int inRate, int outRate)
    : m_inRate(std::max(inRate, 1))
    , m_outRate(std::max(outRate, 1))
{
}

qsizetype Resampler::maxOutput(qsizetype inCount) const
{
    // An upper bound for sizing buffers: 160 samples from 8000 to 44100 Hz give 161 * 44100 / 8000
    // + 2 = 889.
    return (qint64(inCount) + 1) * m_outRate / m_inRate + 2;
}

qsizetype Resampler::resample(const qint16* in, qsizetype inCount, qint16* out)
{
    if (inCount <= 0)
        return 0;
    qsizetype written = 0;
    // Input index -1 is m_last; positions are in units of 1/outRate input samples from index -1.
    qint64 position = m_position;
    // The first call has no earlier sample to interpolate from, so output starts exactly on in[0],
    // one whole input sample after index -1.
    if (!m_primed) {
        m_last = in[0];
        m_primed = true;
        position = qint64(m_outRate);
    }
    const qint64 end = qint64(inCount) * m_outRate; // index inCount - 1, from index -1
    // Doubling 22050 to 44100 with input 0, 100: positions 44100, 66150 and 88200 give 0, 50 and
    // 100. The next position, 110250, is past the end of 88200.
    while (position <= end) {
        const qint64 whole = position / m_outRate;
        const qint64 part = position % m_outRate;
        const int a = whole == 0 ? m_last : in[whole - 1];
        // At the last position part is 0 and whole equals inCount, so reading in[whole] there
        // would run past the input.
        const int b = part == 0 ? a : in[whole];
        out[written++] = qint16(a + (qint64(b - a) * part) / m_outRate);
        position += m_inRate;
    }
    m_last = in[inCount - 1];
    // Rebased to this call's last sample. In the example 22050 remains, so the next call starts
    // halfway between 100 and its first sample.
    m_position = position - end;
    return written;
}

} // namespace QRAudioCodec

bool QRSoundConverter::begin(const QRAudioCodec::Format& format, qsizetype maxInputBytes, std::unique_ptr<QRAudioDecoder> outside)
{
    // Cleared first, so a begin() that fails leaves convert() answering no samples even if an
    // earlier one succeeded.
    m_ready = false;
    m_format = format;
    m_outside.reset();
    m_decoder.reset();
    if (!QRAudioCodec::isValidRange(format))
        return false;
    qsizetype samples = 0;
    if (QRAudioCodec::isDecodedOutside(format.codec)) {
        if (!outside)
            return false;
        // A decoder that takes any run of bytes gets the datagram whole.
        m_frameBytes = outside->packetBytes() > 0 ? outside->packetBytes() : 1;
        m_maxFrames = std::max<qsizetype>(1, maxInputBytes / m_frameBytes);
        samples = outside->maxSamples(m_maxFrames * m_frameBytes);
        m_outside = std::move(outside);
    } else {
        m_frameBytes = QRAudioCodec::frameBytes(format);
        if (!m_frameBytes)
            return false;
        // At least one frame, so the buffers hold a frame even when maxInputBytes is smaller. 8192
        // bytes of mono 'ima4' make 240 frames, or 15360 samples.
        m_maxFrames = std::max<qsizetype>(1, maxInputBytes / m_frameBytes);
        samples = m_maxFrames * QRAudioCodec::samplesPerFrame(format);
        m_decoder = std::make_unique<QRAudioCodec::Decoder>(format);
    }
    m_resampler = std::make_unique<QRAudioCodec::Resampler>(format.sampleRate, OutputRate);
    // samples counts per channel: the decoded buffer is interleaved and needs it for each channel,
    // the mono one just once.
    m_decoded.assign(size_t(samples * format.channelCount), 0);
    m_mono.assign(size_t(samples), 0);
    m_output.assign(size_t(m_resampler->maxOutput(samples)), 0);
    m_ready = true;
    return true;
}

const qint16* QRSoundConverter::convert(const quint8* bytes, qsizetype length, qsizetype* outCount)
{
    *outCount = 0;
    // Callers must go by the count, as the pointer may be null while the buffer is empty.
    if (!m_ready)
        return m_output.data();
    // The cap at m_maxFrames keeps the decoder within the buffers begin() sized; 100 bytes of mono
    // 'ima4' give 2 frames.
    const qsizetype frames = std::min(length / m_frameBytes, m_maxFrames);
    const qsizetype samples = m_outside ? m_outside->decode(bytes, frames * m_frameBytes, m_decoded.data(), qsizetype(m_mono.size()))
                                        : m_decoder->decode(bytes, frames, m_decoded.data());
    if (m_format.channelCount == 2) {
        // The sum is made in int, since two loud samples such as 30000 and 30000 exceed 16 bits
        // before halving.
        for (qsizetype i = 0; i < samples; ++i)
            m_mono[size_t(i)] = qint16((int(m_decoded[size_t(2 * i)]) + m_decoded[size_t(2 * i + 1)]) / 2);
    } else {
        std::copy_n(m_decoded.begin(), samples, m_mono.begin());
    }
    *outCount = m_resampler->resample(m_mono.data(), samples, m_output.data());
    return m_output.data();
}
