#include "base/SignalsOnEventLoop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>

#include "base/HandlerGuard.h"

namespace korvat {

namespace {
// The pipe each signal is written to, as its descriptor + 1 (0: none); a handler may touch only
// what is safe in a signal.
std::array<std::atomic<int>, NSIG> g_writeEnds{};

void OnSignal(int signalNumber) {
    const int saved = errno;
    const char byte = 1;
    const int end = g_writeEnds[static_cast<std::size_t>(signalNumber)].load() - 1;
    if (end >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(end, &byte, 1);
    }
    errno = saved;
}
}  // namespace

SignalsOnEventLoop::SignalsOnEventLoop(std::initializer_list<int> signalNumbers,
                                       std::function<void()> onSignal, QObject* parent)
    : QObject(parent), signals_(signalNumbers), onSignal_(std::move(onSignal)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char drained[64];
        while (::read(pipe_[0], drained, sizeof drained) > 0) {
        }
        if (onSignal_) RunGuarded(onSignal_);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : signals_) {
        g_writeEnds[static_cast<std::size_t>(signalNumber)] = pipe_[1] + 1;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

SignalsOnEventLoop::~SignalsOnEventLoop() {
    delete notifier_;  // before its descriptor goes
    for (const int signalNumber : signals_) {
        ::signal(signalNumber, SIG_DFL);
        g_writeEnds[static_cast<std::size_t>(signalNumber)] = 0;
    }
    if (pipe_[0] >= 0) {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
}

}  // namespace korvat
