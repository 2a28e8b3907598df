#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"
#include "support/DeviceAnswers.h"
#include "support/RatioReporter.h"
#include "support/ShownTable.h"
#include "table/TableRefresh.h"

namespace korvat::bench {
namespace {

constexpr int kDevices = 50'000;
constexpr int kPollsKept = 5;

// Resident memory from /proc/self/statm, after the allocator has handed back what it can, so
// freed memory it merely keeps does not count.
double ResidentBytes() {
    ::malloc_trim(0);
    long size = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// What the program's heap holds in use, as the allocator counts it.
double HeapBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Every device answers each of five polls: every answer arrives as a datagram of its own, in
// an order of its own, and the table is refreshed after each poll as the window does.
void Memory(benchmark::State& state) {
    for (auto _ : state) {
        ShownTable table;
        PollHistory history;
        std::vector<int> arrival(kDevices);
        std::iota(arrival.begin(), arrival.end(), 0);
        const double resident_before = ResidentBytes();
        const double heap_before = HeapBytes();

        for (int poll = 0; poll < kPollsKept; ++poll) {
            history.age();
            std::shuffle(arrival.begin(), arrival.end(), std::mt19937(poll));
            for (const int device : arrival) {
                const Answer answer = DeviceAnswer(device);
                StoreReplyDatagram(history, answer.sender, answer.record);
            }
            table.model().replaceDataRows(RefreshDeviceRows(history));
            ShownTable::Settle();
        }

        const double resident = ResidentBytes() - resident_before;
        const double heap = HeapBytes() - heap_before;
        double text = 0;
        for (const SharedText& line : history.ListBox6.lines())
            text += static_cast<double>(line.size());
        state.counters["lines"] = history.ListBox6.count();
        state.counters["text_bytes"] = text;
        state.counters["resident_bytes"] = resident;
        state.counters["heap_bytes"] = heap;
    }
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("Memory", Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
    AddFigure({"memory: resident bytes per byte of answer text held (50,000 answers)",
               {"Memory/iterations:1", "resident_bytes", "bytes"},
               {"Memory/iterations:1", "text_bytes", "bytes"},
               Figure::Goal::AtMost,
               4});
    AddFigure({"memory: heap bytes in use per byte of answer text held (mallinfo2)",
               {"Memory/iterations:1", "heap_bytes", "bytes"},
               {"Memory/iterations:1", "text_bytes", "bytes"}});
    return true;
}();

}  // namespace
}  // namespace korvat::bench
