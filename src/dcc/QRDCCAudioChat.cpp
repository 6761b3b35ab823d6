/*
 * Runs a two-way voice talk with one IRC peer: a TCP control connection carries a short text
 * handshake, and the sound then travels both ways as UDP datagrams. The public object is a thin
 * front that other threads use; it starts a worker on a thread of its own and reaches it by posted
 * calls, while the worker reports back through atomics, a mutex-guarded format and notifications.
 * Captured sound goes from the capture callback straight into the send stream. Received datagrams
 * are converted to mono samples, stored in a ring and pulled through a jitter buffer by the output
 * callback. The streams and the ring have to exist before the media starts, which the handshake
 * phases ensure.
 */
#include "QRDCCAudioChat.h"

#include "IRCConnection.h"
#include "NotificationCenter.h"
#include "QRAVStream.h"
#include "QRAudioDevices.h"
#include "QRAudioRingBuffer.h"
#include "QRJitterBuffer.h"
#include "QRCFDCCSocket.h"
#include "QRDCCWire.h"
#include "QRMessage.h"
#include "QRNetUtils.h"
#include "QRSleepNotification.h"

#include <QThread>
#include <QtEndian>
#include <vector>

namespace {

// The chat that holds the fixed UDP ports, or null. It is claimed and given up only by
// compare-and-exchange, so two chats starting at once cannot both win and a chat that ends cannot
// clear another's claim.
std::atomic<QRDCCAudioChat*> hostChat{nullptr};

// The most mono samples one render pass fetches at once.
constexpr qsizetype RenderSamples = 16384;
// The largest datagram the receive side converts.
constexpr qsizetype MaxDatagram = 65536;

// The codec field: the code's four bytes in little-endian memory order.
QByteArray codecField(quint32 code)
{
    // For example, code 0x01020304 becomes the bytes 04 03 02 01 on a host of either byte order.
    char bytes[4];
    qToLittleEndian(code, bytes);
    return QByteArray(bytes, 4);
}

// The reverse of codecField. A field shorter than four bytes gives 0, and bytes after the fourth
// are ignored.
quint32 codecFromField(const QByteArray& field)
{
    return field.size() >= 4 ? qFromLittleEndian<quint32>(field.constData()) : 0;
}

// Whether this side can both play and record the format. A format that fails here may still be
// playable through an outside decoder, which takeFormat checks separately.
bool usable(const QRAudioCodec::Format& format)
{
    return QRAudioCodec::isValidRange(format) && QRAudioCodec::isSupported(format);
}

} // namespace

// The chat's work on its own thread: the control connection, the handshake and the media.
class QRDCCAudioChatWorker : public QObject {
public:
    // Built on the caller's thread, so it only stores its arguments. Whatever belongs to the
    // chat's thread is made in start().
    explicit QRDCCAudioChatWorker(QRDCCAudioChat* chat, bool listening) : m_chat(*chat), m_sending(listening) {}
    ~QRDCCAudioChatWorker() override { stopMedia(); }

    void start();
    void close();

private:
    // Opens the port, publishes the port really bound and then sends the offer; false when either
    // the listening or the offer fails, on which start() ends the worker.
    bool listen();
    bool negotiating();
    void accepted();
    void readyRead();
    void parseLine(const QByteArray& line);
    void doHandshake();
    // Reads the listener's AUDIOFORMAT fields into m_format, choosing between the offered format,
    // the same format for playing only, and this side's own capture settings.
    void takeFormat(const QList<QByteArray>& args);
    void sendMessage(const QByteArray& line);
    void disconnected(const QString& error);
    void acceptTimeout();
    void finish();

    bool makeStreams();
    // Sets up the ring and the converter; false with *why when the agreed format cannot be played.
    bool initOutput(QString* why);
    void startMedia(bool listenerOrder);
    void stopMedia();
    void convert(const quint8* bytes, qsizetype length);
    // Fills the output's buffer with frameCount interleaved stereo frames, so it writes frameCount
    // * 2 samples on every path.
    void render(qint16* frames, qsizetype frameCount);

    QRDCCAudioChat& m_chat;
    const bool m_sending; // the listening side
    QRCFDCCSocket* m_socket = nullptr;
    QByteArray m_data;
    // The handshake step: 1 once connected, 2 after the formats are settled, 0 before the
    // connection and again once the media was started. Commands are obeyed only in the phase that
    // expects them.
    int m_phase = 0;
    bool m_ended = false;
    // Set once this side has asked for the end, so that disconnected() does not show the resulting
    // socket error as a failure.
    bool m_closing = false;
    // The optional fifth AUDIOFORMAT field, handed on to an outside decoder. Empty on the
    // listening side.
    QByteArray m_decompParams;
    // The worker's own copy of the agreed format, read without a lock. m_chat.m_format is the copy
    // for other threads and is written under the chat's mutex.
    QRAudioCodec::Format m_format;
    bool m_sendsCapture = true; // false for a format nothing here encodes

    std::unique_ptr<QRSoundCapture> m_capture;
    std::unique_ptr<QRSoundOutput> m_output;
    std::unique_ptr<QRAVStream> m_sendStream;
    std::unique_ptr<QRAVStream> m_recvStream;
    std::unique_ptr<QRAudioRingBuffer> m_ring;
    QRJitterBuffer m_jitter;
    QRSoundConverter m_converter;
    std::vector<qint16> m_soundBuf;
    // Opens the way for render(): set with release order after the ring was built and the receive
    // stream started, and read there with acquire order, so a render that sees true also sees the
    // finished ring.
    std::atomic<bool> m_receiving{false};
};

void QRDCCAudioChatWorker::start()
{
    // Made here and not in the constructor because the socket must live on the thread whose event
    // loop runs it.
    m_socket = new QRCFDCCSocket(false, this);
    m_socket->setBindingAddress(m_chat.bindingAddress());
    QObject::connect(m_socket, &QRCFDCCSocket::connected, this, [this] {
        if (m_sending)
            accepted();
        else
            m_phase = 1;
        m_chat.m_connected.store(true);
        // The phase is already 1 here, so a line that came together with the connection is
        // accepted. Reading before the phase was set would answer the listener's AUDIOFORMAT with
        // an error.
        readyRead();
    });
    QObject::connect(m_socket, &QRCFDCCSocket::readyRead, this, [this] { readyRead(); });
    QObject::connect(m_socket, &QRCFDCCSocket::disconnected, this, [this](const QString& error) { disconnected(error); });
    QObject::connect(m_socket, &QRCFDCCSocket::acceptTimeout, this, [this] { acceptTimeout(); });
    if (m_sending) {
        if (!listen())
            finish();
        return;
    }
    const QString host = m_chat.remoteIPAddress();
    m_chat.postLine(QRDCCEndpoint::contactingLine(host, m_chat.dccPort()));
    if (!m_socket->connectToHost(host, m_chat.dccPort()))
        disconnected(QStringLiteral("no address to connect to"));
}

bool QRDCCAudioChatWorker::listen()
{
    QString error;
    if (!m_socket->acceptOnPort(m_chat.dccPort(), &error)) {
        m_chat.postLine(QRDCCEndpoint::cannotListenLine(QStringLiteral("audio chat"), m_chat.remoteNickname(), error));
        return false;
    }
    m_chat.m_listening.store(true);
    // The port asked for may be 0, for which the socket picks one from the DCC range; from here on
    // the chat shows the port actually bound.
    m_chat.m_port.store(m_socket->socketPort());
    m_chat.updateName();
    return negotiating();
}

bool QRDCCAudioChatWorker::negotiating()
{
    IRCConnection* connection = m_chat.ircConnection();
    // Without an IRC connection no offer can be sent, but that is no failure: the chat keeps
    // listening.
    if (!connection)
        return true;
    const QString address = m_chat.offerAddress();
    const std::optional<quint32> number = QRDCCEndpoint::offerNumber(address);
    if (!number) {
        m_chat.postLine(QStringLiteral("Error: unable to convert the IP address %1 to a network address").arg(address));
        return false;
    }
    const int port = m_chat.offerPort(m_socket->socketPort());
    const QString request = QStringLiteral("DCC AUDIO STREAM %1 %2").arg(*number).arg(port);
    if (!connection->sendCommand(QRDCCWire::ctcpLine(m_chat.remoteNickname(), request))) {
        m_chat.postLine(QStringLiteral("Error: the audio chat offer to %1 could not be sent").arg(m_chat.remoteNickname()));
        return false;
    }
    return true;
}

void QRDCCAudioChatWorker::accepted()
{
    m_chat.m_listening.store(false);
    m_chat.m_port.store(m_socket->localPort());
    // This has to come before the handshake goes on: makeStreams() sends the sound to this
    // address, so it must be that of the peer who really connected.
    m_chat.setRemoteIPAddress(m_socket->connectedHost());
    m_chat.updateName();
    NotificationCenter::defaultCenter()->postOnMainThread(QStringLiteral("DCCConnectionDidEstablished"), &m_chat, {}, true);
    doHandshake();
}

void QRDCCAudioChatWorker::doHandshake()
{
    // The phase is set before the format is sent, so that the peer's OK finds the listener waiting
    // for it.
    m_phase = 1;
    const QRAudioCodec::Format preset = m_chat.m_preset;
    m_format = usable(preset) ? preset : QRAudioCaptureSettings::load().format;
    // A preset with all four fields 0 means that none was chosen, and the capture settings are
    // then used without a word. If even one field is set, the user is told that the preset could
    // not be used.
    const bool presetGiven = preset.sampleRate || preset.sampleSize || preset.channelCount || preset.codec;
    if (presetGiven && !usable(preset)) {
        // Asked for a format this side cannot send (a codec it cannot encode, 24-bit samples, ...):
        // the user learns what the chat runs in instead.
        m_chat.postLine(QStringLiteral("The audio format %1 Hz, %2 bits, %3 channel(s), %4 cannot be sent; the audio chat with %5 "
                                       "uses %6 Hz, %7 bits, %8 channel(s), %9")
                            .arg(preset.sampleRate)
                            .arg(preset.sampleSize)
                            .arg(preset.channelCount)
                            .arg(QString::fromLatin1(QRAudioCodec::codeText(preset.codec)), m_chat.remoteNickname())
                            .arg(m_format.sampleRate)
                            .arg(m_format.sampleSize)
                            .arg(m_format.channelCount)
                            .arg(QString::fromLatin1(QRAudioCodec::codeText(m_format.codec))));
    }
    m_decompParams.clear();
    {
        QMutexLocker lock(&m_chat.m_mutex);
        m_chat.m_format = m_format;
    }
    sendMessage("AUDIOFORMAT " + QByteArray::number(m_format.sampleRate) + ',' + QByteArray::number(m_format.sampleSize) + ','
                + QByteArray::number(m_format.channelCount) + ',' + codecField(m_format.codec) + '\n');
}

// Drops the line when there is no connection, so callers such as close() may use it in any state.
void QRDCCAudioChatWorker::sendMessage(const QByteArray& line)
{
    if (m_socket && m_socket->isConnected())
        m_socket->sendBytes(line.constData(), line.size());
}

void QRDCCAudioChatWorker::readyRead()
{
    if (!m_socket)
        return;
    char bytes[4096];
    for (;;) {
        const qint64 read = m_socket->readBytes(bytes, sizeof bytes);
        if (read <= 0)
            break;
        // TCP may split a line over several reads or join several in one. The bytes are gathered
        // here, and an unfinished line stays in m_data until its newline arrives.
        m_data.append(bytes, read);
    }
    qsizetype end;
    // parseLine() can end the chat, so m_ended is tested again before each line.
    while (!m_ended && (end = m_data.indexOf('\n')) >= 0) {
        const QByteArray line = m_data.left(end);
        m_data.remove(0, end + 1);
        parseLine(line);
    }
    // A peer that never ends a line cannot grow the buffer without bound.
    if (m_data.size() > 4096)
        m_data.clear();
}

// Takes the handshake one step further for each line. The listener sends AUDIOFORMAT, the
// connector answers OK, the listener sends START, the connector starts its media and answers OK,
// and on that second OK the listener starts its own. A known command in the wrong phase either
// does nothing (OK) or is answered with an error (AUDIOFORMAT, START).
void QRDCCAudioChatWorker::parseLine(const QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray command = (space < 0 ? line : line.left(space)).toUpper();
    QList<QByteArray> args;
    if (space >= 0) {
        const qsizetype next = line.indexOf(' ', space + 1);
        // Only the text up to a second space is split: "AUDIOFORMAT 8000,16,1,abcd x" has its
        // first space at 11, its next at 28, and gives the four fields between them.
        args = line.mid(space + 1, next < 0 ? -1 : next - space - 1).split(',');
    }
    if (command == "OK") {
        if (m_sending && m_phase == 1) {
            if (!makeStreams())
                return;
            m_phase = 2;
            sendMessage("START\n");
        } else if (m_sending && m_phase == 2) {
            // Builds the ring, the jitter buffer and the converter, which the streams and the
            // output started on the next line work with.
            initOutput(nullptr);
            startMedia(true);
            m_phase = 0;
            NotificationCenter::defaultCenter()->postOnMainThread(QStringLiteral("DCCAudioChatDidFinishHandshake"), &m_chat);
        }
    } else if (command == "QUIT") {
        sendMessage("OK\n");
        // The listener only falls silent and leaves the connection open for the peer to close. The
        // connector closes it, which sends a QUIT of its own first.
        if (m_sending)
            stopMedia();
        else
            close();
    } else if (command == "AUDIOFORMAT" && !m_sending && m_phase == 1) {
        // The order matters: initOutput() needs the format and decoder parameters taken here, and
        // makeStreams() needs the format for its frame size.
        takeFormat(args);
        QString why;
        if (!initOutput(&why)) {
            // A stream this side cannot play, in a codec it cannot send either: nothing could
            // go either way.
            m_chat.postLine(QStringLiteral("The audio chat with %1 is refused: its sound is in %2, which cannot be played here: %3")
                                .arg(m_chat.remoteNickname(), QRAudioCodec::codecName(m_format.codec), why));
            close();
            return;
        }
        if (!m_sendsCapture)
            m_chat.postLine(QStringLiteral("The audio chat with %1 is in %2, which is played here but cannot be recorded: %1 hears "
                                           "nothing from this side")
                                .arg(m_chat.remoteNickname(), QRAudioCodec::codecName(m_format.codec)));
        if (!makeStreams())
            return;
        m_phase = 2;
        sendMessage("OK\n");
    } else if (command == "START" && !m_sending && m_phase == 2) {
        // The media starts before the OK goes out, so this side's attempt to receive has been made
        // by the time the listener reads the OK and begins to send.
        startMedia(false);
        m_phase = 0;
        sendMessage("OK\n");
        NotificationCenter::defaultCenter()->postOnMainThread(QStringLiteral("DCCAudioChatDidFinishHandshake"), &m_chat);
    } else if (!command.isEmpty() && command != "ERROR") {
        // An error line is never answered with one: two chats would answer each other forever.
        sendMessage("ERROR -50\n");
    }
}

void QRDCCAudioChatWorker::takeFormat(const QList<QByteArray>& args)
{
    QRAudioCodec::Format received;
    // A missing field or one that is no number becomes 0, so "AUDIOFORMAT 8000" is judged as 8000
    // Hz, 0 bits, 0 channels, codec 0.
    received.sampleRate = args.value(0).toInt();
    received.sampleSize = args.value(1).toInt();
    received.channelCount = args.value(2).toInt();
    received.codec = codecFromField(args.value(3));
    if (args.size() > 4 && !args.at(4).isEmpty())
        m_decompParams = args.at(4);
    m_sendsCapture = true;
    if (usable(received)) {
        m_format = received;
    } else if (QRAudioCodec::isValidRange(received) && QRAudioCodec::isDecodedOutside(received.codec)) {
        // Played where a decoder can be made (initOutput says when not); never recorded: nothing
        // here encodes it, and the peer would take any other format for it.
        m_format = received;
        m_sendsCapture = false;
    } else {
        m_format = QRAudioCaptureSettings::load().format;
        m_chat.postLine(QStringLiteral("The audio format %1 offered by %2 cannot be used; using %3 Hz, %4 bits, %5 channel(s), %6")
                            .arg(QString::fromLatin1(args.value(0) + ',' + args.value(1) + ',' + args.value(2) + ',' + args.value(3)),
                                 m_chat.remoteNickname())
                            .arg(m_format.sampleRate)
                            .arg(m_format.sampleSize)
                            .arg(m_format.channelCount)
                            .arg(QString::fromLatin1(QRAudioCodec::codeText(m_format.codec))));
    }
    QMutexLocker lock(&m_chat.m_mutex);
    m_chat.m_format = m_format;
}

bool QRDCCAudioChatWorker::makeStreams()
{
    // Streams made once are kept for the life of the worker; stopMedia() stops them but does not
    // destroy them.
    if (m_sendStream)
        return true;
    const QString host = m_chat.remoteIPAddress();
    // The ports are crossed: the listener sends to ConnectorReceivePort and receives on
    // ListenerReceivePort, and the connector does the reverse, so each side's sending port is the
    // one the other listens on.
    m_sendStream = QRAVStream::forSend(m_sending ? QRDCCAudioChat::ConnectorReceivePort : QRDCCAudioChat::ListenerReceivePort, host);
    m_recvStream = QRAVStream::forReceive(m_sending ? QRDCCAudioChat::ListenerReceivePort : QRDCCAudioChat::ConnectorReceivePort, host);
    m_sendStream->setFrameBytes(QRAudioCodec::frameBytes(m_format));
    m_recvStream->setDelegate([this](const quint8* bytes, qsizetype length) { convert(bytes, length); });
    return true;
}

bool QRDCCAudioChatWorker::initOutput(QString* why)
{
    // Sized once for the largest pass, so render() need not allocate memory while it is filling
    // the output. The ring and jitter buffer are renewed too, leaving no old sound to play.
    m_soundBuf.assign(size_t(RenderSamples), 0);
    m_ring = std::make_unique<QRAudioRingBuffer>(QRDCCAudioChat::PlaybackRingBytes);
    m_jitter = QRJitterBuffer();
    // Datagrams are converted only once the converter exists.
    std::unique_ptr<QRAudioDecoder> outside;
    if (QRAudioCodec::isDecodedOutside(m_format.codec)) {
        QString error;
        QRAudioDevices* devices = QRAudioDevices::shared();
        outside = devices ? devices->makeDecoder(m_format, m_decompParams, &error) : nullptr;
        if (!outside) {
            if (why)
                *why = devices ? error : QStringLiteral("no audio devices are available");
            return false;
        }
    }
    if (!m_converter.begin(m_format, MaxDatagram, std::move(outside))) {
        if (why)
            *why = QStringLiteral("the format is not one a stream can be in");
        return false;
    }
    return true;
}

// Starts the four parts in the order for this side of the chat. Each failure is shown to the user
// and the rest still start, so a machine without a microphone can listen and one without an output
// can talk.
void QRDCCAudioChatWorker::startMedia(bool listenerOrder)
{
    QRAudioDevices* devices = QRAudioDevices::shared();
    if (!devices) {
        m_chat.postLine(QStringLiteral("Error: no audio devices are available for the audio chat with %1").arg(m_chat.remoteNickname()));
        return;
    }
    QString error;
    auto startRecv = [&] {
        // Until start() has returned true render() gives silence, though datagrams may already be
        // converted into the ring.
        m_receiving.store(m_recvStream->start(), std::memory_order_release);
        if (!m_receiving.load())
            m_chat.postLine(QStringLiteral("Error: the audio chat cannot receive: %1").arg(m_recvStream->errorString()));
    };
    auto startSend = [&] {
        if (!m_sendStream->start())
            m_chat.postLine(QStringLiteral("Error: the audio chat cannot send: %1").arg(m_sendStream->errorString()));
    };
    auto startCapture = [&] {
        if (!m_sendsCapture)
            return;
        m_capture = devices->makeCapture();
        const QRAudioCaptureSettings::Settings settings = QRAudioCaptureSettings::load();
        if (m_capture)
            m_capture->setInput(settings.input, settings.gainPercent);
        QRSoundCapture* capture = m_capture.get();
        QRAVStream* stream = m_sendStream.get();
        QRDCCAudioChat* chat = &m_chat;
        // The callback holds plain pointers to the capture and the send stream, so both must
        // outlive it. stopMedia() therefore stops the capture before it touches the stream.
        if (!capture || !capture->start(m_format, [capture, stream, chat](const quint8* bytes, qsizetype length) {
                stream->sendPacket(bytes, length);
                chat->m_inputLevel.store(quint8(capture->level()), std::memory_order_relaxed);
            }, &error)) {
            m_capture.reset();
            m_chat.postLine(QStringLiteral("Error: no audio input for the audio chat: %1").arg(error));
        }
    };
    auto startOutput = [&] {
        m_output = devices->makeOutput();
        if (!m_output || !m_output->start([this](qint16* frames, qsizetype count) { render(frames, count); }, &error)) {
            m_output.reset();
            m_chat.postLine(QStringLiteral("Error: no audio output for the audio chat: %1").arg(error));
        }
    };
    if (listenerOrder) {
        startSend();
        startRecv();
        startCapture();
        startOutput();
    } else {
        startRecv();
        startOutput();
        startSend();
        startCapture();
    }
}

// May be called at any time and more than once: a QUIT, close(), disconnected() and the destructor
// all come here. The users of the streams and the ring stop first, then the streams themselves.
void QRDCCAudioChatWorker::stopMedia()
{
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
    m_receiving.store(false, std::memory_order_release);
    if (m_recvStream)
        m_recvStream->stop();
    if (m_sendStream)
        m_sendStream->stop();
    m_chat.m_inputLevel.store(0);
    m_chat.m_outputLevel.store(0);
}

void QRDCCAudioChatWorker::convert(const quint8* bytes, qsizetype length)
{
    // Counts every datagram that arrives, including those dropped below because the converter or
    // the ring is not there yet.
    m_chat.m_datagrams.fetch_add(1, std::memory_order_relaxed);
    if (!m_converter.isReady() || !m_ring)
        return;
    qsizetype count = 0;
    const qint16* samples = m_converter.convert(bytes, length, &count);
    // The ring counts bytes and the samples are 16-bit mono, so 160 samples are stored as 320
    // bytes.
    if (count > 0)
        m_ring->store(samples, quint32(count * 2));
}

void QRDCCAudioChatWorker::render(qint16* frames, qsizetype frameCount)
{
    if (!m_receiving.load(std::memory_order_acquire) || !m_ring) {
        // The buffer must be filled even when nothing is received, or the device would play
        // whatever was left in it.
        std::fill_n(frames, frameCount * 2, qint16(0));
        m_chat.m_outputLevel.store(0, std::memory_order_relaxed);
        return;
    }
    // The jitter buffer plays what has come and stands in silence for what has not; it passes
    // over only what waits beyond the delay a talk can bear.
    int loudest = 0;
    for (qsizetype done = 0; done < frameCount;) {
        // A long request is served in passes that fit m_soundBuf: 20000 frames take one pass of
        // 16384 and one of 3616.
        const qsizetype n = std::min(RenderSamples, frameCount - done);
        m_jitter.pull(*m_ring, m_soundBuf.data(), quint32(n));
        for (qsizetype i = 0; i < n; ++i) {
            const qint16 s = m_soundBuf[size_t(i)];
            // The ring holds mono, so each sample goes to both the left and the right channel.
            frames[2 * (done + i)] = s;
            frames[2 * (done + i) + 1] = s;
            loudest = std::max<int>(loudest, s);
        }
        done += n;
    }
    // Scales the largest 16-bit sample to the 0 to 255 of the level: 32767 >> 7 is 255 and 12800
    // >> 7 is 100.
    m_chat.m_outputLevel.store(quint8(std::min(loudest >> 7, 255)), std::memory_order_relaxed);
}

// Reached from the socket's signal and also straight from start() when connecting cannot even
// begin. The flags are cleared before finish() so that the chat no longer reads as connected when
// its thread ends.
void QRDCCAudioChatWorker::disconnected(const QString& error)
{
    if (!m_closing && !error.isEmpty())
        m_chat.postLine(QStringLiteral("Error: %1").arg(error));
    stopMedia();
    m_chat.m_connected.store(false);
    m_chat.m_listening.store(false);
    finish();
}

void QRDCCAudioChatWorker::acceptTimeout()
{
    m_chat.postLine(QStringLiteral("DCC AUDIO CHAT to %1 timed out. Aborting!!").arg(m_chat.remoteNickname()));
    NotificationCenter::defaultCenter()->postOnMainThread(QStringLiteral("DCCAudioConnectionTimedout"), &m_chat);
    close();
}

// With an open socket the end comes in two steps: QUIT is queued and flushed, and the disconnected
// signal then leads to finish(). Without one no signal would come, so the flags are cleared and
// the worker finished here. While only listening, the QUIT is dropped by sendMessage().
void QRDCCAudioChatWorker::close()
{
    m_closing = true;
    if (m_ended)
        return;
    stopMedia();
    if (m_socket && (m_socket->isConnected() || m_socket->isListening())) {
        sendMessage("QUIT\n");
        m_socket->disconnectFromHost(true);
        return; // the disconnected signal ends the thread
    }
    m_chat.m_connected.store(false);
    m_chat.m_listening.store(false);
    finish();
}

void QRDCCAudioChatWorker::finish()
{
    // Several paths can lead here, such as a failed offer, a lost connection and a close, but the
    // thread must be told to end only once.
    if (m_ended)
        return;
    m_ended = true;
    m_chat.m_thread.endWorker(this, m_socket);
}

// --- The context ---------------------------------------------------------------------------------

QRDCCAudioChat::QRDCCAudioChat(int port) : QRDCCEndpoint(QStringLiteral("0.0.0.0"), 1)
{
    // A port outside 0 to 65535, such as 70000, is stored as 0, the value that lets the socket
    // choose a port when listening.
    m_port.store(port >= 0 && port <= 65535 ? port : 0);
    NotificationCenter::defaultCenter()->addObserver(this, QRSleepNotification::WillSleepNotification, nullptr,
                                                     [this](const Notification&) { closeConnection(); });
}

QRDCCAudioChat::~QRDCCAudioChat()
{
    // Removed first, so that a sleep notification cannot call into a chat that is being destroyed.
    // The wait below then keeps the members alive until the worker, which refers to them, is done.
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_thread.isRunning()) {
        closeConnection();
        m_thread.wait();
    }
    m_thread.release();
    QRDCCAudioChat* self = this;
    // Gives up the claim only if it is still this chat's. The exchange overwrites its first
    // argument on failure, hence the local copy.
    hostChat.compare_exchange_strong(self, nullptr);
}

void QRDCCAudioChat::setRemoteNickname(const QString& nick)
{
    QRDCCEndpoint::setRemoteNickname(nick);
    updateName();
}

QRAudioCodec::Format QRDCCAudioChat::format() const
{
    // The worker writes the format from its own thread, so the copy is made under the lock and
    // cannot mix old and new fields.
    QMutexLocker lock(&m_mutex);
    return m_format;
}

int QRDCCAudioChat::inputLevel() const
{
    return m_inputLevel.load(std::memory_order_relaxed);
}

void QRDCCAudioChat::updateName()
{
    setContextName(QStringLiteral("Audio Chat with %1").arg(remoteNickname()));
}

void QRDCCAudioChat::postLine(const QString& text) const
{
    // Called from the worker's thread as well, so the line is handed to the main thread for
    // display. Nothing is posted when no message could be made.
    if (std::shared_ptr<const QRMessage> message = QRMessage::make(text, QString(), QRMessage::CTCP, {}))
        NotificationCenter::defaultCenter()->postOnMainThread(QRMessageNeedDisplay, nullptr, {}, false, std::move(message));
}

bool QRDCCAudioChat::listen() { return start(true); }
bool QRDCCAudioChat::connect() { return start(false); }

bool QRDCCAudioChat::start(bool listening)
{
    // Tested before the claim, so a second start of a running chat just returns false instead of
    // reporting its own claim as another chat's.
    if (m_thread.isStarted())
        return false;
    QRDCCAudioChat* none = nullptr;
    if (!hostChat.compare_exchange_strong(none, this)) {
        postLine(QStringLiteral("Error: the audio chat with %1 is refused: another audio chat is running, and only one at a time "
                                "can use the UDP ports %2 and %3")
                     .arg(remoteNickname())
                     .arg(ConnectorReceivePort)
                     .arg(ListenerReceivePort));
        return false;
    }
    updateName();
    // Loaded before the worker exists, since the worker asks for the shared devices during the
    // handshake.
    QRAudioDevices::load();
    m_thread.start(this, QStringLiteral("DCC audio chat ") + remoteNickname(), std::make_unique<QRDCCAudioChatWorker>(this, listening),
                   [](QRDCCAudioChatWorker& worker) { worker.start(); }, [this] {
                       QRDCCAudioChat* self = this;
                       // The claim is dropped before the notification goes out, so an observer
                       // that starts a new chat in answer to it finds the ports' slot free.
                       hostChat.compare_exchange_strong(self, nullptr);
                       NotificationCenter::defaultCenter()->post(QStringLiteral("DCCConnectionDidClose"), this);
                   });
    return true;
}

// Only asks the worker to close and returns at once. The connection may still be open afterwards;
// waitForThread() waits for the real end.
bool QRDCCAudioChat::closeConnection()
{
    m_thread.post([](QRDCCAudioChatWorker& worker) { worker.close(); });
    return true;
}

void QRDCCAudioChat::waitForThread() { m_thread.wait(); }
