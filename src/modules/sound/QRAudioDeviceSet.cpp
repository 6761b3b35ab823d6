/*
 * Captures the microphone and plays the chat's sound through Qt Multimedia, each running device
 * living on a thread with its own event loop. On both classes start() first stops whatever ran
 * before, then builds the stream and the device on a new thread and waits for the outcome; stop()
 * takes them down on that same thread and joins it. Recorded samples pass from the source into a
 * stream that gathers, amplifies, measures and encodes them before calling the chat's receiver. In
 * the other direction the sink reads from a stream that asks the chat's renderer for samples.
 */
#include "QRAudioDeviceSet.h"

#include "QRAvcodecDecoder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Runs make on a new thread with an event loop and keeps what it made there until stop(); when
// make fails, the thread is stopped at once.
class DeviceThread {
public:
    ~DeviceThread() { stop({}); }
    template <typename Make>
    bool start(Make&& make)
    {
        // A running thread must be stopped before this point: replacing m_thread would destroy a
        // QThread that still runs, which Qt treats as fatal. Both callers call stop() first.
        m_thread = std::make_unique<QThread>();
        m_thread->start();
        m_context = std::make_unique<QObject>();
        m_context->moveToThread(m_thread.get());
        bool ok = false;
        // The caller waits here until make has returned on the new thread, so make may use the
        // caller's locals by reference and ok is set when it is read.
        QMetaObject::invokeMethod(m_context.get(), [&] { ok = make(); }, Qt::BlockingQueuedConnection);
        if (!ok)
            stop({});
        return ok;
    }
    // Runs end on the thread, then joins it.
    void stop(const std::function<void()>& end)
    {
        if (!m_thread)
            return;
        // The end step needs the event loop and the context, so it runs before either goes. Called
        // from the device thread itself, this blocking call would wait for itself forever.
        if (end)
            QMetaObject::invokeMethod(m_context.get(), end, Qt::BlockingQueuedConnection);
        // The context belongs to the device thread and is deleted there, while the loop can still
        // deliver the call; only then is the loop told to quit.
        QObject* context = m_context.release();
        QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
    }

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
};

// Starts device (a QAudioSource or QAudioSink) on stream; when it does not run, deletes both.
template <typename Device, typename Stream>
bool startDevice(Device*& device, Stream*& stream)
{
    device->start(stream);
    // start() returns nothing, so a failure shows only in the error and the state read afterwards.
    if (device->error() == QAudio::NoError && device->state() != QAudio::StoppedState)
        return true;
    // The device goes before the stream because it holds a pointer to it. The null pointers then
    // make a later stopDevice() harmless.
    delete device;
    delete stream;
    device = nullptr;
    stream = nullptr;
    return false;
}

// Stops device and deletes it and its stream.
template <typename Device, typename Stream>
void stopDevice(Device*& device, Stream*& stream)
{
    if (device)
        device->stop();
    delete device;
    delete stream;
    device = nullptr;
    stream = nullptr;
}

// Takes what the source writes, cuts it into chunks of whole codec frames and encodes each.
class CaptureStream final : public QIODevice {
public:
    CaptureStream(const QRAudioCodec::Format& format, int gainPercent, QRSoundCapture::ChunkReceiver onChunk, std::atomic<int>* level)
        : m_format(format), m_gainPercent(gainPercent), m_encoder(format), m_onChunk(std::move(onChunk)), m_level(level)
    {
        const int perFrame = QRAudioCodec::samplesPerFrame(format);
        // A third of a second, rounded down to whole codec frames: at 44,100 Hz with, say, 64
        // samples a frame, 14700 / 64 gives 229 frames, or 14,656 samples per channel. The maximum
        // keeps one frame when a single frame is longer than that.
        m_frames = std::max(1, format.sampleRate / 3 / perFrame);
        m_samples.assign(size_t(m_frames * perFrame * format.channelCount), 0);
        m_encoded.assign(size_t(m_frames * QRAudioCodec::frameBytes(format)), 0);
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        const auto* in = reinterpret_cast<const qint16*>(data);
        const qint64 count = length / 2;
        // One write may fill part of a chunk or several. With room for 14,656 samples and 14,000
        // already held, a write of 1,000 puts in 656, flushes, and starts the next chunk with the
        // other 344.
        for (qint64 i = 0; i < count;) {
            const qint64 n = std::min<qint64>(count - i, qint64(m_samples.size()) - m_filled);
            std::copy_n(in + i, n, m_samples.begin() + m_filled);
            m_filled += n;
            i += n;
            if (m_filled == qint64(m_samples.size()))
                flush();
        }
        // All of it counts as taken, since what did not fill a chunk waits in m_samples. A chunk
        // still incomplete when the stream is deleted is never sent.
        return length;
    }

private:
    void flush()
    {
        int loudest = 0;
        for (qint16& s : m_samples) {
            // The product is formed as an int and then limited, so loud samples flatten instead of
            // wrapping: 30000 at 150 percent is 45000 and becomes 32767.
            if (m_gainPercent != 100)
                s = qint16(std::clamp(int(s) * m_gainPercent / 100, -32768, 32767));
            loudest = std::max(loudest, std::abs(int(s)));
        }
        // Scales the peak, measured after the gain, to 0..255. 32767 >> 7 is 255, but a peak of
        // -32768 gives 256, hence the limit.
        m_level->store(std::min(loudest >> 7, 255), std::memory_order_relaxed);
        const qsizetype bytes = m_encoder.encode(m_samples.data(), m_frames, m_encoded.data());
        // The next flush writes over m_encoded, so the pointer is good only for the length of this
        // call.
        m_onChunk(m_encoded.data(), bytes);
        m_filled = 0;
    }

    QRAudioCodec::Format m_format;
    int m_gainPercent;
    QRAudioCodec::Encoder m_encoder;
    QRSoundCapture::ChunkReceiver m_onChunk;
    // Points into the QtSoundCapture that owns this stream, which deletes the stream before its
    // own members go.
    std::atomic<int>* m_level;
    int m_frames = 0;
    std::vector<qint16> m_samples;
    std::vector<quint8> m_encoded;
    // Samples held, counted over all channels; below m_samples.size() between writes.
    qint64 m_filled = 0;
};

class QtSoundCapture final : public QRSoundCapture {
public:
    // The device has to be stopped here: DeviceThread's own destructor joins the thread without an
    // end step and would leave source and stream undeleted.
    ~QtSoundCapture() override { stop(); }
    bool start(const QRAudioCodec::Format& format, ChunkReceiver onChunk, QString* error) override
    {
        stop();
        if (!QRAudioCodec::isSupported(format)) {
            *error = QStringLiteral("the codec %1 cannot be encoded").arg(QString::fromLatin1(QRAudioCodec::codeText(format.codec)));
            return false;
        }
        // Written on the device thread and read only after the blocking start has returned, so it
        // needs no lock.
        QString why;
        const bool ok = m_thread.start([&] {
            QAudioDevice device = QMediaDevices::defaultAudioInput();
            if (!m_deviceId.isEmpty()) {
                const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
                const auto named = std::find_if(inputs.begin(), inputs.end(), [&](const QAudioDevice& d) { return d.id() == m_deviceId; });
                // A chosen input that has gone is an error; the default input does not silently
                // take its place.
                if (named == inputs.end()) {
                    why = QStringLiteral("the audio input %1 is not there").arg(QString::fromUtf8(m_deviceId));
                    return false;
                }
                device = *named;
            }
            if (device.isNull()) {
                why = QStringLiteral("No audio input devices found");
                return false;
            }
            QAudioFormat qt;
            qt.setSampleRate(format.sampleRate);
            qt.setChannelCount(format.channelCount);
            qt.setSampleFormat(QAudioFormat::Int16);
            m_stream = new CaptureStream(format, m_gainPercent, onChunk, &m_level);
            m_source = new QAudioSource(device, qt);
            // A short buffer: the chunks themselves hold a third of a second.
            m_source->setBufferSize(qt.bytesForDuration(50000));
            if (!startDevice(m_source, m_stream)) {
                why = QStringLiteral("the audio input %1 cannot be opened").arg(device.description());
                return false;
            }
            return true;
        });
        if (!ok)
            *error = why;
        return ok;
    }
    void stop() override
    {
        m_thread.stop([this] { stopDevice(m_source, m_stream); });
        // Without this the meter would keep showing the peak of the last chunk.
        m_level.store(0);
    }
    int level() const override { return m_level.load(std::memory_order_relaxed); }

private:
    DeviceThread m_thread;
    QAudioSource* m_source = nullptr;
    CaptureStream* m_stream = nullptr;
    std::atomic<int> m_level{0};
};

// Hands the sink what the chat renders.
class RenderStream final : public QIODevice {
public:
    explicit RenderStream(QRSoundOutput::Renderer render) : m_render(std::move(render)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // A fixed 1 MiB, nearly six seconds of this format, so the stream never looks empty to the
    // sink: the renderer makes sound on demand and has no end.
    qint64 bytesAvailable() const override { return 1 << 20; }

protected:
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 readData(char* data, qint64 length) override
    {
        // A frame is two 16-bit samples, 4 bytes. A request for 10 bytes renders 2 frames and
        // returns 8; one below 4 bytes returns 0 without calling the renderer.
        const qsizetype frames = qsizetype(length / 4);
        if (frames > 0)
            m_render(reinterpret_cast<qint16*>(data), frames);
        return frames * 4;
    }

private:
    QRSoundOutput::Renderer m_render;
};

class QtSoundOutput final : public QRSoundOutput {
public:
    ~QtSoundOutput() override { stop(); }
    bool start(Renderer render, QString* error) override
    {
        stop();
        QString why;
        const bool ok = m_thread.start([&] {
            const QAudioDevice device = QMediaDevices::defaultAudioOutput();
            if (device.isNull()) {
                why = QStringLiteral("No audio output devices found");
                return false;
            }
            QAudioFormat qt;
            qt.setSampleRate(44100);
            qt.setChannelCount(2);
            qt.setSampleFormat(QAudioFormat::Int16);
            m_stream = new RenderStream(render);
            m_sink = new QAudioSink(device, qt);
            // The duration is in microseconds: a tenth of a second, 17,640 bytes at this format.
            m_sink->setBufferSize(qt.bytesForDuration(100000));
            if (!startDevice(m_sink, m_stream)) {
                why = QStringLiteral("the audio output %1 cannot be opened").arg(device.description());
                return false;
            }
            return true;
        });
        if (!ok)
            *error = why;
        return ok;
    }
    void stop() override
    {
        // Once this returns the stream is deleted, and its copy of the renderer with it.
        m_thread.stop([this] { stopDevice(m_sink, m_stream); });
    }

private:
    DeviceThread m_thread;
    QAudioSink* m_sink = nullptr;
    RenderStream* m_stream = nullptr;
};

} // namespace

std::unique_ptr<QRSoundCapture> QRAudioDeviceSet::makeCapture() { return std::make_unique<QtSoundCapture>(); }
std::unique_ptr<QRSoundOutput> QRAudioDeviceSet::makeOutput() { return std::make_unique<QtSoundOutput>(); }

QList<QRAudioInput> QRAudioDeviceSet::inputs()
{
    QList<QRAudioInput> inputs;
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        // The default input is moved to the front and the others keep their order: A, B, C with B
        // as default gives B, A, C.
        if (device == preferred)
            inputs.prepend(QRAudioInput{device.id(), device.description()});
        else
            inputs.append(QRAudioInput{device.id(), device.description()});
    }
    return inputs;
}

std::unique_ptr<QRAudioDecoder> QRAudioDeviceSet::makeDecoder(const QRAudioCodec::Format& format, const QByteArray& settings,
                                                              QString* error)
{
    return QRAvcodecDecoder::make(format, settings, error);
}
