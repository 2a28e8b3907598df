#pragma once

namespace korvat::device {

// SIGINT and SIGTERM as a descriptor that turns readable, so the simulator's one poll() loop
// sees them without a handler racing the loop. The signals stay blocked for the rest of the
// process, so one that comes during shut-down cannot cut it short.
class StopSignals {
public:
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

}  // namespace korvat::device
