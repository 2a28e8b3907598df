#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "discovery/HostAddress.h"
#include "scan/ScanReport.h"

namespace korvat::scan {

// Where korvat-scan's polls go, worked out again before every poll from the interfaces'
// addresses as they are then, so that an agent follows a renumbered, lost or returning
// network by the next poll. Reading the interface list costs microseconds; no name is looked
// up after the start.
class PollAddresses {
public:
    // Named interfaces are polled each on the subnet of its first IPv4 address. Without a
    // name the host address korvat takes is polled, from `ownName`, the lookup of the host
    // name made once at the start (LookUpOwnName).
    explicit PollAddresses(std::vector<std::string> interfaceNames,
                           std::optional<std::uint32_t> ownName = std::nullopt);

    // The networks of the next poll; one that cannot be polled says why in its failure.
    std::vector<InterfacePoll> next();
    std::vector<InterfacePoll> next(std::span<const InterfaceAddress> interfaces);

private:
    InterfacePoll named(std::span<const InterfaceAddress> interfaces,
                        const std::string& name) const;
    InterfacePoll hostAddress(std::span<const InterfaceAddress> interfaces);

    std::vector<std::string> names_;
    std::optional<std::uint32_t> ownName_;  // the lookup of the host name at the start
    std::optional<std::string> host_;       // the host address taken; unset before the first
    bool hostSeen_ = false;                 // whether an interface held it at the last poll
};

}  // namespace korvat::scan
