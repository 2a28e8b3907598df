#include "tools/device/SimulatedDevice.h"

#include <cstdio>
#include <vector>

#include "tools/device/UsageError.h"

namespace korvat::device {

SimulatedDevice GeneratedDevice(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "dev-%03d", number);
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:00:00:%02x:%02x:%02x", (number >> 16) & 0xff,
                  (number >> 8) & 0xff, number & 0xff);
    return {name, "", "1.0." + std::to_string(number), mac};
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
    if (fields.size() != 4) {
        throw UsageError("--device wants NAME,IP,VERSION,MAC, not '" + std::string(text) + "'");
    }
    return {fields[0], fields[1], fields[2], fields[3]};
}

}  // namespace korvat::device
