/*
 * Converts IP addresses between text and binary form, lists the addresses of the local interfaces,
 * reads a socket's own IPv4 address and resolves host names. Binary addresses stay in network byte
 * order throughout, so they pass between these functions without swapping. The system's linked
 * lists are held by owning pointers and freed on each return path, and results are copied out
 * before that. Failures come back as nullopt or an empty result, with no error code.
 */
#include "NetInfo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>

namespace {

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsDeleter>;

// A failed call gives an empty pointer, so the callers' loops run zero times and a failure looks
// the same as a machine with no addresses.
IfAddrsList readInterfaceAddresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    return IfAddrsList(list);
}

// freeaddrinfo releases the whole chain, so only the head may be owned.
struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

bool sameAddress(const in_addr& a, const in_addr& b) { return a.s_addr == b.s_addr; }

} // namespace

namespace NetInfo {

std::optional<in_addr> parseIPv4(std::string_view text)
{
    // inet_pton wants a NUL-terminated string; an embedded NUL must not cut the text short.
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    in_addr address{};
    if (inet_pton(AF_INET, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    return address;
}

// Takes the address alone. A scope suffix, as in "fe80::1%eth0", is refused, since in6_addr has no
// room for it.
std::optional<in6_addr> parseIPv6(std::string_view text)
{
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    in6_addr address{};
    if (inet_pton(AF_INET6, std::string(text).c_str(), &address) != 1)
        return std::nullopt;
    return address;
}

std::string formatIPv4(const in_addr& address)
{
    char buffer[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, buffer, sizeof buffer))
        return {};
    return buffer;
}

std::string formatIPv6(const in6_addr& address)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, &address, buffer, sizeof buffer))
        return {};
    return buffer;
}

std::vector<std::string> interfaceAddressNames()
{
    std::vector<std::string> names;
    const IfAddrsList list = readInterfaceAddresses();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        // getifaddrs may list an interface with no address, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family == AF_INET || family == AF_INET6)
            names.emplace_back(entry->ifa_name);
    }
    return names;
}

// Several IPv4 addresses may belong to one interface; the first in the system's list order is
// returned. The name must match in full, so "eth" does not find "eth0".
std::optional<std::string> interfaceIPv4(std::string_view name)
{
    if (name.empty() || name.size() > MaxInterfaceNameLength)
        return std::nullopt;
    const IfAddrsList list = readInterfaceAddresses();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        if (name != entry->ifa_name)
            continue;
        sockaddr_in address{};
        // Copied rather than cast, which avoids reading a generic sockaddr through another type.
        // The family test above ensures that a whole sockaddr_in is there.
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        return formatIPv4(address.sin_addr);
    }
    return std::nullopt;
}

// No interface flags are tested, so loopback addresses are included, and an address set on two
// interfaces appears twice.
std::vector<in_addr> interfaceIPv4Addresses()
{
    std::vector<in_addr> addresses;
    const IfAddrsList list = readInterfaceAddresses();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        addresses.push_back(address.sin_addr);
    }
    return addresses;
}

std::optional<std::string> socketLocalIPv4(int descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    // Large enough for either family, as the socket's family is known only after the call.
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return std::nullopt;
    if (storage.ss_family == AF_INET) {
        sockaddr_in address{};
        std::memcpy(&address, &storage, sizeof address);
        if (address.sin_addr.s_addr == htonl(INADDR_ANY))
            return std::nullopt;   // bound to no address yet
        return formatIPv4(address.sin_addr);
    }
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 address{};
        std::memcpy(&address, &storage, sizeof address);
        if (!IN6_IS_ADDR_V4MAPPED(&address.sin6_addr))
            return std::nullopt;
        in_addr mapped{};
        // The last four of the sixteen bytes are the IPv4 address, already in network order.
        std::memcpy(&mapped, &address.sin6_addr.s6_addr[12], sizeof mapped);
        return formatIPv4(mapped);
    }
    return std::nullopt;
}

// Blocks while the system resolver works. The order the resolver chose is kept, and a failed
// lookup gives an empty list.
std::vector<in_addr> resolveIPv4(const std::string& hostName)
{
    std::vector<in_addr> addresses;
    if (hostName.empty() || hostName.find('\0') != std::string::npos)
        return addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With no socket type set, getaddrinfo may return the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &raw) != 0)
        return addresses;
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    for (const addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof address);
        const bool seen = std::any_of(addresses.begin(), addresses.end(), [&](const in_addr& a) {
            return sameAddress(a, address.sin_addr);
        });
        if (!seen)
            addresses.push_back(address.sin_addr);
    }
    return addresses;
}

bool isLoopback(const in_addr& address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

} // namespace NetInfo
