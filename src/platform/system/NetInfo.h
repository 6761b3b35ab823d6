#pragma once
// Address conversions and the machine's interface addresses, straight over the C library.
// Free of Qt so that the ident daemon can share the same code.

#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NetInfo {

// The longest interface name the kernel takes (IFNAMSIZ less the terminating NUL).
constexpr std::size_t MaxInterfaceNameLength = 15;

// Strict conversions: dotted quads only for IPv4 ("1.2.3.4", not "1.2" or "0x7f.1"), any
// standard textual form for IPv6. Empty or invalid text gives no value.
std::optional<in_addr> parseIPv4(std::string_view text);
std::optional<in6_addr> parseIPv6(std::string_view text);
std::string formatIPv4(const in_addr& address);
std::string formatIPv6(const in6_addr& address);

// The interface name of every IPv4 and IPv6 address configured on the machine, in the order the
// system lists them: an interface with several addresses is listed once for each. Empty when
// the list cannot be read.
std::vector<std::string> interfaceAddressNames();

// The first IPv4 address of the named interface as dotted text. No value for an empty name, a
// name longer than MaxInterfaceNameLength (the system is not asked), an unknown interface or one
// without an IPv4 address.
std::optional<std::string> interfaceIPv4(std::string_view name);

// Every IPv4 address configured on the machine, loopback ones included, in system order.
std::vector<in_addr> interfaceIPv4Addresses();

// The local IPv4 address of a socket (an IPv4-mapped address of an IPv6 socket counts). No
// value when the descriptor is invalid, unbound or not an IPv4 socket.
std::optional<std::string> socketLocalIPv4(int descriptor);

// The IPv4 addresses of a host name from the system resolver, in its order, without repeats.
// Blocks the caller. Empty when the name does not resolve.
std::vector<in_addr> resolveIPv4(const std::string& hostName);

bool isLoopback(const in_addr& address);

} // namespace NetInfo
