#include "discovery/HostAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "discovery/DottedQuad.h"

namespace korvat {

namespace {

bool IsLoopback(const in_addr& address) {
    return (ntohl(address.s_addr) >> 24) == 127;
}

std::string DottedText(const in_addr& address) {
    DottedQuadText text;
    return std::string(DottedQuad(ntohl(address.s_addr), text));
}

std::optional<in_addr> FirstAddressOfOwnName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.data(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    return reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
}

std::optional<in_addr> FirstInterfaceAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if (!IsLoopback(address)) return address;
    }
    return std::nullopt;
}

}  // namespace

std::string GetLocalIP() {
    const std::optional<in_addr> looked_up = FirstAddressOfOwnName();
    if (looked_up && !IsLoopback(*looked_up)) return DottedText(*looked_up);
    if (const std::optional<in_addr> interface = FirstInterfaceAddress()) {
        return DottedText(*interface);
    }
    if (looked_up) return DottedText(*looked_up);
    return std::string(kNoIp);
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
