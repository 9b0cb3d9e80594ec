/*
 * Worker threads take positions from a shared counter, run each one under a byte lease and park
 * the finished line in a map; the calling thread takes lines out of that map strictly by position
 * and delivers them. One mutex guards the counters, the map and the two flags, and one condition
 * variable wakes both sides whenever any of them changes. The budget has a lock of its own and is
 * waited for without holding the pool's. The progress line at the end shares no state with the
 * pool.
 */
#include "jobs/BatchPool.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Results waiting for the ones before them, per thread: enough that threads
// never wait for a slow picture's neighbours, few enough that memory stays
// bounded by the pictures in flight.
constexpr std::size_t kReorderPerThread = 4;

} // namespace

void MemoryBudget::acquire(std::int64_t bytes) {
    std::unique_lock lock(m_mutex);
    // With a budget of 100 and 70 in flight, a request for 30 goes ahead, one for 40 waits, and
    // one for 150 waits until nothing is in flight.
    m_freed.wait(lock, [&] { return m_inFlight == 0 || m_inFlight + bytes <= m_budget; });
    m_inFlight += bytes;
    m_peak = std::max(m_peak, m_inFlight);
}

bool MemoryBudget::tryGrow(std::int64_t held, std::int64_t bytes) {
    const std::lock_guard lock(m_mutex);
    // Equality means the caller holds everything in flight. With a budget of 100, a holder of 60
    // beside another 30 is refused 20 more (110), but alone it may grow past 100.
    if (m_inFlight != held && m_inFlight + bytes > m_budget) return false;
    m_inFlight += bytes;
    m_peak = std::max(m_peak, m_inFlight);
    return true;
}

void MemoryBudget::release(std::int64_t bytes) {
    {
        const std::lock_guard lock(m_mutex);
        m_inFlight -= bytes;
    }
    // All are woken because the waiters want different sizes: the one thread a single wake picked
    // might still not fit while another would.
    m_freed.notify_all();
}

std::int64_t MemoryBudget::peak() const {
    const std::lock_guard lock(m_mutex);
    return m_peak;
}

bool MemoryLease::growTo(std::int64_t bytes) {
    if (bytes <= m_held) return true;
    if (!m_budget.tryGrow(m_held, bytes - m_held)) {
        // A later success does not clear this, so one refusal is enough to make the pool discard
        // the line and run the position again.
        m_refused = bytes;
        return false;
    }
    m_held = bytes;
    return true;
}

// Needs jobs of at least 1, as with none no thread would produce the line the caller waits for.
// The work must not throw: an exception that leaves a thread ends the process.
std::size_t runInOrder(const PoolWork& pool, MemoryBudget& budget) {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, QJsonObject> ready;
    std::size_t next = 0, written = 0;
    // No position is started once the results cannot be written (failed) or
    // a stop was asked for (stopping).
    bool failed = false, stopping = false;
    const auto stopAsked = [&] { return pool.stop && pool.stop(); };
    // With 4 jobs the window is 16: position 16 is not started until position 0 has been
    // delivered, so at most 16 positions are running or parked.
    const std::size_t window = kReorderPerThread * std::size_t(pool.jobs);
    const auto worker = [&] {
        for (;;) {
            std::size_t position;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return failed || stopping || next >= pool.count || next < written + window;
                });
                if (!failed && !stopping && stopAsked()) stopping = true;
                if (failed || stopping || next >= pool.count) {
                    lock.unlock();
                    // Wakes the other workers, which may be waiting for the window, and the
                    // caller, which may be waiting for a line that will not come now.
                    changed.notify_all();
                    return;
                }
                position = next++;
            }
            // Taken is started: a stop from here on lets it finish (a video
            // after the frame in hand), and its result is delivered.
            std::int64_t cost = pool.cost(position);
            QJsonObject line;
            // A refused lease is released in full before the larger price is acquired, so a
            // waiting thread holds nothing. A position priced at 10 that asks for 25 gives back
            // 10, waits for 25 and starts over.
            for (;;) {
                budget.acquire(cost);
                MemoryLease lease(budget, cost);
                QJsonObject result = pool.work(position, lease);
                budget.release(lease.held());
                if (lease.refused() == 0) {
                    line = std::move(result);
                    break;
                }
                cost = lease.refused();
            }
            {
                const std::lock_guard lock(mutex);
                ready.emplace(position, std::move(line));
            }
            changed.notify_all();
        }
    };
    // Declared after the mutex, the condition and the map, so it is destroyed first: the threads
    // are joined while what they use still exists.
    std::vector<std::jthread> threads;
    const std::size_t count = std::min<std::size_t>(std::size_t(pool.jobs), pool.count);
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back(worker);
    while (written < pool.count) {
        QJsonObject line;
        {
            std::unique_lock lock(mutex);
            // Once stopping, every position taken before still comes.
            changed.wait(lock,
                         [&] { return ready.contains(written) || (stopping && written >= next); });
            auto found = ready.find(written);
            if (found == ready.end()) break;
            line = std::move(found->second);
            ready.erase(found);
        }
        // Called without the lock, so slow output does not keep workers from parking results. Only
        // this thread changes `written`, so it may read it here unlocked.
        const bool goOn = pool.deliver(line, written + 1);
        {
            const std::lock_guard lock(mutex);
            ++written;
            failed = !goOn;
        }
        changed.notify_all();
        if (!goOn) break;
    }
    return written;
}

void Progress::show(int descriptor, std::size_t done, bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - m_shown < std::chrono::milliseconds(100)) return;
    m_shown = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    // A total that was only a guess (a video's declared frames) may be passed.
    const std::size_t total = std::max(m_total, done);
    // The total is at least `done`, so the unsigned subtraction cannot wrap. With 50 of 200 done
    // in 10 seconds the rate is 5 and 30 seconds are left.
    const int left = rate > 0 ? int(double(total - done) / rate) : 0;
    constexpr int kWidth = 30;
    const int filled = total ? int(kWidth * done / total) : kWidth;
    const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
    char text[160];
    const int length =
        std::snprintf(text, sizeof text, "\r[%s] %zu/%zu  %.1f %s/s  %d:%02d left%s", bar.c_str(),
                      done, total, rate, m_unit, left / 60, left % 60, last ? "\n" : "");
    // snprintf returns the length the whole text would have had, so it is cut to what the buffer
    // really holds.
    if (length > 0 && write(descriptor, text, std::min<std::size_t>(length, sizeof text - 1)) < 0)
        return;
}
