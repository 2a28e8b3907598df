#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvat {

// Text shown instead of an address when the host has no IPv4 address at all.
inline constexpr std::string_view kNoIp = "No IP";

// One IPv4 address of a network interface, as getifaddrs lists it.
struct InterfaceAddress {
    std::string name;
    unsigned flags = 0;         // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
    std::uint32_t address = 0;  // host byte order
};

// Every IPv4 address of every interface, in the system's order.
std::vector<InterfaceAddress> ListInterfaceAddresses();

// The address to poll from when the host name gives none that reaches a device: the first
// one of an interface that is up and has a link (IFF_RUNNING), else the first one of an
// interface that is up - so a wired port with a static address and no cable does not win over
// the network that works. Loopback interfaces and 127/8 never count.
std::optional<std::uint32_t> ChooseInterfaceAddress(std::span<const InterfaceAddress> addresses);

// The first IPv4 address of the named interface, whether it is up or not.
std::optional<std::uint32_t> FirstAddressOfInterface(std::span<const InterfaceAddress> addresses,
                                                     std::string_view name);

// What a name lookup found: the first IPv4 address listed (host byte order), or getaddrinfo's
// error code, with errno kept when that code is EAI_SYSTEM.
struct NameLookup {
    std::optional<std::uint32_t> address;
    int error = 0;
    int systemError = 0;
};

// The one place a host name is looked up (IPv4, as the endpoint sends).
NameLookup LookUpIPv4(const std::string& name);

// Whether an address in host byte order is in 127/8, which reaches no device.
bool IsLoopback(std::uint32_t address);

// Dotted text of an address in host byte order.
std::string DottedAddress(std::uint32_t address);

// The first IPv4 address the lookup of the host's own name lists.
std::optional<std::uint32_t> LookUpOwnName();

// The host's own IPv4 address as dotted text, from what the lookup of the host's own name
// found and the interfaces' addresses: the looked-up address. Debian maps the host name to
// 127.0.1.1, and a loopback address reaches no device, so a lookup that fails or gives 127/8
// falls back to ChooseInterfaceAddress; where that finds none, the lookup's loopback address;
// "No IP" when nothing at all is found.
std::string ChooseLocalIP(std::optional<std::uint32_t> ownName,
                          std::span<const InterfaceAddress> interfaces);

// ChooseLocalIP over a lookup made now and the interfaces as they are now.
std::string GetLocalIP();

// The subnet broadcast address worked out on the characters alone: the first three
// dot-terminated pieces of the host address followed by "255" (a.b.c.d gives a.b.c.255).
// Nothing when the text holds no ".".
std::optional<std::string> DeriveBroadcastAddress(std::string_view hostAddress);

}  // namespace korvat
