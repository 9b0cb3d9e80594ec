// The outline geometry: the exact chains of points, their storage as steps,
// the extended-precision quirks, and building and releasing records.
#include "imaging/EllipticalOutline.h"

#include "base/Exceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Point = std::pair<int, int>;
using testing::ElementsAreArray;

// An outline built for one test and released after it.
struct Built {
    EllipticalOutline outline;
    Built(int a, int b) { makeEllipticalOutline(outline, a, b); }
    ~Built() { freeOutline(outline); }

    std::vector<Point> steps() const {
        std::vector<Point> result;
        for (int k = 0; k < outline.stepCount; ++k)
            result.emplace_back(outline.steps[k].dx, outline.steps[k].dy);
        return result;
    }
    // The points relative to the centre: each step moves from the previous one.
    std::vector<Point> points() const {
        std::vector<Point> result;
        int x = 0, y = 0;
        for (int k = 0; k < outline.stepCount; ++k) {
            x += outline.steps[k].dx;
            y += outline.steps[k].dy;
            result.emplace_back(x, y);
        }
        return result;
    }
};

TEST(EllipticalOutline, SmallOutlinesHaveTheirExactChains) {
    struct Case {
        int a, b;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {1, 1, {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}},
        {2,
         2,
         {{0, -2},
          {1, -1},
          {1, -1},
          {2, 0},
          {1, 1},
          {1, 1},
          {0, 2},
          {-1, 1},
          {-1, 1},
          {-2, 0},
          {-1, -1},
          {-1, -1}}},
        // i = 0: no top runs, and (0, 1) comes twice, not next to each other.
        {1, 2, {{0, -2}, {0, -1}, {1, 0}, {0, 1}, {0, 2}, {0, 1}, {-1, 0}, {0, -1}}},
        {3, 3, {{0, -3}, {1, -2}, {2, -2},  {2, -2},  {2, -1},  {3, 0},  {2, 1},
                {2, 2},  {2, 2},  {1, 2},   {0, 3},   {-1, 2},  {-2, 2}, {-2, 2},
                {-2, 1}, {-3, 0}, {-2, -1}, {-2, -2}, {-2, -2}, {-1, -2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " x " << c.b);
        Built built(c.a, c.b);
        EXPECT_EQ(built.outline.stepCount, int(c.points.size()));
        EXPECT_EQ(built.outline.a, c.a);
        EXPECT_EQ(built.outline.b, c.b);
        EXPECT_THAT(built.points(), ElementsAreArray(c.points));
    }
}

TEST(EllipticalOutline, StepsAreMovesFromPointToPoint) {
    Built built(3, 3);
    EXPECT_THAT(built.steps(), ElementsAreArray(std::vector<Point>{
                                   {0, -3}, {1, 1},   {1, 0},  {0, 0},  {0, 1},   {1, 1},  {-1, 1},
                                   {0, 1},  {0, 0},   {-1, 0}, {-1, 1}, {-1, -1}, {-1, 0}, {0, 0},
                                   {0, -1}, {-1, -1}, {1, -1}, {0, -1}, {0, 0},   {1, 0}}));
}

TEST(EllipticalOutline, Radius16HasItsHundredPoints) {
    const std::vector<Point> firstHalf = {
        {0, -19}, {1, -18}, {2, -18},  {3, -18},  {4, -18},  {5, -18},  {6, -17},  {7, -17},
        {8, -16}, {9, -15}, {10, -14}, {10, -14}, {11, -13}, {12, -12}, {13, -11}, {13, -10},
        {14, -9}, {14, -8}, {14, -7},  {15, -6},  {15, -5},  {15, -4},  {15, -3},  {15, -2},
        {15, -1}, {16, 0},  {15, 1},   {15, 2},   {15, 3},   {15, 4},   {15, 5},   {15, 6},
        {14, 7},  {14, 8},  {14, 9},   {13, 10},  {13, 11},  {12, 12},  {11, 13},  {10, 14},
        {10, 14}, {9, 15},  {8, 16},   {7, 17},   {6, 17},   {5, 18},   {4, 18},   {3, 18},
        {2, 18},  {1, 18}};
    std::vector<Point> expected = firstHalf;
    for (const auto& [x, y] : firstHalf)
        expected.emplace_back(-x, -y);

    Built built(16, 19);
    EXPECT_THAT(built.points(), ElementsAreArray(expected));
    std::vector<int> stillSteps;
    const auto steps = built.steps();
    for (int k = 0; k < int(steps.size()); ++k)
        if (steps[k] == Point(0, 0)) stillSteps.push_back(k);
    EXPECT_THAT(stillSteps, ElementsAreArray({11, 40, 61, 90}));
}

TEST(EllipticalOutline, ExtendedPrecisionTruncatesJustBelowAWholeNumber) {
    // 29 · √(1 − (20/29)²) is exactly 21, but comes out just below it in the
    // extended format: the top-right run ends, and the right run starts, at
    // (20, −20); plain doubles would give (20, −21) and (21, −20).
    Built built(29, 29);
    const auto points = built.points();
    ASSERT_EQ(built.outline.stepCount, 4 * 20 + 4 * 20 + 4);
    EXPECT_EQ(points[20], Point(20, -20)); // last of the top-right run
    EXPECT_EQ(points[21], Point(20, -20)); // first of the right run
    const int half = built.outline.stepCount / 2;
    EXPECT_EQ(points[20 + half], Point(-20, 20));
    EXPECT_EQ(points[21 + half], Point(-20, 20));
}

TEST(EllipticalOutline, SecondHalfIsTheFirstNegatedAndEveryPointWithinTheAxes) {
    for (int a = 1; a <= 40; ++a) {
        for (int b = 1; b <= 40; ++b) {
            Built built(a, b);
            const auto points = built.points();
            const int n = built.outline.stepCount;
            ASSERT_EQ(n % 4, 0);
            bool symmetric = true, within = true;
            for (int k = 0; k < n / 2; ++k)
                symmetric =
                    symmetric && points[k + n / 2] == Point(-points[k].first, -points[k].second);
            for (const auto& [x, y] : points)
                within = within && std::abs(x) <= a && std::abs(y) <= b;
            ASSERT_TRUE(symmetric) << a << " x " << b;
            ASSERT_TRUE(within) << a << " x " << b;
        }
    }
}

TEST(EllipticalOutline, DefaultFamilyHasItsAxesAndStepCounts) {
    struct Row {
        int radius, b, stepCount;
    };
    const Row rows[] = {{16, 19, 100}, {17, 20, 108}, {18, 21, 108}, {19, 22, 116}, {20, 23, 124},
                        {21, 25, 132}, {22, 26, 136}, {23, 27, 140}, {24, 28, 148}, {25, 29, 152}};
    for (const Row& row : rows) {
        EXPECT_EQ(verticalSemiAxis(row.radius), row.b) << row.radius;
        Built built(row.radius, row.b);
        EXPECT_EQ(built.outline.stepCount, row.stepCount) << row.radius;
    }
}

TEST(EllipticalOutline, VerticalAxisIsBelowOnePointTwoTimesAMultipleOfFive) {
    // The double nearest 1.2 lies below 1.2: a whole product truncates to one less.
    const std::pair<int, int> cases[] = {{1, 1},         {5, 5},         {10, 11},      {15, 17},
                                         {20, 23},       {25, 29},       {30, 35},      {16, 19},
                                         {27305, 32765}, {27306, 32767}, {27307, 32768}};
    for (const auto& [radius, b] : cases)
        EXPECT_EQ(verticalSemiAxis(radius), b) << radius;
}

TEST(EllipticalOutline, FreeReleasesTheStepsAndKeepsTheAxes) {
    EllipticalOutline outline;
    makeEllipticalOutline(outline, 16, 19);
    freeOutline(outline);
    EXPECT_EQ(outline.stepCount, 0);
    EXPECT_EQ(outline.steps, nullptr);
    EXPECT_EQ(outline.a, 16);
    EXPECT_EQ(outline.b, 19);
    freeOutline(outline); // a released record may be released again

    // Building a record that still holds steps gives them back (no leak
    // under the sanitizer) and holds the new outline.
    makeEllipticalOutline(outline, 3, 3);
    makeEllipticalOutline(outline, 2, 2);
    EXPECT_EQ(outline.stepCount, 12);
    freeOutline(outline);
}

TEST(EllipticalOutline, ZeroNegativeOrOversizedAxesAreRefusedBeforeTheRecordChanges) {
    const std::pair<int, int> cases[] = {{0, 0}, {0, 5}, {5, 0}, {-1, -1}, {32768, 5}, {5, 32768}};
    for (const auto& [a, b] : cases) {
        EllipticalOutline outline;
        makeEllipticalOutline(outline, 2, 2);
        const std::int32_t stepCountBefore = outline.stepCount;
        const OutlineStep* stepsBefore = outline.steps.get();
        try {
            makeEllipticalOutline(outline, a, b);
            ADD_FAILURE() << a << " x " << b << " was built";
        } catch (const EInvalidOp& e) {
            EXPECT_STREQ(e.what(), "Invalid floating point operation");
        }
        EXPECT_EQ(outline.stepCount, stepCountBefore);
        EXPECT_EQ(outline.steps.get(), stepsBefore);
        EXPECT_EQ(outline.a, 2);
        freeOutline(outline);
    }
}

TEST(EllipticalOutline, MovingHandsTheStepsOverAndCopyingIsRefused) {
    // A copy would share the block, and freeing both would give it back
    // twice: records cannot be copied.
    static_assert(!std::is_copy_constructible_v<EllipticalOutline>);
    static_assert(!std::is_copy_assignable_v<EllipticalOutline>);

    EllipticalOutline first;
    makeEllipticalOutline(first, 3, 3);
    const OutlineStep* steps = first.steps.get();
    EllipticalOutline second = std::move(first);
    EXPECT_EQ(second.steps.get(), steps);
    EXPECT_EQ(second.stepCount, 20);
    EXPECT_EQ(first.steps, nullptr);
    EXPECT_EQ(first.stepCount, 0);
    freeOutline(first); // nothing to give back
    freeOutline(second);

    // Moving onto a built record gives that record's block back (no leak
    // under the sanitizer); a record still built when it ends gives its own.
    EllipticalOutline third, fourth;
    makeEllipticalOutline(third, 2, 2);
    makeEllipticalOutline(fourth, 1, 1);
    fourth = std::move(third);
    EXPECT_EQ(fourth.stepCount, 12);
    EXPECT_EQ(fourth.a, 2);
}

TEST(EllipticalOutline, LargestAxesFitTheSixteenBitSteps) {
    Built built(27306, 32767);
    const auto points = built.points();
    EXPECT_EQ(points.front(), Point(0, -32767));
    EXPECT_EQ(points[built.outline.stepCount / 2], Point(0, 32767));
}

} // namespace
