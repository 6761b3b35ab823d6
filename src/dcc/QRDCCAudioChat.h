#pragma once
// One two-party voice chat. One side listens on a TCP port and offers the chat with
// "DCC AUDIO STREAM <address> <port>"; the other connects. Over that control connection the
// sides agree on the audio format in short LF-ended text lines:
//   listener: AUDIOFORMAT <rate>,<size>,<channels>,<codec>[,<settings>]   connector: OK
//   listener: START                                                       connector: OK
// then each side captures its microphone (QRSoundCapture), sends every chunk as UDP datagrams of
// whole frames to the peer (the listener to port 9000, the connector to port 9001, each receiving
// on the other), converts what it receives to 44,100 Hz mono into a byte ring, and plays it as
// stereo (QRSoundOutput) through a jitter buffer that follows how the sound arrives
// (QRJitterBuffer). Either side ends with QUIT, answered with OK. The codec field carries
// the four-character code's bytes in little-endian memory order ('ima4' travels as "4ami").
//
// This side sends only formats it can encode (QRAudioCodec::isSupported). A peer's format in a
// codec decoded outside ('MAC3', 'MAC6', 'QDM2', 'Qclp') is played through the sound module's
// decoder, and this side sends nothing back (a line says so); where no decoder can be made (a
// QDesign stream without its codec settings) the chat is refused with a line saying why and ended.
//
// The fixed UDP ports allow one voice chat per host: a second one in the same program is
// refused with a line saying so.
//
// Threads. A context on the main thread. The control connection runs on the chat's own thread,
// started by listen() or connect(); capture chunks are sent on the capture thread, datagrams are
// converted and stored on the receive thread, and the output thread fetches from the ring; none
// of those allocates. closeConnection() may be called from any thread; the destructor joins the
// chat's thread.
#include "QRAudioCodec.h"
#include "QRContext.h"
#include "QRDCCEndpoint.h"
#include "QRDCCThread.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>

class IRCConnection;
class QRDCCAudioChatWorker;

// The endpoint (QRDCCEndpoint) holds the connection, the nicks and the addresses; an empty address
// is kept as "0.0.0.0", and a fake port below 1 is not announced.
class QRDCCAudioChat : public QRContext, public QRDCCEndpoint {
    Q_OBJECT
public:
    static constexpr int ListenerReceivePort = 9001;
    static constexpr int ConnectorReceivePort = 9000;
    // The playback ring: six seconds of 44.1 kHz 16-bit mono, room for the longest delay the
    // jitter buffer keeps (QRJitterBuffer::Settings::maxDelayMs) and a burst arriving on top.
    static constexpr quint32 PlaybackRingBytes = 529200;

    explicit QRDCCAudioChat(int port);
    ~QRDCCAudioChat() override;

    // --- Configuration (before listen or connect) --------------------------------------------
    // Also names the chat.
    void setRemoteNickname(const QString& nick);
    // The format this side offers when it listens; used when its values are in range
    // (1000-65535 Hz, 8 or 16 bits, 1 or 2 channels), else the capture settings are.
    void setSampleRate(int rate) { m_preset.sampleRate = rate; }
    void setSampleSize(int size) { m_preset.sampleSize = size; }
    void setChannelCount(int count) { m_preset.channelCount = count; }
    void setCompressionType(quint32 code) { m_preset.codec = code; }

    // --- Queries (any thread) -----------------------------------------------------------------
    int dccPort() const { return m_port.load(); }
    bool isListen() const { return m_listening.load(); }
    bool isConnected() const override { return m_connected.load(); }
    bool isRegistered() const override { return m_connected.load(); }
    bool logIsOpen() const override { return false; }
    // The format the audio runs in once agreed (rate 0 before).
    QRAudioCodec::Format format() const;
    // The levels of the last captured chunk and of the last played buffer, 0-255.
    int inputLevel() const;
    int outputLevel() const { return m_outputLevel.load(std::memory_order_relaxed); }
    // Datagrams received from the peer so far.
    quint64 datagramsReceived() const { return m_datagrams.load(std::memory_order_relaxed); }
    bool isFinished() const { return m_thread.isFinished(); }

    // --- Running --------------------------------------------------------------------------------
    // Listens (and, with a connection, sends the offer); false when it cannot, with a line saying why.
    bool listen();
    // Connects to the remote address and port.
    bool connect();
    // Stops the media, sends QUIT and disconnects; any thread. Always true.
    bool closeConnection();
    // Main thread: waits until the chat's thread has ended.
    void waitForThread();

    // A line of the chat (a CTCP line, no sender: the console shows it).
    void postLine(const QString& text) const;

private:
    friend class QRDCCAudioChatWorker;
    bool start(bool listening);
    void updateName();

    QRAudioCodec::Format m_preset;

    mutable QMutex m_mutex; // the agreed format
    QRAudioCodec::Format m_format;

    std::atomic<int> m_port{0};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_ownsHost{false};
    std::atomic<quint8> m_outputLevel{0};
    std::atomic<quint8> m_inputLevel{0};
    std::atomic<quint64> m_datagrams{0};

    QRDCCThread<QRDCCAudioChatWorker> m_thread;
};
