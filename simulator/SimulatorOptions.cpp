#include "simulator/SimulatorOptions.h"

#include <QCommandLineParser>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

#include "base/ArgumentText.h"
#include "simulator/HexText.h"
#include "simulator/UsageError.h"

namespace korvat::device {

const char* const kUsage = R"(Usage: korvat-device [OPTION]...
Simulated devices for korvat. Listens for the 4-byte poll "PING" on UDP (0.0.0.0, port
15192) and answers each poll with one datagram per device, the record
TAG,NAME,IP,VERSION,MAC, sent to the poll's sender address and port.

Devices (at least one of --device, --devices, --burst, --raw, --flood):
  --device NAME,IP,VERSION,MAC  a device with these fields; IP is a dotted IPv4
                                address, or empty for the address it answers from;
                                MAC is six hex pairs, 02:00:00:00:00:01 (repeatable)
  --devices N                   N generated devices: dev-001..., version 1.0.1...,
                                MAC 02:00:00:00:00:01..., IP the address they answer from
  --tag TEXT                    first field of every record (default MS1)
  --burst N                     also answer each poll with N distinct records,
                                burst-00001..., as fast as possible
  --raw TEXT                    also send TEXT as it is in answer to each poll (repeatable)
  --raw-hex HEX                 the same with the bytes given in hex, e.g. 50494e4700
  --flood S                     from the first poll on, for S seconds, flood the poll's
                                sender with datagrams as fast as one socket sends them:
                                sizes up to 2048 bytes and past, malformed ones among them
  --flood-from ADDR[,ADDR...]   send the flood from these local addresses, one datagram
                                from each in turn (default: any one)

Where answers come from:
  --source ADDR[,ADDR...]       answer from these local addresses, device by device in
                                turn (one socket each, ephemeral port); raw answers from
                                the first
  --source auto                 every IPv4 address of this host's interfaces except
                                loopback
  (without --source the answers leave from the listening socket, port 15192)

Behaviour over time (polls are counted from 1):
  --delay MS                    answer MS milliseconds after the poll (default 0)
  --delayed N                   only the first N devices wait; the rest answer at once
  --stop-after K                devices answer only the first K polls
  --stopping N                  only the first N devices stop (default all)
  --change-after K              from poll K+1 on devices report a new version
  --changing N                  only the first N devices change (default all)
  --new-version TEXT            the new version (default: the old one followed by ".1")

Listening and ending:
  --port P                      UDP port to listen on (default 15192)
  --record-polls FILE           append one line per datagram received:
                                realtime_ms=T monotonic_ms=T from=ADDR:PORT to=ADDR
                                length=N hex=PAYLOAD
  --polls N                     exit once N polls are answered
  --duration S                  exit after S seconds (fractions allowed)
  -h, --help                    show this text
  --version                     show the version

An option given twice keeps its last value; --device, --raw and --raw-hex add up.
Values may follow as --option VALUE or --option=VALUE; -- ends the options.

Prints "korvat-device: listening ..." on standard output once it can receive. Ends
cleanly on SIGINT and SIGTERM. Exit status: 0 done, 1 failure, 2 bad command line.
)";

namespace {

int ParseCount(std::string_view option, const std::string& text, int minimum,
               int maximum = std::numeric_limits<int>::max()) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum ||
        value > maximum) {
        std::string range =
            maximum == std::numeric_limits<int>::max()
                ? "of at least " + std::to_string(minimum)
                : "from " + std::to_string(minimum) + " to " + std::to_string(maximum);
        throw UsageError("--" + std::string(option) + " wants a whole number " + range + ", not '" +
                         text + "'");
    }
    return value;
}

std::chrono::milliseconds ParseSeconds(std::string_view option, const std::string& text) {
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !(seconds > 0) ||
        seconds > 1e6) {
        throw UsageError("--" + std::string(option) + " wants a number of seconds, not '" + text +
                         "'");
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::string ParseAddress(std::string_view option, const std::string& text) {
    if (!IsIPv4Address(text)) {
        throw UsageError("--" + std::string(option) + " wants a dotted IPv4 address such as " +
                         "192.168.1.20, not '" + text + "'");
    }
    return text;
}

std::vector<std::string> ParseAddresses(std::string_view option, const std::string& text) {
    std::vector<std::string> addresses;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string address = text.substr(start, comma - start);
        if (address.empty()) {
            throw UsageError("--" + std::string(option) + " has an empty address in '" + text +
                             "'");
        }
        addresses.push_back(ParseAddress(option, address));
        if (comma == std::string::npos) return addresses;
        start = comma + 1;
    }
}

// Every option korvat-device knows; those with a value name take one.
const std::vector<QCommandLineOption>& KnownOptions() {
    static const std::vector<QCommandLineOption> options = [] {
        std::vector<QCommandLineOption> known;
        known.emplace_back(QStringList{QStringLiteral("h"), QStringLiteral("help")});
        known.emplace_back(QStringLiteral("version"));
        for (const char* name :
             {"device",      "devices",    "tag",          "burst",        "raw",
              "raw-hex",     "flood",      "flood-from",   "source",       "delay",
              "delayed",     "stop-after", "stopping",     "change-after", "changing",
              "new-version", "port",       "record-polls", "polls",        "duration"}) {
            known.emplace_back(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        }
        return known;
    }();
    return options;
}

}  // namespace

SimulatorOptions ParseOptions(const std::vector<std::string>& arguments) {
    QCommandLineParser parser;
    for (const QCommandLineOption& option : KnownOptions())
        parser.addOption(option);
    QStringList words{QStringLiteral("korvat-device")};
    for (const std::string& argument : arguments)
        words.append(ArgumentText(argument));
    if (!parser.parse(words)) throw UsageError(ArgumentBytes(parser.errorText()));
    if (const QStringList stray = parser.positionalArguments(); !stray.isEmpty()) {
        throw UsageError("unexpected argument '" + ArgumentBytes(stray.first()) + "'");
    }

    SimulatorOptions options;
    std::size_t generatedAt = 0;
    int generated = 0;
    // Walked in the order given, so devices and raw answers keep it; a later value of a
    // single-valued option replaces the earlier one.
    std::map<QString, qsizetype> seen;
    for (const QString& name : parser.optionNames()) {
        const QStringList values = parser.values(name);
        const std::string value =
            values.isEmpty() ? std::string() : ArgumentBytes(values[seen[name]++]);
        const std::string option = ArgumentBytes(name);
        if (option == "h" || option == "help") {
            options.help = true;
        } else if (option == "version") {
            options.version = true;
        } else if (option == "device") {
            options.devices.push_back(ParseDevice(value));
        } else if (option == "devices") {
            generated = ParseCount(option, value, 1);
            generatedAt = options.devices.size();
        } else if (option == "tag") {
            options.tag = value;
        } else if (option == "burst") {
            options.burst = ParseCount(option, value, 1);
        } else if (option == "raw") {
            options.raw.push_back(value);
        } else if (option == "raw-hex") {
            auto bytes = FromHex(value);
            if (!bytes)
                throw UsageError("--raw-hex wants pairs of hex digits, not '" + value + "'");
            options.raw.push_back(*bytes);
        } else if (option == "source") {
            options.sourcesFromInterfaces = value == "auto";
            options.sources = options.sourcesFromInterfaces ? std::vector<std::string>()
                                                            : ParseAddresses(option, value);
        } else if (option == "delay") {
            options.delay = std::chrono::milliseconds(ParseCount(option, value, 0));
        } else if (option == "delayed") {
            options.delayed.count = ParseCount(option, value, 0);
        } else if (option == "stop-after") {
            options.stopAfter = ParseCount(option, value, 0);
        } else if (option == "stopping") {
            options.stopping.count = ParseCount(option, value, 0);
        } else if (option == "change-after") {
            options.changeAfter = ParseCount(option, value, 0);
        } else if (option == "changing") {
            options.changing.count = ParseCount(option, value, 0);
        } else if (option == "new-version") {
            options.newVersion = value;
        } else if (option == "port") {
            options.port = static_cast<std::uint16_t>(ParseCount(option, value, 1, 65535));
        } else if (option == "record-polls") {
            options.recordPolls = value;
        } else if (option == "polls") {
            options.polls = ParseCount(option, value, 1);
        } else if (option == "duration") {
            options.duration = ParseSeconds(option, value);
        } else if (option == "flood") {
            options.flood = ParseSeconds(option, value);
        } else if (option == "flood-from") {
            options.floodFrom = ParseAddresses(option, value);
        }
    }
    std::vector<SimulatedDevice> generatedDevices;
    for (int number = 1; number <= generated; ++number)
        generatedDevices.push_back(GeneratedDevice(number));
    options.devices.insert(options.devices.begin() + static_cast<std::ptrdiff_t>(generatedAt),
                           generatedDevices.begin(), generatedDevices.end());

    if (!options.help && !options.version && options.devices.empty() && options.raw.empty() &&
        options.burst == 0 && !options.flood) {
        throw UsageError(
            "nothing to answer with: give --device, --devices, --burst, --raw or --flood");
    }
    return options;
}

}  // namespace korvat::device
