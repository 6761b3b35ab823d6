/*
 * Answers ident queries from text alone: it parses the asker's line and the kernel's socket table
 * and formats the reply, opening no file or socket itself. parseSocketTable() turns rows into
 * entries whose addresses are 16 bytes long, IPv4 in its mapped form, so one comparison serves
 * both families. reply() looks for the entry with the query's ports, the asker's two addresses and
 * the given uid, and passes the user name through sanitizeUserName() before it goes out.
 */
#include "IdentAnswer.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace IdentAnswer {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's reading, without its undefined behaviour on overflow.
int leadingNumber(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Holding the value at INT_MAX + 1 bounds the next step to 2147483648 * 10 + 9, however
        // many digits follow.
        if (value > INT_MAX)
            value = INT_MAX + 1LL;
    }
    // "-2147483648" arrives as INT_MAX + 1 and becomes INT_MIN without a negation that int could
    // not hold. Text without digits gives 0, which reply() refuses as a port.
    if (negative)
        return value > INT_MAX ? INT_MIN : int(-value);
    return value > INT_MAX ? INT_MAX : int(value);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads exactly count hex digits as one number.
std::optional<unsigned long long> hexNumber(std::string_view text, std::size_t count)
{
    // The exact length also bounds the value: callers ask for 2, 4 or 8 digits, so at most 32 bits
    // are filled and their casts lose nothing.
    if (text.size() != count)
        return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + unsigned(digit);
    }
    return value;
}

// "0100007F:1A0B": the kernel prints each 32-bit word of the address as it lies in memory, read
// as a host-order number, and the port as a host-order number.
std::optional<Endpoint> parseEndpoint(std::string_view text, bool ipv6)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view address = text.substr(0, colon);
    // "1A0B" is 1 * 4096 + 10 * 256 + 0 * 16 + 11 = 6667, already in host order, so no byte swap
    // follows.
    const auto port = hexNumber(text.substr(colon + 1), 4);
    if (!port)
        return std::nullopt;
    Endpoint endpoint;
    endpoint.port = unsigned(*port);
    const std::size_t words = ipv6 ? 4 : 1;
    // Eight digits a word make 8 for IPv4 and 32 for IPv6, so a row of the other family is
    // refused.
    if (address.size() != words * 8)
        return std::nullopt;
    uint32_t raw[4] = {};
    for (std::size_t i = 0; i < words; ++i) {
        const auto word = hexNumber(address.substr(i * 8, 8), 8);
        if (!word)
            return std::nullopt;
        // Storing the number restores the kernel's bytes: on a little-endian machine 0100007F lies
        // in memory as 7F 00 00 01, which is 127.0.0.1.
        raw[i] = uint32_t(*word);
    }
    if (ipv6) {
        std::memcpy(&endpoint.address, raw, sizeof endpoint.address);
    } else {
        in_addr v4{};
        v4.s_addr = raw[0];
        endpoint.address = mappedIPv4(v4);
    }
    return endpoint;
}

// The views point into line's text and are valid only as long as it is. Runs of spaces give no
// empty fields.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isSpace(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !isSpace(line[at]))
            ++at;
        if (at > start)
            out.push_back(line.substr(start, at - start));
    }
    return out;
}

std::string format(const char* pattern, int local, int remote, std::string_view name = {})
{
    char buffer[MaxUserNameLength + 128];
    const std::string user(name);
    // snprintf cuts a reply that would not fit. The ERROR patterns have no %s; printf ignores the
    // surplus argument.
    std::snprintf(buffer, sizeof buffer, pattern, local, remote, user.c_str());
    return buffer;
}

} // namespace

std::optional<PortPair> parseQuery(std::string_view query)
{
    const std::size_t comma = query.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    // The first number ends at the comma by itself: "6191, 23" gives 6191 and 23. Only a missing
    // comma is a failure here; "x,y" gives 0 and 0.
    return PortPair{leadingNumber(query), leadingNumber(query.substr(comma + 1))};
}

std::string sanitizeUserName(std::string_view name)
{
    std::string kept;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A line end would close the reply early, and a colon separates its fields. Bytes from
        // 0x80 up stay, as they belong to UTF-8 characters.
        if (byte < 0x20 || byte == 0x7f || c == ':' || c == ',')
            continue;
        kept.push_back(c);
    }
    std::size_t start = 0;
    while (start < kept.size() && kept[start] == ' ')
        ++start;
    std::size_t end = kept.size();
    while (end > start && kept[end - 1] == ' ')
        --end;
    kept = kept.substr(start, end - start);
    if (kept.size() > MaxUserNameLength) {
        // If a two-byte character starts at the last allowed byte, kept[cut] is its second byte;
        // the loop steps back one and the whole character goes.
        std::size_t cut = MaxUserNameLength;
        // Back to the start of a UTF-8 sequence, so no character is cut in half.
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80)
            --cut;
        kept.resize(cut);
        // The cut can fall just after a space inside the name, so the end is trimmed again.
        while (!kept.empty() && kept.back() == ' ')
            kept.pop_back();
    }
    if (kept.empty())
        return std::string(DefaultUserName);
    return kept;
}

bool sameAddress(const in6_addr& a, const in6_addr& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

in6_addr mappedIPv4(const in_addr& address)
{
    in6_addr mapped{};
    mapped.s6_addr[10] = 0xff;
    mapped.s6_addr[11] = 0xff;
    std::memcpy(&mapped.s6_addr[12], &address.s_addr, 4);
    return mapped;
}

std::vector<SocketEntry> parseSocketTable(std::string_view text, bool ipv6)
{
    std::vector<SocketEntry> entries;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::vector<std::string_view> row = fields(text.substr(at, end - at));
        // After a last line without a line end this passes text.size(), which ends the loop.
        at = end + 1;
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        if (row.size() < 8 || row[0].empty() || row[0].back() != ':')
            continue;
        const auto local = parseEndpoint(row[1], ipv6);
        const auto remote = parseEndpoint(row[2], ipv6);
        const auto state = hexNumber(row[3], 2);
        if (!local || !remote || !state)
            continue;
        unsigned long long uid = 0;
        bool number = !row[7].empty();
        for (char c : row[7]) {
            // Testing uid before multiplying keeps it far inside 64 bits. A value that passes the
            // limit on its last digit, such as 4294967296, is caught after the loop.
            if (c < '0' || c > '9' || uid > 0xffffffffULL) {
                number = false;
                break;
            }
            uid = uid * 10 + unsigned(c - '0');
        }
        if (!number || uid > 0xffffffffULL)
            continue;
        entries.push_back({*local, *remote, int(*state), uid_t(uid)});
    }
    return entries;
}

// Gives no reply at all when the query has no comma; otherwise one line ending in "\r\n", with the
// ports as they were read.
std::optional<std::string> reply(std::string_view query, const Asker& asker,
                                 const std::vector<SocketEntry>& sockets, uid_t uid,
                                 std::string_view userName)
{
    const auto ports = parseQuery(query);
    if (!ports)
        return std::nullopt;
    const auto valid = [](int port) { return port >= 1 && port <= 65535; };
    if (!valid(ports->local) || !valid(ports->remote))
        return format("%d , %d : ERROR : INVALID-PORT\r\n", ports->local, ports->remote);
    constexpr int Listen = 10;
    for (const SocketEntry& entry : sockets) {
        // Listening sockets have no peer. A connection of another uid is passed over like one that
        // does not exist, so both end in NO-USER.
        if (entry.state == Listen || entry.uid != uid)
            continue;
        // The addresses have to match too, so an asker learns only about connections between its
        // own address and the one it asked at.
        if (entry.local.port == unsigned(ports->local) && entry.remote.port == unsigned(ports->remote)
            && sameAddress(entry.local.address, asker.localAddress)
            && sameAddress(entry.remote.address, asker.peerAddress))
            return format("%d , %d : USERID : UNIX : %s\r\n", ports->local, ports->remote,
                          sanitizeUserName(userName));
    }
    return format("%d , %d : ERROR : NO-USER\r\n", ports->local, ports->remote);
}

} // namespace IdentAnswer
