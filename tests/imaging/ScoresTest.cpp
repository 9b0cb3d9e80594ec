// Scores against a ground truth: the counts equal those taken here pixel by
// pixel, the figures follow from them (0 where nothing is there to divide),
// and the predicted mask is what the literal rule accepts.
#include "imaging/Scores.h"

#include "imaging/Filters.h"
#include "imaging/SkinDetection.h"

#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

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

} // namespace
