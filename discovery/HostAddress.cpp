#include "discovery/HostAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "discovery/DottedQuad.h"

namespace korvat {

bool IsLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}

std::optional<std::uint32_t> LookUpOwnName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
    return LookUpIPv4(name.data()).address;
}

NameLookup LookUpIPv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    NameLookup lookup;
    lookup.error = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (lookup.error == EAI_SYSTEM) lookup.systemError = errno;
    if (lookup.error != 0) return lookup;
    if (!found) {
        lookup.error = EAI_NONAME;
        return lookup;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    lookup.address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    return lookup;
}

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    std::vector<InterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        addresses.push_back(
            {entry->ifa_name, entry->ifa_flags,
             ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr)});
    }
    return addresses;
}

std::optional<std::uint32_t> ChooseInterfaceAddress(std::span<const InterfaceAddress> addresses) {
    std::optional<std::uint32_t> up_without_link;
    for (const InterfaceAddress& entry : addresses) {
        if (!(entry.flags & IFF_UP) || (entry.flags & IFF_LOOPBACK) || IsLoopback(entry.address)) {
            continue;
        }
        if (entry.flags & IFF_RUNNING) return entry.address;
        if (!up_without_link) up_without_link = entry.address;
    }
    return up_without_link;
}

std::optional<std::uint32_t> FirstAddressOfInterface(std::span<const InterfaceAddress> addresses,
                                                     std::string_view name) {
    for (const InterfaceAddress& entry : addresses) {
        if (entry.name == name) return entry.address;
    }
    return std::nullopt;
}

std::string DottedAddress(std::uint32_t address) {
    DottedQuadText text;
    return std::string(DottedQuad(address, text));
}

std::string ChooseLocalIP(std::optional<std::uint32_t> ownName,
                          std::span<const InterfaceAddress> interfaces) {
    if (ownName && !IsLoopback(*ownName)) return DottedAddress(*ownName);
    if (const std::optional<std::uint32_t> chosen = ChooseInterfaceAddress(interfaces)) {
        return DottedAddress(*chosen);
    }
    if (ownName) return DottedAddress(*ownName);
    return std::string(kNoIp);
}

std::string GetLocalIP() {
    const std::optional<std::uint32_t> ownName = LookUpOwnName();
    // The interfaces are only read when the lookup gives no address that reaches a device.
    if (ownName && !IsLoopback(*ownName)) return DottedAddress(*ownName);
    return ChooseLocalIP(ownName, ListInterfaceAddresses());
}

std::optional<std::string> DeriveBroadcastAddress(std::string_view hostAddress) {
    // Only the first 255 characters of each remainder are looked at: a dot further on does
    // not count.
    constexpr std::size_t kRestLimit = 255;
    std::size_t dot = hostAddress.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string address(hostAddress.substr(0, dot + 1));
    std::string_view rest = hostAddress.substr(dot + 1, kRestLimit);
    dot = rest.find('.');
    if (dot != std::string_view::npos) {
        address.append(rest.substr(0, dot + 1));
        rest = rest.substr(dot + 1, kRestLimit);
    }
    dot = rest.find('.');
    if (dot != std::string_view::npos) address.append(rest.substr(0, dot + 1));
    address.append("255");
    return address;
}

}  // namespace korvat
