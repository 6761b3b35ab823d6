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

class QRAudioDevices {
public:
    virtual ~QRAudioDevices() = default;
    virtual std::unique_ptr<QRSoundCapture> makeCapture() = 0;
    virtual std::unique_ptr<QRSoundOutput> makeOutput() = 0;
    // Names of the audio inputs there are now (empty: none).
    virtual QStringList inputNames() = 0;

    // The devices of the program (null until loaded or registered); any thread.
    static QRAudioDevices* shared();
    static void setShared(QRAudioDevices* devices);
    // What loads them (the program loads its sound module); load() runs it once on the main
    // thread when nothing is registered (from another thread it is queued there).
    using Loader = QRAudioDevices* (*)();
    static void setLoader(Loader loader);
    static void load();
};

// The capture format kept in the preferences ("SGSoundSettings"): "rate,size,channels,code".
// Missing or unusable settings give the default: 8000 Hz, 16 bits, mono, 'ima4'.
namespace QRAudioCaptureSettings {
QRAudioCodec::Format load();
void save(const QRAudioCodec::Format& format);
QRAudioCodec::Format fromBytes(const QByteArray& settings);
QByteArray toBytes(const QRAudioCodec::Format& format);
} // namespace QRAudioCaptureSettings
