// The head search: scoring one placement, the scan order and its ties, the
// pumps and labels, the drawing, the detection's refusals, and the fast search
// held to the literal one on random maps, photos and images that change
// in the middle of a search.
#include "imaging/HeadSearch.h"
#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "support/imaging/RuleForms.h"
#include "support/imaging/TestPictures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Outlines for radii minRadius … maxRadius, built as the detection builds them.
class Family {
public:
    Family(int minRadius, int maxRadius) : m_minRadius(minRadius) {
        for (int r = minRadius; r <= maxRadius; ++r) {
            m_outlines.emplace_back();
            makeEllipticalOutline(m_outlines.back(), r, verticalSemiAxis(r));
        }
    }
    ~Family() {
        for (auto& o : m_outlines)
            freeOutline(o);
    }
    Family(const Family&) = delete;
    std::span<const EllipticalOutline> span() const { return m_outlines; }
    const EllipticalOutline& operator[](int k) const { return m_outlines[std::size_t(k)]; }
    int minRadius() const { return m_minRadius; }

private:
    int m_minRadius;
    std::vector<EllipticalOutline> m_outlines;
};

std::vector<std::pair<int, int>> pointsOf(const EllipticalOutline& o, int cx, int cy) {
    std::vector<std::pair<int, int>> points;
    for (int k = 0; k < o.stepCount; ++k) {
        cx += o.steps[k].dx;
        cy += o.steps[k].dy;
        points.emplace_back(cx, cy);
    }
    return points;
}

TBitmap whiteImage(int width, int height) {
    TBitmap image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, clWhite);
    return image;
}

// Marks the points P0 … P(stepCount − 2) black: all that a score reads.
void blackenReadPoints(TBitmap& image, const EllipticalOutline& o, int cx, int cy) {
    const auto points = pointsOf(o, cx, cy);
    for (std::size_t k = 0; k + 1 < points.size(); ++k)
        image.setPixel(points[k].first, points[k].second, clBlack);
}

struct Labels {
    int x = 0, y = 0, radius = 0, best = 0;
    friend bool operator==(const Labels&, const Labels&) = default;
};

void PrintTo(const Labels& l, std::ostream* os) {
    *os << "(" << l.x << ", " << l.y << ", r" << l.radius << ", best " << l.best << ")";
}

// Records what a window would show: the captions at every pump and at the end.
// `due` decides at each pump point (by its number) whether messages run;
// `onPump` plays what a handler inside the pump does.
struct Recorder : HeadSearchObserver {
    std::function<bool(int)> due = [](int) { return true; };
    std::function<void(int)> onPump;
    std::vector<Labels> atPumps;
    Labels shown;
    long scored = 0;
    int pumpPoints = 0;
    int stopAtPump = -1;

    void placementScored(std::int32_t x, std::int32_t y, std::int32_t radius,
                         std::int32_t best) override {
        shown = {x, y, radius, best};
        ++scored;
    }
    bool messagesDue() override { return due(pumpPoints++); }
    void letMessagesRun() override {
        atPumps.push_back(shown);
        if (onPump) onPump(int(atPumps.size()) - 1);
    }
    bool stopRequested() override { return int(atPumps.size()) - 1 == stopAtPump; }
};

struct Outcome {
    std::int32_t score;
    BestMatch best;
    std::vector<Labels> atPumps;
    Labels shown;
    int pumpPoints;
};

using Search = std::int32_t (*)(const TBitmap& source, const TBitmap& work,
                                std::span<const EllipticalOutline> family, std::int32_t minRadius,
                                BestMatch& best, HeadSearchObserver& observer);

// The fast search, scoring with perimGrad on the work image.
std::int32_t fastSearch(const TBitmap& source, const TBitmap& work,
                        std::span<const EllipticalOutline> family, std::int32_t minRadius,
                        BestMatch& best, HeadSearchObserver& observer) {
    return searchForHead(source, work, family, minRadius, best, observer);
}

// Runs one search on its own copies of the images, with a fresh recorder
// set up by `setUp`.
Outcome run(Search search, TBitmap source, TBitmap work, const Family& family,
            const std::function<void(Recorder&, TBitmap&, TBitmap&)>& setUp = {}) {
    Recorder recorder;
    if (setUp) setUp(recorder, source, work);
    BestMatch best;
    const std::int32_t score =
        search(source, work, family.span(), family.minRadius(), best, recorder);
    return {score, best, recorder.atPumps, recorder.shown, recorder.pumpPoints};
}

void expectSameOutcome(const Outcome& fast, const Outcome& literal) {
    EXPECT_EQ(fast.score, literal.score);
    EXPECT_EQ(fast.best.bestX, literal.best.bestX);
    EXPECT_EQ(fast.best.bestY, literal.best.bestY);
    EXPECT_EQ(fast.best.bestIndex, literal.best.bestIndex);
    EXPECT_EQ(fast.pumpPoints, literal.pumpPoints);
    EXPECT_EQ(fast.shown, literal.shown);
    // Whole sequences at once: one assertion, not one per pump.
    EXPECT_TRUE(fast.atPumps == literal.atPumps)
        << fast.atPumps.size() << " pumps against " << literal.atPumps.size();
}

// An edge map of random black pixels at the given density, with some
// near-black and red pixels that must not count, and a few black rings.
TBitmap randomEdgeMap(std::mt19937& random, int width, int height, double density,
                      const Family* rings = nullptr) {
    TBitmap image = whiteImage(width, height);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double c = chance(random);
            if (c < density)
                image.setPixel(x, y, clBlack);
            else if (c < density + 0.02)
                image.setPixel(x, y, 0x010000);
            else if (c < density + 0.04)
                image.setPixel(x, y, clRed);
        }
    }
    if (rings && !rings->span().empty()) {
        std::uniform_int_distribution<int> pick(0, int(rings->span().size()) - 1);
        for (int n = 0; n < 3; ++n) {
            const EllipticalOutline& o = (*rings)[pick(random)];
            std::uniform_int_distribution<int> cx(0, width - 1), cy(0, height - 1);
            const int x = cx(random), y = cy(random);
            for (const auto& [px, py] : pointsOf(o, x, y))
                if (chance(random) < 0.8) image.setPixel(px, py, clBlack);
        }
    }
    return image;
}

TEST(PerimGrad, ReadsAllPointsButTheLast) {
    Family family(16, 16);
    const EllipticalOutline& o = family[0];
    TBitmap work = whiteImage(60, 60);
    blackenReadPoints(work, o, 30, 30);
    EXPECT_EQ(perimGrad(work, o, 30, 30), 99);
    EXPECT_EQ(placementScore(99, o.stepCount), 990);

    // Only the last point black: reached but never read.
    TBitmap last = whiteImage(60, 60);
    const auto points = pointsOf(o, 30, 30);
    last.setPixel(points.back().first, points.back().second, clBlack);
    EXPECT_EQ(perimGrad(last, o, 30, 30), 0);
}

TEST(PerimGrad, CountsAPointVisitedTwiceTwiceAndOnlyPureBlack) {
    Family family(16, 16);
    TBitmap work = whiteImage(60, 60);
    work.setPixel(30 + 10, 30 - 14, clBlack); // P10 and P11
    EXPECT_EQ(perimGrad(work, family[0], 30, 30), 2);

    TBitmap nearBlack = whiteImage(60, 60);
    for (const auto& [x, y] : pointsOf(family[0], 30, 30))
        nearBlack.setPixel(x, y, 0x000001);
    EXPECT_EQ(perimGrad(nearBlack, family[0], 30, 30), 0);
    // Outside the image nothing counts, whatever lies inside.
    EXPECT_EQ(perimGrad(TBitmap(), family[0], 0, 0), 0);
}

TEST(HeadSearch, AFullRingScoresJustBelowAThousand) {
    // (stepCount − 1) × 1000 / stepCount: 990 for radii 16 to 18, 991 for 19
    // and 20, 992 for 21 to 23, 993 for 24 and 25.
    const int expected[] = {990, 990, 990, 991, 991, 992, 992, 992, 993, 993};
    Family family(16, 25);
    for (int k = 0; k < 10; ++k) {
        const EllipticalOutline& o = family[k];
        TBitmap work = whiteImage(70, 70);
        blackenReadPoints(work, o, 35, 35);
        EXPECT_EQ(placementScore(perimGrad(work, o, 35, 35), o.stepCount), expected[k]) << 16 + k;
    }
}

TEST(HeadSearch, WhiteMapKeepsTheStartMatchAndShowsZero) {
    Family family(16, 17);
    for (Search search : {&searchForHeadLiteral, &fastSearch}) {
        Recorder recorder;
        BestMatch best{8, 8, 0};
        TBitmap source = whiteImage(50, 50), work = whiteImage(50, 50);
        EXPECT_EQ(search(source, work, family.span(), 16, best, recorder), 0);
        EXPECT_EQ(best.bestX, 8);
        EXPECT_EQ(best.bestY, 8);
        EXPECT_EQ(best.bestIndex, 0);
        // Last placement of the last outline: x = 50 − 17 − 1, y = 50 − 20 − 1.
        EXPECT_EQ(recorder.shown, (Labels{32, 29, 17, 0}));
    }
}

TEST(HeadSearch, NoPlacementWhereNoOutlineFits) {
    // 33 × 39 is the smallest image that holds the 16 by 19 outline.
    Family family(16, 16);
    for (Search search : {&searchForHeadLiteral, &fastSearch}) {
        for (const auto& [w, h, placements] :
             {std::tuple{32, 60, 0L}, std::tuple{60, 38, 0L}, std::tuple{33, 39, 1L}}) {
            Recorder recorder;
            BestMatch best{8, 8, 0};
            TBitmap image(w, h); // all black
            const auto score = search(image, image, family.span(), 16, best, recorder);
            EXPECT_EQ(score, placements ? 990 : 0);
            EXPECT_EQ(recorder.scored > 0, placements > 0) << w << " x " << h;
            EXPECT_EQ(best.bestX, placements ? 16 : 8);
        }
    }
}

TEST(HeadSearch, LiteralSearchPlacesAndPumpsInScanOrder) {
    // Radius 16 on 320 × 240: x from 16 to 303, y from 19 to 220; a pump at
    // x = 20, 30, …, 300 of every row.
    Family family(16, 16);
    Recorder recorder;
    BestMatch best;
    TBitmap image = whiteImage(320, 240);
    searchForHeadLiteral(image, image, family.span(), 16, best, recorder);
    EXPECT_EQ(recorder.scored, 288L * 202);
    ASSERT_EQ(recorder.atPumps.size(), std::size_t(29 * 202));
    EXPECT_EQ(recorder.atPumps.front(), (Labels{20, 19, 16, 0}));
    EXPECT_EQ(recorder.atPumps[28], (Labels{300, 19, 16, 0}));
    EXPECT_EQ(recorder.atPumps[29], (Labels{20, 20, 16, 0}));
    EXPECT_EQ(recorder.atPumps.back(), (Labels{300, 220, 16, 0}));
}

TEST(HeadSearch, TiesGoToTheSmallerOutlineThenTheUpperRowThenTheLeftColumn) {
    // Rings with the same score (990) for radii 17 and 18; the larger outline
    // scores higher or equal on a full ring, so the wins are built from
    // partial rings of exactly the same count.
    Family family(16, 18);
    struct Placement {
        int index, x, y;
    };
    struct Case {
        const char* name;
        std::vector<Placement> rings;
        Placement winner;
    };
    const Case cases[] = {
        {"smaller outline first", {{2, 30, 40}, {1, 85, 30}}, {1, 85, 30}},
        {"upper row first", {{1, 85, 55}, {1, 30, 40}}, {1, 30, 40}},
        {"left column first", {{1, 85, 40}, {1, 30, 40}}, {1, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap work = whiteImage(120, 90);
        for (const Placement& p : c.rings) {
            // The same 50 black points, whatever the outline: equal scores
            // when the step counts are equal (radii 17 and 18 both have 108).
            const auto points = pointsOf(family[p.index], p.x, p.y);
            for (int k = 0; k < 50; ++k)
                work.setPixel(points[k].first, points[k].second, clBlack);
        }
        for (Search search : {&searchForHeadLiteral, &fastSearch}) {
            Recorder recorder;
            BestMatch best;
            const auto score = search(work, work, family.span(), 16, best, recorder);
            EXPECT_EQ(score, 50 * 1000 / 108);
            EXPECT_EQ(best.bestIndex, c.winner.index);
            EXPECT_EQ(best.bestX, c.winner.x);
            EXPECT_EQ(best.bestY, c.winner.y);
        }
    }
}

TEST(HeadSearch, FastSearchEqualsTheLiteralOnRandomMaps) {
    std::mt19937 random(20240517);
    struct Case {
        int width, height, minRadius, maxRadius;
        double density;
    };
    const Case cases[] = {
        {60, 50, 5, 9, 0.05},    {60, 50, 5, 9, 0.5},   {45, 40, 1, 4, 0.3},
        {53, 47, 16, 25, 0.2},   {60, 60, 16, 19, 0.9}, {37, 70, 16, 18, 0.4},
        {100, 105, 45, 46, 0.3}, // more than 255 points: counts beyond a byte
        {50, 40, 3, 3, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " r" << c.minRadius << "-"
                                        << c.maxRadius << " d" << c.density);
        Family family(c.minRadius, c.maxRadius);
        const TBitmap work = randomEdgeMap(random, c.width, c.height, c.density, &family);
        const TBitmap source = whiteImage(c.width, c.height);
        // Pumps everywhere, and pumps at a few scattered points only.
        const auto scattered = [](Recorder& r, TBitmap&, TBitmap&) {
            r.due = [](int n) { return n % 7 == 3; };
        };
        expectSameOutcome(run(&fastSearch, source, work, family),
                          run(&searchForHeadLiteral, source, work, family));
        expectSameOutcome(run(&fastSearch, source, work, family, scattered),
                          run(&searchForHeadLiteral, source, work, family, scattered));
    }
}

TEST(HeadSearch, FastSearchEqualsTheLiteralOnPhotos) {
    for (const char* name : {"astronaut-320x240.bmp", "grace_hopper-320x240.bmp"}) {
        const TBitmap photo =
            testpictures::loadBmp24(std::string(QUORVANE_TEST_DATA) + "/photos/" + name);
        ASSERT_EQ(photo.width(), 320) << name;
        // The middle 200 × 160, and two radii per range, keep the literal
        // reference quick under the sanitizer.
        TBitmap source(200, 160);
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 200; ++x)
                source.setPixel(x, y, TColor(photo.pixel(x + 60, y + 40)));
        TBitmap work;
        testrules::runLiteral("edge", source, work);
        for (const auto& [minRadius, maxRadius] : {std::pair{16, 17}, {24, 25}, {8, 9}, {40, 41}}) {
            SCOPED_TRACE(testing::Message() << name << " r" << minRadius << "-" << maxRadius);
            Family family(minRadius, maxRadius);
            // Pumps at every hundredth pump point keep the literal run short
            // of recording half a million captions.
            const auto sparse = [](Recorder& r, TBitmap&, TBitmap&) {
                r.due = [](int n) { return n % 100 == 0; };
            };
            const Outcome fast = run(&fastSearch, source, work, family, sparse);
            expectSameOutcome(fast, run(&searchForHeadLiteral, source, work, family, sparse));
            EXPECT_GT(fast.score, 0);
        }
    }
}

TEST(HeadSearch, FastSearchFollowsImagesReplacedDuringAPump) {
    // A frame arrives in the middle of the search: the source changes size
    // (so the bounds move at the next test) and the work image changes
    // contents and size; later scores read the new map, reads outside it do
    // not count.
    std::mt19937 random(7);
    Family family(5, 9);
    const TBitmap firstWork = randomEdgeMap(random, 90, 80, 0.2, &family);
    const TBitmap laterWork = randomEdgeMap(random, 70, 95, 0.35, &family);
    struct Change {
        int atPump, sourceWidth, sourceHeight;
    };
    for (const Change change :
         {Change{40, 100, 60}, Change{3, 60, 100}, Change{150, 40, 40}, Change{0, 20, 20}}) {
        SCOPED_TRACE(change.atPump);
        const auto setUp = [&](Recorder& r, TBitmap& source, TBitmap& work) {
            r.onPump = [&, change](int pump) {
                if (pump != change.atPump) return;
                source = whiteImage(change.sourceWidth, change.sourceHeight);
                work = laterWork;
            };
        };
        expectSameOutcome(run(&fastSearch, whiteImage(90, 80), firstWork, family, setUp),
                          run(&searchForHeadLiteral, whiteImage(90, 80), firstWork, family, setUp));
    }
}

TEST(HeadSearch, StopsAtThePumpThatAsksForIt) {
    Family family(5, 6);
    std::mt19937 random(3);
    const TBitmap work = randomEdgeMap(random, 60, 60, 0.3, &family);
    const auto stopAt12 = [](Recorder& r, TBitmap&, TBitmap&) { r.stopAtPump = 12; };
    const Outcome fast = run(&fastSearch, work, work, family, stopAt12);
    EXPECT_EQ(fast.atPumps.size(), 13u);
    expectSameOutcome(fast, run(&searchForHeadLiteral, work, work, family, stopAt12));
}

TEST(DisplayEllipse, DrawsTheBestOutlineAndTheNextInBothImagesShiftedInTheSource) {
    Family family(16, 25);
    TBitmap source = whiteImage(200, 160), work = whiteImage(200, 160);
    displayEllipse(source, work, family.span(), {100, 80, 0});

    TBitmap expectedSource = whiteImage(200, 160), expectedWork = whiteImage(200, 160);
    for (int k : {0, 1}) {
        for (const auto& [x, y] : pointsOf(family[k], 100, 80)) {
            expectedSource.setPixel(x + 3, y + 3, clRed);
            expectedWork.setPixel(x, y, clRed);
        }
    }
    // The last point of a chain is drawn, though no score reads it.
    const auto last = pointsOf(family[0], 100, 80).back();
    EXPECT_EQ(work.pixel(last.first, last.second), ColourWord(clRed));
    EXPECT_TRUE(source == expectedSource);
    EXPECT_TRUE(work == expectedWork);
}

TEST(DisplayEllipse, DrawsTheLastOutlineAloneAndNothingForAnEmptyFamily) {
    Family family(16, 18);
    TBitmap source = whiteImage(100, 100), work = whiteImage(100, 100);
    displayEllipse(source, work, family.span(), {50, 50, 2});
    TBitmap expected = whiteImage(100, 100);
    for (const auto& [x, y] : pointsOf(family[2], 50, 50))
        expected.setPixel(x, y, clRed);
    EXPECT_TRUE(work == expected);

    TBitmap untouched = whiteImage(100, 100);
    displayEllipse(untouched, untouched, {}, {50, 50, 0});
    EXPECT_TRUE(untouched == whiteImage(100, 100));

    // Around the start match (8, 8) the rings reach outside: nothing is written there.
    TBitmap small = whiteImage(20, 20), smallSource = whiteImage(20, 20);
    displayEllipse(smallSource, small, family.span(), {8, 8, 0});
    EXPECT_EQ(small.pixel(8, 8 - 19 + 19), ColourWord(clWhite));
}

// What the detection reported, step by step.
struct DetectionLog : HeadSearchObserver {
    std::vector<std::string> steps;
    void labelsReset() override { steps.push_back("reset"); }
    void letMessagesRun() override { steps.push_back("pump"); }
    void imagesDrawn() override { steps.push_back("drawn"); }
    void resultFound(std::int32_t x, std::int32_t y, std::int32_t radius) override {
        steps.push_back("result " + std::to_string(x) + " " + std::to_string(y) + " " +
                        std::to_string(radius));
    }
};

bool allOutlinesReleased(const OutlineTable& outlines) {
    for (const EllipticalOutline& o : outlines)
        if (o.stepCount != 0 || o.steps != nullptr) return false;
    return true;
}

TEST(DetectHead, FindsADrawnRingAndReleasesItsOutlines) {
    Family ring(20, 20);
    TBitmap source = whiteImage(120, 110);
    TBitmap work;
    DetectionLog log;
    BestMatch best{1, 2, 3};
    int edgeMaps = 0;
    // An edge map holding one ring of radius 20 around (60, 50).
    const auto edgeMap = [&](const TBitmap& s, TBitmap& w) {
        ++edgeMaps;
        w = whiteImage(s.width(), s.height());
        blackenReadPoints(w, ring[0], 60, 50);
    };
    OutlineTable outlines;
    const HeadDetection result = detectHead(source, work, 18, 22, edgeMap, log, best, outlines);
    EXPECT_EQ(edgeMaps, 1);
    EXPECT_EQ(result.radius, 20);
    EXPECT_EQ(result.x, 60);
    EXPECT_EQ(result.y, 50);
    EXPECT_EQ(result.score, 991);
    EXPECT_FALSE(result.stopped);
    EXPECT_THAT(log.steps,
                testing::ElementsAre("reset", "pump", "pump", "drawn", "result 60 50 20"));
    EXPECT_EQ(work.pixel(60, 50 - 23), ColourWord(clRed));
    EXPECT_EQ(source.pixel(63, 53 - 23), ColourWord(clRed));
    EXPECT_TRUE(allOutlinesReleased(outlines));
}

TEST(DetectHead, RefusesRangesItCannotSearchBeforeAnythingChanges) {
    struct Case {
        int minRadius, maxRadius;
        const char* message;
    };
    const Case cases[] = {
        {0, 10, "Invalid floating point operation"},
        {-3, 10, "Invalid floating point operation"},
        {-10, -5, "Invalid floating point operation"},
        {16, 41, "At most 25 radii can be searched at once, and the range 16 to 41 has 26 radii"},
        {-2147483647 - 1, 2147483647, "Invalid floating point operation"},
        {27300, 27307, "A radius of 27307 is too large: the largest is 27306"},
    };
    for (const Case& c : cases) {
        TBitmap source = whiteImage(50, 50), work;
        DetectionLog log;
        BestMatch best{1, 2, 3};
        OutlineTable outlines;
        try {
            detectHead(
                source, work, c.minRadius, c.maxRadius, [](auto&, auto&) {}, log, best, outlines);
            ADD_FAILURE() << c.minRadius << " to " << c.maxRadius << " was searched";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_TRUE(log.steps.empty());
        EXPECT_EQ(best.bestX, 1);
        EXPECT_TRUE(work.empty());
        EXPECT_TRUE(allOutlinesReleased(outlines));
    }
    EXPECT_NO_THROW(checkRadiusRange(1, 25));
    EXPECT_NO_THROW(checkRadiusRange(27282, 27306));
}

TEST(DetectHead, EmptyRangeSearchesNothingAndReportsTheStartMatch) {
    TBitmap source = whiteImage(60, 60), work;
    DetectionLog log;
    BestMatch best{1, 2, 3};
    OutlineTable outlines;
    const HeadDetection result = detectHead(
        source, work, 25, 16, [](const TBitmap& s, TBitmap& w) { w = s; }, log, best, outlines);
    EXPECT_EQ(result.x, 8);
    EXPECT_EQ(result.y, 8);
    EXPECT_EQ(result.radius, 25);
    EXPECT_EQ(result.score, 0);
    EXPECT_THAT(log.steps, testing::ElementsAre("reset", "pump", "pump", "drawn", "result 8 8 25"));
    EXPECT_TRUE(work == whiteImage(60, 60));
}

TEST(DetectHead, ReleasesItsOutlinesWhenTheEdgeMapFails) {
    TBitmap source = whiteImage(60, 60), work;
    DetectionLog log;
    BestMatch best;
    OutlineTable outlines;
    EXPECT_THROW(detectHead(
                     source, work, 16, 25, [](const TBitmap&, TBitmap&) { throw EInvalidOp(); },
                     log, best, outlines),
                 EInvalidOp);
    EXPECT_TRUE(allOutlinesReleased(outlines));
}

TEST(DetectHead, TwoDetectionsOnTwoThreadsEachEqualTheLiteralSearch) {
    // Each detection has its own images, best match and outline table, so
    // two run at once; each must find what the literal search finds on its
    // own edge map.
    struct Job {
        TBitmap source;
        int minRadius, maxRadius;
        TBitmap work;
        BestMatch best;
        HeadDetection result;
    };
    const auto photo = [](int which, int x0, int y0) {
        const TBitmap full = testpictures::loadBmp24(testpictures::photoPaths()[which]);
        TBitmap part(160, 140);
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                part.setPixel(x, y, TColor(full.pixel(x + x0, y + y0)));
        return part;
    };
    const TBitmap pictures[] = {photo(0, 80, 40), photo(1, 60, 50)};
    Job jobs[] = {{pictures[0], 16, 19, {}, {}, {}}, {pictures[1], 20, 22, {}, {}, {}}};
    const auto detect = [](Job& job) {
        HeadSearchObserver quiet;
        OutlineTable outlines;
        job.result = detectHead(
            job.source, job.work, job.minRadius, job.maxRadius,
            [](const TBitmap& s, TBitmap& w) { imaging::edgeMap(s, w); }, quiet, job.best,
            outlines);
        EXPECT_TRUE(allOutlinesReleased(outlines));
    };
    std::thread first(detect, std::ref(jobs[0]));
    std::thread second(detect, std::ref(jobs[1]));
    first.join();
    second.join();

    for (int k = 0; k < 2; ++k) {
        const Job& job = jobs[k];
        SCOPED_TRACE(job.minRadius);
        // The picture before the detection drew its ring into it.
        TBitmap edges;
        testrules::runLiteral("edge", pictures[k], edges);
        Family family(job.minRadius, job.maxRadius);
        const Outcome literal = run(&searchForHeadLiteral, pictures[k], edges, family);
        EXPECT_GT(literal.score, 0);
        EXPECT_EQ(job.result.score, literal.score);
        EXPECT_EQ(job.result.x, literal.best.bestX);
        EXPECT_EQ(job.result.y, literal.best.bestY);
        EXPECT_EQ(job.result.radius, literal.best.bestIndex + job.minRadius);
    }
}

} // namespace
