#include "discovery/FormTimer.h"

#include "base/HandlerGuard.h"

namespace korvat {

FormTimer::FormTimer(int intervalMs, bool enabled, QObject* parent)
    : QObject(parent), interval_(intervalMs), enabled_(enabled) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (handler_) RunGuarded(handler_);
    });
    if (enabled_) timer_.start();
}

void FormTimer::setHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
}

void FormTimer::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled_) {
        timer_.start(interval_);
    } else {
        timer_.stop();
    }
}

void FormTimer::setInterval(int intervalMs) {
    if (intervalMs == interval_) return;
    interval_ = intervalMs;
    // QTimer restarts an active timer with the new period, which is what a changed period does.
    timer_.setInterval(intervalMs);
}

}  // namespace korvat
