#pragma once

#include <csignal>
#include <functional>

#include "base/SignalsOnEventLoop.h"

namespace korvat {

// SIGTERM, SIGINT and SIGHUP close the window the way its close button does, so the program
// ends cleanly from a terminal, a session logout or a service manager.
class TerminationSignals : public SignalsOnEventLoop {
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr)
        : SignalsOnEventLoop({SIGTERM, SIGINT, SIGHUP}, std::move(onSignal), parent) {}
};

}  // namespace korvat
