#pragma once

#include <string>
#include <vector>

namespace korvat::device {

// The IPv4 addresses of this network namespace's interfaces that are up, loopback left out, in
// the order the kernel lists them (an interface's primary address first), without repeats.
std::vector<std::string> NonLoopbackAddresses();

}  // namespace korvat::device
