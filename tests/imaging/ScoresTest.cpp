// Scores against a ground truth: the counts equal those taken here pixel by
// pixel, the figures follow from them (0 where nothing is there to divide),
// the predicted mask is what the literal rule accepts, and the one pass over
// a rule's result counts what the predicted mask does.
#include "imaging/Scores.h"

#include "imaging/Filters.h"
#include "imaging/SkinDetection.h"

#include "support/imaging/RedAboveRule.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using imaging::Scores;
using imaging::TruthSkin;

// A mask picture: black or a random non-black colour per pixel.
TBitmap randomMask(int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    TBitmap mask(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.setPixel(x, y, random() % 2 ? TColor(random() % 0xFFFFFF + 1) : clBlack);
    return mask;
}

TEST(Scores, CountsEqualThoseTakenPixelByPixel) {
    const TBitmap truth = randomMask(37, 23, 3);
    std::mt19937 random(4);
    std::vector<std::uint8_t> predicted(37 * 23);
    for (std::uint8_t& p : predicted)
        p = random() % 2;

    for (const TruthSkin skin : {TruthSkin::NonBlack, TruthSkin::Black}) {
        std::int64_t tp = 0, fp = 0, fn = 0, tn = 0;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const bool black = truth.pixel(x, y) == 0;
                const bool inTruth = skin == TruthSkin::Black ? black : !black;
                const bool said = predicted[std::size_t(y * 37 + x)] == 1;
                (said ? (inTruth ? tp : fp) : (inTruth ? fn : tn)) += 1;
            }
        const Scores s = imaging::scoreAgainstTruth(predicted, truth, skin);
        EXPECT_EQ(s.tp, tp);
        EXPECT_EQ(s.fp, fp);
        EXPECT_EQ(s.fn, fn);
        EXPECT_EQ(s.tn, tn);
        EXPECT_DOUBLE_EQ(s.precision, double(tp) / double(tp + fp));
        EXPECT_DOUBLE_EQ(s.recall, double(tp) / double(tp + fn));
        EXPECT_DOUBLE_EQ(s.f1, 2.0 * tp / double(2 * tp + fp + fn));
        EXPECT_DOUBLE_EQ(s.iou, double(tp) / double(tp + fp + fn));
    }
}

TEST(Scores, FiguresWithNothingToDivideAreZero) {
    // Nothing predicted, no skin in the truth: every figure 0, all negatives.
    const TBitmap allBlack(4, 3);
    const Scores none =
        imaging::scoreAgainstTruth(std::vector<std::uint8_t>(12, 0), allBlack, TruthSkin::NonBlack);
    EXPECT_EQ(none.tn, 12);
    EXPECT_EQ(none.precision, 0.0);
    EXPECT_EQ(none.recall, 0.0);
    EXPECT_EQ(none.f1, 0.0);
    EXPECT_EQ(none.iou, 0.0);

    // All predicted, no skin in the truth: precision 0, recall 0 (no skin).
    const Scores wrong =
        imaging::scoreAgainstTruth(std::vector<std::uint8_t>(12, 1), allBlack, TruthSkin::NonBlack);
    EXPECT_EQ(wrong.fp, 12);
    EXPECT_EQ(wrong.precision, 0.0);
    EXPECT_EQ(wrong.recall, 0.0);

    // The same truth read the other way round: a perfect prediction.
    const Scores perfect =
        imaging::scoreAgainstTruth(std::vector<std::uint8_t>(12, 1), allBlack, TruthSkin::Black);
    EXPECT_EQ(perfect.tp, 12);
    EXPECT_EQ(perfect.precision, 1.0);
    EXPECT_EQ(perfect.recall, 1.0);
    EXPECT_EQ(perfect.f1, 1.0);
    EXPECT_EQ(perfect.iou, 1.0);
}

TEST(Scores, RefusesAPredictionOfAnotherSize) {
    EXPECT_THROW(imaging::scoreAgainstTruth(std::vector<std::uint8_t>(11), TBitmap(4, 3),
                                            TruthSkin::NonBlack),
                 std::invalid_argument);
    EXPECT_NO_THROW(imaging::scoreAgainstTruth({}, TBitmap(), TruthSkin::NonBlack));
}

// A random picture with white pixels in it (which a skin rule that takes
// white keeps as white): the mask is 1 exactly where the literal rule accepts.
TEST(PredictedMask, IsWhereTheLiteralRuleAcceptsEvenForWhitePixels) {
    TBitmap source = testpictures::randomPicture(41, 19, 9);
    for (int x = 0; x < 41; x += 3)
        source.setPixel(x, x % 19, clWhite);
    struct Set {
        const char* rule;
        std::vector<double> bounds;
    };
    const Set sets[] = {{"hsv", imaging::pixelRule("hsv").defaults()},
                        {"hsv", {0.0, imaging::kHueHighest, 0.0, 1.0, 0.0, 1.0}}, // takes white
                        {"crcb", {0.0, 256.0, 0.0, 256.0}},
                        {"crcb", imaging::pixelRule("crcb").defaults()},
                        {"bw", {128.0}}};
    for (const Set& set : sets) {
        const imaging::PixelRule& rule = imaging::pixelRule(set.rule);
        const std::vector<std::uint8_t> mask = imaging::predictedMask(rule, source, set.bounds);
        ASSERT_EQ(mask.size(), 41u * 19u);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 41; ++x) {
                const ColourWord c = source.pixel(x, y);
                ASSERT_EQ(mask[std::size_t(y * 41 + x)],
                          rule.literalColour(redOf(c), greenOf(c), blueOf(c), set.bounds) ? 1 : 0)
                    << set.rule << " at " << x << "," << y;
            }
    }
}

TEST(PredictedMask, IsTheBlackOfTheEdgeMap) {
    const TBitmap source = testpictures::randomPicture(30, 20, 10);
    const std::vector<double> bounds = {120.0};
    TBitmap map;
    imaging::edgeMapLiteral(source, map, bounds);
    const std::vector<std::uint8_t> mask =
        imaging::predictedMask(imaging::pixelRule("edge"), source, bounds);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(mask[std::size_t(y * 30 + x)], map.pixel(x, y) == 0 ? 1 : 0) << x << "," << y;
}

// Every rule of the table and the tests' own, with their defaults and with
// bounds that take white (so a white source pixel kept white counts as
// predicted), on a picture with white and black pixels in it, large enough
// that the counts run past one span of 16-bit sums: the one pass over the
// result gives the counts of the predicted mask, in every build, for both
// readings of the mask.
TEST(ScoreResult, CountsWhatThePredictedMaskCountsForEveryRule) {
    constexpr int kWidth = 300, kHeight = 230; // 69 000 pixels
    TBitmap source = testpictures::randomPicture(kWidth, kHeight, 11);
    for (int x = 0; x < kWidth; x += 2) {
        source.setPixel(x, x % kHeight, clWhite);
        source.setPixel(x + 1, (x * 7) % kHeight, clBlack);
    }
    const TBitmap truth = randomMask(kWidth, kHeight, 12);

    struct Case {
        const imaging::PixelRule* rule;
        std::vector<double> bounds;
    };
    std::vector<Case> cases;
    for (const imaging::PixelRule& rule : imaging::pixelRules())
        cases.push_back({&rule, rule.defaults()});
    cases.push_back({&testrules::kRedAbove, testrules::kRedAbove.defaults()});
    cases.push_back({&testrules::kRedAbove, {0.0}}); // takes white
    cases.push_back({&imaging::pixelRule("hsv"), {0.0, imaging::kHueHighest, 0.0, 1.0, 0.0, 1.0}});
    cases.push_back({&imaging::pixelRule("crcb"), {0.0, 256.0, 0.0, 256.0}});

    for (const Case& c : cases) {
        TBitmap work;
        c.rule->fast(source, work, c.bounds, imaging::pixelKernels());
        const std::vector<std::uint8_t> predicted =
            imaging::predictedMask(*c.rule, source, work, c.bounds);
        const std::int64_t marked = std::count(predicted.begin(), predicted.end(), 1);
        for (const imaging::PixelKernels* build : imaging::runnablePixelKernels()) {
            SCOPED_TRACE(std::string(c.rule->command) + " " + build->name);
            EXPECT_EQ(imaging::markedCount(*c.rule, source, work, c.bounds, *build), marked);
            for (const TruthSkin skin : {TruthSkin::NonBlack, TruthSkin::Black}) {
                const Scores expected = imaging::scoreAgainstTruth(predicted, truth, skin);
                const Scores s = imaging::scoreResultAgainstTruth(*c.rule, source, work, c.bounds,
                                                                  truth, skin, *build);
                EXPECT_EQ(s.tp, expected.tp);
                EXPECT_EQ(s.fp, expected.fp);
                EXPECT_EQ(s.fn, expected.fn);
                EXPECT_EQ(s.tn, expected.tn);
            }
        }
    }
}

// One span's 16-bit sums hold at most 65 535 pixels: with every one of
// 69 000 pixels predicted and in the mask, none is lost to wrapping.
TEST(ScoreResult, AllPixelsCountedPastOneSpan) {
    const imaging::PixelRule& rule = imaging::pixelRule("bw");
    const std::vector<double> bounds = {255.0};
    const TBitmap source(300, 230); // black: every pixel painted black
    TBitmap mask(300, 230);
    for (int y = 0; y < 230; ++y)
        for (int x = 0; x < 300; ++x)
            mask.setPixel(x, y, clWhite);
    TBitmap work;
    rule.fast(source, work, bounds, imaging::pixelKernels());
    for (const imaging::PixelKernels* build : imaging::runnablePixelKernels()) {
        const Scores s = imaging::scoreResultAgainstTruth(rule, source, work, bounds, mask,
                                                          TruthSkin::NonBlack, *build);
        EXPECT_EQ(s.tp, 69000) << build->name;
        EXPECT_EQ(s.fp + s.fn + s.tn, 0) << build->name;
    }
}

TEST(ScoreResult, RefusesAResultOrMaskOfAnotherSize) {
    const imaging::PixelRule& rule = imaging::pixelRule("bw");
    const std::vector<double> bounds = rule.defaults();
    const TBitmap source(4, 3);
    EXPECT_THROW(imaging::scoreResultAgainstTruth(rule, source, TBitmap(4, 3), bounds,
                                                  TBitmap(3, 4), TruthSkin::NonBlack),
                 std::invalid_argument);
    EXPECT_THROW(imaging::markedCount(rule, source, TBitmap(4, 2), bounds), std::invalid_argument);
    EXPECT_EQ(imaging::markedCount(rule, TBitmap(), TBitmap(), bounds), 0);
}

} // namespace
