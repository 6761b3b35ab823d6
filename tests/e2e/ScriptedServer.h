#pragma once
// A scripted TCP peer on the main thread, for what a real server never sends: over-long lines,
// NUL bytes, a proxy that answers garbage or closes mid-reply, a TLS peer that resets mid-handshake.
// It accepts one client at a time (a client that reconnects takes the place of the one before when
// replaceClient is set), records what the clients send (with the time each line arrived), and
// sends or closes when the test says.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

class ScriptedServer : public QObject {
    Q_OBJECT
public:
    ScriptedServer();
    ~ScriptedServer() override;

    quint16 port() const { return m_server.serverPort(); }
    bool hasClient() const { return !m_client.isNull(); }
    // Clients accepted so far.
    int clientCount() const { return m_clientCount; }
    // The current client's own port (the client's local port).
    quint16 clientPort() const { return m_client ? m_client->peerPort() : 0; }
    bool clientClosed() const { return m_clientClosed; }
    QByteArray received() const { return m_received; }
    // Each complete line received (CR LF removed) and the milliseconds since listening began.
    QList<QByteArray> receivedLines() const { return m_lines; }
    QList<qint64> lineTimes() const { return m_lineTimes; }
    // When the client was accepted, on the same clock as lineTimes().
    qint64 acceptTime() const { return m_acceptTime; }
    // Now, on the same clock as lineTimes(): taken before a client sends, a lower bound of when
    // it sent (a line is recorded when the test's thread reads it, which a busy machine delays).
    qint64 elapsed() const { return m_clock.elapsed(); }

    void send(const QByteArray& bytes);
    // Closes the client connection cleanly, or with a reset (RST) when abort is true.
    void closeClient(bool abort = false);

    // Called for every chunk the client sends (after it is recorded).
    std::function<void(ScriptedServer&, const QByteArray&)> onData;
    // Called when a client is accepted.
    std::function<void(ScriptedServer&)> onClient;
    // A new client replaces the current one (which is closed) instead of being turned away.
    bool replaceClient = false;

    // What answerRegistration welcomes a client with unless told otherwise.
    static constexpr const char* Welcome = ":srv 001 quorbot :Welcome\r\n";
    enum class OnQuit { CloseLink, KeepLink };
    // Plays an IRC server's part for a session that only needs to be registered (as onData):
    // sends welcome (nothing when empty) once the client's USER line came, and ends the link after
    // the client's QUIT as a real server does, unless onQuit keeps it open.
    void answerRegistration(const QByteArray& welcome = Welcome, OnQuit onQuit = OnQuit::CloseLink);

private:
    void accept();
    void readClient();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QElapsedTimer m_clock;
    QByteArray m_received;
    QByteArray m_partial;
    QList<QByteArray> m_lines;
    QList<qint64> m_lineTimes;
    bool m_clientClosed = false;
    int m_clientCount = 0;
    qint64 m_acceptTime = -1;
};
