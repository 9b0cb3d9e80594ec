// The batch's pool: results in input order whatever the threads do, the
// pictures in flight within the memory budget (also when a video's frames
// grow as it goes), a run that stops when its results can no longer be
// written, and one stopped by a signal that starts nothing more and delivers
// everything it started.
#include "jobs/BatchPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Works of the given costs on 8 threads; the most that were in flight at once.
struct Observed {
    std::int64_t peakBytes = 0;
    int peakPictures = 0;
    std::vector<std::int64_t> order;
};

Observed runWork(const std::vector<std::int64_t>& costs, std::int64_t budgetBytes,
                 std::size_t stopAfter = SIZE_MAX) {
    MemoryBudget budget(budgetBytes);
    std::atomic<std::int64_t> bytes = 0, peakBytes = 0;
    std::atomic<int> pictures = 0, peakPictures = 0;
    Observed observed;
    PoolWork pool;
    pool.count = costs.size();
    pool.jobs = 8;
    pool.cost = [&](std::size_t i) { return costs[i]; };
    pool.work = [&](std::size_t i, MemoryLease&) {
        const std::int64_t now = bytes += costs[i];
        const int inFlight = ++pictures;
        std::int64_t seen = peakBytes;
        while (now > seen && !peakBytes.compare_exchange_weak(seen, now)) {
        }
        int seenPictures = peakPictures;
        while (inFlight > seenPictures &&
               !peakPictures.compare_exchange_weak(seenPictures, inFlight)) {
        }
        // Later pictures finish first, so the order is the pool's doing.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 5)));
        bytes -= costs[i];
        --pictures;
        return QJsonObject{{"index", qint64(i)}};
    };
    pool.deliver = [&](const QJsonObject& line, std::size_t done) {
        observed.order.push_back(line["index"].toInteger());
        return done < stopAfter;
    };
    runInOrder(pool, budget);
    observed.peakBytes = peakBytes;
    observed.peakPictures = peakPictures;
    EXPECT_LE(budget.peak(), std::max(budgetBytes, *std::max_element(costs.begin(), costs.end())));
    return observed;
}

TEST(BatchPool, ResultsComeInInputOrder) {
    const Observed observed = runWork(std::vector<std::int64_t>(100, 1), 1000);
    ASSERT_EQ(observed.order.size(), 100u);
    for (std::size_t i = 0; i < observed.order.size(); ++i)
        EXPECT_EQ(observed.order[i], std::int64_t(i));
    EXPECT_GT(observed.peakPictures, 1); // the threads did share the work
}

// Eight threads, room for two pictures: never more than two at once. A
// picture larger than the whole budget still goes, alone.
TEST(BatchPool, PicturesInFlightStayWithinTheBudget) {
    EXPECT_LE(runWork(std::vector<std::int64_t>(40, 100), 200).peakPictures, 2);
    std::vector<std::int64_t> costs(30, 100);
    costs[7] = costs[20] = 5000;
    const Observed observed = runWork(costs, 300);
    EXPECT_EQ(observed.order.size(), 30u);
    EXPECT_LE(observed.peakBytes, 5000);
}

TEST(BatchPool, AResultThatCannotBeWrittenStopsTheRun) {
    const Observed observed = runWork(std::vector<std::int64_t>(200, 1), 1000, 10);
    EXPECT_EQ(observed.order.size(), 10u);
}

// A video priced by its first frame whose later frames are larger: each
// takes `first` and grows to `grown` half-way, holding what it grew to in
// truth. Returns the most ever held at once and the lines delivered.
struct Grown {
    std::int64_t peakBytes = 0;
    int peakWhenLargest = 0; // videos in flight when the most was held
    std::vector<std::int64_t> order;
    std::vector<int> runs;
};

Grown runGrowing(std::size_t count, std::int64_t first, std::int64_t grown, std::int64_t budget,
                 std::size_t largeAt = SIZE_MAX, std::int64_t large = 0) {
    MemoryBudget memory(budget);
    std::mutex mutex;
    std::int64_t bytes = 0;
    int videos = 0;
    Grown observed;
    observed.runs.assign(count, 0);
    const auto hold = [&](std::int64_t more, int started) {
        const std::lock_guard lock(mutex);
        bytes += more;
        videos += started;
        if (bytes > observed.peakBytes) {
            observed.peakBytes = bytes;
            observed.peakWhenLargest = videos;
        }
    };
    PoolWork pool;
    pool.count = count;
    pool.jobs = 8;
    pool.cost = [&](std::size_t) { return first; };
    pool.work = [&](std::size_t i, MemoryLease& lease) {
        const std::int64_t target = i == largeAt ? large : grown;
        {
            const std::lock_guard lock(mutex);
            ++observed.runs[i];
        }
        hold(first, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (!lease.growTo(target)) {
            hold(-first, -1);
            return QJsonObject{{"index", -1}}; // thrown away: the pool runs it again
        }
        hold(target - first, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        hold(-target, -1);
        return QJsonObject{{"index", qint64(i)}};
    };
    pool.deliver = [&](const QJsonObject& line, std::size_t) {
        observed.order.push_back(line["index"].toInteger());
        return true;
    };
    EXPECT_EQ(runInOrder(pool, memory), count);
    EXPECT_LE(memory.peak(), std::max(budget, large));
    return observed;
}

// Room for eight videos by their first frames, for two by their grown ones:
// never more than the budget is held, every video's line comes once and in
// order. A video that grows past the whole budget goes on alone.
TEST(BatchPool, VideosWhoseFramesGrowStayWithinTheBudget) {
    const Grown observed = runGrowing(40, 10, 100, 250);
    EXPECT_LE(observed.peakBytes, 250);
    ASSERT_EQ(observed.order.size(), 40u);
    for (std::size_t i = 0; i < observed.order.size(); ++i)
        EXPECT_EQ(observed.order[i], std::int64_t(i));

    const Grown alone = runGrowing(20, 10, 100, 250, 7, 5000);
    EXPECT_EQ(alone.peakBytes, 5000);
    EXPECT_EQ(alone.peakWhenLargest, 1);
    ASSERT_EQ(alone.order.size(), 20u);
    EXPECT_EQ(alone.order[7], 7);
}

// The answer the pool last had on this thread when it asked whether to stop.
thread_local bool toldToStop = false;

// A signal while the work runs (here: when picture 20 is done): no picture
// starts once the pool was told to stop, and every one that ran has its
// line, in order; nothing past the last started.
TEST(BatchPool, AStoppedRunStartsNothingMoreAndDeliversAllItStarted) {
    MemoryBudget budget(1000);
    std::atomic<bool> signalled = false;
    std::atomic<int> startedAfterStop = 0;
    std::mutex mutex;
    std::vector<std::int64_t> ran, delivered;
    PoolWork pool;
    pool.count = 400;
    pool.jobs = 8;
    pool.cost = [](std::size_t) { return 1; };
    pool.stop = [&] { return toldToStop = signalled; };
    pool.work = [&](std::size_t i, MemoryLease&) {
        if (toldToStop) ++startedAfterStop;
        // Later pictures finish first, so the ones after the signal's are
        // done before it is delivered.
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (8 - i % 8)));
        if (i == 20) signalled = true;
        const std::lock_guard lock(mutex);
        ran.push_back(std::int64_t(i));
        return QJsonObject{{"index", qint64(i)}};
    };
    pool.deliver = [&](const QJsonObject& line, std::size_t) {
        delivered.push_back(line["index"].toInteger());
        return true;
    };
    const std::size_t count = runInOrder(pool, budget);
    EXPECT_EQ(startedAfterStop, 0);
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(delivered, ran);
    EXPECT_EQ(count, delivered.size());
    EXPECT_GT(count, 20u);
    EXPECT_LT(count, 400u);
}

} // namespace
