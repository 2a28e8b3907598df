#include "simulator/PollRecorder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "simulator/HexText.h"

namespace korvat::device {

namespace {

long long Milliseconds(std::chrono::nanoseconds time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

}  // namespace

PollRecorder::PollRecorder(const std::string& path) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "ae");
    if (!file_) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
}

PollRecorder::~PollRecorder() {
    if (file_) std::fclose(file_);
}

void PollRecorder::record(std::string_view from, unsigned fromPort, std::string_view to,
                          std::string_view payload, const std::optional<timespec>& arrived) {
    if (!file_) return;
    const auto realtime = std::chrono::system_clock::now().time_since_epoch();
    const auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
    // How long ago it arrived, by the realtime clock, which the kernel's stamp is on.
    std::chrono::nanoseconds ago{};
    if (arrived) {
        ago = realtime -
              (std::chrono::seconds(arrived->tv_sec) + std::chrono::nanoseconds(arrived->tv_nsec));
        if (ago < std::chrono::nanoseconds{}) ago = {};
    }
    // steady_clock is CLOCK_MONOTONIC, which every namespace of the machine shares, so a test
    // can compare these times with its own.
    std::fprintf(file_,
                 "realtime_ms=%lld monotonic_ms=%lld from=%.*s:%u to=%.*s length=%zu hex=%s\n",
                 Milliseconds(realtime - ago), Milliseconds(monotonic - ago),
                 static_cast<int>(from.size()), from.data(), fromPort, static_cast<int>(to.size()),
                 to.data(), payload.size(), ToHex(payload).c_str());
    std::fflush(file_);
}

}  // namespace korvat::device
