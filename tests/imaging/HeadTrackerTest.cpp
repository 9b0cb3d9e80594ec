// The head detection at any size (the edge score's search): at reduction 1
// it is the detection command, result and drawing; reduced, it finds heads of
// known place and size within about the reduction's step; the plans, the
// reduced pictures, and a drawing kept across frames.
#include "imaging/HeadTracker.h"
#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadScores.h"
#include "imaging/PixelKernels.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::vector<double>& edgeDefaults() {
    static const std::vector<double> defaults = imaging::defaultsOf(imaging::kEdgeBounds);
    return defaults;
}

const TBitmap& astronaut() {
    static const TBitmap photo = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    return photo;
}

TBitmap topRows(const TBitmap& picture, int rows) {
    TBitmap top(picture.width(), rows);
    for (int y = 0; y < rows; ++y)
        std::memcpy(top.row(y), picture.row(y), top.stride());
    return top;
}

// A dark head, the ellipse of semi-axes radius and verticalSemiAxis(radius)
// filled, centred on source pixel (cx, cy), on grey noise. Inside red 20 …
// 60, outside 150 … 190: the noise alone never sums two red differences
// above the edge step of 85, so the head's outline is the only edge.
TBitmap headOnNoise(int width, int height, int cx, int cy, int radius, std::uint32_t seed) {
    TBitmap image(width, height);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(150, 190);
    const double a = radius;
    const double b = verticalSemiAxis(radius);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x - cx) / a;
            const double dy = (y - cy) / b;
            const int level = noise(random) - (dx * dx + dy * dy <= 1.0 ? 130 : 0);
            std::uint8_t* p = image.row(y) + 3 * x;
            p[0] = p[1] = p[2] = std::uint8_t(level);
        }
    }
    return image;
}

// The edge score's search over a radius range at a reduction, with the
// edge map's default step.
imaging::HeadRequest edgeSearch(int minRadius, int maxRadius, int reduction) {
    imaging::HeadRequest request;
    request.row = &imaging::headScore("edge");
    request.settings.minRadius = minRadius;
    request.settings.maxRadius = maxRadius;
    request.settings.reduction = reduction;
    request.settings.edgeBounds = edgeDefaults();
    return request;
}

// Its best answer (the command's result), and the reduction searched.
struct Found {
    imaging::HeadAnswer head;
    int reduction = 1;
};

Found found(const TBitmap& picture, int minRadius, int maxRadius, int reduction) {
    const imaging::HeadRequest request = edgeSearch(minRadius, maxRadius, reduction);
    const imaging::HeadFinding finding = imaging::findHeads(request, picture);
    return {finding.best,
            planHeadSearch(picture.width(), picture.height(), minRadius, maxRadius, reduction)
                .reduction};
}

struct Detected {
    HeadDetection result;
    TBitmap source;
    TBitmap work;
};

Detected detectAsTheCommand(const TBitmap& picture, int minRadius, int maxRadius) {
    Detected d{{}, picture, {}};
    HeadSearchObserver quiet;
    BestMatch best;
    OutlineTable outlines;
    const EdgeMapStep edges = [](const TBitmap& source, TBitmap& work) {
        imaging::edgeMap(source, work, edgeDefaults(), imaging::pixelKernels());
    };
    d.result = detectHead(d.source, d.work, minRadius, maxRadius, edges, quiet, best, outlines);
    return d;
}

TEST(EdgeSearch, AtReductionOneIsTheDetectionCommand) {
    struct Case {
        const char* name;
        TBitmap picture;
        int minRadius, maxRadius;
    };
    const Case cases[] = {
        {"head inside the range", headOnNoise(160, 120, 70, 60, 20, 1), 16, 25},
        {"head ends the range: one outline drawn", headOnNoise(160, 120, 70, 60, 20, 2), 12, 20},
        {"astronaut", astronaut(), 16, 25},
        {"astronaut, large radii", astronaut(), 30, 50},
        {"no placement fits: drawn at (8, 8)", headOnNoise(30, 20, 15, 10, 5, 3), 16, 25},
        {"empty range: nothing drawn", astronaut(), 20, 19},
    };
    imaging::HeadDrawing drawing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Detected expected = detectAsTheCommand(c.picture, c.minRadius, c.maxRadius);
        const imaging::HeadRequest request = edgeSearch(c.minRadius, c.maxRadius, 1);
        TBitmap work;
        const imaging::HeadFinding finding = imaging::findHeads(request, c.picture, work);
        const Found f = found(c.picture, c.minRadius, c.maxRadius, 1);
        const imaging::HeadAnswer& head = finding.best;
        EXPECT_EQ(f.reduction, 1);
        EXPECT_EQ(head.x, expected.result.x);
        EXPECT_EQ(head.y, expected.result.y);
        EXPECT_EQ(head.radius, expected.result.radius);
        EXPECT_EQ(head.score, expected.result.score);

        TBitmap source = c.picture;
        drawing.draw(request, finding, source, work);
        EXPECT_TRUE(source == expected.source);
        EXPECT_TRUE(work == expected.work);
    }
}

// Tolerances: the reduced centre is a whole reduced pixel, mapped to its
// block's centre rounded down ((f − 1) / 2), and the reduced outline's
// vertical semi-axis is truncated in reduced pixels, so the centre may lie a
// pixel beyond the step f. The reduced radius is a whole number of steps (a
// head's up to half a step off it), and the edge map marks the pixels on both
// sides of the head's boundary, so the best outline may run along the outer
// side: up to a quarter step more. The heads keep 4 steps from the borders:
// the reduced search needs 3 reduced pixels for the edge map's shift, where
// the full one needs 3 pixels.
TEST(EdgeSearch, ReducedFindsAHeadWithinAboutTheReductionsStep) {
    struct Case {
        int reduction, width, height, cx, cy, radius;
    };
    const Case cases[] = {
        {2, 320, 240, 160, 120, 40}, {2, 320, 240, 101, 87, 33},  {2, 320, 240, 250, 140, 17},
        {2, 400, 300, 150, 160, 47}, {2, 200, 150, 120, 75, 24},  {4, 320, 240, 160, 120, 60},
        {4, 640, 480, 333, 207, 70}, {4, 640, 480, 484, 345, 35}, {4, 640, 480, 440, 219, 51},
        {4, 640, 480, 255, 193, 75}, {4, 480, 360, 241, 183, 58},
    };
    std::uint32_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "1/" << c.reduction << " " << c.width << "x" << c.height << " head "
                     << c.radius << " at (" << c.cx << ", " << c.cy << ")");
        const int f = c.reduction;
        const TBitmap picture = headOnNoise(c.width, c.height, c.cx, c.cy, c.radius, seed++);
        const Found searched = found(picture, c.radius - 4 * f, c.radius + 4 * f, f);
        const imaging::HeadAnswer& head = searched.head;
        EXPECT_EQ(searched.reduction, f);
        // The head lies 3 pixels down and right of the centre reported.
        EXPECT_LE(std::abs(head.x + 3 - c.cx), f + 1) << head.x;
        EXPECT_LE(std::abs(head.y + 3 - c.cy), f + 1) << head.y;
        EXPECT_LE(std::abs(head.radius - c.radius), f + f / 4) << head.radius;
        EXPECT_GT(head.score, 500);
    }
}

// Her face, forehead to chin and cheek to cheek, is centred on (140, 56) with
// a half width of 30. The default radii miss it; so does the search at full
// size for radii 30 … 50, which settles on the suit's collar or on texture.
// Averaged by 2, the face's outline stands out: with the collar's ring below
// the picture (the top 150 rows) the reduced search finds it.
TEST(EdgeSearch, HalvedFindsTheAstronautsFace) {
    const TBitmap picture = topRows(astronaut(), 150);
    const imaging::HeadAnswer full = found(picture, 30, 50, 1).head;
    EXPECT_GT(std::abs(full.x + 3 - 140) + std::abs(full.y + 3 - 56), 20);

    const imaging::HeadAnswer face = found(picture, 30, 50, 2).head;
    EXPECT_NEAR(face.x + 3, 140, 4);
    EXPECT_NEAR(face.y + 3, 56, 4);
    EXPECT_NEAR(face.radius, 30, 4);
}

TEST(PlanHeadSearch, PlansByReductionAndSize) {
    struct Case {
        const char* name;
        int width, height, minRadius, maxRadius, reduction;
        HeadSearchPlan plan;
    };
    const Case cases[] = {
        {"1: as given", 320, 240, 16, 25, 1, {1, 16, 25}},
        {"1: an empty range as given", 320, 240, 20, -3, 1, {1, 20, -3}},
        {"2", 320, 240, 30, 50, 2, {2, 15, 25}},
        {"4: rounded to nearest", 320, 240, 35, 45, 4, {4, 9, 11}},
        {"4: halves round up", 320, 240, 2, 6, 4, {4, 1, 2}},
        {"4: at least 1", 320, 240, 1, 1, 4, {4, 1, 1}},
        {"4: 25 reduced radii", 320, 240, 10, 100, 4, {4, 3, 25}},
        {"4: an empty range stays empty", 320, 240, 20, 19, 4, {4, 5, 4}},
        {"4: the largest radius still drawable", 320, 240, 27306, 27306, 4, {4, 6826, 6826}},
        {"auto 160 x 120", 160, 120, 16, 25, kAutoReduction, {1, 5, 25}},
        {"auto 320 x 240", 320, 240, 16, 25, kAutoReduction, {2, 5, 25}},
        {"auto 640 x 480", 640, 480, 16, 25, kAutoReduction, {4, 5, 25}},
        {"auto 1920 x 1080", 1920, 1080, 16, 25, kAutoReduction, {8, 6, 28}},
        {"auto ignores the range", 320, 240, 0, 1000, kAutoReduction, {2, 5, 25}},
        {"auto 1 x 1", 1, 1, 16, 25, kAutoReduction, {1, 1, 1}},
        {"auto 5000 x 3", 5000, 3, 16, 25, kAutoReduction, {1, 1, 1}},
        {"auto no pixels", 0, 0, 16, 25, kAutoReduction, {1, 1, 1}},
        {"auto 8192 x 8192", 8192, 8192, 16, 25, kAutoReduction, {64, 6, 26}},
        // Taller than 24 × kMaxRadius: no head a tenth of it tall can be drawn.
        {"auto 16 x 4194304", 16, 4194304, 16, 25, kAutoReduction, {1, 27306, 27306}},
        // Still 28 radii at the largest reduction: the 25 largest.
        {"auto 100 x 480000", 100, 480000, 16, 25, kAutoReduction, {256, 82, 106}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeadSearchPlan plan =
            planHeadSearch(c.width, c.height, c.minRadius, c.maxRadius, c.reduction);
        EXPECT_EQ(plan.reduction, c.plan.reduction);
        EXPECT_EQ(plan.minRadius, c.plan.minRadius);
        EXPECT_EQ(plan.maxRadius, c.plan.maxRadius);
    }
}

TEST(PlanHeadSearch, RefusesWhatCannotBeSearched) {
    // The radii as given, as at reduction 1; the count in reduced radii.
    EXPECT_THROW(planHeadSearch(320, 240, 0, 40, 2), EInvalidOp);
    EXPECT_THROW(planHeadSearch(320, 240, 27300, 27307, 4), ERadiusRangeError);
    EXPECT_THROW(planHeadSearch(320, 240, 10, 60, 1), ERadiusRangeError);
    EXPECT_THROW(planHeadSearch(320, 240, 10, 60, 2), ERadiusRangeError); // 5 … 30
    EXPECT_NO_THROW(planHeadSearch(320, 240, 10, 60, 4));
    for (int reduction : {-1, 3, 6, kMaxReduction * 2})
        EXPECT_THROW(planHeadSearch(320, 240, 16, 25, reduction), std::invalid_argument)
            << reduction;
}

TBitmap pictureOf(int width, int height, const std::vector<int>& bgr) {
    TBitmap picture(width, height);
    std::copy(bgr.begin(), bgr.end(), picture.bits());
    return picture;
}

TEST(ReducePicture, RoundedMeansOfWholeAndPartialBlocks) {
    // 3 × 3 by 2: one whole block, two blocks of 2 pixels, one of 1.
    const TBitmap source = pictureOf(3, 3,
                                     {
                                         0, 10, 255, 1, 10, 255, 7, 0,  0, //
                                         0, 11, 255, 2, 10, 254, 8, 0,  1, //
                                         5, 6,  7,   9, 9,  9,   3, 99, 0, //
                                     });
    TBitmap reduced;
    reducePicture(source, reduced, 2);
    // (0+1+0+2)/4 = 0.75, (10+10+11+10)/4 = 10.25, (255+255+255+254)/4 = 254.75;
    // (7+8)/2 = 7.5 rounds up; (5+9)/2, (6+9)/2 = 7.5, (7+9)/2; the corner alone.
    EXPECT_TRUE(reduced == pictureOf(2, 2, {1, 10, 255, 8, 0, 1, 7, 8, 8, 3, 99, 0}));

    // Larger than the picture: one partial block.
    reducePicture(source, reduced, 4);
    EXPECT_TRUE(reduced == pictureOf(1, 1, {4, 17, 115})); // 35/9, 155/9, 1036/9

    reducePicture(source, reduced, 1);
    EXPECT_TRUE(reduced == source);

    TBitmap same = source;
    reducePicture(same, same, 2);
    EXPECT_TRUE(same == pictureOf(2, 2, {1, 10, 255, 8, 0, 1, 7, 8, 8, 3, 99, 0}));

    TBitmap empty;
    reducePicture(TBitmap(), empty, 4);
    EXPECT_TRUE(empty.empty());
    EXPECT_THROW(reducePicture(source, reduced, 3), std::invalid_argument);
    EXPECT_THROW(reducePicture(source, reduced, 0), std::invalid_argument);
}

// Each pixel against the mean of its block taken one pixel at a time, on
// sizes that leave partial blocks on either side, both or neither, and with
// the largest blocks.
TEST(ReducePicture, EveryBlockIsItsMean) {
    for (const auto& [width, height] :
         {std::pair{37, 23}, {64, 32}, {33, 64}, {5, 130}, {9, 600}, {300, 257}}) {
        const TBitmap source = testpictures::randomPicture(width, height, std::uint32_t(width));
        for (int f : {2, 4, 8, 16, kMaxReduction}) {
            TBitmap reduced;
            reducePicture(source, reduced, f);
            ASSERT_EQ(reduced.width(), (width + f - 1) / f);
            ASSERT_EQ(reduced.height(), (height + f - 1) / f);
            int wrong = 0;
            for (int y = 0; y < reduced.height(); ++y)
                for (int x = 0; x < reduced.width(); ++x)
                    for (int c = 0; c < 3; ++c) {
                        int sum = 0, count = 0;
                        for (int sy = y * f; sy < std::min(height, (y + 1) * f); ++sy)
                            for (int sx = x * f; sx < std::min(width, (x + 1) * f); ++sx, ++count)
                                sum += source.row(sy)[3 * sx + c];
                        const int mean = int(std::floor(double(sum) / count + 0.5));
                        wrong += reduced.row(y)[3 * x + c] != mean;
                    }
            EXPECT_EQ(wrong, 0) << width << "x" << height << " by " << f;
        }
    }
}

// One drawing through frames whose size, range and reduction change (and a
// range the search refuses on the way) draws what a fresh drawing draws each
// frame, though it keeps the outlines it drew last.
TEST(HeadDrawing, KeptAcrossFramesAsFresh) {
    struct Frame {
        TBitmap picture;
        int minRadius, maxRadius, reduction;
    };
    const std::vector<Frame> frames = {
        {astronaut(), 16, 25, kAutoReduction},
        {headOnNoise(640, 480, 300, 200, 70, 1), 50, 90, 4},
        {astronaut(), 16, 25, 1},
        {astronaut(), 30, 50, 2},
        {headOnNoise(160, 120, 80, 60, 20, 2), 16, 25, kAutoReduction},
        {astronaut(), 16, 25, kAutoReduction},
        {astronaut(), 20, 19, 2},
        {TBitmap(), 16, 25, 4},
        {headOnNoise(7, 5, 3, 2, 1, 3), 1, 3, kAutoReduction},
        {astronaut(), 16, 25, kAutoReduction},
    };
    imaging::HeadDrawing kept;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const Frame& frame = frames[i];
        const imaging::HeadRequest request =
            edgeSearch(frame.minRadius, frame.maxRadius, frame.reduction);
        TBitmap aWork;
        const imaging::HeadFinding finding = imaging::findHeads(request, frame.picture, aWork);
        imaging::HeadDrawing fresh;
        TBitmap a = frame.picture, b = frame.picture, bWork = aWork;
        kept.draw(request, finding, a, aWork);
        fresh.draw(request, finding, b, bWork);
        EXPECT_TRUE(a == b);
        EXPECT_TRUE(aWork == bWork);
        EXPECT_TRUE(kept.ringPoints(finding.best) == fresh.ringPoints(finding.best));
        EXPECT_THROW(imaging::findHeads(edgeSearch(10, 60, 1), frame.picture), ERadiusRangeError);
    }
}

} // namespace
