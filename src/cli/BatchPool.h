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
    void release(std::int64_t bytes);
    // The most ever in flight at once.
    std::int64_t peak() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    const std::int64_t m_budget;
    std::int64_t m_inFlight = 0, m_peak = 0;
};

struct PoolWork {
    std::size_t count = 0; // positions 0 … count − 1
    int jobs = 1;
    // What a position will take from the budget, and its work.
    std::function<std::int64_t(std::size_t position)> cost;
    std::function<QJsonObject(std::size_t position)> work;
    // Takes each result in position order as soon as it and all before it
    // are done; false stops the run: no further position is started.
    std::function<bool(const QJsonObject& line, std::size_t done)> deliver;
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
