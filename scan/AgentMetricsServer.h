#pragma once

namespace korvat::scan {

// korvat-scan started again as its own metrics server's process (web::ServeForAgent): serves
// the pages the agent hands over, with the counts and the poll cycle's freshness read from the
// memory both map. Returns the exit code.
int RunAgentMetricsServer(int argc, char** argv);

}  // namespace korvat::scan
