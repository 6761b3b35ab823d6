#pragma once
// What the ident daemon answers to one RFC 1413 query. Free of Qt and of any I/O: the socket
// tables are handed in as text, so the answers can be tested on any machine.

#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace IdentAnswer {

// The longest user name the daemon reports, in bytes.
constexpr std::size_t MaxUserNameLength = 64;
// The name reported when none was handed over (or nothing of it survives sanitising).
constexpr std::string_view DefaultUserName = "Quor";
// The most bytes of one query the daemon looks at.
constexpr std::size_t MaxQueryLength = 255;

// The two numbers of a query, read as atoi does (leading white space skipped, digits up to the
// first other character, 0 when there is none); a number too large for an int is held at the
// largest int. No value when the query has no comma.
struct PortPair {
    int local = 0;  // the port of the connection on this machine
    int remote = 0; // the port on the asking machine
};
std::optional<PortPair> parseQuery(std::string_view query);

// The user name as the daemon puts it on the wire: CR, LF, ':', ',' and every other control
// byte removed, white space at both ends trimmed, cut to MaxUserNameLength bytes (never inside a
// UTF-8 sequence); DefaultUserName when nothing remains.
std::string sanitizeUserName(std::string_view name);

// An address and port in the form the kernel's socket tables give them, IPv4 addresses held as
// IPv4-mapped IPv6 addresses so both tables compare alike.
struct Endpoint {
    in6_addr address{};
    unsigned port = 0;
};
bool sameAddress(const in6_addr& a, const in6_addr& b);
in6_addr mappedIPv4(const in_addr& address);

struct SocketEntry {
    Endpoint local;
    Endpoint remote;
    int state = 0; // the kernel's TCP state number (10 is LISTEN)
    uid_t uid = 0;
};

// The rows of /proc/net/tcp (ipv6 false) or /proc/net/tcp6 (ipv6 true). Rows that do not parse
// are left out.
std::vector<SocketEntry> parseSocketTable(std::string_view text, bool ipv6);

// The query as asked: the address the query came in on (this machine's end of the connection)
// and the address of the asker.
struct Asker {
    in6_addr localAddress{};
    in6_addr peerAddress{};
};

// The reply line (with CR LF) to query, or no value when the query has no comma (it gets no
// reply). USERID with userName only when the two ports name a TCP connection between the two
// addresses of asker that belongs to uid; "ERROR : NO-USER" for any other pair of valid ports;
// "ERROR : INVALID-PORT" when a port lies outside 1..65535.
std::optional<std::string> reply(std::string_view query, const Asker& asker,
                                 const std::vector<SocketEntry>& sockets, uid_t uid,
                                 std::string_view userName);

} // namespace IdentAnswer
