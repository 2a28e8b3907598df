#include "scan/AgentMetricsServer.h"

#include <unistd.h>

#include <exception>
#include <string>

#include "scan/CycleCountCells.h"
#include "scan/MetricsText.h"
#include "scan/StalledCycle.h"
#include "web/ServeForAgent.h"
#include "web/SharedMemory.h"

namespace korvat::scan {

namespace {

// One write a line, so that it never mixes with the agent's own.
void Log(const std::string& message) {
    const std::string line = "korvat-scan: " + message + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

int RunAgentMetricsServer(int argc, char** argv) {
    try {
        const auto counts = web::SharedMemory<CycleCountCells>::Attach(web::kSharedFileDescriptor);
        const CycleCountCells* cells = &*counts;
        return web::ServeForAgent(
            argc, argv, [cells] { return FormatCycleMetrics(cells->load(), KORVAT_VERSION); },
            [cells] { return StalledCycleText(*cells, std::chrono::steady_clock::now()); }, Log);
    } catch (const std::exception& failure) {
        Log(std::string("the metrics server cannot start: ") + failure.what());
        return 1;
    }
}

}  // namespace korvat::scan
