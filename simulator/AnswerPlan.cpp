#include "simulator/AnswerPlan.h"

#include <cstdio>

namespace korvat::device {

namespace {

std::string Record(const std::string& tag, const std::string& name, std::string_view ip,
                   const std::string& version, const std::string& mac) {
    std::string record = tag + "," + name + ",";
    record.append(ip);
    return record + "," + version + "," + mac;
}

}  // namespace

std::vector<PlannedAnswer> PlanAnswers(const SimulatorOptions& options,
                                       const std::vector<std::string>& sources, int poll,
                                       std::string_view pollAddress) {
    auto sourceFor = [&](std::size_t index) {
        return sources.empty() ? kListeningSocket : static_cast<int>(index % sources.size());
    };
    auto addressOf = [&](int source) {
        return source == kListeningSocket ? pollAddress : std::string_view(sources[source]);
    };
    const std::chrono::milliseconds everyoneWaits =
        options.delayed.count ? std::chrono::milliseconds(0) : options.delay;

    std::vector<PlannedAnswer> answers;
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        const SimulatedDevice& device = options.devices[i];
        if (options.stopAfter && options.stopping.includes(i) && poll > *options.stopAfter) {
            continue;
        }
        std::string version = device.version;
        if (options.changeAfter && options.changing.includes(i) && poll > *options.changeAfter) {
            version = options.newVersion.value_or(device.version + ".1");
        }
        const int source = sourceFor(i);
        const std::string_view ip = device.ip.empty() ? addressOf(source) : device.ip;
        answers.push_back({source, options.delayed.includes(i) ? options.delay : everyoneWaits,
                           Record(options.tag, device.name, ip, version, device.mac)});
    }
    for (const std::string& payload : options.raw) {
        answers.push_back({sourceFor(0), everyoneWaits, payload});
    }
    for (int n = 1; n <= options.burst; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "burst-%05d", n);
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:01:00:%02x:%02x:%02x", (n >> 16) & 0xff, (n >> 8) & 0xff,
                      n & 0xff);
        const int source = sourceFor(static_cast<std::size_t>(n - 1));
        answers.push_back(
            {source, everyoneWaits, Record(options.tag, name, addressOf(source), "1.0", mac)});
    }
    return answers;
}

}  // namespace korvat::device
