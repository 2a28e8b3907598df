#include "support/SealedNetwork.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace korvat::testing {

void RequireSealedNetwork(const char* who) {
    // One rule for every program and script of ours, so it lives in the script alone.
    const char* script = KORVAT_SEALED_NETWORK_SCRIPT;
    char* const arguments[] = {const_cast<char*>("bash"), const_cast<char*>(script),
                               const_cast<char*>(who), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, "bash", nullptr, nullptr, arguments, environ) != 0) {
        std::fprintf(stderr, "%s: refusing to run: cannot check the network (%s)\n", who, script);
        std::exit(1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
}

}  // namespace korvat::testing
