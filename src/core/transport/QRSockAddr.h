#pragma once
// One resolved socket address list: an address text and a port resolved for stream sockets of
// one family, as the ident daemon needs them to listen and to answer.

#include <QString>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>

class QRSockAddr {
public:
    // Resolves address (an empty address means this machine's loopback address) for port, given
    // as decimal text, asking for IPv6 when ipV6 is set, else IPv4. The object holds no address
    // when resolution fails.
    QRSockAddr(const QString& address, const QString& port, bool ipV6);

    QRSockAddr(const QRSockAddr&) = delete;
    QRSockAddr& operator=(const QRSockAddr&) = delete;

    bool isResolved() const { return m_pData != nullptr; }

    // Of the first result; null, 0 and 0 when unresolved.
    const sockaddr* socketAddress() const;
    socklen_t addressLength() const;
    int addressFamily() const;
    bool isIpV6() const;

    // The first result as dotted or IPv6 text; NO for other families or when unresolved.
    bool getStringAddress(QString* text) const;
    // The first result's port in host order; 0 for other families or when unresolved.
    quint16 port() const;

private:
    struct Deleter {
        void operator()(addrinfo* list) const { freeaddrinfo(list); }
    };
    std::unique_ptr<addrinfo, Deleter> m_pData;
};
