#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "discovery/DottedQuad.h"
#include "discovery/PollHistory.h"
#include "discovery/ReplyDatagram.h"
#include "discovery/UdpEndpoint.h"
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

// The most a flood can make korvat hold: in each of five polls, 65,536 addresses one after
// another each send a first line as long as may be stored outside the pool, then short lines
// until refused, every line distinct. The table is refreshed after each poll.
void MemoryUnderTheWorstFlood(benchmark::State& state) {
    for (auto _ : state) {
        ShownTable table;
        PollHistory history;
        const double resident_before = ResidentBytes();
        unsigned long long serial = 0;
        for (int poll = 0; poll < kPollsKept; ++poll) {
            history.age();
            for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kMaxSendersPerPoll); ++k) {
                const std::uint32_t sender = (10u << 24 | 128u << 16) + k;
                DottedQuadText address;
                std::string first = "MS1," + std::to_string(++serial) + ",";
                first.resize(kMaxFirstLineBytes - DottedQuad(sender, address).size() - 1, 'f');
                StoreReplyDatagram(history, sender, first);
                std::string longest(kMaxDatagramSize, 'l');
                do {
                    std::snprintf(longest.data(), 22, "MS1,%016llx", ++serial);
                    longest[20] = ',';
                } while (StoreReplyDatagram(history, sender, longest));
                while (StoreReplyDatagram(history, sender, "MS1," + std::to_string(++serial))) {
                }
            }
            table.model().replaceDataRows(RefreshDeviceRows(history));
            ShownTable::Settle();
        }

        double text = 0;
        for (const SharedText& line : history.ListBox6.lines())
            text += static_cast<double>(line.size());
        state.counters["lines"] = history.ListBox6.count();
        state.counters["text_bytes"] = text;
        state.counters["resident_bytes"] = ResidentBytes() - resident_before;
    }
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("Memory", Memory)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MemoryUnderTheWorstFlood", MemoryUnderTheWorstFlood)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    AddFigure({"memory: resident bytes per byte of answer text held (50,000 answers)",
               {"Memory/iterations:1", "resident_bytes", "bytes"},
               {"Memory/iterations:1", "text_bytes", "bytes"},
               Figure::Goal::AtMost,
               4});
    AddFigure({"memory: heap bytes in use per byte of answer text held (mallinfo2)",
               {"Memory/iterations:1", "heap_bytes", "bytes"},
               {"Memory/iterations:1", "text_bytes", "bytes"}});
    AddFigure(
        {"memory under the worst flood: resident bytes vs answer text held after five polls "
         "in which 65,536 addresses each store all they may",
         {"MemoryUnderTheWorstFlood/iterations:1", "resident_bytes", "bytes"},
         {"MemoryUnderTheWorstFlood/iterations:1", "text_bytes", "bytes"}});
    return true;
}();

}  // namespace
}  // namespace korvat::bench
