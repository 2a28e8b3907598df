#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace korvat {

// SIGTERM, SIGINT and SIGHUP close the window the way its close button does, so the program
// ends cleanly from a terminal, a session logout or a service manager. The signal handler only
// writes to a pipe; the callback runs later on the event loop.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvat
