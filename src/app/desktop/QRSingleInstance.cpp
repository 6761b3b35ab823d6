#include "QRSingleInstance.h"

#include "Paths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

QRSingleInstance::QRSingleInstance(QObject* parent) : QObject(parent) {}

QRSingleInstance::~QRSingleInstance() = default;

QString QRSingleInstance::serverName()
{
    const QByteArray folder = QCryptographicHash::hash(Paths::configDir().toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("quor-%1-%2").arg(::getuid()).arg(QString::fromLatin1(folder.left(16)));
}

bool QRSingleInstance::sendToRunningInstance(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out << arguments;
    socket.write(block);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has the whole list.
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("OK");
}

bool QRSingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(serverName())) {
        // A socket left by an instance that crashed: nobody answers on it.
        QLocalServer::removeServer(serverName());
        if (!m_server->listen(serverName()))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &QRSingleInstance::readConnection);
    return true;
}

void QRSingleInstance::readConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.startTransaction();
            QStringList arguments;
            in >> arguments;
            if (!in.commitTransaction())
                return;
            socket->write("OK");
            socket->flush();
            Q_EMIT argumentsReceived(arguments);
        });
    }
}
