#pragma once

#include <signal.h>

namespace korvat::scan {

inline void MaskHangUps(int how) noexcept {
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    ::sigprocmask(how, &hangUp, nullptr);
}

// SIGHUP asks an agent to read its web configuration again, and systemctl reload may send it
// at any moment: from the start until its handler is in place, and again from the moment that
// handler goes, it is held back (pending), so that it never ends the agent by its default.
inline void HoldHangUps() noexcept {
    MaskHangUps(SIG_BLOCK);
}

// Lets SIGHUP through, with one that came meanwhile, to the handler now in place.
inline void ReleaseHangUps() noexcept {
    MaskHangUps(SIG_UNBLOCK);
}

}  // namespace korvat::scan
