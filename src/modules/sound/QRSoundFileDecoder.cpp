/*
 * Opens a file with libsndfile and passes on its samples, counted in frames (one sample per
 * channel). A decoder is made just by open(), after the file was accepted, so the other methods
 * can rely on m_file.
 */
#include "QRSoundFileDecoder.h"

#include <QFile>
#include <sndfile.h>

std::unique_ptr<QRSoundFileDecoder> QRSoundFileDecoder::open(const QString& path, QString* error)
{
    // libsndfile wants the info cleared before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        if (error)
            *error = QString::fromUtf8(sf_strerror(nullptr));
        return nullptr;
    }
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000) {
        // No decoder owns the file yet, so it is closed by hand.
        sf_close(file);
        if (error)
            *error = QStringLiteral("unsupported format (%1 channels at %2 Hz)").arg(info.channels).arg(info.samplerate);
        return nullptr;
    }
    std::unique_ptr<QRSoundFileDecoder> decoder(new QRSoundFileDecoder);
    decoder->m_file = file;
    decoder->m_sampleRate = info.samplerate;
    decoder->m_channels = info.channels;
    decoder->m_frames = info.frames;
    return decoder;
}

QRSoundFileDecoder::~QRSoundFileDecoder()
{
    sf_close(m_file);
}

QAudioFormat QRSoundFileDecoder::format() const
{
    QAudioFormat format;
    format.setSampleRate(m_sampleRate);
    format.setChannelCount(m_channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

qint64 QRSoundFileDecoder::read(qint16* samples, qint64 frames)
{
    const sf_count_t read = sf_readf_short(m_file, samples, frames);
    // libsndfile returns 0 both at the end and on failure; its error state tells them apart.
    if (read == 0 && sf_error(m_file) != SF_ERR_NO_ERROR)
        return -1;
    return read;
}

bool QRSoundFileDecoder::seek(qint64 frame)
{
    return sf_seek(m_file, frame, SEEK_SET) == frame;
}
