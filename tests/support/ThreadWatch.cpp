/*
 * Samples /proc from a background thread and turns two of the samples into a report on who used
 * the CPU between them. The counters in /proc only add up, so report subtracts an earlier sample
 * from a later one, while sleep is estimated from the states seen in between. The sampling thread
 * fills samples_ and names_, and report reads them under the same mutex, so it can be called while
 * sampling goes on.
 */
#include "support/ThreadWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace korvat::testing {

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(10);

// A small file of /proc, whole; empty when it has gone.
std::string Read(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return {};
    // At most 511 bytes are kept. That is enough for /proc/stat, of which only the first line, the
    // sum over all CPUs, is used.
    char buffer[512];
    const ssize_t size = ::read(file, buffer, sizeof buffer - 1);
    ::close(file);
    return size > 0 ? std::string(buffer, std::size_t(size)) : std::string();
}

std::vector<int> Numbers(const std::string& folder) {
    std::vector<int> numbers;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            // Keeps the process and thread ids and passes over ".", ".." and named entries such as
            // "self".
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
                numbers.push_back(std::atoi(entry->d_name));
        }
        ::closedir(listing);
    }
    return numbers;
}

long long MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::string Ms(long long ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(ns) / 1e6);
    return text;
}

}  // namespace

// The thread starts running inside this initializer list, so thread_ must stay the last member
// declared: run() uses all the others.
ThreadWatch::ThreadWatch(std::string pid) : pid_(std::move(pid)), thread_([this] { run(); }) {}

ThreadWatch::~ThreadWatch() {
    // The flag has to be set before the join, or run() would never return. The join then waits for
    // the current sample and sleep to end.
    stopping_ = true;
    thread_.join();
}

void ThreadWatch::run() {
    while (!stopping_) {
        // Taken without the lock, so a report does not have to wait for a whole pass through
        // /proc. The sleep comes on top of that pass, so samples lie somewhat more than the period
        // apart.
        Sample sample = take();
        {
            const std::lock_guard lock(mutex_);
            samples_.push_back(std::move(sample));
        }
        std::this_thread::sleep_for(kPeriod);
    }
}

ThreadWatch::Sample ThreadWatch::take() {
    Sample sample;
    sample.ms = MonotonicMs();
    std::istringstream stat(Read("/proc/stat"));
    std::string cpu;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    // The fields are known by position alone, so idle and iowait are read to get past them and
    // then left out of the busy sum.
    stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    sample.machineBusyTicks = user + nice + system + irq + softirq + steal;
    for (const int process : Numbers("/proc")) {
        const std::string tasks = "/proc/" + std::to_string(process) + "/task/";
        for (const int tid : Numbers(tasks)) {
            std::istringstream times(Read(tasks + std::to_string(tid) + "/schedstat"));
            Task task;
            // A thread may end between the listing and this read; the text is then empty and the
            // thread is skipped.
            if (!(times >> task.runNs >> task.waitNs)) continue;
            sample.tasks[tid] = task;
            // Read without the lock because only this thread changes names_; the change below
            // needs it, as report may be reading.
            if (!names_.contains(tid)) {
                std::string comm = Read(tasks + std::to_string(tid) + "/comm");
                if (!comm.empty() && comm.back() == '\n') comm.pop_back();
                const std::lock_guard lock(mutex_);
                names_[tid] = comm + "[" + std::to_string(tid) + "]";
            }
        }
    }
    const std::string state = Read("/proc/" + pid_ + "/stat");
    // The program name stands in parentheses and may itself contain spaces or ")", so the last ")"
    // is the one that counts. In "42 (a) b) S 1" the state S is two characters behind it.
    if (const auto end = state.rfind(')'); end != std::string::npos && end + 2 < state.size())
        sample.mainState = state[end + 2];
    if (sample.mainState == 'S' || sample.mainState == 'D')
        sample.mainWaitsIn = Read("/proc/" + pid_ + "/wchan");
    return sample;
}

std::string ThreadWatch::report(long long fromMs, long long toMs) const {
    const std::lock_guard lock(mutex_);
    if (samples_.size() < 2) return "  (no samples of the threads)\n";
    // The samples just outside the stretch, so that all of it is counted.
    auto first = std::upper_bound(samples_.begin(), samples_.end(), fromMs,
                                  [](long long ms, const Sample& s) { return ms < s.ms; });
    // With samples at 100, 111, 122 and 133 ms, a stretch from 115 to 125 starts at 111 and ends
    // at 133. A stretch reaching beyond the newest sample ends at that sample.
    if (first != samples_.begin()) --first;
    auto last = std::lower_bound(samples_.begin(), samples_.end(), toMs,
                                 [](const Sample& s, long long ms) { return s.ms < ms; });
    if (last == samples_.end()) --last;
    if (last <= first) return "  (no samples of the threads then)\n";

    std::vector<std::pair<long long, int>> ran;  // ns on a CPU, thread
    long long allRan = 0;
    for (const auto& [tid, task] : last->tasks) {
        const auto before = first->tasks.find(tid);
        // A thread missing from the first sample started later, so all its running time counts.
        const long long ns = task.runNs - (before == first->tasks.end() ? 0 : before->second.runNs);
        if (ns > 0) ran.emplace_back(ns, tid);
        allRan += std::max(ns, 0LL);
    }
    // Sorting through reverse iterators puts the longest time first.
    std::sort(ran.rbegin(), ran.rend());
    // On Linux the main thread's id equals the process id.
    const int main = std::atoi(pid_.c_str());
    const auto mainBefore = first->tasks.find(main);
    const auto mainAfter = last->tasks.find(main);
    std::map<std::string, long long> asleep;  // ms per place, from the samples
    // Each interval is charged to the place seen at its end: asleep at 122 after a sample at 111
    // adds 11 ms. Starting at the second sample keeps the one before it within the stretch.
    for (auto sample = first + 1; sample <= last; ++sample) {
        if (!sample->mainWaitsIn.empty())
            asleep[sample->mainWaitsIn] += sample->ms - (sample - 1)->ms;
    }

    std::ostringstream text;
    const long long span = last->ms - first->ms;
    text << "  from " << first->ms << " to " << last->ms << " ms (" << span << " ms):\n";
    if (mainBefore != first->tasks.end() && mainAfter != last->tasks.end()) {
        text << "  its main thread [" << main << "] ran "
             << Ms(mainAfter->second.runNs - mainBefore->second.runNs) << ", waited for a CPU "
             << Ms(mainAfter->second.waitNs - mainBefore->second.waitNs);
        for (const auto& [place, ms] : asleep)
            text << ", asleep about " << ms << " ms in " << place;
        text << "\n";
    }
    text << "  the CPU went to:";
    // Names at most eight threads and stops at the first below 0.5 ms; the order makes the rest
    // shorter still.
    for (std::size_t i = 0; i < ran.size() && i < 8 && ran[i].first >= 500'000; ++i) {
        const auto name = names_.find(ran[i].second);
        text << " " << (name == names_.end() ? std::to_string(ran[i].second) : name->second) << " "
             << Ms(ran[i].first) << ",";
    }
    // Nanoseconds per tick: 100 ticks a second make 10 ms each. Five busy ticks are then 50 ms,
    // and if the threads seen here ran for 30, about 20 are left for the outside. Ticks are
    // coarser than the threads' counters, so the difference can fall below zero and is held at 0.
    const long long tick = 1'000'000'000LL / ::sysconf(_SC_CLK_TCK);
    const long long machine = (last->machineBusyTicks - first->machineBusyTicks) * tick;
    text << " outside this test about " << Ms(std::max(machine - allRan, 0LL)) << " (of "
         << ::sysconf(_SC_NPROCESSORS_ONLN) << " CPUs)\n";
    return text.str();
}

}  // namespace korvat::testing
