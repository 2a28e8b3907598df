#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "simulator/Counted.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/SimulatorOptions.h"
#include "simulator/StopSignals.h"
#include "simulator/UsageError.h"

int main(int argc, char** argv) {
    using namespace korvat::device;
    SimulatorOptions options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& failure) {
        std::fprintf(stderr, "korvat-device: %s\nTry 'korvat-device --help'.\n", failure.what());
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("korvat-device " KORVAT_VERSION);
        return 0;
    }
    try {
        StopSignals stop;
        DeviceSimulator simulator(std::move(options));
        std::printf("%s\n", simulator.describe().c_str());
        std::fflush(stdout);
        const int polls = simulator.run(stop.descriptor());
        std::printf("korvat-device: answered %s\n", Counted(polls, "poll").c_str());
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "korvat-device: %s\n", failure.what());
        return 1;
    }
}
