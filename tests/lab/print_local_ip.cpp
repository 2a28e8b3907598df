// Prints what korvat takes for the host's address, so a test can ask inside a lab namespace.
#include <cstdio>

#include "discovery/HostAddress.h"

int main() {
    std::printf("%s\n", korvat::GetLocalIP().c_str());
    return 0;
}
