// The image MetricsServerProcessTest starts as its server's process, as korvat-scan starts
// itself: it serves the pages handed over, with a tail of the count in the memory both map.
#include <atomic>
#include <string>

#include "web/ServeForAgent.h"
#include "web/SharedMemory.h"

int main(int argc, char** argv) {
    using namespace korvat::web;
    const auto polls = SharedMemory<std::atomic<int>>::Attach(kSharedFileDescriptor);
    const std::atomic<int>* count = &*polls;
    return ServeForAgent(
        argc, argv, [count] { return "polls " + std::to_string(count->load()) + "\n"; }, {},
        [](const std::string&) {});
}
