#pragma once

#include <string>

namespace korvat::scan {

// What --check-web-config FILE says of a web configuration: read as the agent reads it, the
// files it names included.
struct WebConfigVerdict {
    int exitCode = 0;  // 0: the agent would take it; 2: it would refuse it
    std::string line;  // for standard output when taken, standard error when refused
};

WebConfigVerdict CheckWebConfig(const std::string& file);

// korvat-scan --check-web-config FILE: says the verdict and returns the exit status.
int RunWebConfigCheck(const std::string& file);

}  // namespace korvat::scan
