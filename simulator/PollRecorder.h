#pragma once

#include <time.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace korvat::device {

// Appends one line per received datagram to a file, so a test can check what korvat sent and
// when: realtime_ms=T monotonic_ms=T from=ADDR:PORT to=ADDR length=N hex=PAYLOAD. Each line is
// flushed at once, so the file can be read while the simulator runs. The times are when the
// datagram arrived, as the kernel stamped it, or else when it is recorded.
class PollRecorder {
public:
    // An empty path records nothing. Throws std::runtime_error when the file cannot be opened.
    explicit PollRecorder(const std::string& path);
    PollRecorder(const PollRecorder&) = delete;
    PollRecorder& operator=(const PollRecorder&) = delete;
    ~PollRecorder();

    // `arrived`: the kernel's stamp (CLOCK_REALTIME), if it gave one.
    void record(std::string_view from, unsigned fromPort, std::string_view to,
                std::string_view payload, const std::optional<timespec>& arrived = {});

private:
    std::FILE* file_ = nullptr;
};

}  // namespace korvat::device
