#include "scan/ScanProgram.h"

int main(int argc, char** argv) {
    return korvat::scan::RunScanProgram(argc, argv);
}
