/*
 * Reads back the text file in which a device program records its datagrams. Nothing is cached:
 * each query parses the whole file again, so it sees what was added since, and waitForPolls simply
 * repeats the query until enough polls are there.
 */
#include "support/PollRecord.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <regex>
#include <sstream>
#include <stdexcept>

namespace korvat::testing {

namespace {
struct Entry {
    long long realtimeMs;
    long long monotonicMs;
    std::string route;
};

std::vector<Entry> ReadEntries(const QString& path) {
    QFile file(path);
    std::vector<Entry> entries;
    // A file that does not exist yet counts as no entries.
    if (!file.open(QIODevice::ReadOnly)) return entries;
    std::istringstream lines(file.readAll().toStdString());
    const std::regex format(R"(realtime_ms=(\d+) monotonic_ms=(\d+) (.*))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // The whole line has to match; others are skipped without an error.
        if (std::regex_match(line, match, format)) {
            entries.push_back({std::stoll(match[1]), std::stoll(match[2]), match[3]});
        }
    }
    return entries;
}
}  // namespace

PollRecord::PollRecord() {
    if (!directory_.isValid()) throw std::runtime_error("no scratch folder for a poll record");
    path_ = directory_.filePath("polls.txt");
}

std::vector<PollRecord::Poll> PollRecord::polls() const {
    std::vector<Poll> polls;
    for (const Entry& entry : ReadEntries(path_)) {
        // The length is part of the ending, so a longer datagram that merely ends in the same four
        // bytes is not a poll.
        if (entry.route.ends_with(" length=4 hex=50494e47")) {
            polls.push_back({entry.realtimeMs, entry.monotonicMs, entry.route});
        }
    }
    return polls;
}

std::string PollRecord::routes() const {
    std::string routes;
    for (const Entry& entry : ReadEntries(path_))
        routes += entry.route + "\n";
    return routes;
}

bool PollRecord::waitForPolls(std::size_t count, std::chrono::milliseconds limit) const {
    QElapsedTimer waited;
    waited.start();
    // The count is tested before the time, so polls already recorded are accepted even with a
    // limit of 0.
    while (polls().size() < count) {
        if (waited.elapsed() >= limit.count()) return false;
        QThread::msleep(100);
    }
    return true;
}

}  // namespace korvat::testing
