/*
 * Checks what is typed for a connection and answers a message, or an empty text when the value
 * passes. Each check returns at the first fault it meets, so later tests rest on earlier ones: the
 * nick check may read the first character because an empty nick has already left. The functions
 * keep no state between calls.
 */
#include "QRConnectionFields.h"

#include <QHostAddress>
#include <QObject>
#include <QRegularExpression>

namespace QRConnectionFields {

namespace {

bool hasControlOrSpace(const QString& text)
{
    for (QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

QString portRangeError(const QString& port)
{
    // Outer spaces are forgiven here, but the caller's own text keeps them and must be trimmed
    // before it is stored.
    const QString text = port.trimmed();
    if (text.isEmpty())
        return QObject::tr("Enter a port number.");
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < 1 || number > 65535)
        return QObject::tr("The port must be a number from 1 to 65535.");
    return {};
}

} // namespace

QString serverError(const QString& server)
{
    if (server.isEmpty())
        return QObject::tr("Enter the address of a server.");
    if (hasControlOrSpace(server))
        return QObject::tr("A server address has no spaces.");
    // Brackets come off in pairs, so "[::1]" is judged as "::1"; the messages still quote the text
    // as typed.
    QString host = server;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // A colon can only belong to an IPv6 address here, so "irc.example.org:6667" is refused.
    if (host.contains(QLatin1Char(':')))
        return QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol
                   ? QString()
                   : QObject::tr("\"%1\" is not a valid IPv6 address.").arg(server);
    // One to 63 characters, with no hyphen at either end. The parts of an IPv4 address pass as
    // labels of digits.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$"));
    QString name = host;
    // One closing dot is allowed; left in, it would give split an empty last label, which fails.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return QObject::tr("\"%1\" is not a valid server name.").arg(server);
    for (const QString& part : name.split(QLatin1Char('.'))) {
        if (!label.match(part).hasMatch())
            return QObject::tr("\"%1\" is not a valid server name.").arg(server);
    }
    return {};
}

QString portError(const QString& port)
{
    return portRangeError(port);
}

QString proxyPortError(const QString& port)
{
    return portRangeError(port);
}

QString nickError(const QString& nick)
{
    if (nick.isEmpty())
        return QObject::tr("Enter a nick.");
    if (hasControlOrSpace(nick))
        return QObject::tr("A nick has no spaces.");
    static const QString forbidden = QStringLiteral(",!@*?");
    static const QString badFirst = QStringLiteral("-:#&+!");
    for (QChar c : nick) {
        if (forbidden.contains(c))
            return QObject::tr("A nick cannot hold \"%1\".").arg(c);
    }
    if (nick.front().isDigit() || badFirst.contains(nick.front()))
        return QObject::tr("A nick cannot start with \"%1\".").arg(nick.front());
    if (nick.size() > 50)
        return QObject::tr("A nick has at most 50 characters.");
    return {};
}

QString userNameError(const QString& userName)
{
    // An empty user name passes.
    if (hasControlOrSpace(userName) || userName.contains(QLatin1Char('@')))
        return QObject::tr("A user name has no spaces and no \"@\".");
    return {};
}

} // namespace QRConnectionFields
