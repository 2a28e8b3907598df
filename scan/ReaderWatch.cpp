#include "scan/ReaderWatch.h"

#include <QSocketNotifier>

#include <poll.h>
#include <sys/stat.h>

#include "base/HandlerGuard.h"

namespace korvat::scan {

ReaderWatch::ReaderWatch(int fd, std::function<void()> onGone, QObject* parent)
    : QObject(parent), fd_(fd), onGone_(std::move(onGone)) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
        return;
    }
    // The event loop reports an error or a hang-up as readable, and the write end of a pipe
    // never is readable otherwise.
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { check(); });
}

void ReaderWatch::check() {
    pollfd state{fd_, 0, 0};
    const bool gone = ::poll(&state, 1, 0) == 1 && (state.revents & (POLLERR | POLLHUP)) != 0;
    // Either way it is told once: a socket whose peer merely stopped sending stays readable,
    // and its reader's end, should it come, shows at the next write.
    notifier_->setEnabled(false);
    if (gone && onGone_) RunGuarded(onGone_);
}

}  // namespace korvat::scan
