#pragma once
// SIGINT and SIGTERM during a run that must end cleanly: the handler only
// notes the request, and the run stops at its next safe point (a batch after
// the pictures it started, track after the frame in hand), writes what it
// has done, says in its summary that it was interrupted, and fails.
//
// A reader of stdout that goes away (`| head`) must not kill such a run
// either: killed, it would leave the hidden file of an output it was writing
// beside its target. SIGPIPE is ignored instead, the write fails, and the
// run ends as on a full disk, saying why, its unfinished outputs removed.

#include <atomic>
#include <csignal>

// Catches SIGINT and SIGTERM and ignores SIGPIPE while it lives; the
// handlers before it come back when it ends. One lives at a time (a run does not nest in another).
class InterruptCatcher {
public:
    InterruptCatcher();
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    // Set once a signal came while it lived; a worker polls it.
    static const std::atomic<bool>& requested();

private:
    struct sigaction m_int {
    }, m_term{}, m_pipe{};
};
