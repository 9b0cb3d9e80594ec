// The batch summary's total time is the sum of its lines' times as they are
// written, in whole microseconds, not the binary fractions of adding them.
#include "jobs/JsonLines.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace {

TEST(BatchSummary, TheTotalTimeIsInWholeMicrosecondsAsEachLinesIs) {
    jsonlines::Summary summary;
    for (const double ms : {0.1, 0.2, 8.327, 8.305})
        ASSERT_TRUE(summary.add(QJsonObject{{"ms", ms}, {"width", 1}, {"height", 1}}));
    // 0.1 + 0.2 + 8.327 + 8.305 adds up to 16.932000000000002 in doubles.
    EXPECT_EQ(summary.toJson(4)["ms"].toDouble(), 16.932);
}

} // namespace
