#pragma once
// A sound file read as interleaved native 16-bit samples, through libsndfile (WAV, AIFF, FLAC,
// Ogg Vorbis, Ogg Opus: the extensions of SoundFiles). Reading and seeking are synchronous, so a
// producer thread can decode ahead at its own pace. One thread at a time.

#include <QAudioFormat>
#include <QString>
#include <memory>

struct sf_private_tag;

class QRSoundFileDecoder {
public:
    // The decoder of path, or null with *error saying why it cannot be read.
    static std::unique_ptr<QRSoundFileDecoder> open(const QString& path, QString* error);
    ~QRSoundFileDecoder();
    QRSoundFileDecoder(const QRSoundFileDecoder&) = delete;
    QRSoundFileDecoder& operator=(const QRSoundFileDecoder&) = delete;

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    qint64 frames() const { return m_frames; }
    int bytesPerFrame() const { return m_channels * int(sizeof(qint16)); }
    // 16-bit signed samples at the file's rate and channel count.
    QAudioFormat format() const;

    // Reads up to frames frames into samples (frames * channels() values); the frames read, 0 at
    // the end, -1 on a read error.
    qint64 read(qint16* samples, qint64 frames);
    // Goes to frame (0 to frames()); false when the file cannot seek there.
    bool seek(qint64 frame);

private:
    QRSoundFileDecoder() = default;

    sf_private_tag* m_file = nullptr;
    int m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
};
