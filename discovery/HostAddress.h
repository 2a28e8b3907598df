#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvat {

// Text shown instead of an address when the host has no IPv4 address at all.
inline constexpr std::string_view kNoIp = "No IP";

// The host's own IPv4 address as dotted text: the first address the lookup of the host's own
// name lists. Debian maps the host name to 127.0.1.1, and a loopback address reaches no
// device, so a lookup that fails or gives 127/8 falls back to the first IPv4 address of an
// interface that is up and not loopback; where there is none, the lookup's loopback address;
// "No IP" when nothing at all is found.
std::string GetLocalIP();

// The subnet broadcast address worked out on the characters alone: the first three
// dot-terminated pieces of the host address followed by "255" (a.b.c.d gives a.b.c.255).
// Nothing when the text holds no ".".
std::optional<std::string> DeriveBroadcastAddress(std::string_view hostAddress);

}  // namespace korvat
