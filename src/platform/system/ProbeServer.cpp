/*
 * Answers text queries over a local socket, driven by the event loop: the factory opens the
 * server, newConnection leads to acceptConnections(), and each socket's readyRead passes complete
 * lines to the answer function and writes the replies back.
 */
#include "ProbeServer.h"

#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdio>

ProbeServer::ProbeServer(Answer answer)
    : m_answer(std::move(answer))
{
}

ProbeServer::~ProbeServer() = default;

std::unique_ptr<ProbeServer> ProbeServer::fromEnvironment(const char* environmentVariable, const char* program,
                                                          Answer answer)
{
    const QString path = qEnvironmentVariable(environmentVariable);
    if (path.isEmpty())
        return nullptr;
    std::unique_ptr<ProbeServer> probe(new ProbeServer(std::move(answer)));
    probe->m_server = new QLocalServer(probe.get());
    // Must be set before listen(), which creates the socket with these permissions.
    probe->m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a run that crashed would make listen() fail, so it goes first.
    QLocalServer::removeServer(path);
    if (!probe->m_server->listen(path)) {
        std::fprintf(stderr, "%s: %s: cannot listen on %s: %s\n", program, environmentVariable, qPrintable(path),
                     qPrintable(probe->m_server->errorString()));
        return nullptr;
    }
    connect(probe->m_server, &QLocalServer::newConnection, probe.get(), &ProbeServer::acceptConnections);
    return probe;
}

void ProbeServer::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // One readyRead may bring several lines or part of one: the complete ones are answered
            // now, and a partial one stays buffered until its line feed arrives.
            while (socket->canReadLine()) {
                const QString query = QString::fromUtf8(socket->readLine()).trimmed();
                socket->write(QJsonDocument(m_answer(query)).toJson(QJsonDocument::Compact));
                socket->write("\n");
            }
        });
    }
}
