#include "simulator/InterfaceAddresses.h"

#include <net/if.h>

#include <algorithm>

#include "discovery/HostAddress.h"

namespace korvat::device {

std::vector<std::string> NonLoopbackAddresses() {
    std::vector<std::string> addresses;
    for (const InterfaceAddress& entry : ListInterfaceAddresses()) {
        if (!(entry.flags & IFF_UP) || (entry.flags & IFF_LOOPBACK)) continue;
        std::string text = DottedAddress(entry.address);
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
            addresses.push_back(std::move(text));
        }
    }
    return addresses;
}

}  // namespace korvat::device
