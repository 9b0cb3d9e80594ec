#pragma once
// The batch's threads: pictures taken in input order by a pool of threads,
// results handed on in input order, the memory of the pictures in flight kept
// within a budget, and a progress line on the terminal.

#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// Bytes shared by the pictures in flight. Threads alone do not bound memory:
// sixteen threads on pictures of 8192 × 8192 would hold gigabytes at once.
class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t bytes) : m_budget(bytes) {}
    // Waits until `bytes` fit beside those in flight. A request larger than
    // the whole budget waits until nothing else is in flight and then goes
    // alone, so every picture is worked on in the end.
    void acquire(std::int64_t bytes);
    // Takes `bytes` more beside `held` without waiting: when they fit, or when
    // `held` is all in flight (the picture goes on alone). False, and nothing
    // taken, otherwise: a holder never waits for another, so none waits
    // forever.
    bool tryGrow(std::int64_t held, std::int64_t bytes);
    void release(std::int64_t bytes);
    // The most ever in flight at once.
    std::int64_t peak() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    const std::int64_t m_budget;
    std::int64_t m_inFlight = 0, m_peak = 0;
};

// The budget a position holds while it is worked on. A video's frames may
// grow as they arrive: its work asks for the larger price, and when that
// does not fit beside the others the work gives up, and the pool runs it
// again from its start once the larger price fits (or it goes alone). Work
// that runs again gives the same line, so the results do not depend on
// which videos happened to share the budget.
class MemoryLease {
public:
    MemoryLease(MemoryBudget& budget, std::int64_t bytes) : m_budget(budget), m_held(bytes) {}
    // Raises the lease to `bytes` (nothing when it holds as much). False when
    // they do not fit now: the work should end at once; its line is thrown
    // away and it runs again.
    bool growTo(std::int64_t bytes);
    std::int64_t held() const { return m_held; }
    // The price the work asked for and did not get; 0 when it got all.
    std::int64_t refused() const { return m_refused; }

private:
    MemoryBudget& m_budget;
    std::int64_t m_held, m_refused = 0;
};

struct PoolWork {
    std::size_t count = 0; // positions 0 … count − 1
    int jobs = 1;
    // What a position will take from the budget, and its work.
    std::function<std::int64_t(std::size_t position)> cost;
    std::function<QJsonObject(std::size_t position, MemoryLease& lease)> work;
    // Takes each result in position order as soon as it and all before it
    // are done; false stops the run: no further position is started and no
    // further result delivered (the results can no longer be written).
    std::function<bool(const QJsonObject& line, std::size_t done)> deliver;
    // Once true (a signal came), no further position is started; every
    // position started still gets its result delivered.
    std::function<bool()> stop;
};

// Runs the work on its threads; returns the results delivered.
std::size_t runInOrder(const PoolWork& pool, MemoryBudget& budget);

// done/total, pictures (or the unit given) per second and the time left, on
// one terminal line.
class Progress {
public:
    explicit Progress(std::size_t total, const char* unit = "pictures")
        : m_total(total), m_unit(unit), m_start(std::chrono::steady_clock::now()) {}
    void show(int descriptor, std::size_t done, bool last);

private:
    std::size_t m_total;
    const char* m_unit;
    std::chrono::steady_clock::time_point m_start, m_shown;
};
