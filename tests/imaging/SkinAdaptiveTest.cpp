// The skin rule: its fast form equals its literal form on random, made and
// real pictures for models and bounds of every kind; certain skin grows into
// likely skin it touches and nowhere else, small regions go, white is never
// kept; the search of fit skin scores what running the rule scores; the
// explanation names the deciding bound; bad values are refused. The
// picture's own steps: the average over a square takes a speck inside skin
// and drops one outside it, the picture's own colour takes a colour the model
// never saw beside certain skin of the same chroma (only with enough certain
// pixels), every run and thread gives the same result, and the search picks
// the steps where they help and scores what running them scores.
#include "imaging/SkinAdaptive.h"

#include "imaging/PixelKernels.h"
#include "imaging/RuleExplain.h"
#include "imaging/SkinHistogram.h"

#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using imaging::HistogramSpace;
using imaging::TruthSkin;

const imaging::PixelRule& skinRule() {
    return imaging::pixelRule("skin");
}

// Three colours the made model rates: certain skin, likely skin (as often
// skin as not), and background (never skin).
constexpr ColourWord kCertain = 0x0060A0E0; // red E0, green A0, blue 60
constexpr ColourWord kLikely = 0x00508090;
constexpr ColourWord kBackground = 0x00A03010;

// A model trained on a picture holding the three colours with that truth.
imaging::HistogramModel madeModel() {
    TBitmap picture(40, 3), mask(40, 3);
    for (int x = 0; x < 40; ++x) {
        picture.setPixel(x, 0, kCertain);
        mask.setPixel(x, 0, clWhite);
        picture.setPixel(x, 1, kLikely);
        if (x % 2 == 0) mask.setPixel(x, 1, clWhite);
        picture.setPixel(x, 2, kBackground);
    }
    imaging::HistogramCounts counts;
    counts.add(picture, mask, TruthSkin::NonBlack);
    return imaging::modelOfCounts(counts, HistogramSpace::Rgb, 32);
}

double ratioOf(const imaging::HistogramModel& model, ColourWord c) {
    return model.logRatio(model.cellOf(redOf(c), greenOf(c), blueOf(c)));
}

// Blobs of the three colours and random ones on random ground, with specks.
TBitmap madePicture(int width, int height, std::uint32_t seed) {
    TBitmap picture = testpictures::randomPicture(width, height, seed);
    std::mt19937 random(seed);
    const ColourWord colours[] = {kCertain, kLikely, kBackground, clWhite};
    for (int blob = 0; blob < 12; ++blob) {
        const ColourWord c = colours[random() % 4];
        const int x0 = int(random() % unsigned(width)), y0 = int(random() % unsigned(height));
        const int w = 1 + int(random() % 20), h = 1 + int(random() % 20);
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                picture.setPixel(x, y, c);
    }
    return picture;
}

TBitmap runFast(const std::vector<double>& values, const TBitmap& source) {
    TBitmap work;
    imaging::PreparedRule(skinRule(), values, imaging::pixelKernels()).run(source, work);
    return work;
}

// The search's counts for its best candidate are what running that
// candidate's rule on the pictures counts, pooled.
void expectRunScores(const imaging::SkinSearch::Result& best,
                     const std::vector<std::pair<TBitmap, TBitmap>>& pairs) {
    std::int64_t tp = 0, fp = 0, fn = 0;
    for (const auto& [picture, mask] : pairs) {
        const imaging::Scores s =
            imaging::scoreResultAgainstTruth(skinRule(), picture, runFast(best.values, picture),
                                             best.values, mask, TruthSkin::NonBlack);
        tp += s.tp, fp += s.fp, fn += s.fn;
    }
    EXPECT_EQ(tp, best.scores.tp);
    EXPECT_EQ(fp, best.scores.fp);
    EXPECT_EQ(fn, best.scores.fn);
}

TEST(SkinRule, FastEqualsLiteralOnRandomMadeAndRealPictures) {
    const imaging::HistogramModel model = madeModel();
    const double certain = ratioOf(model, kCertain), likely = ratioOf(model, kLikely);
    const double between = (certain + likely) / 2, below = likely - 1;
    const std::vector<std::vector<double>> valueSets = {
        skinRule().defaults(),
        {0.0, -2.0, 0.01}, // the default decision, grown and filtered
        imaging::packSkinModel(between, below, 0.0, model),
        imaging::packSkinModel(between, below, 0.02, model),
        imaging::packSkinModel(below, between, 0.0, model), // grow above seed: seed alone
        imaging::packSkinModel(-30.0, -30.0, 0.25, model),
    };
    std::vector<TBitmap> pictures;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        pictures.push_back(testpictures::randomPicture(37, 23, seed));
        pictures.push_back(madePicture(64, 48, seed));
    }
    pictures.push_back(TBitmap(1, 1));
    pictures.push_back(TBitmap());
    pictures.push_back(testpictures::scaledTo(testpictures::photoAt(320, 240), 120, 90));
    for (std::size_t v = 0; v < valueSets.size(); ++v)
        for (std::size_t p = 0; p < pictures.size(); ++p) {
            SCOPED_TRACE("values " + std::to_string(v) + " picture " + std::to_string(p));
            TBitmap literal;
            imaging::adaptiveSkinLiteral(pictures[p], literal, valueSets[v]);
            EXPECT_TRUE(runFast(valueSets[v], pictures[p]) == literal);
            // Written over its own source, the same.
            TBitmap inPlace = pictures[p];
            imaging::adaptiveSkin(inPlace, inPlace, valueSets[v], imaging::pixelKernels());
            EXPECT_TRUE(inPlace == literal);
        }
}

TEST(SkinRule, GrowsCertainSkinIntoLikelySkinItTouchesAndDropsSmallRegions) {
    const imaging::HistogramModel model = madeModel();
    const double certain = ratioOf(model, kCertain), likely = ratioOf(model, kLikely);
    ASSERT_GT(certain, likely);
    // Row 0: certain, then likely touching it diagonally; row 3: likely alone;
    // row 5: one certain pixel; white next to certain skin.
    TBitmap picture(12, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            picture.setPixel(x, y, kBackground);
    for (int x = 0; x < 4; ++x)
        picture.setPixel(x, 0, kCertain);
    for (int x = 4; x < 9; ++x)
        picture.setPixel(x, 1, kLikely);
    picture.setPixel(4, 0, clWhite);
    for (int x = 0; x < 6; ++x)
        picture.setPixel(x, 3, kLikely);
    picture.setPixel(11, 5, kCertain);

    auto kept = [&](const std::vector<double>& values) {
        const TBitmap work = runFast(values, picture);
        std::string rows;
        for (int y = 0; y < 6; ++y, rows += '/')
            for (int x = 0; x < 12; ++x)
                rows += work.pixel(x, y) == clWhite ? '.' : '#';
        return rows;
    };
    const double between = (certain + likely) / 2, below = likely - 1;
    // Seed and grow above the likely colour: certain skin alone.
    EXPECT_EQ(kept(imaging::packSkinModel(between, between, 0.0, model)),
              "####......../............/............/............/............/...........#/");
    // Grown: the likely run touching certain skin by a corner joins it; the
    // likely run alone does not; white never.
    EXPECT_EQ(kept(imaging::packSkinModel(between, below, 0.0, model)),
              "####......../....#####.../............/............/............/...........#/");
    // Regions of fewer than 2 % of the 72 pixels (1.44) go: the lone pixel.
    EXPECT_EQ(kept(imaging::packSkinModel(between, below, 0.02, model)),
              "####......../....#####.../............/............/............/............/");
    // Every colour seen as skin a seed: both likely runs.
    EXPECT_EQ(kept(imaging::packSkinModel(below, below, 0.0, model)),
              "####......../....#####.../............/######....../............/...........#/");
}

TEST(SkinRule, TheSearchScoresWhatRunningTheRuleScores) {
    const imaging::HistogramModel model = madeModel();
    std::vector<std::pair<TBitmap, TBitmap>> pairs;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const TBitmap picture = madePicture(50, 40, seed);
        TBitmap mask(50, 40);
        // Truth: the certain and likely colours in the left half.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 25; ++x)
                if (picture.pixel(x, y) == kCertain || picture.pixel(x, y) == kLikely)
                    mask.setPixel(x, y, clWhite);
        pairs.emplace_back(picture, mask);
    }
    const double threshold = ratioOf(model, kLikely) + 0.25;
    imaging::SkinSearch search(model, threshold);
    for (const auto& [picture, mask] : pairs)
        search.add(picture, mask, TruthSkin::NonBlack);
    EXPECT_EQ(search.pictures(), 3);
    for (const char* objective : {"f1", "iou", "youden", "precision@recall=0.5"}) {
        SCOPED_TRACE(objective);
        const imaging::SkinSearch::Result best = search.best(imaging::parseObjective(objective));
        expectRunScores(best, pairs);
    }
    EXPECT_THROW(search.add(TBitmap(3, 3), TBitmap(3, 2), TruthSkin::NonBlack),
                 std::invalid_argument);
}

TEST(SkinRule, ExplainsTheDecidingBoundAndRefusesBadValues) {
    const imaging::HistogramModel model = madeModel();
    const double certain = ratioOf(model, kCertain), likely = ratioOf(model, kLikely);
    TBitmap picture(5, 2); // the second row background
    for (int x = 0; x < 5; ++x)
        picture.setPixel(x, 1, kBackground);
    picture.setPixel(0, 0, kCertain);
    picture.setPixel(1, 0, kLikely);
    picture.setPixel(2, 0, kBackground);
    picture.setPixel(3, 0, kLikely);
    picture.setPixel(4, 0, clWhite);
    const std::vector<double> values =
        imaging::packSkinModel(certain - 0.5, likely - 0.5, 0.0, model);
    const std::vector<double> large =
        imaging::packSkinModel(certain - 0.5, likely - 0.5, 0.25, model);
    struct Case {
        const std::vector<double>* values;
        int x;
        bool accepted;
        std::string_view bound;
    };
    const Case cases[] = {{&values, 0, true, ""},      {&values, 1, true, ""},
                          {&values, 2, false, "grow"}, {&values, 3, false, "seed"},
                          {&values, 4, false, "grow"}, {&large, 0, false, "smallest-region"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const imaging::Explanation e =
            imaging::explainPixel(skinRule(), picture, c.x, 0, *c.values);
        EXPECT_EQ(e.accepted, c.accepted);
        EXPECT_EQ(e.decidingBound, c.bound);
        EXPECT_EQ(e.accepted, runFast(*c.values, picture).pixel(c.x, 0) != clWhite);
    }

    std::vector<double> damaged = values;
    damaged.pop_back();
    std::vector<double> otherSpace = values;
    otherSpace[imaging::kSkinSmallest + 1] = 7; // no such colour space
    for (const std::vector<double>& bad :
         {std::vector<double>{0.0, 0.0}, damaged, otherSpace, std::vector<double>{0, 0, 0, 1}}) {
        TBitmap work;
        EXPECT_THROW(runFast(bad, picture), std::invalid_argument);
        EXPECT_THROW(imaging::adaptiveSkinLiteral(picture, work, bad), std::invalid_argument);
    }
}

// The picture's own steps: recentre, strict, radius after the three bounds.
std::vector<double> withOwnSteps(double seed, double grow, const imaging::HistogramModel& model,
                                 double recentre, double strict, int radius) {
    return imaging::packSkinModel(seed, grow, 0.0, model, {recentre, strict, radius});
}

TEST(SkinRule, ThePicturesOwnStepsTakeSpecksInSkinAndColoursOfItsOwnSkin) {
    const imaging::HistogramModel model = madeModel();
    // Certain skin on the left with a speck of background, background on
    // the right with a speck of certain skin. The average over 3 × 3 takes
    // the one (8 · 5 − 5) / 9 and drops the other.
    TBitmap specks(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            specks.setPixel(x, y, x < 10 ? kCertain : kBackground);
    specks.setPixel(5, 5, kBackground);
    specks.setPixel(15, 5, kCertain);
    const TBitmap averaged = runFast(withOwnSteps(0.0, 0.0, model, 0.0, 0.0, 1), specks);
    EXPECT_EQ(averaged.pixel(5, 5), kBackground);
    EXPECT_EQ(averaged.pixel(15, 5), clWhite);
    EXPECT_EQ(runFast(imaging::packSkinModel(0.0, 0.0, 0.0, model), specks).pixel(15, 5), kCertain);

    // A colour the model never saw (ln 0, held to evidence −5) with the
    // chroma of certain skin (8 brighter in every channel: the same Cr and
    // Cb): at −6 the picture's own colour takes it and refuses the
    // background (−5 − 4.5); the bare ratio takes neither.
    constexpr ColourWord kBrighter = 0x0068A8E8;
    auto picture = [](int certainSide) {
        TBitmap p(30, 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 30; ++x)
                p.setPixel(x, y, x < 10 ? kBrighter : kBackground);
        for (int y = 0; y < certainSide; ++y)
            for (int x = 10; x < 10 + certainSide; ++x)
                p.setPixel(x, y, kCertain);
        return p;
    };
    const TBitmap enough = picture(8); // 64 certain pixels
    const TBitmap own = runFast(withOwnSteps(-6.0, -6.0, model, 1.0, 0.0, 0), enough);
    EXPECT_EQ(own.pixel(0, 0), kBrighter);
    EXPECT_EQ(own.pixel(10, 0), kCertain);
    EXPECT_EQ(own.pixel(29, 9), clWhite);
    const TBitmap bare = runFast(imaging::packSkinModel(-6.0, -6.0, 0.0, model), enough);
    EXPECT_EQ(bare.pixel(0, 0), clWhite);
    EXPECT_EQ(bare.pixel(10, 0), kCertain);
    // 49 certain pixels are too few for a colour of its own: every pixel
    // takes the farthest term, and the unseen colour goes.
    const TBitmap few = runFast(withOwnSteps(-6.0, -6.0, model, 1.0, 0.0, 0), picture(7));
    EXPECT_EQ(few.pixel(0, 0), clWhite);
    EXPECT_EQ(few.pixel(10, 0), kCertain);

    // explain says the evidence seed and grow judged.
    const imaging::Explanation e = imaging::explainPixel(
        skinRule(), enough, 0, 0, withOwnSteps(-6.0, -6.0, model, 1.0, 0.0, 0));
    EXPECT_TRUE(e.accepted);
    bool named = false;
    for (const auto& channel : e.channels)
        if (channel.name == "evidence") {
            named = true;
            EXPECT_NEAR(channel.value, -5.0, 1e-9);
        }
    EXPECT_TRUE(named);
}

TEST(SkinRule, ThePicturesOwnStepsGiveOneResultInEveryRunAndThread) {
    const imaging::HistogramModel model = madeModel();
    const double certain = ratioOf(model, kCertain), likely = ratioOf(model, kLikely);
    const std::vector<std::vector<double>> valueSets = {
        withOwnSteps(0.0, -1.0, model, 1.0, certain - 0.5, 2),
        withOwnSteps(likely, likely, model, 0.0, 0.0, 3),
        withOwnSteps(-4.0, -6.0, model, 2.0, likely - 0.5, 0),
        {0.0, -2.0, 0.01, 0.5, 0.0, 1}, // the default decision with its own steps
    };
    std::vector<TBitmap> pictures;
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
        pictures.push_back(madePicture(64, 48, seed));
    pictures.push_back(TBitmap(1, 1));
    pictures.push_back(TBitmap(2, 7));
    pictures.push_back(TBitmap());
    pictures.push_back(testpictures::scaledTo(testpictures::photoAt(320, 240), 120, 90));
    for (std::size_t v = 0; v < valueSets.size(); ++v) {
        const imaging::PreparedRule prepared(skinRule(), valueSets[v], imaging::pixelKernels());
        for (std::size_t p = 0; p < pictures.size(); ++p) {
            SCOPED_TRACE("values " + std::to_string(v) + " picture " + std::to_string(p));
            TBitmap literal;
            imaging::adaptiveSkinLiteral(pictures[p], literal, valueSets[v]);
            EXPECT_TRUE(runFast(valueSets[v], pictures[p]) == literal);
            TBitmap inPlace = pictures[p];
            imaging::adaptiveSkin(inPlace, inPlace, valueSets[v], imaging::pixelKernels());
            EXPECT_TRUE(inPlace == literal);
            // One prepared rule on four threads at once, twice each.
            std::vector<TBitmap> results(8);
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&, t] {
                    prepared.run(pictures[p], results[std::size_t(2 * t)]);
                    prepared.run(pictures[p], results[std::size_t(2 * t + 1)]);
                });
            for (std::thread& t : threads)
                t.join();
            for (const TBitmap& r : results)
                EXPECT_TRUE(r == literal);
        }
    }
}

// The picture's own steps against the literal form in every build the
// processor runs: random pictures salted with the made colours (so that the
// own colour has certain pixels to learn from, or too few), radius 0 to 10,
// recentre on and off, thresholds on and between the made colours, and
// pictures smaller than the square, of one pixel, one row and one column.
TEST(SkinRule, ThePicturesOwnStepsEqualTheLiteralFormForEveryRadiusAndSize) {
    const imaging::HistogramModel model = madeModel();
    const double certain = ratioOf(model, kCertain), likely = ratioOf(model, kLikely);
    std::vector<std::vector<double>> valueSets;
    for (int radius = 0; radius <= 10; ++radius)
        valueSets.push_back(withOwnSteps(0.0, -1.5, model, 1.0, certain - 0.5, radius));
    for (int radius : {1, 4, 10}) // the average alone
        valueSets.push_back(withOwnSteps(likely, likely - 2.0, model, 0.0, 0.0, radius));
    for (int radius : {0, 3, 10}) // the own colour weighed most
        valueSets.push_back(withOwnSteps(-3.0, -6.0, model, 4.0, likely - 0.5, radius));
    valueSets.push_back({0.0, -0.5, 0.0, 0.5, 0.0, 2.0}); // the default decision
    std::vector<TBitmap> pictures;
    for (std::uint32_t seed = 1; seed <= 2; ++seed)
        pictures.push_back(madePicture(70, 36, seed)); // a word of 64 and more
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 17}, {23, 1}, {5, 4}, {9, 30}, {2, 2}};
    for (const auto& [w, h] : sizes)
        pictures.push_back(madePicture(w, h, std::uint32_t(w * 100 + h)));
    // Certain skin with its own chroma brighter around it: a known own colour.
    TBitmap own = madePicture(40, 30, 9);
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 35; ++x)
            own.setPixel(x, y, (x + y) % 3 ? kCertain : 0x0068A8E8);
    pictures.push_back(own);
    for (std::size_t v = 0; v < valueSets.size(); ++v)
        for (std::size_t p = 0; p < pictures.size(); ++p) {
            SCOPED_TRACE("values " + std::to_string(v) + " picture " + std::to_string(p));
            TBitmap literal;
            imaging::adaptiveSkinLiteral(pictures[p], literal, valueSets[v]);
            for (const imaging::PixelKernels* kernels : imaging::runnablePixelKernels()) {
                TBitmap fast;
                imaging::adaptiveSkin(pictures[p], fast, valueSets[v], *kernels);
                EXPECT_TRUE(fast == literal) << "build " << int(kernels->isa);
            }
            TBitmap scalar;
            imaging::adaptiveSkin(pictures[p], scalar, valueSets[v], imaging::scalarPixelKernels());
            EXPECT_TRUE(scalar == literal);
        }
}

TEST(SkinRule, TheSearchTakesThePicturesOwnStepsWhereTheyHelpAndScoresThem) {
    // Skin on the left half, salted with specks of background colour; on the
    // right background salted with specks of certain skin. Colour alone
    // cannot tell a speck from its ground; the average can.
    const imaging::HistogramModel model = madeModel();
    std::vector<std::pair<TBitmap, TBitmap>> pairs;
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        TBitmap picture(40, 30), mask(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool skin = x < 20, speck = random() % 10 == 0;
                picture.setPixel(x, y, skin != speck ? kCertain : kBackground);
                if (skin) mask.setPixel(x, y, clWhite);
            }
        pairs.emplace_back(picture, mask);
    }
    const double threshold = ratioOf(model, kLikely) + 0.25;
    imaging::SkinSearch search(model, threshold);
    for (const auto& [picture, mask] : pairs)
        search.add(picture, mask, TruthSkin::NonBlack);
    const imaging::SkinSearch::Result best = search.best(imaging::parseObjective("f1"));
    EXPECT_GT(best.values[imaging::kSkinRadius], 0.0);
    EXPECT_GT(best.scores.f1, 0.95);
    expectRunScores(best, pairs);
}

// The search's counts of each candidate, in the order of candidates(), are
// its rule's counts on the pictures: every (seed, grow, smallest) one, and
// for every recentre and radius (radius 0 to 5, recentre off and on) a
// spread of evidence thresholds, on pictures with white blobs, the own
// colour known, and widths off the lanes.
TEST(SkinRule, TheSearchCountsEveryCandidateAsItsRuleDoes) {
    using imaging::SkinSearch;
    const imaging::HistogramModel model = madeModel();
    std::vector<std::pair<TBitmap, TBitmap>> pairs;
    const int sizes[][2] = {{37, 23}, {70, 9}, {20, 31}};
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const auto [w, h] = sizes[seed - 1];
        const TBitmap picture = madePicture(w, h, seed);
        TBitmap mask(w, h);
        std::mt19937 random(seed + 100);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (picture.pixel(x, y) == kCertain || random() % 5 == 0)
                    mask.setPixel(x, y, clWhite);
        pairs.emplace_back(picture, mask);
    }
    const double threshold = ratioOf(model, kLikely) + 0.25;
    SkinSearch search(model, threshold);
    for (const auto& [picture, mask] : pairs)
        search.add(picture, mask, TruthSkin::NonBlack);
    ASSERT_EQ(search.counts().candidates(), SkinSearch::candidates());

    const auto expectCounted = [&](std::size_t k, const std::vector<double>& values) {
        std::int64_t tp = 0, fp = 0, fn = 0;
        for (const auto& [picture, mask] : pairs) {
            const imaging::Scores s = imaging::scoreResultAgainstTruth(
                skinRule(), picture, runFast(values, picture), values, mask, TruthSkin::NonBlack);
            tp += s.tp, fp += s.fp, fn += s.fn;
        }
        const imaging::Scores counted = search.counts().scores(k);
        EXPECT_EQ(counted.tp, tp) << "candidate " << k;
        EXPECT_EQ(counted.fp, fp) << "candidate " << k;
        EXPECT_EQ(counted.fn, fn) << "candidate " << k;
    };
    std::size_t k = 0;
    for (const double seedStep : SkinSearch::seedSteps())
        for (const double growStep : SkinSearch::growSteps())
            for (const double smallest : SkinSearch::smallestSteps())
                expectCounted(k++, imaging::packSkinModel(threshold + seedStep,
                                                          threshold + growStep, smallest, model));
    const double strict = threshold + SkinSearch::kStrictStep;
    bool recentred = false, averaged = false;
    for (const double recentre : SkinSearch::recentreSteps())
        for (const int radius : SkinSearch::radiusSteps()) {
            if (!imaging::SkinOwnSteps{recentre, strict, radius}.on()) continue;
            recentred |= recentre > 0.0 && radius > 0;
            averaged |= radius > 0;
            for (int j = SkinSearch::kEvidenceCount - 1; j >= 0; --j, ++k)
                if (j % 89 == 0 || j == SkinSearch::kEvidenceCount - 1) {
                    const double t = SkinSearch::evidenceThreshold(j);
                    expectCounted(k, withOwnSteps(t, t, model, recentre, strict, radius));
                }
        }
    EXPECT_TRUE(recentred && averaged);
    EXPECT_EQ(k, SkinSearch::candidates());
}

TEST(SkinRule, RefusesOwnStepsOutOfRangeNamingThem) {
    const TBitmap picture(4, 4);
    struct Case {
        std::vector<double> values;
        std::string_view named;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 2.5}, "radius"},  {{0, 0, 0, 0, 0, 11}, "radius"},
        {{0, 0, 0, -1, 0, 1}, "recentre"}, {{0, 0, 0, 0.5}, "values"},
        {{0, 0, 0, 0.5, 0}, "values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.named));
        try {
            runFast(c.values, picture);
            ADD_FAILURE() << "not refused";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        TBitmap work;
        EXPECT_THROW(imaging::adaptiveSkinLiteral(picture, work, c.values), std::invalid_argument);
    }
}

} // namespace
