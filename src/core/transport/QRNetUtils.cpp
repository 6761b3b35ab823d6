/*
 * Translates between Qt strings and the address functions of NetInfo, and keeps the one public
 * address the process knows. Text is parsed into binary addresses and binary ones formatted back;
 * failure shows as an empty string, a false result or, in networkAddressFromIP(), all bits set.
 * The stored address sits behind a mutex, so setMyIP() and myIP() may be called from different
 * threads; QRExternalIP writes it after checking the text with isRoutable().
 */
#include "QRNetUtils.h"

#include "NetInfo.h"

#include <QAbstractSocket>
#include <QMutex>
#include <QMutexLocker>
#include <arpa/inet.h>
#include <climits>
#include <unistd.h>

namespace {

QMutex& myIPMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& myIPStore()
{
    static QString address;
    return address;
}

std::string latin(const QString& text) { return text.toStdString(); }

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

} // namespace

QString QRNetUtils::IPAddressFromName(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    // The limit applies to the UTF-8 bytes handed to the resolver, not to the characters of the
    // name.
    if (bytes.isEmpty() || bytes.size() > MaxHostNameLength)
        return {};
    const std::vector<in_addr> addresses = NetInfo::resolveIPv4(bytes.toStdString());
    if (addresses.empty())
        return {};
    return fromStd(NetInfo::formatIPv4(addresses.front()));
}

quint32 QRNetUtils::networkAddressFromIP(const QString& text)
{
    const auto address = NetInfo::parseIPv4(latin(text));
    if (!address)
        return 0xFFFFFFFFu;
    return ntohl(address->s_addr);
}

QString QRNetUtils::IPAddressFromNetworkAddress(quint32 address)
{
    in_addr binary{};
    binary.s_addr = htonl(address);
    return fromStd(NetInfo::formatIPv4(binary));
}

QString QRNetUtils::localAddress()
{
    // The host name often resolves to a loopback address (127.0.1.1 on Debian), which no peer
    // can reach: prefer an address of the host name that is not loopback, then any interface
    // address that is not.
    char hostName[HOST_NAME_MAX + 1] = {};
    std::vector<in_addr> named;
    // One byte less than the zeroed buffer is offered, so the name stays terminated even if it is
    // cut.
    if (gethostname(hostName, sizeof hostName - 1) == 0)
        named = NetInfo::resolveIPv4(hostName);
    for (const in_addr& address : named) {
        if (!NetInfo::isLoopback(address))
            return fromStd(NetInfo::formatIPv4(address));
    }
    for (const in_addr& address : NetInfo::interfaceIPv4Addresses()) {
        if (!NetInfo::isLoopback(address) && address.s_addr != htonl(INADDR_ANY))
            return fromStd(NetInfo::formatIPv4(address));
    }
    // A loopback address of the host name is the last resort, used when no interface offers
    // anything better.
    if (!named.empty())
        return fromStd(NetInfo::formatIPv4(named.front()));
    return {};
}

QString QRNetUtils::getInterfaceAddress(const QString& interfaceName)
{
    if (interfaceName.isEmpty() || interfaceName.size() > int(NetInfo::MaxInterfaceNameLength))
        return {};
    const auto address = NetInfo::interfaceIPv4(interfaceName.toStdString());
    return address ? fromStd(*address) : QString();
}

QStringList QRNetUtils::getInterfaceList()
{
    QStringList names;
    for (const std::string& name : NetInfo::interfaceAddressNames())
        names.append(fromStd(name));
    return names;
}

bool QRNetUtils::isRoutable(const QString& text)
{
    const auto address = NetInfo::parseIPv4(latin(text));
    if (!address)
        return false;
    const quint32 value = ntohl(address->s_addr);
    const quint32 a = value >> 24;
    const quint32 b = (value >> 16) & 0xFF;
    const quint32 c = (value >> 8) & 0xFF;
    if (a == 0 || a == 10 || a == 127)
        return false;
    if (a == 172 && b >= 16 && b <= 31)
        return false;
    if (a == 192 && b == 168)
        return false;
    // 192.0.2.x is reserved for documentation.
    if (a == 192 && b == 0 && c == 2)
        return false;
    // 169.254.x.x is link-local and is not forwarded by routers.
    if (a == 169 && b == 254)
        return false;
    // From 224 up come multicast, the reserved block and broadcast, none of which is a single
    // public host.
    return a < 224;
}

QString QRNetUtils::IPAddressForSocket(int descriptor)
{
    const auto address = NetInfo::socketLocalIPv4(descriptor);
    return address ? fromStd(*address) : QString();
}

QString QRNetUtils::IPAddressForCFSocket(const QAbstractSocket* socket)
{
    if (!socket)
        return {};
    // Without a native socket the descriptor is -1, which is passed on as it is.
    return IPAddressForSocket(int(socket->socketDescriptor()));
}

QString QRNetUtils::myIP()
{
    QMutexLocker lock(&myIPMutex());
    // The copy is made while the lock is held, so a later setMyIP() does not change what the
    // caller got.
    return myIPStore();
}

void QRNetUtils::setMyIP(const QString& address)
{
    QMutexLocker lock(&myIPMutex());
    myIPStore() = address;
}

bool QRNetUtils::stringIpToBinaryIp(const QString& text, in_addr* address)
{
    const auto parsed = NetInfo::parseIPv4(latin(text));
    // The output is written only on success; a null pointer gives false even when the text is
    // valid.
    if (!parsed || !address)
        return false;
    *address = *parsed;
    return true;
}

bool QRNetUtils::stringIpToBinaryIp_V6(const QString& text, in6_addr* address)
{
    const auto parsed = NetInfo::parseIPv6(latin(text));
    if (!parsed || !address)
        return false;
    *address = *parsed;
    return true;
}

bool QRNetUtils::binaryIpToStringIp(const in_addr& address, QString* text)
{
    const std::string formatted = NetInfo::formatIPv4(address);
    if (formatted.empty() || !text)
        return false;
    *text = fromStd(formatted);
    return true;
}

bool QRNetUtils::binaryIpToStringIp_V6(const in6_addr& address, QString* text)
{
    const std::string formatted = NetInfo::formatIPv6(address);
    if (formatted.empty() || !text)
        return false;
    *text = fromStd(formatted);
    return true;
}

bool QRNetUtils::isValidStringIp(const QString& text)
{
    // The empty test must come first, as front() needs a character. Text starting with a space,
    // sign or letter is refused before it reaches the parser.
    if (text.isEmpty() || text.front() < u'0' || text.front() > u'9')
        return false;
    return NetInfo::parseIPv4(latin(text)).has_value();
}

bool QRNetUtils::isValidStringIp_V6(const QString& text)
{
    return !text.isEmpty() && NetInfo::parseIPv6(latin(text)).has_value();
}
