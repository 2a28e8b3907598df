/*
 * Checks how a command line becomes options, which command lines are refused and in what words,
 * and how a count is joined to its noun. Each part is a table of rows that feeds one parameterized
 * test. In the first two, the row's arguments go through ParseOptions, and the outcome is compared
 * as text: the line Describe makes of the options, or the message of the thrown UsageError. The
 * comparisons are exact, so a reworded message or a changed space in Describe has to be followed
 * in the tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulator/Counted.h"
#include "simulator/HexText.h"
#include "simulator/SimulatorOptions.h"
#include "simulator/UsageError.h"
#include "support/NamedCase.h"

namespace korvat::device {
namespace {

using korvat::testing::PrintTo;

// What the parsed options hold, as one line: enough to tell every case apart.
std::string Describe(const SimulatorOptions& options) {
    // The labels up to raw= are written even when nothing follows them, so no devices and no
    // sources read as "devices=sources=". A list item ends with a space, which the expected lines
    // must carry too: one raw answer "x" gives "raw=78 ".
    std::string text = "port=" + std::to_string(options.port) + " devices=";
    for (const SimulatedDevice& device : options.devices)
        text += device.name + "/" + device.ip + "/" + device.mac + " ";
    text += "sources=";
    // No space follows auto, so listed sources would stand right behind it. The row that gives
    // auto first and addresses second expects the addresses alone, and so fails if the earlier
    // auto is still set.
    if (options.sourcesFromInterfaces) text += "auto";
    for (const std::string& source : options.sources)
        text += source + " ";
    text += "raw=";
    // Hex, because a raw answer may hold bytes that do not print: 0xe9, a comma and 0x01 come out
    // as e92c01.
    for (const std::string& raw : options.raw)
        text += ToHex(raw) + " ";
    // This part and the version appear only when set, so rows that do not use them need not
    // mention them.
    if (!options.floodFrom.empty()) text += "flood-from=";
    for (const std::string& source : options.floodFrom)
        text += source + " ";
    if (options.version) text += "version";
    return text;
}

// One command line that must parse. The name becomes part of the gtest name, so it has to be
// unique within its table and made of letters, digits and underscores.
struct AcceptedCase {
    const char* name;
    // What follows the program name; the program name itself is not among them.
    std::vector<std::string> arguments;
    const char* options;
};

class Accepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(Accepted, Parses) {
    // Describe returns a std::string, so characters are compared and not pointers, although the
    // expected side is a const char*.
    EXPECT_EQ(Describe(ParseOptions(GetParam().arguments)), GetParam().options);
}

// Repeated options either replace or add up. A later --devices, --port or --source replaces the
// earlier one, in both the "--port 1" and the "--port=2" spelling, while --device and --raw add up
// in the order given. Generated devices are numbered from 1 in the name and in the last byte of
// the MAC, have no address, and stand where --devices stood: between a and b in the second row.
// That row also expects the letter case of a given MAC to be kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, Accepted,
    ::testing::Values(
        AcceptedCase{"TheLastDeviceCountWins",
                     {"--devices", "2", "--devices=3"},
                     "port=15192 devices=dev-001//02:00:00:00:00:01 dev-002//02:00:00:00:00:02 "
                     "dev-003//02:00:00:00:00:03 sources=raw="},
        AcceptedCase{"GeneratedDevicesKeepTheirPlace",
                     {"--device", "a,,1,02:00:00:00:00:aa", "--devices", "1", "--device",
                      "b,10.0.0.7,1,02:00:00:00:00:BB"},
                     "port=15192 devices=a//02:00:00:00:00:aa dev-001//02:00:00:00:00:01 "
                     "b/10.0.0.7/02:00:00:00:00:BB sources=raw="},
        AcceptedCase{"TheLastPortAndSourceWin",
                     {"--raw", "x", "--port", "1", "--port=2", "--source", "auto", "--source",
                      "10.0.0.2,10.0.0.3"},
                     "port=2 devices=sources=10.0.0.2 10.0.0.3 raw=78 "},
        AcceptedCase{"RawAnswersKeepTheirOrderAndBytes",
                     {"--raw", "x", "--raw-hex", "00ff", "--raw", "\xe9,\x01"},
                     "port=15192 devices=sources=raw=78 00ff e92c01 "},
        AcceptedCase{
            "DoubleDashEndsTheOptions", {"--burst", "1", "--"}, "port=15192 devices=sources=raw="},
        AcceptedCase{"FloodFromAnAddress",
                     {"--flood", "0.5", "--flood-from", "10.77.1.2"},
                     "port=15192 devices=sources=raw=flood-from=10.77.1.2 "},
        AcceptedCase{"FloodFromAliasesInTurn",
                     {"--flood", "1", "--flood-from", "10.77.1.12,10.77.1.13,10.77.1.14"},
                     "port=15192 devices=sources=raw=flood-from=10.77.1.12 10.77.1.13 10.77.1.14 "},
        AcceptedCase{
            "VersionNeedsNothingElse", {"--version"}, "port=15192 devices=sources=raw=version"}),
    korvat::testing::kCaseName);

// One command line that must be refused, with the whole text that what() has to return.
struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, SaysWhy) {
    try {
        ParseOptions(GetParam().arguments);
        // Reached when nothing was thrown; FAIL ends the test here. An exception of another type
        // passes the handler below and is reported by gtest as a failure.
        FAIL() << "accepted";
    } catch (const UsageError& failure) {
        // Both sides are C strings, so EXPECT_EQ would compare their addresses.
        EXPECT_STREQ(failure.what(), GetParam().message);
    }
}

// The rows sit close to the limits: 65536 is one above the highest port, and 504 is one digit
// short of a pair. Where two fields are bad, the message names the first, so 'notanip' is reported
// before 'zz:zz'. An empty address is allowed in --device but not in a list, where a trailing
// comma counts as an empty entry too. A bad list entry is quoted alone, an empty one with its
// whole list. After "--", even "--port" is a plain argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusedCase{"NothingToAnswer",
                    {"--port", "15193"},
                    "nothing to answer with: give --device, --devices, --burst, --raw or --flood"},
        RefusedCase{"ThreeFieldDevice",
                    {"--device", "a,b,c"},
                    "--device wants NAME,IP,VERSION,MAC, not 'a,b,c'"},
        RefusedCase{"DeviceAddressNotAnAddress",
                    {"--device", "a,notanip,1.0,zz:zz"},
                    "--device: 'notanip' is not an IPv4 address, in 'a,notanip,1.0,zz:zz'"},
        RefusedCase{"DeviceMacNotAMac",
                    {"--device", "a,,1.0,zz:zz"},
                    "--device: 'zz:zz' is not a MAC address like 02:00:00:00:00:01, in "
                    "'a,,1.0,zz:zz'"},
        RefusedCase{"NoDevices",
                    {"--devices", "0"},
                    "--devices wants a whole number of at least 1, not '0'"},
        RefusedCase{"PortOutOfRange",
                    {"--devices", "1", "--port=65536"},
                    "--port wants a whole number from 1 to 65535, not '65536'"},
        RefusedCase{
            "OddHex", {"--raw-hex", "504"}, "--raw-hex wants pairs of hex digits, not '504'"},
        RefusedCase{"SourceOutOfRange",
                    {"--devices", "1", "--source", "999.1.1.1"},
                    "--source wants a dotted IPv4 address such as 192.168.1.20, not '999.1.1.1'"},
        RefusedCase{"SourceHostName",
                    {"--devices", "1", "--source", "localhost"},
                    "--source wants a dotted IPv4 address such as 192.168.1.20, not 'localhost'"},
        RefusedCase{"SourceListWithAHole",
                    {"--devices", "1", "--source", "10.0.0.1,,10.0.0.2"},
                    "--source has an empty address in '10.0.0.1,,10.0.0.2'"},
        RefusedCase{"FloodFromThreeParts",
                    {"--flood", "1", "--flood-from", "1.2.3"},
                    "--flood-from wants a dotted IPv4 address such as 192.168.1.20, not '1.2.3'"},
        RefusedCase{"FloodFromListWithAHole",
                    {"--flood", "1", "--flood-from", "10.0.0.1,"},
                    "--flood-from has an empty address in '10.0.0.1,'"},
        RefusedCase{"FloodFromListWithAHostName",
                    {"--flood", "1", "--flood-from", "10.0.0.1,router"},
                    "--flood-from wants a dotted IPv4 address such as 192.168.1.20, not 'router'"},
        RefusedCase{"MissingValue", {"--devices"}, "Missing value after '--devices'."},
        RefusedCase{"Unknown", {"--devices", "1", "--frobnicate"}, "Unknown option 'frobnicate'."},
        RefusedCase{"StrayArgument", {"--devices", "1", "5"}, "unexpected argument '5'"},
        RefusedCase{"OptionAfterDoubleDash",
                    {"--devices", "1", "--", "--port", "7"},
                    "unexpected argument '--port'"}),
    korvat::testing::kCaseName);

struct CountCase {
    const char* name;
    long long count;
    const char* noun;
    const char* text;
};

class Count : public ::testing::TestWithParam<CountCase> {};

TEST_P(Count, AgreesWithItsNoun) {
    EXPECT_EQ(Counted(GetParam().count, GetParam().noun), GetParam().text);
}

// Zero takes the plural like 12 does; the singular is expected for 1.
INSTANTIATE_TEST_SUITE_P(Cases, Count,
                         ::testing::Values(CountCase{"None", 0, "device", "0 devices"},
                                           CountCase{"One", 1, "poll", "1 poll"},
                                           CountCase{"Many", 12, "datagram", "12 datagrams"}),
                         korvat::testing::kCaseName);

}  // namespace
}  // namespace korvat::device
