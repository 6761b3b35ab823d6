/*
 * Keeps what the two ends of a DCC connection are known by and works out from it the address and
 * port an offer announces. The remote nick and address may change during the run and are read and
 * written under m_remoteMutex; the other settings have no lock and must be in place before the
 * run. answerPeer is independent of this state and limits the replies a peer can cause.
 */
#include "QRDCCEndpoint.h"

#include "IRCConnection.h"
#include "IRCParser.h"
#include "QRNetUtils.h"

QRDCCEndpoint::QRDCCEndpoint(const QString& unsetAddress, int lowestFakePort)
    : m_unsetAddress(unsetAddress), m_lowestFakePort(lowestFakePort), m_ipAddress(unsetAddress),
      m_remoteIPAddress(unsetAddress)
{
}

void QRDCCEndpoint::setIRCConnection(IRCConnection* connection)
{
    m_connection = connection;
    m_connectionGuard = connection;
}

// The raw pointer is handed out only while the guard is set, which is why setIRCConnection must
// always store both.
IRCConnection* QRDCCEndpoint::ircConnection() const { return m_connectionGuard ? m_connection : nullptr; }

void QRDCCEndpoint::setRemoteNickname(const QString& nick)
{
    QMutexLocker lock(&m_remoteMutex);
    m_remoteNickname = nick;
}

void QRDCCEndpoint::setRemoteIPAddress(const QString& address)
{
    QMutexLocker lock(&m_remoteMutex);
    m_remoteIPAddress = address.isEmpty() ? m_unsetAddress : address;
}

QString QRDCCEndpoint::remoteNickname() const
{
    QMutexLocker lock(&m_remoteMutex);
    return m_remoteNickname;
}

QString QRDCCEndpoint::remoteIPAddress() const
{
    QMutexLocker lock(&m_remoteMutex);
    return m_remoteIPAddress;
}

QString QRDCCEndpoint::offerAddress() const
{
    if (!m_fakeAddress.isEmpty())
        return m_fakeAddress;
    // An own address equal to the peer's would lead the peer to itself, so the local address is
    // named instead.
    if (!m_ipAddress.isEmpty() && m_ipAddress == remoteIPAddress())
        return QRNetUtils::localAddress();
    return m_ipAddress;
}

std::optional<quint32> QRDCCEndpoint::offerNumber(const QString& address)
{
    const quint32 number = QRNetUtils::networkAddressFromIP(address);
    if (number == 0xFFFFFFFFu)
        return std::nullopt;
    return number;
}

int QRDCCEndpoint::offerPort(int listeningPort) const
{
    // With a lowest fake port of 1024, a fake port of 5000 is announced, while 80 or the initial
    // -1 gives the listening port.
    return m_fakePort >= m_lowestFakePort ? m_fakePort : listeningPort;
}

QString QRDCCEndpoint::listeningLine(const QString& host, int port)
{
    return QStringLiteral("Listening on interface %1 port %2").arg(host).arg(port);
}

QString QRDCCEndpoint::contactingLine(const QString& host, int port)
{
    return QStringLiteral("Contacting host %1 on port %2").arg(host).arg(port);
}

QString QRDCCEndpoint::cannotListenLine(const QString& what, const QString& nick, const QString& error)
{
    return QStringLiteral("Error: the %1 with %2 cannot listen: %3").arg(what, nick, error);
}

QString QRDCCEndpoint::unconvertibleAddressLine()
{
    return QStringLiteral("Error: unable to convert the IP address to the netowrk address");
}

void QRDCCEndpoint::answerPeer(IRCConnection* connection, const QString& nick, const QString& line)
{
    if (!connection)
        return;
    if (!connection->onConnectionThread()) {
        connection->sendCommand(line, false);
        return;
    }
    // The answer is counted before it is sent. Without a parser there is no count to take from,
    // and the line goes out.
    if (IRCParser* parser = connection->parser(); parser && !parser->spendCTCPAnswer(nick))
        return;
    connection->sendAnswer(line, false);
}
