#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/ScanOptions.h"
#include "support/NamedCase.h"

namespace korvat::scan {
namespace {

using korvat::testing::PrintTo;

// The options a command line gives, as text: once, polls, json, interfaces, metrics, web
// configuration, the one to check, help, version.
std::string Described(const ScanOptions& options) {
    std::string interfaces;
    for (const std::string& name : options.interfaceNames)
        interfaces += "interface=" + name + " ";
    return std::string(options.once ? "once " : "") +
           (options.polls ? "polls=" + std::to_string(*options.polls) + " " : "") +
           (options.json ? "json " : "") + interfaces +
           (options.metrics ? "metrics=" + options.metrics->host + "/" +
                                  std::to_string(options.metrics->port) + " "
                            : "") +
           (options.webConfigFile.empty() ? "" : "web=" + options.webConfigFile + " ") +
           (options.checkWebConfigFile.empty() ? "" : "check=" + options.checkWebConfigFile + " ") +
           (options.help ? "help " : "") + (options.version ? "version " : "");
}

struct GoodCase {
    const char* name;
    // One element for each argument, so {"--polls", "3"} and {"--polls=3"} are different inputs
    // that must give the same result.
    std::vector<std::string> arguments;
    // Must match the text of Described to the letter, in its order and with the space after the
    // last part.
    const char* options;
};

// Holds no state, since the cases share none; it ties the suite's name to its parameter type.
class ScanOptionsAccepted : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ScanOptionsAccepted, GivesTheseOptions) {
    // Compares contents, as the left side is a std::string. A ScanUsageError is not caught here,
    // so a refusal fails the case.
    EXPECT_EQ(Described(ParseScanOptions(GetParam().arguments)), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanOptionsAccepted,
    ::testing::Values(
        GoodCase{"Nothing", {}, ""}, GoodCase{"Once", {"--once"}, "once "},
        GoodCase{"PollsSeparate", {"--polls", "3"}, "polls=3 "},
        GoodCase{"PollsJoined", {"--polls=3"}, "polls=3 "},
        GoodCase{"PollsShort", {"-n", "4"}, "polls=4 "},
        GoodCase{"PollsShortJoined", {"-n4"}, "polls=4 "},
        GoodCase{
            "Abbreviated", {"--pol", "2", "--js", "--int=eth0"}, "polls=2 json interface=eth0 "},
        GoodCase{"ShortGrouped", {"-1j"}, "once json "},
        GoodCase{"InterfaceSeparate", {"--interface", "enp3s0"}, "interface=enp3s0 "},
        GoodCase{"InterfaceLooksLikeAnOption", {"--interface", "--json"}, "interface=--json "},
        GoodCase{"DoubleDashEndsOptions", {"--json", "--"}, "json "},
        GoodCase{"LastPollsWins", {"--polls", "2", "--polls", "5"}, "polls=5 "},
        GoodCase{"InterfacesAddUp",
                 {"--interface", "eth1", "-i", "eth2", "--interface=vlan.30"},
                 "interface=eth1 interface=eth2 interface=vlan.30 "},
        GoodCase{"InterfaceTwiceIsPolledOnce",
                 {"-i", "eth1", "-i", "eth2", "-i", "eth1"},
                 "interface=eth1 interface=eth2 "},
        GoodCase{"ShortValueAfterGroupedFlags",
                 {"-ji", "eth1", "-i", "--pol"},
                 "json interface=eth1 interface=--pol "},
        GoodCase{"LastMetricsWins",
                 {"--metrics", "9815", "--metrics", "0.0.0.0:9816"},
                 "metrics=0.0.0.0/9816 "},
        GoodCase{"WebConfigFile",
                 {"--metrics", "9815", "--web.config.file", "/etc/korvat/web.yml"},
                 "metrics=127.0.0.1/9815 web=/etc/korvat/web.yml "},
        GoodCase{"LastWebConfigFileWins",
                 {"--web.config.file=a.yml", "-m", "9815", "--web.config.file", "b.yml"},
                 "metrics=127.0.0.1/9815 web=b.yml "},
        // The service always names its web configuration, whatever else its options say:
        // without --metrics the file is still checked, and nothing is served.
        GoodCase{"WebConfigFileWithoutMetrics", {"--web.config.file", "web.yml"}, "web=web.yml "},
        GoodCase{"WebConfigFileAbbreviated",
                 {"--web=w.yml", "-m9815"},
                 "metrics=127.0.0.1/9815 web=w.yml "},
        GoodCase{"CheckWebConfig",
                 {"--check-web-config", "/etc/korvat-scan/web-config.yml"},
                 "check=/etc/korvat-scan/web-config.yml "},
        GoodCase{"CheckWebConfigAbbreviated", {"--check=w.yml"}, "check=w.yml "},
        GoodCase{"LastCheckWebConfigWins",
                 {"--check-web-config", "a.yml", "--check-web-config=b.yml"},
                 "check=b.yml "},
        // Only the file is checked: options that could not run together are not looked at.
        GoodCase{"CheckWebConfigIgnoresTheRun",
                 {"--once", "--polls", "2", "--check-web-config", "w.yml"},
                 "once polls=2 check=w.yml "},
        GoodCase{"MetricsPortOnlyIsLocal", {"--metrics", "9815"}, "metrics=127.0.0.1/9815 "},
        GoodCase{"MetricsEveryAddress", {"--metrics=0.0.0.0:9815"}, "metrics=0.0.0.0/9815 "},
        GoodCase{"MetricsShortJoined", {"-m10.1.2.3:1"}, "metrics=10.1.2.3/1 "},
        GoodCase{"MetricsIpv6", {"-m", "[::1]:65535"}, "metrics=::1/65535 "},
        GoodCase{"MetricsWithJson", {"--json", "--met", "9815"}, "json metrics=127.0.0.1/9815 "},
        GoodCase{"Help", {"--help"}, "help "}, GoodCase{"HelpShort", {"-h"}, "help "},
        GoodCase{"Version", {"--version"}, "version "},
        GoodCase{"VersionShort", {"-V"}, "version "}),
    korvat::testing::kCaseName);

struct BadCase {
    const char* name;
    std::vector<std::string> arguments;
    // The exception's text alone; the "korvat-scan: " seen on standard error is not part of it.
    const char* message;
};

class ScanOptionsRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScanOptionsRefused, SaysWhy) {
    // Only ScanUsageError counts as a refusal; an exception of another type leaves the test body
    // and fails the case.
    try {
        const ScanOptions options = ParseScanOptions(GetParam().arguments);
        // Reached only when nothing was thrown. Without it a wrongly accepted line would pass, as
        // no other check would run; the text shows what the parser made of it.
        ADD_FAILURE() << "accepted: " << Described(options);
    } catch (const ScanUsageError& error) {
        // Both sides are C strings, so EXPECT_EQ would compare their addresses instead of their
        // characters.
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanOptionsRefused,
    ::testing::Values(
        BadCase{"UnknownLong", {"--colour"}, "Unknown option 'colour'."},
        BadCase{"UnknownShort", {"-x"}, "Unknown option 'x'."},
        BadCase{"Operand", {"eth0"}, "unexpected argument 'eth0'"},
        BadCase{"OperandAfterDoubleDash", {"--", "--json"}, "unexpected argument '--json'"},
        BadCase{"PollsMissing", {"--polls"}, "Missing value after '--polls'."},
        BadCase{"PollsShortMissing", {"-n"}, "Missing value after '-n'."},
        BadCase{"PollsZero", {"--polls=0"}, "--polls wants a whole number of at least 1, not '0'"},
        BadCase{"PollsNegative",
                {"--polls", "-2"},
                "--polls wants a whole number of at least 1, not '-2'"},
        BadCase{"PollsWord",
                {"--polls", "three"},
                "--polls wants a whole number of at least 1, not 'three'"},
        BadCase{"PollsTrailing",
                {"--polls", "3x"},
                "--polls wants a whole number of at least 1, not '3x'"},
        BadCase{"PollsTooLarge",
                {"--polls", "99999999999"},
                "--polls wants a whole number of at least 1, not '99999999999'"},
        BadCase{"FlagWithValue", {"--json=yes"}, "Unexpected value after '--json'."},
        BadCase{"EmptyInterface", {"--interface="}, "--interface wants an interface name"},
        BadCase{"MetricsMissing", {"--metrics"}, "Missing value after '--metrics'."},
        BadCase{"MetricsPortZero",
                {"--metrics", "0"},
                "--metrics wants [ADDR:]PORT, PORT a number from 1 to 65535, not '0'"},
        BadCase{"MetricsPortTooLarge",
                {"--metrics=127.0.0.1:65536"},
                "--metrics wants [ADDR:]PORT, PORT a number from 1 to 65535, not "
                "'127.0.0.1:65536'"},
        BadCase{"MetricsNoPort",
                {"--metrics", "127.0.0.1:"},
                "--metrics wants [ADDR:]PORT, PORT a number from 1 to 65535, not '127.0.0.1:'"},
        BadCase{"MetricsHostName",
                {"--metrics", "localhost:9815"},
                "--metrics wants [ADDR:]PORT, ADDR an IPv4 address such as 0.0.0.0 (IPv6 as "
                "[::1]:PORT), not 'localhost:9815'"},
        BadCase{"MetricsBareIpv6",
                {"--metrics", "::1:9815"},
                "--metrics wants [ADDR:]PORT, ADDR an IPv4 address such as 0.0.0.0 (IPv6 as "
                "[::1]:PORT), not '::1:9815'"},
        BadCase{"MetricsBadIpv6",
                {"--metrics", "[10.0.0.1]:9815"},
                "--metrics wants [ADDR:]PORT, ADDR an IPv6 address in brackets, not "
                "'[10.0.0.1]:9815'"},
        BadCase{"MetricsIpv6WithoutPort",
                {"--metrics", "[::1]"},
                "--metrics wants [ADDR:]PORT, an IPv6 address as [ADDR]:PORT, not '[::1]'"},
        BadCase{"EmptyInterfaceAmongOthers",
                {"-i", "eth1", "--interface", ""},
                "--interface wants an interface name"},
        BadCase{"WebConfigFileMissing",
                {"-m", "9815", "--web.config.file"},
                "Missing value after '--web.config.file'."},
        BadCase{"WebConfigFileEmpty",
                {"-m", "9815", "--web.config.file="},
                "--web.config.file wants a file name"},
        BadCase{"CheckWebConfigMissing",
                {"--check-web-config"},
                "Missing value after '--check-web-config'."},
        BadCase{
            "CheckWebConfigEmpty", {"--check-web-config="}, "--check-web-config wants a file name"},
        BadCase{"OnceWithPolls",
                {"--once", "--polls", "2"},
                "--once and --polls cannot be used together"}),
    korvat::testing::kCaseName);

}  // namespace
}  // namespace korvat::scan
