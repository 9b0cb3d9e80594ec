// The batch's pool: results in input order whatever the threads do, the
// pictures in flight within the memory budget, and a run that stops when its
// results can no longer be written.
#include "cli/BatchPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    pool.work = [&](std::size_t i) {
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

} // namespace
