#include "QRSingleInstance.h"

#include "Paths.h"
#include "RuntimeDir.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class HandOver {
    Taken,          // the running instance took the list
    NobodyTook,     // nobody listens, or the listener left without taking it: the list may be sent again
    ForeignPeer,    // the socket belongs to another user: nothing was sent
    NoAnswer,       // sent, and no answer before the deadline: it must not be sent again
};

// The user id of the process at the other end of a connected local socket; false when the
// kernel does not tell.
bool peerUser(qintptr descriptor, uid_t* uid)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    *uid = credentials.uid;
    return true;
}

bool peerIsThisUser(qintptr descriptor)
{
    uid_t uid = 0;
    return peerUser(descriptor, &uid) && uid == ::getuid();
}

HandOver handOver(const QStringList& arguments, const QString& name, const QDeadlineTimer& deadline,
                  QString* why)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return HandOver::NobodyTook;
    uid_t uid = 0;
    if (!peerUser(socket.socketDescriptor(), &uid) || uid != ::getuid()) {
        socket.abort();
        if (why)
            *why = QStringLiteral("the socket %1 is held by user %2").arg(name).arg(uid);
        return HandOver::ForeignPeer;
    }
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out << arguments;
    socket.write(block);
    // The list fits the socket's buffer: a listener that is stopped takes it all the same, and
    // answers once it runs again.
    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    while (socket.bytesAvailable() < 2 && socket.state() == QLocalSocket::ConnectedState)
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    if (socket.bytesAvailable() >= 2 && socket.read(2) == "OK") {
        socket.write("GO");
        socket.waitForBytesWritten(int(deadline.remainingTime()));
        socket.disconnectFromServer();
        return HandOver::Taken;
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return HandOver::NobodyTook;
    // Still connected, nothing answered: the list may yet be read; without the confirmation it
    // is never opened.
    socket.abort();
    return HandOver::NoAnswer;
}

} // namespace

QRSingleInstance::QRSingleInstance(QObject* parent) : QObject(parent) {}

QRSingleInstance::~QRSingleInstance()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

QString QRSingleInstance::serverName(QString* why)
{
    const QString folder = Paths::privateRuntimeDir(why);
    if (folder.isEmpty())
        return {};
    const QByteArray settings = QCryptographicHash::hash(Paths::configDir().toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + QStringLiteral("/quor-%1-%2").arg(::getuid()).arg(QString::fromLatin1(settings.left(16)));
}

bool QRSingleInstance::sendToRunningInstance(const QStringList& arguments, int timeoutMs)
{
    const QString name = serverName();
    return !name.isEmpty() && handOver(arguments, name, QDeadlineTimer(timeoutMs), nullptr) == HandOver::Taken;
}

bool QRSingleInstance::lockSettingsFolder()
{
    if (m_lock < 0) {
        Paths::ensureDir(Paths::configDir());
        m_lock = ::open(QFile::encodeName(Paths::configDir()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened holds nothing to keep from a second instance.
        if (m_lock < 0)
            return true;
    }
    return ::flock(m_lock, LOCK_EX | LOCK_NB) == 0;
}

QRSingleInstance::Start QRSingleInstance::start(const QStringList& arguments, QString* why)
{
    const QDeadlineTimer deadline(HandOverTimeoutMs);
    QString reason;
    for (;;) {
        const QString name = serverName(&reason);
        if (!name.isEmpty()) {
            switch (handOver(arguments, name, deadline, &reason)) {
            case HandOver::Taken:
                return Start::HandedOver;
            case HandOver::NoAnswer:
                if (why)
                    *why = QStringLiteral("Quor is already running with the settings in %1 and did not answer within %2 s.")
                               .arg(Paths::configDir())
                               .arg(HandOverTimeoutMs / 1000);
                return Start::Refused;
            case HandOver::ForeignPeer:
            case HandOver::NobodyTook:
                break;
            }
        }
        if (lockSettingsFolder())
            return Start::First;
        // A running instance that has no socket to answer on cannot be waited for.
        if (name.isEmpty() || deadline.hasExpired()) {
            if (why)
                *why = QStringLiteral("Quor is already running with the settings in %1 and cannot be reached (%2).")
                           .arg(Paths::configDir(),
                                reason.isEmpty() ? QStringLiteral("nobody answers at %1").arg(name) : reason);
            return Start::Refused;
        }
        // The running instance is starting and not listening yet, or is leaving.
        QThread::msleep(100);
    }
}

bool QRSingleInstance::listen(QString* why)
{
    const QString name = serverName(why);
    if (name.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    // The socket is made in the user's private folder, at its place (not made elsewhere and
    // moved there), so that what lists sockets names it there.
    // This instance holds the settings folder: whatever is at the socket's place was left by an
    // instance that crashed, or put there by someone else.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(name, m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &QRSingleInstance::readConnection);
    return true;
}

void QRSingleInstance::readConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Nothing is read from another user.
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        readFrom(socket);
    }
}

void QRSingleInstance::readFrom(QLocalSocket* socket)
{
    // The list once it is whole; it is opened once the sender confirms it still waits.
    auto received = std::make_shared<std::optional<QStringList>>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
        if (!*received) {
            QDataStream in(socket);
            in.startTransaction();
            QStringList arguments;
            in >> arguments;
            if (!in.commitTransaction())
                return;
            *received = arguments;
            socket->write("OK");
            socket->flush();
        }
        if (socket->bytesAvailable() < 2)
            return;
        const bool confirmed = socket->read(2) == "GO";
        const QStringList arguments = received->value_or(QStringList());
        QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        socket->disconnectFromServer();
        if (confirmed)
            Q_EMIT argumentsReceived(arguments);
    });
}
