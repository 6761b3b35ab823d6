/*
 * Decodes compressed voice data to interleaved 16-bit samples through libavcodec. make() hands out
 * a decoder only after open() has chosen the codec, fixed its packet size and opened the
 * libavcodec context. From then on decode() cuts the input into packets, sends each one and drains
 * the frames it yields, and take() converts those frames to the output format. Sample counts are
 * per channel throughout, so an output buffer needs that count times the number of channels.
 */
#include "QRAvcodecDecoder.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace {

// Where a QDesign stream's settings name its packets: the atom "frma" holding "QDM2", then the
// atom "QDCA" with its channels, rate, bit rate, samples per packet, transform size and packet
// length (big-endian 32-bit numbers), as the decoder itself reads them.
struct QdesignPackets {
    // Both stay 0 when the settings are not recognised, which open() refuses.
    qsizetype bytes = 0;
    qsizetype samples = 0;
};

QdesignPackets qdesignPackets(const QByteArray& settings)
{
    // 44 bytes are needed from this position on. Found at offset 12, the settings must hold at
    // least 56 bytes, and the packet length is read from the last four of those, 52 to 55.
    const qsizetype at = settings.indexOf("frmaQDM2");
    // "frma" "QDM2", the size of "QDCA" and its name, a version, then six numbers.
    if (at < 0 || settings.size() < at + 8 + 8 + 4 + 6 * 4)
        return {};
    const char* qdca = settings.constData() + at + 8;
    if (std::memcmp(qdca + 4, "QDCA", 4) != 0)
        return {};
    const char* numbers = qdca + 12;
    // The sixth number is the packet length and the fourth the samples per packet.
    return {qsizetype(qFromBigEndian<quint32>(numbers + 5 * 4)), qsizetype(qFromBigEndian<quint32>(numbers + 3 * 4))};
}

class AvcodecDecoder final : public QRAudioDecoder {
public:
    ~AvcodecDecoder() override
    {
        // These calls accept pointers that are still null, so a decoder whose open() failed
        // halfway is cleaned up here too. Freeing the context also frees its extradata.
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }

    bool open(const QRAudioCodec::Format& format, const QByteArray& settings, QString* error)
    {
        // Set before the switch, because the MACE packet sizes are computed from it.
        m_channels = format.channelCount;
        AVCodecID id = AV_CODEC_ID_NONE;
        switch (format.codec) {
        case QRAudioCodec::Mac3:
            id = AV_CODEC_ID_MACE3;
            m_packetBytes = 2 * m_channels;
            m_samplesPerPacket = 6;
            break;
        case QRAudioCodec::Mac6:
            id = AV_CODEC_ID_MACE6;
            m_packetBytes = m_channels;
            m_samplesPerPacket = 6;
            break;
        case QRAudioCodec::Qclp:
            if (m_channels != 1) {
                *error = QStringLiteral("Qualcomm PureVoice is mono only");
                return false;
            }
            id = AV_CODEC_ID_QCELP;
            m_packetBytes = 35;
            m_samplesPerPacket = 160;
            break;
        case QRAudioCodec::Qdm2: {
            id = AV_CODEC_ID_QDM2;
            const QdesignPackets packets = qdesignPackets(settings);
            // A length of 0 would make maxSamples() divide by zero, and the upper limit bounds how
            // far a number sent by the peer can raise its result.
            if (packets.bytes <= 0 || packets.samples <= 0 || packets.samples > 65536) {
                *error = settings.isEmpty() ? QStringLiteral("the peer sent no codec settings, without which it cannot be decoded")
                                            : QStringLiteral("the codec settings the peer sent are not those of a QDesign Music 2 stream");
                return false;
            }
            // Packets go to the decoder whole, one datagram at a time: it takes them one by one.
            m_packetBytes = 0;
            // m_packetBytes at 0 is what tells maxSamples() and decode() to take the QDesign path.
            m_qdesign = packets;
            break;
        }
        default:
            *error = QStringLiteral("it is not a codec this decoder knows");
            return false;
        }
        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec) {
            *error = QStringLiteral("the installed libavcodec has no decoder of it");
            return false;
        }
        m_context = avcodec_alloc_context3(codec);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_context || !m_packet || !m_frame) {
            *error = QStringLiteral("out of memory");
            return false;
        }
        // The decoder reads these fields while it opens, so they and the extradata are set before
        // avcodec_open2().
        m_context->sample_rate = format.sampleRate;
        av_channel_layout_default(&m_context->ch_layout, m_channels);
        m_context->bits_per_coded_sample = format.sampleSize;
        if (m_packetBytes > 0)
            m_context->block_align = m_packetBytes;
        if (!settings.isEmpty()) {
            // libavcodec may read past the end of the extradata and requires zeroed padding there.
            // The block must come from its own allocator, since the context frees it.
            m_context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(settings.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!m_context->extradata) {
                *error = QStringLiteral("out of memory");
                return false;
            }
            std::memcpy(m_context->extradata, settings.constData(), size_t(settings.size()));
            m_context->extradata_size = int(settings.size());
        }
        const int opened = avcodec_open2(m_context, codec, nullptr);
        if (opened < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(opened, text, sizeof text);
            *error = QStringLiteral("libavcodec could not open its decoder (%1)").arg(QString::fromUtf8(text));
            return false;
        }
        // Opening may change the channel count. take() reads and writes m_channels samples at each
        // step, so a different count would make it read the wrong data.
        if (m_context->ch_layout.nb_channels != m_channels) {
            *error = QStringLiteral("the decoder gives %1 channel(s), not %2").arg(m_context->ch_layout.nb_channels).arg(m_channels);
            return false;
        }
        return true;
    }

    int packetBytes() const override { return m_packetBytes; }

    qsizetype maxSamples(qsizetype length) const override
    {
        // Stereo MAC3 has packets of 4 bytes, so 1,000 bytes give 250 packets of 6 samples, 1,500
        // per channel.
        if (m_packetBytes > 0)
            return length / m_packetBytes * m_samplesPerPacket;
        // QDesign: every whole packet gives its samples (a part packet waits for none).
        return (length / m_qdesign.bytes + 1) * m_qdesign.samples;
    }

    qsizetype decode(const quint8* in, qsizetype length, qint16* out, qsizetype maxSamples) override
    {
        qsizetype written = 0;
        // Fixed-size codecs step packet by packet and leave a part packet at the end undecoded:
        // 100 bytes of PureVoice are two packets of 35, with 30 bytes over. For QDesign the whole
        // input is one packet. An empty input then makes step 0, and the step > 0 test keeps the
        // loop from running.
        const qsizetype step = m_packetBytes > 0 ? m_packetBytes : length;
        for (qsizetype at = 0; at + step <= length && step > 0; at += step) {
            // The packet only borrows the caller's bytes; it holds no buffer reference, so freeing
            // the packet does not free them.
            m_packet->data = const_cast<uint8_t*>(in + at);
            m_packet->size = int(step);
            if (avcodec_send_packet(m_context, m_packet) < 0)
                continue; // a packet the decoder refuses is passed over
            // A packet may yield no frame, one or several. All are drained before the next is
            // sent, and with no room left they are still received but not copied.
            while (avcodec_receive_frame(m_context, m_frame) == 0) {
                written += take(out + written * m_channels, maxSamples - written);
                av_frame_unref(m_frame);
            }
        }
        return written;
    }

private:
    // Copies the frame's samples as interleaved 16-bit ones, at most room per channel.
    qsizetype take(qint16* out, qsizetype room)
    {
        // Samples beyond the room are dropped, which keeps the writes within the caller's buffer.
        const qsizetype count = std::min<qsizetype>(m_frame->nb_samples, room);
        const int channels = m_channels;
        const auto format = AVSampleFormat(m_frame->format);
        const bool planar = av_sample_fmt_is_planar(format);
        for (qsizetype i = 0; i < count; ++i) {
            for (int ch = 0; ch < channels; ++ch) {
                // Planar frames keep each channel in a plane of its own, packed ones interleave
                // them in plane 0. Sample 3 of the second stereo channel is index 3 of plane 1, or
                // index 7 of plane 0.
                const int plane = planar ? ch : 0;
                const qsizetype index = planar ? i : i * channels + ch;
                qint16 sample = 0;
                switch (av_get_packed_sample_fmt(format)) {
                case AV_SAMPLE_FMT_S16:
                    sample = reinterpret_cast<const qint16*>(m_frame->extended_data[plane])[index];
                    break;
                case AV_SAMPLE_FMT_FLT: {
                    const float f = reinterpret_cast<const float*>(m_frame->extended_data[plane])[index];
                    // The upper limit is one step below 1.0, as 1.0 * 32768 would not fit in 16
                    // bits: 1.0 becomes 32767, 0.5 becomes 16384 and -1.0 becomes -32768. NaN and
                    // infinities become silence.
                    sample = std::isfinite(f) ? qint16(std::lrintf(std::clamp(f, -1.0f, 32767.0f / 32768.0f) * 32768.0f)) : 0;
                    break;
                }
                case AV_SAMPLE_FMT_S32:
                    // Keeps the upper 16 of the 32 bits.
                    sample = qint16(reinterpret_cast<const qint32*>(m_frame->extended_data[plane])[index] >> 16);
                    break;
                // Any other sample format comes out as silence, since sample stays 0.
                default:
                    break;
                }
                out[i * channels + ch] = sample;
            }
        }
        return count;
    }

    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_channels = 1;
    int m_packetBytes = 0;
    // Stays 0 for QDesign, whose count is in m_qdesign.
    qsizetype m_samplesPerPacket = 0;
    QdesignPackets m_qdesign;
};

} // namespace

namespace QRAvcodecDecoder {

std::unique_ptr<QRAudioDecoder> make(const QRAudioCodec::Format& format, const QByteArray& settings, QString* error)
{
    auto decoder = std::make_unique<AvcodecDecoder>();
    // On failure open() has set *error, and the partly built decoder is destroyed on return.
    if (!decoder->open(format, settings, error))
        return nullptr;
    return decoder;
}

} // namespace QRAvcodecDecoder
