#include "tools/scan/ScanProgram.h"

#include <QCoreApplication>

#include <net/if.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "base/HandlerGuard.h"
#include "base/TerminationSignals.h"
#include "discovery/HostAddress.h"
#include "tools/scan/MetricsServer.h"
#include "tools/scan/MetricsText.h"
#include "tools/scan/ScanSession.h"

namespace korvat::scan {

namespace {

void Write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The host address of --interface NAME, or the one korvat takes. Throws Failure when the
// interface is missing or has no IPv4 address.
std::string HostAddressFor(const ScanOptions& options) {
    if (options.interfaceName.empty()) return GetLocalIP();
    const std::vector<InterfaceAddress> interfaces = ListInterfaceAddresses();
    if (const auto address = FirstAddressOfInterface(interfaces, options.interfaceName)) {
        return DottedAddress(*address);
    }
    if (::if_nametoindex(options.interfaceName.c_str()) == 0) {
        throw Failure("no interface named '" + options.interfaceName + "'");
    }
    throw Failure("interface '" + options.interfaceName + "' has no IPv4 address");
}

}  // namespace

int RunScanProgram(int argc, char** argv) {
    ScanOptions options;
    try {
        options = ParseScanOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ScanUsageError& failure) {
        Write(stderr, std::string("korvat-scan: ") + failure.what() + "\n" + kScanUsage);
        return 2;
    }
    if (options.help) {
        Write(stdout, kScanUsage);
        return 0;
    }
    if (options.version) {
        Write(stdout, "korvat-scan " KORVAT_VERSION "\n");
        return 0;
    }

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("korvat-scan");
    SetFailureReporter(
        [](const std::string& message) { Write(stderr, "korvat-scan: " + message + "\n"); });
    try {
        Scanner scanner(HostAddressFor(options));
        ScanSession session(options, scanner,
                            {ChooseFormat(options, ::isatty(STDOUT_FILENO) == 1),
                             [](std::string_view text) { Write(stdout, text); },
                             [](std::string_view text) { Write(stderr, text); }},
                            [](int exitCode) { QCoreApplication::exit(exitCode); });
        // The refresh's series are made once per refresh; a scrape adds only the counts.
        std::string deviceMetrics;
        std::optional<MetricsServer> metrics;
        if (options.metrics) {
            scanner.onRefresh([&deviceMetrics](const ScanReport& report) {
                deviceMetrics = FormatDeviceMetrics(report);
            });
            metrics.emplace([&deviceMetrics, &scanner] {
                return deviceMetrics + FormatCycleMetrics(scanner.counts(), KORVAT_VERSION);
            });
        }
        TerminationSignals stopSignals([&scanner] {
            scanner.stop();
            QCoreApplication::exit(0);
        });
        scanner.start();
        if (metrics) metrics->listen(*options.metrics);
        return application.exec();
    } catch (const Failure& failure) {
        Write(stderr, std::string("korvat-scan: ") + failure.what() + "\n");
        return 1;
    }
}

}  // namespace korvat::scan
