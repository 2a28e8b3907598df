#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

#include "scan/CycleCountCells.h"
#include "web/MetricsServerProcess.h"

class QSocketNotifier;

namespace korvat::scan {

// Keeps the agent's metrics server serving, on the event loop: when its process ends (killed by
// the OOM killer, say), another is started, which serves the same address and the latest page,
// and the restart is counted in `cells`. One that keeps ending is started again later each time,
// up to a bound, and the log says so; the poll cycle goes on whatever becomes of it.
// How long the agent waits before it starts another server's process.
struct ServerRestartDelays {
    std::chrono::milliseconds first{1000};  // before the first new process
    std::chrono::milliseconds longest{60'000};
    // A process that served this long before it ended was not one of a row of failures: the
    // next starts after `first` again.
    std::chrono::milliseconds steady{10'000};
};

class MetricsServerKeeper : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(const std::string&)>;

    // `server` (listening by now) and `cells` must outlive the keeper.
    MetricsServerKeeper(web::MetricsServerProcess& server, CycleCountCells& cells, Log log,
                        ServerRestartDelays delays = {}, QObject* parent = nullptr);

private:
    void watch();
    void takeNews();
    void startAgainLater(const std::string& why);
    void startAgain();

    web::MetricsServerProcess& server_;
    CycleCountCells& cells_;
    Log log_;
    ServerRestartDelays delays_;
    std::chrono::milliseconds next_;
    std::chrono::steady_clock::time_point servingSince_;  // when the process in force started
    QSocketNotifier* notifier_ = nullptr;                 // its socket: what it says
    QSocketNotifier* exitNotifier_ = nullptr;             // its process' end
    QTimer restart_;
};

}  // namespace korvat::scan
