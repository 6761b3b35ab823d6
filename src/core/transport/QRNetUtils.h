#pragma once
// Conversions between host names, address text and numbers; the machine's own and its
// interfaces' addresses; whether an address is reachable from the public internet; and the public
// address that the external-address lookup found. Every operation may be called from any thread;
// the resolver calls block the caller.

#include <QString>
#include <QStringList>
#include <netinet/in.h>

class QAbstractSocket;

class QRNetUtils {
public:
    QRNetUtils() = delete;

    // The longest host name the DNS can carry; longer names are refused, never shortened (a
    // shortened name is another host).
    static constexpr int MaxHostNameLength = 253;

    // The first IPv4 address of name as dotted text; a null string when it does not resolve.
    static QString IPAddressFromName(const QString& name);
    // The address in host order (1.2.3.4 gives 0x01020304); 4294967295 for text that is not a
    // dotted IPv4 address.
    static quint32 networkAddressFromIP(const QString& text);
    static QString IPAddressFromNetworkAddress(quint32 address);

    // An address of this machine for peers to reach: the first address of its host name that is
    // not loopback, else the first interface address that is not, else the host name's first
    // address; a null string when there is none.
    static QString localAddress();
    // The IPv4 address of the named interface; null for an empty name, one longer than 15
    // characters, an unknown interface or one without an IPv4 address.
    static QString getInterfaceAddress(const QString& interfaceName);
    // The interface of every configured address (a name once per address), in system order.
    static QStringList getInterfaceList();

    // NO for anything that is not a dotted IPv4 address, and for the private, loopback,
    // link-local, documentation, "this network" and multicast/reserved ranges.
    static bool isRoutable(const QString& text);

    // The local IPv4 address of a socket descriptor; null on failure.
    static QString IPAddressForSocket(int descriptor);
    // The same for a connected socket object; call it on the socket's thread.
    static QString IPAddressForCFSocket(const QAbstractSocket* socket);

    // The public address the external-address lookup found last, or null.
    static QString myIP();
    static void setMyIP(const QString& address);

    // Conversions between text and binary addresses; NO (and the output untouched) for empty or
    // invalid text.
    static bool stringIpToBinaryIp(const QString& text, in_addr* address);
    static bool stringIpToBinaryIp_V6(const QString& text, in6_addr* address);
    static bool binaryIpToStringIp(const in_addr& address, QString* text);
    static bool binaryIpToStringIp_V6(const in6_addr& address, QString* text);

    // Non-empty, beginning with a decimal digit and a dotted IPv4 address.
    static bool isValidStringIp(const QString& text);
    // Non-empty and an IPv6 address.
    static bool isValidStringIp_V6(const QString& text);
};
