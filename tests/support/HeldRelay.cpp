/*
 * Forwards TCP between clients and a local server, with one Link per client that pairs two sockets
 * with a buffer. Client bytes go straight to the server socket, while server bytes gather in the
 * buffer until release() sets a flag and pass() writes them out. HeldRelay owns the thread and
 * sends listening, releasing and deletion to the worker there; only the atomic counters are read
 * directly from other threads.
 */
#include "HeldRelay.h"

#include "QuorThread.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Lives on the relay's thread; the counters are read from the test's.
class HeldRelayWorker : public QObject {
public:
    explicit HeldRelayWorker(quint16 serverPort) : m_serverPort(serverPort) {}

    // The server is created here and not in the constructor, because the constructor runs on the
    // caller's thread before the worker is moved. Port 0 reports that listening failed.
    quint16 listen()
    {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost))
            return 0;
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_server->nextPendingConnection())
                link(client);
        });
        return m_server->serverPort();
    }

    void release()
    {
        // Set before the loop, so bytes that arrive later are passed on by the readyRead handler
        // itself.
        m_released = true;
        for (Link& link : m_links)
            pass(link);
    }

    std::atomic<qint64> held{0};
    std::atomic<int> clients{0};

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray held;
        bool serverEnded = false;
    };

    void link(QTcpSocket* client)
    {
        ++clients;
        auto* server = new QTcpSocket(this);
        client->setParent(this);
        m_links.append({client, server, {}, false});
        // The handlers keep an index because a later append may move the list's elements. Links
        // are not removed, so the index stays right.
        const qsizetype index = m_links.size() - 1;
        QObject::connect(client, &QTcpSocket::readyRead, this, [this, index] {
            // Until the server's link is up, what the client sends waits in its socket.
            Link& l = m_links[index];
            if (l.server && l.server->state() == QAbstractSocket::ConnectedState)
                l.server->write(l.client->readAll());
        });
        QObject::connect(client, &QTcpSocket::disconnected, this, [this, index] {
            if (QTcpSocket* upstream = m_links[index].server)
                upstream->disconnectFromHost();
        });
        QObject::connect(server, &QTcpSocket::readyRead, this, [this, index] {
            Link& l = m_links[index];
            const QByteArray bytes = l.server->readAll();
            l.held += bytes;
            // This is the total over all links, not this link's buffer: with 10 bytes held for one
            // client and 5 for another it is 15, and passing on the first leaves 5.
            held += bytes.size();
            if (m_released)
                pass(l);
        });
        QObject::connect(server, &QTcpSocket::disconnected, this, [this, index] {
            Link& l = m_links[index];
            l.serverEnded = true;
            if (m_released)
                pass(l);
        });
        // Sends what the client wrote before this link was up; without it those bytes would wait
        // until the client sent more.
        QObject::connect(server, &QTcpSocket::connected, this, [this, index] {
            Link& l = m_links[index];
            if (l.client && l.client->bytesAvailable() > 0)
                l.server->write(l.client->readAll());
        });
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }

    // Writes before it disconnects, since disconnectFromHost() lets pending bytes go out first. It
    // does nothing more than that when called again with an empty buffer.
    void pass(Link& l)
    {
        if (!l.client)
            return;
        if (!l.held.isEmpty()) {
            held -= l.held.size();
            l.client->write(l.held);
            l.held.clear();
        }
        if (l.serverEnded)
            l.client->disconnectFromHost();
    }

    quint16 m_serverPort;
    QTcpServer* m_server = nullptr;
    QList<Link> m_links;
    bool m_released = false;
};

HeldRelay::HeldRelay(quint16 serverPort)
{
    m_thread.setObjectName(QStringLiteral("HeldRelay"));
    m_thread.start();
    m_worker = new HeldRelayWorker(serverPort);
    m_worker->moveToThread(&m_thread);
    runThere([this] { m_port = m_worker->listen(); });
}

HeldRelay::~HeldRelay()
{
    // The sockets belong to the relay's thread, so the worker is deleted there, and before quit()
    // while that thread still takes work.
    runThere([this] { delete m_worker; });
    m_thread.quit();
    m_thread.wait();
}

void HeldRelay::release()
{
    runThere([this] { m_worker->release(); });
}

void HeldRelay::runThere(const std::function<void()>& work)
{
    QuorThread::runAndWait(m_worker, work);
}

qint64 HeldRelay::heldBytes() const
{
    return m_worker->held.load();
}

int HeldRelay::clients() const
{
    return m_worker->clients.load();
}
