#pragma once

#include <string>

struct sockaddr;

namespace korvat::web {

// The bytes that name a client for the per-address limits: an IPv4 address (also when it comes
// as an IPv4-mapped IPv6 one), or the /64 network of an IPv6 address, since one host is given a
// whole /64 and may use any address in it. Empty for anything else.
std::string ClientAddressKey(const sockaddr* address);

}  // namespace korvat::web
