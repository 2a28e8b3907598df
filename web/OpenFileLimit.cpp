/*
 * Reads the soft limit of open files through getrlimit, and raises it by writing the hard limit
 * over it and reading it back.
 */
#include "web/OpenFileLimit.h"

#include <sys/resource.h>

#include <limits>

namespace korvat::web {

std::size_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::size_t>::max()
                                           : static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Read afresh, so a refused setrlimit simply gives the old limit.
    return OpenFileLimit();
}

}  // namespace korvat::web
