#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace korvat::scan {

// Tells on the event loop, at once, when nobody reads a pipe or socket any more, rather than
// at the next write, which may be a whole poll period away. A pipe whose reader has closed it
// shows an error on its write end (POLLERR), a socket whose peer is gone a hang-up (POLLHUP).
class ReaderWatch : public QObject {
    Q_OBJECT

public:
    // Watches `fd` when it is a pipe or a socket; anything else (a terminal, a file) has no
    // reader to lose, and the watch stays idle.
    ReaderWatch(int fd, std::function<void()> onGone, QObject* parent = nullptr);

private:
    void check();

    int fd_;
    std::function<void()> onGone_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvat::scan
