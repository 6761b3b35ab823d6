#pragma once
// The two ends of a DCC connection as a file transfer (QRDCCSend), a chat (QRDCCChat) and a voice
// chat (QRDCCAudioChat) are configured with them: the IRC connection an offer goes through, the
// own and the remote nick and address, the address and port to announce instead of the real ones,
// and the local address to bind; the address and port an offer names, and the lines of listening,
// connecting and an address that cannot be offered.
// Configured on the main thread before the run; read from any thread. The remote nick and address,
// which change while the connection runs, are guarded by a mutex of their own.

#include <QMutex>
#include <QPointer>
#include <QString>
#include <optional>

class IRCConnection;

class QRDCCEndpoint {
public:
    // unsetAddress: what an empty own or remote address is kept as. lowestFakePort: the lowest
    // fake port an offer announces; below it the offer names the listening port.
    explicit QRDCCEndpoint(const QString& unsetAddress = QString(), int lowestFakePort = 0);

    // --- Configuration (before the run) -------------------------------------------------------
    void setIRCConnection(IRCConnection* connection);
    void setNickname(const QString& nick) { m_nickname = nick; }
    void setIPAddress(const QString& address) { m_ipAddress = address.isEmpty() ? m_unsetAddress : address; }
    void setRemoteNickname(const QString& nick);
    void setRemoteIPAddress(const QString& address);
    void setFakeAddress(const QString& address) { m_fakeAddress = address; }
    void setFakePort(int port) { m_fakePort = port; }
    void setBindingAddress(const QString& address) { m_bindingAddress = address; }

    // --- Queries (any thread) ----------------------------------------------------------------
    // Null once the connection is gone.
    IRCConnection* ircConnection() const;
    QString nickname() const { return m_nickname; }
    QString IPAddress() const { return m_ipAddress; }
    QString remoteNickname() const;
    QString remoteIPAddress() const;
    QString fakeAddress() const { return m_fakeAddress; }
    int fakePort() const { return m_fakePort; }
    QString bindingAddress() const { return m_bindingAddress; }

    // --- The offer -----------------------------------------------------------------------------
    // The address an offer names: the fake address when there is one, else the own address, or
    // the machine's local address when the own address is the peer's.
    QString offerAddress() const;
    // The address as the number an offer carries; nullopt when it does not convert.
    static std::optional<quint32> offerNumber(const QString& address);
    // The port an offer names: the fake port when it is the lowest fake port or more, else the
    // port listened on.
    int offerPort(int listeningPort) const;

    // --- The lines of the two ends -------------------------------------------------------------
    static QString listeningLine(const QString& host, int port);
    static QString contactingLine(const QString& host, int port);
    // what: "DCC chat", "audio chat".
    static QString cannotListenLine(const QString& what, const QString& nick, const QString& error);
    // The offer is not sent: shown in the IRC connection's window.
    static QString unconvertibleAddressLine();

    // --- Lines to the peer ---------------------------------------------------------------------
    // Sends line to the peer nick because of what it sent (a refusal, an error reply): on the
    // connection's thread it takes one of the connection's CTCP answers for that nick, so a flood
    // of offers never takes the answers of others, and is dropped once its share is spent; it is
    // sent paced behind the user's own lines. From another thread (the user refused an offer) it
    // is sent as the user's own line.
    static void answerPeer(IRCConnection* connection, const QString& nick, const QString& line);

protected:
    ~QRDCCEndpoint() = default;

private:
    const QString m_unsetAddress;
    const int m_lowestFakePort;
    // The connection, and a guard that turns null when it is destroyed.
    IRCConnection* m_connection = nullptr;
    QPointer<QObject> m_connectionGuard;
    QString m_nickname;
    QString m_ipAddress;
    QString m_fakeAddress;
    int m_fakePort = -1;
    QString m_bindingAddress;

    mutable QMutex m_remoteMutex;
    QString m_remoteNickname;
    QString m_remoteIPAddress;
};
