#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace korvat {

// Signals turned into a callback on the event loop: the signal handler only writes a byte to a
// pipe, and the callback runs later, when the loop reads it - once for any number of signals
// that came meanwhile. While it lives, it is what these signals do; after, they do what they
// did by default.
class SignalsOnEventLoop : public QObject {
    Q_OBJECT

public:
    SignalsOnEventLoop(std::initializer_list<int> signalNumbers, std::function<void()> onSignal,
                       QObject* parent = nullptr);
    ~SignalsOnEventLoop() override;

private:
    std::vector<int> signals_;
    std::function<void()> onSignal_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvat
