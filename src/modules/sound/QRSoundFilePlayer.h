#pragma once
// Plays one sound file, with looping, pausing, seeking and volume. A producer thread decodes ahead
// (QRSoundFileDecoder) into a VirtualRingBuffer of 128 KiB; the audio output's thread drains it
// into a QAudioSink in pull mode, copying straight out of the ring without allocating or locking.
// When the data ends (or stop is asked) the producer ends and hands the end of playback back to
// the player's own thread, which closes the output and tells the delegate.
//
// The player is used from the thread that made it (its controlling thread, which must run an
// event loop): play, pause, resume and stop answer false on any other. The position and the
// volume may be set from any thread.

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QMutex>
#include <atomic>
#include <memory>
#include <thread>

class QRSoundFileDecoder;
class QRSoundFilePlayer;
class QRSoundFilePlayerOutput;
class VirtualRingBuffer;

class QRSoundFilePlayerDelegate {
public:
    virtual ~QRSoundFilePlayerDelegate() = default;
    // On the audio thread after each buffer handed to the output (length bytes of 16-bit samples).
    virtual void didPlayAudioBuffer(QRSoundFilePlayer* player, const char* data, qint64 length)
    {
        Q_UNUSED(player); Q_UNUSED(data); Q_UNUSED(length);
    }
    // On the controlling thread when playback has ended; finished is true when the file was
    // played to its end, false when it was stopped or could not be read on.
    virtual void didFinishPlaying(QRSoundFilePlayer* player, bool finished)
    {
        Q_UNUSED(player); Q_UNUSED(finished);
    }
};

class QRSoundFilePlayer : public QObject {
    Q_OBJECT
public:
    enum Status { Stopped = 0, Playing = 1, Paused = 2, Exhausted = 3, Drained = 4 };
    static constexpr size_t RingBufferLength = 131072;
    static constexpr size_t FillChunk = 16384;
    static constexpr size_t WakeProducerBelow = 114688;

    // The player of the sound called name (SoundFiles::find), or null.
    static std::unique_ptr<QRSoundFilePlayer> soundNamed(const QString& name, QString* error = nullptr);
    // The player of a file (a path or a file: URL), or null with *error saying why.
    static std::unique_ptr<QRSoundFilePlayer> fromFile(const QString& path, QString* error = nullptr);
    ~QRSoundFilePlayer() override;

    QString fileName() const { return m_fileName; }

    // Starts from the current position (from the start when it is at the end); false when not
    // stopped, on another thread, or when the audio output cannot be opened.
    bool play();
    bool pause();
    bool resume();
    // Stops and waits (running the thread's events) at most 5 seconds for the end; true when
    // stopped.
    bool stop();
    bool isPlaying() const { return m_status.load() != Stopped; }
    bool isPaused() const { return m_status.load() == Paused; }
    int playbackStatus() const { return m_status.load(); }

    float volume() const { return m_volume.load(); }
    void setVolume(float volume);
    bool shouldLoop() const { return m_shouldLoop.load(); }
    void setShouldLoop(bool loop) { m_shouldLoop.store(loop); }

    // In seconds.
    double duration() const;
    // What is being heard: the decoded position less what waits in the ring.
    double playbackPosition() const;
    // Clamped to 0..duration; takes effect at once while playing, else at the next play.
    void setPlaybackPosition(double seconds);

    // Not owned.
    void setDelegate(QRSoundFilePlayerDelegate* delegate) { m_delegate.store(delegate); }
    QRSoundFilePlayerDelegate* delegate() const { return m_delegate.load(); }
    // When play last started, seconds since 1970.
    qint64 lastPlayTime() const { return m_lastPlayTime; }
    QThread* controllingThread() const { return thread(); }

Q_SIGNALS:
    // After the delegate was told.
    void finishedPlaying(bool finished);

private:
    friend class QRSoundFilePlayerOutput;
    QRSoundFilePlayer(const QString& path, std::unique_ptr<QRSoundFileDecoder> decoder,
                      std::unique_ptr<VirtualRingBuffer> ring);

    void fillRingBufferInThread();
    void fillRingBuffer();
    void finishPlaying();
    // The audio thread's render: fills data with length bytes.
    void render(char* data, qint64 length);

    const QString m_fileName;
    std::unique_ptr<QRSoundFileDecoder> m_decoder; // the producer's while playing
    std::unique_ptr<VirtualRingBuffer> m_ring;
    const int m_bytesPerFrame;
    const int m_sampleRate;
    const qint64 m_frames;

    mutable QMutex m_mediaTimeLock;
    qint64 m_currentFrame = 0;      // the next frame to decode (under the lock)
    bool m_positionChanged = false; // the decoder must seek to m_currentFrame (under the lock)

    std::atomic<int> m_status{Stopped};
    std::atomic<bool> m_shouldLoop{false};
    std::atomic<bool> m_isStopping{false};
    std::atomic<bool> m_reachedEnd{false};
    std::atomic<float> m_volume{1.0f};
    std::atomic<QRSoundFilePlayerDelegate*> m_delegate{nullptr};
    qint64 m_lastPlayTime = 0;

    QSemaphore m_semaphore;
    std::thread m_producer;
    QThread m_audioThread;
    QRSoundFilePlayerOutput* m_output = nullptr; // lives on the audio thread
};
