// The outline family: built for a range through the functions it is given,
// and every outline it built given back, however the build or the family
// ends.
#include "imaging/HeadDetection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct Calls {
    std::vector<std::int32_t> built;    // semi-axis a of each outline built
    std::vector<std::int32_t> released; // a of each outline given back
};

OutlineFamily familyFor(OutlineTable& table, Calls& calls, std::int32_t failAt = -1) {
    return OutlineFamily(
        table,
        [&calls, failAt](EllipticalOutline& o, std::int32_t a, std::int32_t b) {
            if (a == failAt) throw std::runtime_error("refused");
            makeEllipticalOutline(o, a, b);
            calls.built.push_back(a);
        },
        [&calls](EllipticalOutline& o) {
            calls.released.push_back(o.a);
            freeOutline(o);
        });
}

TEST(OutlineFamily, BuildsOneOutlinePerRadiusAndGivesThemBack) {
    OutlineTable table;
    Calls calls;
    {
        OutlineFamily family = familyFor(table, calls);
        family.build(16, 3);
        EXPECT_EQ(calls.built, (std::vector<std::int32_t>{16, 17, 18}));
        ASSERT_EQ(family.outlines().size(), 3u);
        EXPECT_EQ(family.outlines()[2].b, verticalSemiAxis(18));
        EXPECT_EQ(family.minRadius(), 16);

        // Built again for another range: the first range is given back first.
        family.build(20, 1);
        EXPECT_EQ(calls.released, (std::vector<std::int32_t>{16, 17, 18}));
        EXPECT_EQ(family.count(), 1);
    }
    EXPECT_EQ(calls.released, (std::vector<std::int32_t>{16, 17, 18, 20}));
    for (const EllipticalOutline& o : table)
        EXPECT_EQ(o.stepCount, 0);
}

TEST(OutlineFamily, ABuildThatFailsHoldsWhatWasBuiltAndGivesItBack) {
    OutlineTable table;
    Calls calls;
    {
        OutlineFamily family = familyFor(table, calls, 19);
        EXPECT_THROW(family.build(16, 10), std::runtime_error);
        // Short of the range: never taken for it.
        EXPECT_EQ(family.count(), 3);
        EXPECT_THROW(family.build(0, 2), EInvalidOp); // radius 0 divides 0 by 0
        EXPECT_EQ(family.count(), 0);
    }
    EXPECT_EQ(calls.released, (std::vector<std::int32_t>{16, 17, 18}));
    // No more outlines than the table holds.
    OutlineFamily family(table);
    family.build(1, kOutlineCapacity + 5);
    EXPECT_EQ(family.count(), kOutlineCapacity);
}

} // namespace
