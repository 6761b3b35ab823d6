#pragma once
// The texts a failed proxy login shows, by their row in the script error table, plus the two
// failures that the transport finds itself before anything is asked of the proxy.

#include <QString>

namespace QRProxyErrors {

enum Row : int {
    UnrecognizedReply = 68,
    AuthorizationFailed = 69,
    NoAcceptableMethod = 70,
    RequestFailed = 71,
    IdentFailed = 72,
    IdentMismatch = 73,
    Socks5GeneralFailure = 74,   // SOCKS 5 reply codes 1 to 9 are rows 74 to 82
    Socks5InvalidAddress = 82,
};

// The text of a row from 68 to 82; empty for any other number.
inline QString textForRow(int row)
{
    static const char* const texts[] = {
        "Proxy: unrecognized proxy reply",
        "Proxy: authorization failed",
        "Proxy: no acceptable authorization method",
        "Proxy: request failed",
        "Proxy: ident failed",
        "Proxy: ident does not match",
        "Proxy: Reply 01 general SOCKS server failure",
        "Proxy: Reply 02 connection not allowed",
        "Proxy: Reply 03 network unreachable",
        "Proxy: Reply 04 host unreachable",
        "Proxy: Reply 05 connection refused",
        "Proxy: Reply 06 TTL expired",
        "Proxy: Reply 07 command not supported",
        "Proxy: Reply 08 address type not supported",
        "Proxy: Reply 09 invalid address",
    };
    if (row < UnrecognizedReply || row > Socks5InvalidAddress)
        return QString();
    return QString::fromLatin1(texts[row - UnrecognizedReply]);
}

// The IRC server's name gave no IPv4 address, so there is nothing to put in a SOCKS 4 or SOCKS 5
// request. "%1" is the name.
inline const char* const targetLookupFailed = "Proxy: could not resolve %1";
// "ProxyProtocol" holds a number that names no proxy protocol. "%1" is the number.
inline const char* const unknownProtocol = "Proxy: unknown proxy protocol %1";

} // namespace QRProxyErrors
