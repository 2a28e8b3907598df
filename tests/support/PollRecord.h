#pragma once

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

namespace korvat::testing {

// Where a korvat-device writes what it receives (--record-polls), in a scratch folder of its
// own, and the polls read back from it.
class PollRecord {
public:
    struct Poll {
        long long realtimeMs;
        long long monotonicMs;
        std::string route;  // "from=ADDR:PORT to=ADDR length=4 hex=50494e47"
    };

    PollRecord();

    const QString& path() const { return path_; }
    // The datagrams received that are exactly "PING", in order.
    std::vector<Poll> polls() const;
    // Every datagram received, each without its time stamps.
    std::string routes() const;
    // Waits until at least `count` polls are recorded.
    bool waitForPolls(std::size_t count, std::chrono::milliseconds limit) const;

private:
    QTemporaryDir directory_;
    QString path_;
};

}  // namespace korvat::testing
