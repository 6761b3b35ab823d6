#pragma once
// One direction of a voice chat's UDP media path. A send stream sends each captured chunk to the
// peer's address and port, straight from the caller's bytes, as datagrams of whole frames (a chunk
// larger than MaxDatagramBytes goes as several). A receive stream binds a local port and hands
// each datagram from the peer's address, on a receive thread of its own, to its delegate;
// datagrams from any other address are dropped. IPv4, as the voice chat's peers speak it.
//
// Threads: made, started and stopped on the chat's thread; sendPacket() on the capture thread.
// stop() joins the receive thread. Nothing allocates after start().
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <thread>

class QRAVStream {
public:
    // The payload of one datagram at most (a whole number of frames of it is sent).
    static constexpr int MaxDatagramBytes = 8192;
    // What the receive thread hands over: one datagram's bytes, valid during the call.
    using Receiver = std::function<void(const quint8* bytes, qsizetype length)>;

    static std::unique_ptr<QRAVStream> forSend(int port, const QString& host);
    static std::unique_ptr<QRAVStream> forReceive(int port, const QString& host);
    ~QRAVStream();
    QRAVStream(const QRAVStream&) = delete;
    QRAVStream& operator=(const QRAVStream&) = delete;

    // Receive stream: called on the receive thread for each datagram (before start()).
    void setDelegate(Receiver receiver) { m_receiver = std::move(receiver); }
    // Send stream: the bytes of one frame, the unit a large chunk is split at (default 1).
    void setFrameBytes(int bytes) { m_frameBytes = bytes > 0 ? bytes : 1; }

    // Opens the socket (and starts the receive thread); false with errorString() on failure.
    bool start();
    // Closes the socket and joins the receive thread. Always true.
    bool stop();
    // Sends bytes as datagrams of whole frames; a failed send is a lost datagram.
    void sendPacket(const quint8* bytes, qsizetype length);

    bool isConnected() const { return m_connected.load(std::memory_order_acquire); }
    bool isSending() const { return m_sending; }
    int socketPort() const { return m_port; }
    // The local port the socket is bound to (0 when none).
    int localPort() const;
    QString hostName() const { return m_hostName; }
    QString errorString() const { return m_error; }
    // Datagrams taken from the peer and dropped from elsewhere (receive stream).
    quint64 datagramsReceived() const { return m_received.load(std::memory_order_relaxed); }
    quint64 datagramsRefused() const { return m_refused.load(std::memory_order_relaxed); }

private:
    QRAVStream(bool sending, int port, const QString& host);
    bool lookUp();
    bool fail(const QString& what);
    void receiveLoop();

    const bool m_sending;
    const int m_port;
    QString m_hostName;
    QString m_error;
    int m_socket = -1;
    int m_frameBytes = 1;
    sockaddr_in m_peer{};
    Receiver m_receiver;
    std::unique_ptr<quint8[]> m_buffer;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<quint64> m_received{0};
    std::atomic<quint64> m_refused{0};
};
