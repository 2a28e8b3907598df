#pragma once

#include <exception>
#include <functional>
#include <string>

namespace korvat {

// Qt's libraries are built without exception support, so no exception may unwind through a Qt
// frame. Every handler that Qt calls runs inside RunGuarded, which catches what leaves it and
// hands the message to the failure reporter (the error box in the program).
using FailureReporter = std::function<void(const std::string& message)>;

// Installs the reporter and returns the one it replaces. Without one, messages go to stderr.
FailureReporter SetFailureReporter(FailureReporter reporter);

void ReportFailure(const std::string& message);

template <typename Handler>
void RunGuarded(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& failure) {
        ReportFailure(failure.what());
    } catch (...) {
        ReportFailure("Unknown failure");
    }
}

}  // namespace korvat
