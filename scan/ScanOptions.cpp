#include "scan/ScanOptions.h"

#include <QCommandLineParser>
#include <QStringList>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "base/ArgumentText.h"

namespace korvat::scan {

const char* const kScanUsage = R"(Usage: korvat-scan [OPTION]...
Find Mirovane Systems devices on the local IPv4 subnet, as korvat does, in a terminal.
Every 7777 ms (the first time at once) it broadcasts "PING" from UDP port 15192 to the
subnet's x.y.z.255, and 1000 ms after each poll prints one row per answer heard in the
last five polls: Remote/VPN IP, Local IP, Device name, MAC address, Version, Timeout.

  -1, --once            poll once, print its table and exit
  -n, --polls N         exit after the N-th table
  -j, --json            one JSON object per table, on one line
  -i, --interface NAME  poll the subnet of the first IPv4 address of NAME, worked
                        out again before every poll; give it once per device
                        network to poll them all from one socket (default: the
                        host address korvat shows, followed when it goes away)
  -m, --metrics [ADDR:]PORT
                        serve the latest table at http://ADDR:PORT/metrics for
                        Prometheus (ADDR: 127.0.0.1 unless given; [::1]:PORT for
                        IPv6); in a pipe, without --json, nothing is printed
      --web.config.file FILE
                        TLS and basic authentication for --metrics, as
                        Prometheus' exporters read them; read again when it
                        or a file it names changes, and on SIGHUP
      --check-web-config FILE
                        only read FILE as --web.config.file would, with the
                        files it names, say what it asks for and exit: 0 when
                        it is good, 2 with the reason when it would be refused
  -h, --help            show this text and exit
  -V, --version         show the version and exit

On a terminal the table is redrawn in place; otherwise each table is printed as
tab-separated lines, one per row, followed by an empty line. Control characters and
invisible format characters that a device sends are shown escaped (\xNN, \uNNNN), never
raw; in a locale without UTF-8 so is every byte from 0x80 up.

An option given twice keeps its last value; --interface adds up. A table follows every
poll, even one that could not be sent: rows of a network that cannot be polled count down
and go, and the top line, the JSON and the metrics say which interface was not polled.

Exit status: 0 when done or stopped (Ctrl+C, SIGTERM, the reader of its output gone),
1 on failure (the port is in use, a poll of --once or --polls could not be sent on
some interface, the output could not be written, the metrics port cannot be had),
2 on a bad command line or a web configuration it will not start with (or that
--check-web-config refuses).
)";

namespace {

struct OptionEntry {
    std::string_view longName;
    std::string_view shortName;  // empty: none
    bool takesValue;
};

constexpr std::array<OptionEntry, 9> kOptions = {{
    {"once", "1", false},
    {"polls", "n", true},
    {"json", "j", false},
    {"interface", "i", true},
    {"metrics", "m", true},
    {"web.config.file", "", true},
    {"check-web-config", "", true},
    {"help", "h", false},
    {"version", "V", false},
}};

const OptionEntry* FindShort(char name) {
    for (const OptionEntry& entry : kOptions) {
        if (entry.shortName.size() == 1 && entry.shortName[0] == name) return &entry;
    }
    return nullptr;
}

// A unique beginning of a long option stands for it (--pol for --polls), as GNU tools take
// it; an exact name always wins. Values are left as they are, "--" ends the options.
std::vector<std::string> WithLongNamesInFull(const std::vector<std::string>& arguments) {
    std::vector<std::string> full = arguments;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const std::string& argument = full[i];
        if (argument == "--") break;
        if (!argument.starts_with("--")) {
            // Grouped short options: one that takes a value takes the rest of the word, or
            // the next argument when it ends the word.
            for (std::size_t k = 1; argument.starts_with('-') && k < argument.size(); ++k) {
                const OptionEntry* entry = FindShort(argument[k]);
                if (!entry) break;  // the parser names it
                if (!entry->takesValue) continue;
                if (k + 1 == argument.size()) ++i;
                break;
            }
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(
            2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionEntry* found = nullptr;
        int matches = 0;
        for (const OptionEntry& entry : kOptions) {
            if (entry.longName == name) {
                found = &entry;
                matches = 1;
                break;
            }
            if (!name.empty() && entry.longName.starts_with(name)) {
                found = &entry;
                ++matches;
            }
        }
        if (matches > 1) {
            throw ScanUsageError("option '--" + std::string(name) + "' is ambiguous");
        }
        if (matches == 0) continue;  // the parser names it
        full[i] = "--" + std::string(found->longName) +
                  (equals == std::string::npos ? std::string() : argument.substr(equals));
        if (found->takesValue && equals == std::string::npos) ++i;
    }
    return full;
}

QCommandLineParser& Registered(QCommandLineParser& parser) {
    for (const OptionEntry& entry : kOptions) {
        QStringList names;
        if (!entry.shortName.empty()) names.append(ArgumentText(std::string(entry.shortName)));
        names.append(ArgumentText(std::string(entry.longName)));
        parser.addOption(entry.takesValue ? QCommandLineOption(names, QString(), "value")
                                          : QCommandLineOption(names));
    }
    return parser;
}

int ParsePollCount(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) {
        throw ScanUsageError("--polls wants a whole number of at least 1, not '" + text + "'");
    }
    return value;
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
    QCommandLineParser parser;
    QStringList words{QStringLiteral("korvat-scan")};
    for (const std::string& argument : WithLongNamesInFull(arguments))
        words.append(ArgumentText(argument));
    if (!Registered(parser).parse(words)) throw ScanUsageError(ArgumentBytes(parser.errorText()));
    if (const QStringList stray = parser.positionalArguments(); !stray.isEmpty()) {
        throw ScanUsageError("unexpected argument '" + ArgumentBytes(stray.first()) + "'");
    }

    ScanOptions options;
    // The last value of an option given twice is the one that counts; --interface adds up.
    const auto last = [&parser](std::string_view name) -> std::optional<std::string> {
        const QStringList values = parser.values(ArgumentText(std::string(name)));
        if (values.isEmpty()) return std::nullopt;
        return ArgumentBytes(values.last());
    };
    options.once = parser.isSet("once");
    options.json = parser.isSet("json");
    options.help = parser.isSet("help");
    options.version = parser.isSet("version");
    if (const auto polls = last("polls")) options.polls = ParsePollCount(*polls);
    for (const QString& value : parser.values("interface")) {
        const std::string name = ArgumentBytes(value);
        if (name.empty()) throw ScanUsageError("--interface wants an interface name");
        if (std::find(options.interfaceNames.begin(), options.interfaceNames.end(), name) ==
            options.interfaceNames.end()) {
            options.interfaceNames.push_back(name);
        }
    }
    if (const auto metrics = last("metrics")) options.metrics = ParseMetricsAddress(*metrics);
    if (const auto file = last("web.config.file")) {
        if (file->empty()) throw ScanUsageError("--web.config.file wants a file name");
        options.webConfigFile = *file;
    }
    if (const auto file = last("check-web-config")) {
        if (file->empty()) throw ScanUsageError("--check-web-config wants a file name");
        options.checkWebConfigFile = *file;
    }
    // A check is all that is done: the options of a run, given with it, are not looked at.
    if (options.help || options.version || !options.checkWebConfigFile.empty()) return options;
    if (options.once && options.polls) {
        throw ScanUsageError("--once and --polls cannot be used together");
    }
    return options;
}

}  // namespace korvat::scan
