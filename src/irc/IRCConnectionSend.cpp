// The one way a line leaves a connection.
#include "IRCConnection.h"

#include "IRCConnectionWorker.h"
#include "IRCEngineServices.h"
#include "QRCFSocket.h"
#include "TextCodec.h"

QString IRCConnection::wireSafe(const QString& text)
{
    QString safe = text;
    safe.removeIf([](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
    return safe;
}

bool IRCConnection::sendCommand(const QString& line, bool triggerEvent)
{
    if (!isConnected()) {
        postMessage(QStringLiteral("You are not on an IRC Server!"), nickname(), 14, nullptr, false);
        return false;
    }
    // Whatever the caller built, the line that goes out is one command: CR, LF and NUL inside it
    // cannot start a second one.
    const QString wireLine = wireSafe(line);
    // Encoded here, on the caller's thread, so that text the encoding cannot carry is refused
    // to the caller instead of being dropped later on the connection's thread.
    const std::optional<QByteArray> encoded = TextCodec::encode(wireLine, textEncoding());
    if (!encoded) {
        postMessage(QStringLiteral("The line was not sent: the text encoding %1 cannot represent it.")
                        .arg(TextCodec::nameOfEncoding(textEncoding())),
                    QString(), 14, this, false);
        return false;
    }
    if (triggerEvent)
        IRCEngineServices::fireEvent(QStringLiteral("OnSendRaw"), this, {wireLine});
    QByteArray bytes = *encoded;
    bytes.append("\r\n", 2);
    if (onConnectionThread())
        return writeEncoded(bytes);
    performOnConnectionThread([this, bytes] { writeEncoded(bytes); });
    return true;
}

bool IRCConnection::sendCommandAhead(const QString& line)
{
    if (!isConnected())
        return false;
    const std::optional<QByteArray> encoded = TextCodec::encode(wireSafe(line), textEncoding());
    if (!encoded)
        return false;
    QByteArray bytes = *encoded;
    bytes.append("\r\n", 2);
    // sendData writes at once on the transport's thread, past whatever the send queue still holds.
    const auto write = [this, bytes] {
        QRCFSocket* transport = socket();
        return transport && isConnected() && transport->sendData(bytes);
    };
    if (onConnectionThread())
        return write();
    performOnConnectionThread(write);
    return true;
}

bool IRCConnection::writeEncoded(const QByteArray& bytes)
{
    QRCFSocket* transport = socket();
    return transport && isConnected() && transport->writeToSocket(bytes);
}
