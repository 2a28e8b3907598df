#include "simulator/SimulatedDevice.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "simulator/UsageError.h"

namespace korvat::device {

namespace {

bool IsMacAddress(std::string_view text) {
    if (text.size() != 17) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool separator = i % 3 == 2;
        if (separator ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

SimulatedDevice GeneratedDevice(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "dev-%03d", number);
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:00:00:%02x:%02x:%02x", (number >> 16) & 0xff,
                  (number >> 8) & 0xff, number & 0xff);
    return {name, "", "1.0." + std::to_string(number), mac};
}

bool IsIPv4Address(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

SimulatedDevice ParseDevice(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        fields.emplace_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    const std::string quoted = "'" + std::string(text) + "'";
    if (fields.size() != 4) throw UsageError("--device wants NAME,IP,VERSION,MAC, not " + quoted);
    if (!fields[1].empty() && !IsIPv4Address(fields[1])) {
        throw UsageError("--device: '" + fields[1] + "' is not an IPv4 address, in " + quoted);
    }
    if (!IsMacAddress(fields[3])) {
        throw UsageError("--device: '" + fields[3] + "' is not a MAC address like " +
                         "02:00:00:00:00:01, in " + quoted);
    }
    return {fields[0], fields[1], fields[2], fields[3]};
}

}  // namespace korvat::device
