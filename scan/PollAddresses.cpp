#include "scan/PollAddresses.h"

#include <net/if.h>

#include <algorithm>

namespace korvat::scan {

namespace {

const InterfaceAddress* HolderOf(std::span<const InterfaceAddress> interfaces,
                                 const std::string& dotted) {
    const auto holder = std::find_if(interfaces.begin(), interfaces.end(),
                                     [&dotted](const InterfaceAddress& entry) {
                                         return DottedAddress(entry.address) == dotted;
                                     });
    return holder == interfaces.end() ? nullptr : &*holder;
}

}  // namespace

PollAddresses::PollAddresses(std::vector<std::string> interfaceNames,
                             std::optional<std::uint32_t> ownName)
    : names_(std::move(interfaceNames)), ownName_(ownName) {}

std::vector<InterfacePoll> PollAddresses::next() {
    const std::vector<InterfaceAddress> interfaces = ListInterfaceAddresses();
    return next(interfaces);
}

std::vector<InterfacePoll> PollAddresses::next(std::span<const InterfaceAddress> interfaces) {
    std::vector<InterfacePoll> polls;
    if (names_.empty()) polls.push_back(hostAddress(interfaces));
    for (const std::string& name : names_)
        polls.push_back(named(interfaces, name));
    return polls;
}

InterfacePoll PollAddresses::named(std::span<const InterfaceAddress> interfaces,
                                   const std::string& name) const {
    InterfacePoll poll;
    poll.name = name;
    const auto first =
        std::find_if(interfaces.begin(), interfaces.end(),
                     [&name](const InterfaceAddress& entry) { return entry.name == name; });
    if (first == interfaces.end()) {
        poll.failure = ::if_nametoindex(name.c_str()) == 0
                           ? "no interface named '" + name + "'"
                           : "interface '" + name + "' has no IPv4 address";
        return poll;
    }
    poll.host = DottedAddress(first->address);
    poll.broadcast = DeriveBroadcastAddress(poll.host).value_or(std::string());
    // Its subnet has no route while it is down: say so rather than the socket's error.
    if (!(first->flags & IFF_UP)) poll.failure = "interface '" + name + "' is down";
    return poll;
}

InterfacePoll PollAddresses::hostAddress(std::span<const InterfaceAddress> interfaces) {
    // korvat's rule, worked out again only when the address taken has left the machine, or
    // when it gave none that reaches a device (no address yet, or only loopback); the name
    // looked up at the start counts as long as an interface holds it.
    const bool held = host_ && HolderOf(interfaces, *host_);
    const bool reachesNoDevice = host_ && (*host_ == kNoIp || host_->starts_with("127."));
    if (!host_ || (!held && (hostSeen_ || reachesNoDevice))) {
        std::optional<std::uint32_t> ownName = ownName_;
        if (host_ && ownName && !IsLoopback(*ownName) &&
            !HolderOf(interfaces, DottedAddress(*ownName))) {
            ownName.reset();
        }
        host_ = ChooseLocalIP(ownName, interfaces);
    }
    const InterfaceAddress* holder = HolderOf(interfaces, *host_);
    hostSeen_ = holder != nullptr;
    InterfacePoll poll;
    poll.name = holder ? holder->name : std::string();
    poll.host = *host_;
    if (const auto broadcast = DeriveBroadcastAddress(*host_)) {
        poll.broadcast = *broadcast;
    } else {
        poll.failure = "this host has no IPv4 address";
    }
    return poll;
}

}  // namespace korvat::scan
