#include "cli/Interrupts.h"

namespace {

// Written by the handler, read by the run's threads: a lock-free atomic is
// the one thing a signal handler may safely set.
std::atomic<bool> interrupted = false;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void noteInterrupt(int) {
    interrupted = true;
}

} // namespace

InterruptCatcher::InterruptCatcher() {
    interrupted = false;
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_int);
    sigaction(SIGTERM, &action, &m_term);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &m_pipe);
}

InterruptCatcher::~InterruptCatcher() {
    sigaction(SIGINT, &m_int, nullptr);
    sigaction(SIGTERM, &m_term, nullptr);
    sigaction(SIGPIPE, &m_pipe, nullptr);
}

const std::atomic<bool>& InterruptCatcher::requested() {
    return interrupted;
}
