#pragma once
// Audio streams and files for the tests of the voice chat's codecs, read by ffmpeg as the second
// opinion: an AIFF-C file of packets in any codec (aiffC), a pattern repeated to a stream, and
// 16-bit little-endian samples read back. For the codecs nothing here encodes, every run of bytes
// is a MACE stream, and a run of 35-byte packets whose first byte is 4 a full-rate PureVoice one;
// some patterns repeated decode to a steady tone (MACE 6:1 "0f 7f 0f" at 8 kHz to about 444 Hz).
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <vector>

namespace CodecStreams {

// pattern repeated to length bytes.
inline QByteArray repeated(const QByteArray& pattern, qsizetype length)
{
    QByteArray bytes;
    while (bytes.size() < length)
        bytes.append(pattern);
    bytes.truncate(length);
    return bytes;
}

// An AIFF-C file of data in code with channels at rate, as QuickTime writes it; frames is the COMM
// chunk's count of packets.
inline QByteArray aiffC(const QByteArray& data, const char* code, int channels, int rate, quint32 frames)
{
    auto be16 = [](QByteArray& b, quint16 v) { b.append(char(v >> 8)).append(char(v)); };
    auto be32 = [&](QByteArray& b, quint32 v) {
        be16(b, quint16(v >> 16));
        be16(b, quint16(v));
    };
    QByteArray comm;
    be16(comm, quint16(channels));
    be32(comm, frames);
    be16(comm, 16);
    // The rate as an 80-bit extended number.
    int exponent = 16383 + 63;
    quint64 mantissa = quint64(rate);
    while (!(mantissa & (quint64(1) << 63))) {
        mantissa <<= 1;
        --exponent;
    }
    be16(comm, quint16(exponent));
    be32(comm, quint32(mantissa >> 32));
    be32(comm, quint32(mantissa));
    comm.append(code, 4);
    comm.append(char(0)).append(char(0)); // empty compression name (pascal string, padded)
    QByteArray body("AIFC");
    body.append("FVER");
    be32(body, 4);
    be32(body, 0xA2805140);
    body.append("COMM");
    be32(body, quint32(comm.size()));
    body.append(comm);
    body.append("SSND");
    be32(body, quint32(data.size() + 8));
    be32(body, 0);
    be32(body, 0);
    body.append(data);
    QByteArray file("FORM");
    be32(file, quint32(body.size()));
    return file + body;
}

inline std::vector<qint16> littleEndianSamples(const QByteArray& bytes)
{
    std::vector<qint16> samples(size_t(bytes.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
    return samples;
}

} // namespace CodecStreams
