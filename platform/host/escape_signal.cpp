#include "platform/host/escape_signal.h"

#include <csignal>

namespace {

// Signals not yet taken. Written by the signal handler, so it stands alone
// as the one type a handler may safely change.
volatile sig_atomic_t PendingEscapes = 0;

void OnEscapeSignal(int) {
    PendingEscapes = PendingEscapes + 1;
}

} // namespace

void InstallEscapeSignals() {
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    if (current.sa_handler == OnEscapeSignal) return;
    struct sigaction action {};
    action.sa_handler = OnEscapeSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TakeEscapeSignal() {
    if (PendingEscapes == 0) return false;
    PendingEscapes = PendingEscapes - 1;
    return true;
}
