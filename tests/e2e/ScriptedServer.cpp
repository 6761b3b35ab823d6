/*
 * Plays the server end of a TCP link on loopback, on a port the system picks. Accepting a client
 * resets the per-client state and hooks up its socket. Each chunk read is then recorded raw and
 * cut into timestamped lines before onData sees it, so a handler can look up the lines its chunk
 * completed. Raw bytes, lines and times run on across clients.
 */
#include "ScriptedServer.h"

#include <sys/socket.h>

ScriptedServer::ScriptedServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedServer::accept);
}

ScriptedServer::~ScriptedServer()
{
    if (m_client)
        m_client->abort();
}

void ScriptedServer::accept()
{
    QTcpSocket* socket = m_server.nextPendingConnection();
    if (!socket)
        return;
    if (m_client && !replaceClient) { // one client at a time
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (m_client) {
        // Cut off first, so that the abort's disconnected signal, or unread data, from the old
        // socket no longer reaches this object.
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
    }
    m_client = socket;
    m_clientClosed = false;
    // Half a line from the previous client must not become the start of this one's first line.
    m_partial.clear();
    ++m_clientCount;
    m_acceptTime = m_clock.elapsed();
    socket->setParent(this);
    connect(socket, &QIODevice::readyRead, this, &ScriptedServer::readClient);
    connect(socket, &QAbstractSocket::disconnected, this, [this] { m_clientClosed = true; });
    if (onClient)
        onClient(*this);
}

void ScriptedServer::readClient()
{
    if (!m_client)
        return;
    const QByteArray chunk = m_client->readAll();
    m_received += chunk;
    m_partial += chunk;
    qsizetype end;
    // One chunk may hold several lines or none: "NICK a\r\nUS" records "NICK a" and keeps "US" for
    // the next read.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        QByteArray line = m_partial.left(end);
        if (line.endsWith('\r'))
            line.chop(1);
        m_lines.append(line);
        m_lineTimes.append(m_clock.elapsed());
        m_partial.remove(0, end + 1);
    }
    if (onData)
        onData(*this, chunk);
}

void ScriptedServer::send(const QByteArray& bytes)
{
    if (!m_client)
        return;
    m_client->write(bytes);
    m_client->flush();
}

void ScriptedServer::closeClient(bool abort)
{
    if (!m_client)
        return;
    if (abort) {
        // SO_LINGER with a zero timeout makes close() send RST instead of FIN.
        const struct linger option{1, 0};
        ::setsockopt(int(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
        m_client->abort();
    } else {
        // Unlike abort, disconnectFromHost lets bytes still queued go out before closing.
        m_client->flush();
        m_client->disconnectFromHost();
    }
}

void ScriptedServer::answerRegistration(const QByteArray& welcome, OnQuit onQuit)
{
    onData = [welcome, onQuit](ScriptedServer& peer, const QByteArray& chunk) {
        // Each line feed in the chunk ends one line: those lines are the newest received. A line
        // seen in an earlier chunk is not answered again.
        const QList<QByteArray> lines = peer.receivedLines();
        // For example, "USER a\r\nQUIT" has one line feed, so only the USER line is looked at;
        // QUIT waits for the chunk that ends it.
        for (const QByteArray& line : lines.mid(lines.size() - chunk.count('\n'))) {
            if (line.startsWith("USER ") && !welcome.isEmpty())
                peer.send(welcome);
            if (line.startsWith("QUIT ") && onQuit == OnQuit::CloseLink)
                peer.closeClient();
        }
    };
}
