#pragma once

namespace korvat::scan {

// korvat-scan from its command line to its exit code.
int RunScanProgram(int argc, char** argv);

}  // namespace korvat::scan
