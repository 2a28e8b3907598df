#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace korvat {

// A timer with the semantics the poll cycle relies on. QTimer restarts its countdown on every
// setInterval() and on start() of a running timer; here setting the period or the enabled flag
// to the value it already has changes nothing, so a poll that sets its period every time does
// not shift the schedule and arming a pending refresh keeps its time.
class FormTimer : public QObject {
    Q_OBJECT

public:
    FormTimer(int intervalMs, bool enabled, QObject* parent = nullptr);

    // The handler runs on the main thread from the event loop; what it throws is reported by
    // the handler guard and the timer goes on.
    void setHandler(std::function<void()> handler);

    bool enabled() const noexcept { return enabled_; }
    int interval() const noexcept { return interval_; }
    void setEnabled(bool enabled);
    void setInterval(int intervalMs);

    // When the next tick is due, in ms from now; -1 while disabled. For tests.
    int remainingTime() const { return timer_.remainingTime(); }

private:
    QTimer timer_;
    int interval_;
    bool enabled_;
    std::function<void()> handler_;
};

}  // namespace korvat
