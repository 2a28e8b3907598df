#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace korvat::scan {

// SIGWINCH, the terminal's new size, on the event loop: the signal handler only writes to a
// pipe, and the callback runs later, when the loop reads it.
class TerminalResizes : public QObject {
    Q_OBJECT

public:
    explicit TerminalResizes(std::function<void()> onResize, QObject* parent = nullptr);
    ~TerminalResizes() override;

private:
    std::function<void()> onResize_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvat::scan
