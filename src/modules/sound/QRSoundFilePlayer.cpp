/*
 * Moves decoded samples from a file to the audio output through a ring buffer between two threads,
 * steered by m_status. play() starts the output, then the producer, which fills the ring until the
 * file ends and sets Exhausted. render() empties the ring on the audio thread and sets Drained
 * once nothing is left or a stop was asked. Drained ends the producer, which queues
 * finishPlaying() to the player's own thread, and that goes back to Stopped. Pausing leaves the
 * output running on silence.
 */
#include "QRSoundFilePlayer.h"

#include "QRSoundFileDecoder.h"
#include "QuorThread.h"
#include "SoundFiles.h"
#include "VirtualRingBuffer.h"

#include <QAudioSink>
#include <QDateTime>
#include <QEventLoop>
#include <QIODevice>
#include <QMediaDevices>
#include <QMutexLocker>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstring>

// The output side, on the audio thread: the sink pulls from this device, whose readData is the
// player's render.
class QRSoundFilePlayerOutput : public QIODevice {
public:
    explicit QRSoundFilePlayerOutput(QRSoundFilePlayer* player) : m_player(player) {}

    // Audio thread.
    bool start(const QAudioFormat& format)
    {
        open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
        m_sink->start(this);
        // A sink that could not open its device is dropped at once, so that play() can report it.
        if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
            m_sink.reset();
            close();
            return false;
        }
        return true;
    }

    void stopOutput()
    {
        // The sink reads from this device, so it is stopped before the device is closed.
        if (m_sink)
            m_sink->stop();
        m_sink.reset();
        close();
    }

    bool isSequential() const override { return true; }
    // A fixed 1 MiB, not what the ring holds: the sink should go on asking, as render() can fill
    // any request, if need be with silence.
    qint64 bytesAvailable() const override { return m_sink ? 1 << 20 : 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        m_player->render(data, maxSize);
        // The whole request counts as read because render() pads with zeros; a short count would
        // look to the sink like missing data.
        return maxSize;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QRSoundFilePlayer* m_player;
    std::unique_ptr<QAudioSink> m_sink;
};

std::unique_ptr<QRSoundFilePlayer> QRSoundFilePlayer::soundNamed(const QString& name, QString* error)
{
    const QString file = SoundFiles::find(name);
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral("there is no sound called \"%1\"").arg(name);
        return nullptr;
    }
    return fromFile(file, error);
}

std::unique_ptr<QRSoundFilePlayer> QRSoundFilePlayer::fromFile(const QString& pathOrUrl, QString* error)
{
    QString path = pathOrUrl;
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(pathOrUrl).toLocalFile();
    else if (path.contains(QLatin1String("://"))) {
        if (error)
            *error = QStringLiteral("only files can be played");
        return nullptr;
    }
    // Tested after the conversion, since a URL can also give an empty local path.
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no file given");
        return nullptr;
    }
    std::unique_ptr<QRSoundFileDecoder> decoder = QRSoundFileDecoder::open(path, error);
    if (!decoder)
        return nullptr;
    std::unique_ptr<VirtualRingBuffer> ring = VirtualRingBuffer::make(RingBufferLength);
    if (!ring) {
        if (error)
            *error = QStringLiteral("no memory for the ring buffer");
        return nullptr;
    }
    return std::unique_ptr<QRSoundFilePlayer>(new QRSoundFilePlayer(path, std::move(decoder), std::move(ring)));
}

// The last three members are read from m_decoder, so they have to stay declared after it in the
// class.
QRSoundFilePlayer::QRSoundFilePlayer(const QString& path, std::unique_ptr<QRSoundFileDecoder> decoder,
                                     std::unique_ptr<VirtualRingBuffer> ring)
    : m_fileName(path),
      m_decoder(std::move(decoder)),
      m_ring(std::move(ring)),
      m_bytesPerFrame(m_decoder->bytesPerFrame()),
      m_sampleRate(m_decoder->sampleRate()),
      m_frames(m_decoder->frames())
{
    m_audioThread.setObjectName(QStringLiteral("QRSoundFilePlayer audio"));
    m_audioThread.start(QThread::TimeCriticalPriority);
    m_output = new QRSoundFilePlayerOutput(this);
    // The output has no parent, which moveToThread() requires. From here on its methods are called
    // through invokeMethod(), so that the sink lives on the audio thread.
    m_output->moveToThread(&m_audioThread);
}

QRSoundFilePlayer::~QRSoundFilePlayer()
{
    if (m_status.load() != Stopped) {
        // Ended without the event loop: the producer and the output are closed here.
        m_isStopping.store(true);
        // Drained ends the producer's loop, and the release wakes it from its wait, so the join
        // below does not have to sit out the 2 seconds.
        m_status.store(Drained);
        m_semaphore.release();
    }
    if (m_producer.joinable())
        m_producer.join();
    // The sink has to be stopped and deleted on its own thread while that still runs its event
    // loop, so this comes before quit(); the blocking call keeps the player alive meanwhile.
    QMetaObject::invokeMethod(m_output, QuorThread::handedOver([this] {
        m_output->stopOutput();
        delete m_output;
    }), Qt::BlockingQueuedConnection);
    QuorThread::acquireHandOver();
    m_audioThread.quit();
    m_audioThread.wait();
}

double QRSoundFilePlayer::duration() const
{
    return m_sampleRate > 0 ? double(m_frames) / m_sampleRate : 0.0;
}

double QRSoundFilePlayer::playbackPosition() const
{
    if (m_sampleRate <= 0)
        return 0.0;
    qint64 frame;
    {
        QMutexLocker lock(&m_mediaTimeLock);
        frame = m_currentFrame;
    }
    if (m_status.load() != Stopped) {
        const char* unused;
        // At 44100 Hz stereo (4 bytes a frame), 88200 bytes waiting are 22050 frames: with
        // m_currentFrame at 44100, frame 22050 is heard, 0.5 s.
        frame -= qint64(m_ring->lengthAvailableToRead(&unused)) / m_bytesPerFrame;
        // Below zero the decoder has wrapped around while the end of the last round still waits.
        // In a loop of 44100 frames, 4410 - 22050 = -17640 becomes 26460.
        if (frame < 0)
            frame = m_shouldLoop.load() && m_frames > 0 ? frame % m_frames + m_frames : 0;
    }
    return double(frame) / m_sampleRate;
}

void QRSoundFilePlayer::setPlaybackPosition(double seconds)
{
    const double clamped = std::clamp(seconds, 0.0, duration());
    QMutexLocker lock(&m_mediaTimeLock);
    m_currentFrame = std::min(m_frames, qint64(clamped * m_sampleRate));
    // Set under the same lock as the frame, so the producer sees both together; it does the seek,
    // as the decoder is its own while playing.
    m_positionChanged = true;
}

void QRSoundFilePlayer::setVolume(float volume)
{
    m_volume.store(std::clamp(volume, 0.0f, 1.0f));
}

bool QRSoundFilePlayer::play()
{
    if (QThread::currentThread() != thread() || m_status.load() != Stopped)
        return false;
    m_lastPlayTime = QDateTime::currentSecsSinceEpoch();
    {
        QMutexLocker lock(&m_mediaTimeLock);
        if (m_currentFrame >= m_frames)
            m_currentFrame = 0;
        // The decoder may stand elsewhere after an earlier run, so the producer always seeks
        // before its first read.
        m_positionChanged = true;
    }
    m_isStopping.store(false);
    m_reachedEnd.store(false);
    // Allowed here because neither side uses the ring while Stopped: finishPlaying() has joined
    // the producer and closed the output.
    m_ring->empty();
    m_status.store(Playing);
    bool started = false;
    const QAudioFormat format = m_decoder->format();
    // Blocking, since the call writes to the local started. The producer is made after it, so a
    // failed start leaves no thread to join.
    QMetaObject::invokeMethod(
        m_output, QuorThread::handedOver([this, format, &started] { started = m_output->start(format); }),
        Qt::BlockingQueuedConnection);
    QuorThread::acquireHandOver();
    if (!started) {
        m_status.store(Stopped);
        return false;
    }
    m_producer = std::thread([this] { fillRingBufferInThread(); });
    return true;
}

bool QRSoundFilePlayer::pause()
{
    if (QThread::currentThread() != thread())
        return false;
    int playing = Playing;
    // Succeeds just from Playing: once the file is fully decoded (Exhausted) the rest can no
    // longer be paused.
    return m_status.compare_exchange_strong(playing, Paused);
}

bool QRSoundFilePlayer::resume()
{
    if (QThread::currentThread() != thread())
        return false;
    int paused = Paused;
    if (!m_status.compare_exchange_strong(paused, Playing))
        return false;
    // Wakes the producer at once; it may be in its wait of up to 2 seconds.
    m_semaphore.release();
    return true;
}

bool QRSoundFilePlayer::stop()
{
    if (QThread::currentThread() != thread())
        return false;
    if (m_status.load() == Stopped)
        return true;
    m_isStopping.store(true);
    int status = m_status.load();
    // Exhausted stops the decoding from any state, Paused included. Drained is left as it is,
    // because the end is then already under way.
    while (status != Drained && !m_status.compare_exchange_weak(status, Exhausted)) {
    }
    m_semaphore.release();
    // finishPlaying() arrives as a queued call on this thread, so events have to run while
    // waiting; the timer bounds the wait if the output no longer asks for data.
    QEventLoop wait;
    connect(this, &QRSoundFilePlayer::finishedPlaying, &wait, &QEventLoop::quit);
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    if (m_status.load() != Stopped)
        wait.exec();
    return m_status.load() == Stopped;
}

void QRSoundFilePlayer::fillRingBufferInThread()
{
    while (m_status.load() != Drained) {
        if (m_status.load() == Playing)
            fillRingBuffer();
        m_semaphore.tryAcquire(1, 2000);
    }
    // Queued and not blocking: finishPlaying() joins this thread, so waiting for it here would be
    // a deadlock.
    QMetaObject::invokeMethod(this, QuorThread::handedOver([this] { finishPlaying(); }), Qt::QueuedConnection);
}

void QRSoundFilePlayer::fillRingBuffer()
{
    while (m_status.load() == Playing) {
        {
            QMutexLocker lock(&m_mediaTimeLock);
            if (m_positionChanged) {
                m_positionChanged = false;
                if (!m_decoder->seek(m_currentFrame)) {
                    int playing = Playing;
                    // Changes Playing only, so a pause or stop made meanwhile is kept.
                    // m_reachedEnd stays false, so the end is reported as unfinished.
                    m_status.compare_exchange_strong(playing, Exhausted);
                    return;
                }
            }
        }
        char* out = nullptr;
        const size_t space = m_ring->lengthAvailableToWrite(&out);
        if (space < FillChunk)
            return;
        // Whole frames only: with 6 channels (12 bytes) a chunk is 1365 frames, 16380 bytes.
        const qint64 frames = qint64(FillChunk) / m_bytesPerFrame;
        const qint64 read = m_decoder->read(reinterpret_cast<qint16*>(out), frames);
        if (read > 0) {
            m_ring->didWriteLength(size_t(read * m_bytesPerFrame));
            QMutexLocker lock(&m_mediaTimeLock);
            m_currentFrame += read;
            continue;
        }
        // Looping goes back through the same seek as setPlaybackPosition(). The test of m_frames
        // keeps an empty file from looping forever without data.
        if (read == 0 && m_shouldLoop.load() && m_frames > 0) {
            QMutexLocker lock(&m_mediaTimeLock);
            m_currentFrame = 0;
            m_positionChanged = true;
            continue;
        }
        // True at the end of the file, false after a read error; finishPlaying() passes the
        // difference on.
        m_reachedEnd.store(read == 0);
        int playing = Playing;
        m_status.compare_exchange_strong(playing, Exhausted);
        return;
    }
}

void QRSoundFilePlayer::render(char* data, qint64 length)
{
    qint64 copied = 0;
    // Read before the ring is looked at: the producer writes its last data before it sets
    // Exhausted, so Exhausted with an empty ring really means the end. Read afterwards, the last
    // chunk could be missed.
    const int status = m_status.load();
    if (m_isStopping.load()) {
        m_status.store(Drained);
    } else if (status == Playing || status == Exhausted) {
        const char* in = nullptr;
        const size_t available = m_ring->lengthAvailableToRead(&in);
        copied = std::min<qint64>(qint64(available), length);
        // Frames are not split, or the channels would shift: of 10 bytes, stereo takes 8.
        copied -= copied % m_bytesPerFrame;
        if (copied > 0) {
            const float volume = m_volume.load();
            if (volume >= 1.0f) {
                std::memcpy(data, in, size_t(copied));
            } else {
                const auto* from = reinterpret_cast<const qint16*>(in);
                auto* to = reinterpret_cast<qint16*>(data);
                for (qint64 i = 0; i < copied / 2; ++i)
                    to[i] = qint16(float(from[i]) * volume);
            }
            m_ring->didReadLength(size_t(copied));
        }
        if (copied == 0 && status == Exhausted) {
            int exhausted = Exhausted;
            m_status.compare_exchange_strong(exhausted, Drained);
        }
    }
    // Zeros are silence in signed 16-bit samples; this covers a pause, a stop and a ring that ran
    // empty.
    if (copied < length)
        std::memset(data + copied, 0, size_t(length - copied));
    if (QRSoundFilePlayerDelegate* delegate = m_delegate.load())
        delegate->didPlayAudioBuffer(this, data, length);
    const char* unused;
    // 131072 - 114688 = 16384, one FillChunk: the producer is woken when there is room for a
    // chunk, and on Drained so that it ends.
    if (m_status.load() == Drained || m_ring->lengthAvailableToRead(&unused) < WakeProducerBelow)
        m_semaphore.release();
}

void QRSoundFilePlayer::finishPlaying()
{
    // The producer has left its loop, so this is short. It has to be joined before play() assigns
    // a new thread, as std::thread terminates the program otherwise.
    if (m_producer.joinable())
        m_producer.join();
    QMetaObject::invokeMethod(m_output, QuorThread::handedOver([this] { m_output->stopOutput(); }),
                              Qt::BlockingQueuedConnection);
    QuorThread::acquireHandOver();
    // Worked out before m_isStopping is cleared, or a stopped sound could count as finished.
    const bool finished = m_reachedEnd.load() && !m_isStopping.load();
    m_isStopping.store(false);
    // Set before the delegate and the signal, so that isPlaying() is false for them and play() can
    // be called again from there.
    m_status.store(Stopped);
    if (QRSoundFilePlayerDelegate* delegate = m_delegate.load())
        delegate->didFinishPlaying(this, finished);
    Q_EMIT finishedPlaying(finished);
}
