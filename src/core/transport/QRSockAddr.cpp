/*
 * Resolves one address and port with getaddrinfo in the constructor and keeps the returned list
 * for the object's lifetime. The accessors read the head of that list and answer null, zero or
 * false when the constructor left none. The text and port readers choose the address layout by
 * that entry's family.
 */
#include "QRSockAddr.h"

#include "NetInfo.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

QRSockAddr::QRSockAddr(const QString& address, const QString& port, bool ipV6)
{
    const QByteArray node = address.toUtf8();
    const QByteArray service = port.toUtf8();
    // getaddrinfo reads C strings, so a NUL inside either text would cut it short and resolve
    // something other than what was given.
    if (node.contains('\0') || service.contains('\0') || service.isEmpty())
        return;
    addrinfo hints{};
    hints.ai_family = ipV6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // The port is a number, never a service name to look up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    // The list is adopted only on success, and the deleter then frees the whole chain, not just
    // the head.
    if (getaddrinfo(node.isEmpty() ? nullptr : node.constData(), service.constData(), &hints,
                    &list) == 0)
        m_pData.reset(list);
}

const sockaddr* QRSockAddr::socketAddress() const
{
    return m_pData ? m_pData->ai_addr : nullptr;
}

socklen_t QRSockAddr::addressLength() const
{
    return m_pData ? m_pData->ai_addrlen : 0;
}

int QRSockAddr::addressFamily() const
{
    return m_pData ? m_pData->ai_family : 0;
}

bool QRSockAddr::isIpV6() const
{
    return addressFamily() == AF_INET6;
}

bool QRSockAddr::getStringAddress(QString* text) const
{
    if (!m_pData || !m_pData->ai_addr || !text)
        return false;
    if (m_pData->ai_family == AF_INET) {
        sockaddr_in address{};
        // Copying into a sockaddr_in avoids reading the generic sockaddr through a pointer of
        // another type.
        std::memcpy(&address, m_pData->ai_addr, sizeof address);
        *text = QString::fromStdString(NetInfo::formatIPv4(address.sin_addr));
        return true;
    }
    if (m_pData->ai_family == AF_INET6) {
        sockaddr_in6 address{};
        std::memcpy(&address, m_pData->ai_addr, sizeof address);
        *text = QString::fromStdString(NetInfo::formatIPv6(address.sin6_addr));
        return true;
    }
    return false;
}

quint16 QRSockAddr::port() const
{
    if (!m_pData || !m_pData->ai_addr)
        return 0;
    if (m_pData->ai_family == AF_INET) {
        sockaddr_in address{};
        std::memcpy(&address, m_pData->ai_addr, sizeof address);
        return ntohs(address.sin_port);
    }
    if (m_pData->ai_family == AF_INET6) {
        sockaddr_in6 address{};
        std::memcpy(&address, m_pData->ai_addr, sizeof address);
        return ntohs(address.sin6_port);
    }
    return 0;
}
