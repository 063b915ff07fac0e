/*
 * Keeps the stop and child signals blocked from construction to destruction, so they stay pending
 * until asked for and no handler is needed.
 */
#include <signal.h>

#include "StopSignals.h"

namespace rw::publish {

struct StopSignals::Masks {
    sigset_t watched;
    sigset_t previous;
};

StopSignals::StopSignals() : masks_(std::make_unique<Masks>()) {
    sigemptyset(&masks_->watched);
    sigaddset(&masks_->watched, SIGINT);
    sigaddset(&masks_->watched, SIGTERM);
    sigaddset(&masks_->watched, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &masks_->watched, &masks_->previous);
}

StopSignals::~StopSignals() {
    const timespec now{};
    // The zero timeout makes this a poll that ends once nothing is pending; a leftover SIGINT
    // would otherwise act as soon as the mask is restored.
    while (sigtimedwait(&masks_->watched, nullptr, &now) > 0) {
    }
    ::sigprocmask(SIG_SETMASK, &masks_->previous, nullptr);
}

bool StopSignals::StopAsked() const {
    sigset_t pending;
    sigpending(&pending);
    // Looking does not consume the signal, so a later Wait can still return it.
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

StopSignals::Event StopSignals::Wait() const {
    while (true) {
        int signal = 0;
        if (sigwait(&masks_->watched, &signal) != 0) continue;
        return signal == SIGCHLD ? Event::ChildChanged : Event::Stop;
    }
}

void StopSignals::RestoreInChild() const { ::sigprocmask(SIG_SETMASK, &masks_->previous, nullptr); }

}  // namespace rw::publish
