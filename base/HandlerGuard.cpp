#include "base/HandlerGuard.h"

#include <cstdio>
#include <utility>

namespace korvat {

namespace {
FailureReporter& CurrentReporter() {
    static FailureReporter reporter;
    return reporter;
}
}  // namespace

FailureReporter SetFailureReporter(FailureReporter reporter) {
    return std::exchange(CurrentReporter(), std::move(reporter));
}

void ReportFailure(const std::string& message) {
    // A reporter that fails itself must not take the program down with it.
    try {
        if (CurrentReporter()) {
            CurrentReporter()(message);
            return;
        }
    } catch (...) {
    }
    std::fprintf(stderr, "korvat: %s\n", message.c_str());
}

}  // namespace korvat
