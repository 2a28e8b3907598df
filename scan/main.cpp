#include "scan/AgentMetricsServer.h"
#include "scan/HangUpHold.h"
#include "scan/ScanProgram.h"
#include "web/ServeForAgent.h"

int main(int argc, char** argv) {
    // Before anything else: a reload sent as the agent starts waits until it can be taken.
    korvat::scan::HoldHangUps();
    if (korvat::web::StartedToServeForAgent(argc, argv))
        return korvat::scan::RunAgentMetricsServer(argc, argv);
    return korvat::scan::RunScanProgram(argc, argv);
}
