#include "tools/scan/TerminalResizes.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/HandlerGuard.h"

namespace korvat::scan {

namespace {
int g_pipe[2] = {-1, -1};

void OnResize(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

TerminalResizes::TerminalResizes(std::function<void()> onResize, QObject* parent)
    : QObject(parent), onResize_(std::move(onResize)) {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // Several resizes in a row need one redraw, at the size the terminal has by now.
        char drained[64];
        while (::read(g_pipe[0], drained, sizeof drained) > 0) {
        }
        if (onResize_) RunGuarded(onResize_);
    });
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, nullptr);
}

TerminalResizes::~TerminalResizes() {
    ::signal(SIGWINCH, SIG_DFL);
}

}  // namespace korvat::scan
