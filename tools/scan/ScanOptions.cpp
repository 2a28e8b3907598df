#include "tools/scan/ScanOptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace korvat::scan {

const char* const kScanUsage = R"(Usage: korvat-scan [OPTION]...
Find Mirovane Systems devices on the local IPv4 subnet, as korvat does, in a terminal.
Every 7777 ms (the first time at once) it broadcasts "PING" from UDP port 15192 to the
subnet's x.y.z.255, and 1000 ms after each poll prints one row per answer heard in the
last five polls: Remote/VPN IP, Local IP, Device name, MAC address, Version, Timeout.

  -1, --once            poll once, print its table and exit
  -n, --polls N         exit after the N-th table
  -j, --json            one JSON object per table, on one line
  -i, --interface NAME  poll the subnet of the first IPv4 address of NAME
                        (default: the host address korvat shows)
  -m, --metrics [ADDR:]PORT
                        serve the latest table at http://ADDR:PORT/metrics for
                        Prometheus (ADDR: 127.0.0.1 unless given; [::1]:PORT for
                        IPv6); in a pipe, without --json, nothing is printed
      --web.config.file FILE
                        TLS and basic auth for --metrics, as Prometheus'
                        exporters read them (tls_server_config, basic_auth_users)
  -h, --help            show this text and exit
  -V, --version         show the version and exit

On a terminal the table is redrawn in place; otherwise each table is printed as
tab-separated lines, one per row, followed by an empty line. Control characters and
invisible format characters that a device sends are shown escaped (\xNN, \uNNNN), never
raw; in a locale without UTF-8 so is every byte from 0x80 up.

Exit status: 0 when done or stopped (Ctrl+C, SIGTERM, the reader of its output gone),
1 on failure (the port is in use, a poll of --once or --polls could not be sent, the
output could not be written, no such interface, the metrics port cannot be had),
2 on a bad command line or a web configuration it will not start with.
)";

namespace {

enum class Option { Once, Polls, Json, Interface, Metrics, WebConfigFile, Help, Version };

struct OptionEntry {
    std::string_view longName;
    char shortName;
    Option option;
    bool takesValue;
};

constexpr std::array<OptionEntry, 8> kOptions = {{
    {"once", '1', Option::Once, false},
    {"polls", 'n', Option::Polls, true},
    {"json", 'j', Option::Json, false},
    {"interface", 'i', Option::Interface, true},
    {"metrics", 'm', Option::Metrics, true},
    {"web.config.file", '\0', Option::WebConfigFile, true},
    {"help", 'h', Option::Help, false},
    {"version", 'V', Option::Version, false},
}};

const OptionEntry& FindLong(std::string_view name) {
    const OptionEntry* found = nullptr;
    int matches = 0;
    for (const OptionEntry& entry : kOptions) {
        if (entry.longName == name) return entry;
        if (entry.longName.starts_with(name)) {
            found = &entry;
            ++matches;
        }
    }
    if (matches == 1) return *found;
    if (matches > 1) throw ScanUsageError("option '--" + std::string(name) + "' is ambiguous");
    throw ScanUsageError("unrecognized option '--" + std::string(name) + "'");
}

const OptionEntry& FindShort(char name) {
    for (const OptionEntry& entry : kOptions) {
        if (entry.shortName == name) return entry;
    }
    throw ScanUsageError(std::string("invalid option -- '") + name + "'");
}

int ParsePollCount(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) {
        throw ScanUsageError("--polls wants a whole number of at least 1, not '" + text + "'");
    }
    return value;
}

void Apply(ScanOptions& options, const OptionEntry& entry, const std::string& value) {
    switch (entry.option) {
        case Option::Once:
            options.once = true;
            break;
        case Option::Polls:
            options.polls = ParsePollCount(value);
            break;
        case Option::Json:
            options.json = true;
            break;
        case Option::Interface:
            if (value.empty()) throw ScanUsageError("--interface wants an interface name");
            options.interfaceName = value;
            break;
        case Option::Metrics:
            options.metrics = ParseMetricsAddress(value);
            break;
        case Option::WebConfigFile:
            if (value.empty()) throw ScanUsageError("--web.config.file wants a file");
            options.webConfigFile = value;
            break;
        case Option::Help:
            options.help = true;
            break;
        case Option::Version:
            options.version = true;
            break;
    }
}

}  // namespace

MetricsAddress ParseMetricsAddress(const std::string& text) {
    const auto refuse = [&text](const std::string& why) {
        return ScanUsageError("--metrics wants [ADDR:]PORT, " + why + ", not '" + text + "'");
    };
    MetricsAddress address;
    std::string port = text;
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) throw refuse("an IPv6 address as [ADDR]:PORT");
        address.host = text.substr(1, close - 1);
        in6_addr parsed{};
        if (::inet_pton(AF_INET6, address.host.c_str(), &parsed) != 1) {
            throw refuse("ADDR an IPv6 address in brackets");
        }
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
        address.host = text.substr(0, colon);
        in_addr parsed{};
        if (::inet_pton(AF_INET, address.host.c_str(), &parsed) != 1) {
            throw refuse("ADDR an IPv4 address such as 0.0.0.0 (IPv6 as [::1]:PORT)");
        }
        port = text.substr(colon + 1);
    }
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
        throw refuse("PORT a number from 1 to 65535");
    }
    address.port = static_cast<std::uint16_t>(number);
    return address;
}

ScanOptions ParseScanOptions(const std::vector<std::string>& arguments) {
    ScanOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            if (i + 1 < arguments.size()) {
                throw ScanUsageError("unexpected argument '" + arguments[i + 1] + "'");
            }
            break;
        }
        if (argument.starts_with("--")) {
            const std::size_t equals = argument.find('=');
            const std::string name =
                argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionEntry& entry = FindLong(name);
            const std::string shown = "--" + std::string(entry.longName);
            if (!entry.takesValue) {
                if (equals != std::string::npos) {
                    throw ScanUsageError("option '" + shown + "' doesn't allow an argument");
                }
                Apply(options, entry, {});
            } else if (equals != std::string::npos) {
                Apply(options, entry, argument.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                Apply(options, entry, arguments[++i]);
            } else {
                throw ScanUsageError("option '" + shown + "' requires an argument");
            }
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            // Short options may be grouped (-1j); one that takes a value takes the rest of
            // the word or the next argument (-n3, -n 3).
            for (std::size_t k = 1; k < argument.size(); ++k) {
                const OptionEntry& entry = FindShort(argument[k]);
                if (!entry.takesValue) {
                    Apply(options, entry, {});
                    continue;
                }
                if (k + 1 < argument.size()) {
                    Apply(options, entry, argument.substr(k + 1));
                } else if (i + 1 < arguments.size()) {
                    Apply(options, entry, arguments[++i]);
                } else {
                    throw ScanUsageError(std::string("option requires an argument -- '") +
                                         argument[k] + "'");
                }
                break;
            }
            continue;
        }
        throw ScanUsageError("unexpected argument '" + argument + "'");
    }
    if (options.once && options.polls) {
        throw ScanUsageError("--once and --polls cannot be used together");
    }
    if (!options.webConfigFile.empty() && !options.metrics) {
        throw ScanUsageError("--web.config.file is for --metrics, which is not given");
    }
    return options;
}

}  // namespace korvat::scan
