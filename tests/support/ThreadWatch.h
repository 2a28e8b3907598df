#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvat::testing {

// Watches, from a thread of its own every 10 ms, how every thread of this test's PID namespace
// spends its time (the kernel's schedstat: ns on a CPU and ns waiting for one), where one
// program's main thread sleeps, and how busy the machine's CPUs are. Asked about a stretch of
// time, it says where that main thread was and which threads held the CPU meanwhile, so that a
// late poll says why it was late.
class ThreadWatch {
public:
    // `pid`: the program whose first thread is watched.
    explicit ThreadWatch(std::string pid);
    ThreadWatch(const ThreadWatch&) = delete;
    ThreadWatch& operator=(const ThreadWatch&) = delete;
    ~ThreadWatch();

    // Between two times of CLOCK_MONOTONIC, in ms: the main thread's running, waiting for a CPU
    // and sleeping (and where), the threads that ran longest, and the CPU time of the machine
    // outside this namespace; a few lines of text.
    std::string report(long long fromMs, long long toMs) const;

private:
    struct Task {
        long long runNs = 0;
        long long waitNs = 0;
    };
    struct Sample {
        long long ms = 0;
        std::map<int, Task> tasks;       // by thread id
        long long machineBusyTicks = 0;  // all CPUs, /proc/stat
        char mainState = '?';            // R, S, D, ...
        std::string mainWaitsIn;         // its wchan while asleep
    };
    void run();
    Sample take();

    const std::string pid_;
    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
    std::map<int, std::string> names_;  // "comm[tid]", by thread id
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace korvat::testing
