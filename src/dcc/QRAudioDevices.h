#pragma once
// What a voice chat captures from and plays to: the microphone, encoding chunks of about a third
// of a second in the chat's format, and the system output, pulling 44,100 Hz 16-bit stereo. The
// sound module provides them (registered with QRAudioDevices::setShared when it loads); without
// it a voice chat reports that no audio device is available.
//
// Threads: start() and stop() on one thread (the chat's); the chunk and render callbacks run on
// the devices' own threads and must not allocate; level() from any thread.
#include "QRAudioCodec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <memory>

class QRSoundCapture {
public:
    using ChunkReceiver = std::function<void(const quint8* bytes, qsizetype length)>;
    virtual ~QRSoundCapture() = default;
    // Starts capturing from the default input in format; each encoded chunk (whole frames) goes
    // to onChunk on the capture thread. false with *error when there is no input or it fails.
    virtual bool start(const QRAudioCodec::Format& format, ChunkReceiver onChunk, QString* error) = 0;
    // Stops capturing; no chunk arrives once it returned.
    virtual void stop() = 0;
    // The input level of the last chunk, 0-255 (0 when not capturing).
    virtual int level() const = 0;
    // The input the next start() captures from (its id, as QRAudioDevices::inputs() names it;
    // empty for the default input) and the gain its samples are taken at, 0-100 %.
    void setInput(const QByteArray& deviceId, int gainPercent)
    {
        m_deviceId = deviceId;
        m_gainPercent = std::clamp(gainPercent, 0, 100);
    }

protected:
    QByteArray m_deviceId;
    int m_gainPercent = 100;
};

class QRSoundOutput {
public:
    using Renderer = std::function<void(qint16* frames, qsizetype frameCount)>;
    virtual ~QRSoundOutput() = default;
    // Starts playing 44,100 Hz 16-bit stereo on the default output; render fills frameCount
    // interleaved frames on the output thread. false with *error.
    virtual bool start(Renderer render, QString* error) = 0;
    // Stops playing; render is not called once it returned.
    virtual void stop() = 0;
};

// One audio input: its id (what the settings keep) and the name a user knows it by.
struct QRAudioInput {
    QByteArray id;
    QString name;
};

class QRAudioDevices {
public:
    virtual ~QRAudioDevices() = default;
    virtual std::unique_ptr<QRSoundCapture> makeCapture() = 0;
    virtual std::unique_ptr<QRSoundOutput> makeOutput() = 0;
    // The audio inputs there are now, the default one first (empty: none).
    virtual QList<QRAudioInput> inputs() = 0;
    // A decoder of a codec decoded outside (QRAudioCodec::isDecodedOutside) for a stream in
    // format, with the codec settings the peer sent; null with *error saying why none can be made.
    virtual std::unique_ptr<QRAudioDecoder> makeDecoder(const QRAudioCodec::Format& format, const QByteArray& settings,
                                                        QString* error)
    {
        Q_UNUSED(format);
        Q_UNUSED(settings);
        *error = QStringLiteral("no decoder of it is installed");
        return nullptr;
    }

    // The devices of the program (null until loaded or registered); any thread.
    static QRAudioDevices* shared();
    static void setShared(QRAudioDevices* devices);
    // What loads them (the program loads its sound module); load() runs it once on the main
    // thread when nothing is registered (from another thread it is queued there).
    using Loader = QRAudioDevices* (*)();
    static void setLoader(Loader loader);
    static void load();
};

// The sound input settings kept in the preferences ("SGSoundSettings"):
// "rate,size,channels,code,gain,input" (gain in percent; the input's id is the rest of the text,
// empty for the default input). Settings of four fields (kept before the gain and the input
// were) are read with a gain of 100 % and the default input. Missing or unusable settings give
// the defaults: 8000 Hz, 16 bits, mono, 'ima4', 100 %, the default input; so do settings naming
// an input that is not there.
namespace QRAudioCaptureSettings {
struct Settings {
    QRAudioCodec::Format format{8000, 16, 1, QRAudioCodec::Ima4};
    int gainPercent = 100;
    QByteArray input;
    bool operator==(const Settings& other) const
    {
        return format.sampleRate == other.format.sampleRate && format.sampleSize == other.format.sampleSize
            && format.channelCount == other.format.channelCount && format.codec == other.format.codec
            && gainPercent == other.gainPercent && input == other.input;
    }
};
Settings fromBytes(const QByteArray& settings);
QByteArray toBytes(const Settings& settings);
// The settings that apply while inputs are there: settings, or the defaults when they name an
// input that is not among them.
Settings applicable(const Settings& settings, const QList<QRAudioInput>& inputs);
// The stored settings as they are (the defaults when there are none or they cannot be read).
Settings stored();
// The stored settings as they apply to the inputs of the program's devices (any thread).
Settings load();
void save(const Settings& settings);
} // namespace QRAudioCaptureSettings
