#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/FloodSender.h"
#include "simulator/PollRecorder.h"
#include "simulator/ReplySchedule.h"
#include "simulator/SimulatorOptions.h"

namespace korvat::device {

// The simulator's sockets and its one loop: receive polls, plan the answers, send each when it
// is due. Delays are entries in the reply schedule; only a flood has a thread of its own.
class DeviceSimulator {
public:
    // Binds the listening socket (address reuse allowed, so several simulators can share the
    // port) and one reply socket per source address. Throws std::runtime_error.
    explicit DeviceSimulator(SimulatorOptions options);
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;
    ~DeviceSimulator();

    // One line for the user and for tests waiting until the simulator can receive.
    std::string describe() const;

    // Until --polls are answered, --duration has passed or stopSignal turns readable. Returns
    // the number of polls answered.
    int run(int stopSignal);

private:
    void receivePending();
    // Prints "korvat-device: flood sent N datagrams" once the flood is over.
    void reportFloodOnce();
    void handleDatagram(const sockaddr_in& from, std::string_view self, std::string_view payload);
    void sendDue(Clock::time_point now);
    int openReplySocket(const std::string& address);

    SimulatorOptions options_;
    std::vector<std::string> sources_;
    int listening_ = -1;
    std::map<std::string, int> replySockets_;  // by address; sources may repeat one
    std::vector<int> socketOfSource_;
    PollRecorder recorder_;
    ReplySchedule schedule_;
    int polls_ = 0;
    std::unique_ptr<FloodSender> flood_;
    bool floodReported_ = false;
};

}  // namespace korvat::device
