// The rule table: every rule's fast form, in every build of the kernels the
// processor runs, against its literal form: over all 2^24 colours for the
// colour rules (with their default bounds and a few others), on random
// pictures of odd sizes and on photos for every rule; and what every command
// does with its images. A rule defined here only, "red above a level", goes
// through the same table, checks and command line as the program's own.
#include "imaging/PixelRules.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinDetection.h"

#include "support/imaging/RedAboveRule.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using imaging::PixelRule;
using imaging::RuleBounds;

// The program's rules and the tests' own.
std::vector<const PixelRule*> allRules() {
    std::vector<const PixelRule*> rules;
    for (const PixelRule& rule : imaging::pixelRules())
        rules.push_back(&rule);
    rules.push_back(&testrules::kRedAbove);
    rules.push_back(&testrules::kRedAboveScalar);
    return rules;
}

std::string nameOf(const testing::TestParamInfo<const PixelRule*>& info) {
    return std::string(info.param->name);
}

// Every build: the scalar one (the one-pixel forms alone) and every vector
// build the processor runs.
std::vector<const imaging::PixelKernels*> everyBuild() {
    std::vector<const imaging::PixelKernels*> builds{&imaging::scalarPixelKernels()};
    for (const imaging::PixelKernels* build : imaging::runnablePixelKernels())
        builds.push_back(build);
    return builds;
}

std::string colourName(int r, int g, int b) {
    char name[64];
    std::snprintf(name, sizeof name, "red %d green %d blue %d", r, g, b);
    return name;
}

// ---- All colours ------------------------------------------------------------

struct ColourCase {
    const PixelRule* rule;
    std::vector<double> bounds;
    std::string name;
    int blueStep = 1; // every blue level, or every blueStep-th (and 255)
};

// The bound sets the lab can give are many; under the sanitizers (whose
// literal HSV rule is many times slower) they see every 15th blue level and
// the last, the default bounds still every colour.
#ifdef QUORVANE_SANITIZE
constexpr int kTunedBlueStep = 15;
#else
constexpr int kTunedBlueStep = 1;
#endif

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

// The default bounds of every colour rule, and a few others: other boxes,
// levels on and off whole numbers, and a box no colour passes.
std::vector<ColourCase> colourCases() {
    std::vector<ColourCase> cases;
    for (const PixelRule* rule : allRules())
        if (rule->literalColour) cases.push_back({rule, rule->defaults(), std::string(rule->name)});
    const PixelRule& hsv = imaging::pixelRule("hsv");
    const PixelRule& crcb = imaging::pixelRule("crcb");
    const PixelRule& bw = imaging::pixelRule("bw");
    cases.push_back({&hsv, {0.0, 0.9, 0.1, 0.8, 0.2, 0.95}, "HsvSkinWiderBox"});
    cases.push_back({&hsv, {-1.0, 1.2, 0.3, 1.0, 0.5, 1.0}, "HsvSkinNarrowerHue"});
    cases.push_back({&crcb, {140.0, 165.5, 90.25, 120.0}, "CrCbSkinNarrowerBox"});
    cases.push_back({&crcb, {120.0, 180.0, 60.0, 140.0}, "CrCbSkinWiderBox"});
    cases.push_back({&crcb, {200.0, 100.0, 77.0, 127.0}, "CrCbSkinEmptyBox"});
    cases.push_back({&bw, {99.5}, "BlackAndWhiteHalfLevel"});
    cases.push_back({&bw, {0.0}, "BlackAndWhiteNothingBlack"});
    cases.push_back({&testrules::kRedAbove, {17.0}, "RedAboveLowLevel"});

    // Bounds as the lab's sliders give them: each bound at an end of its
    // slider, ranges through 0, crossed bounds that take nothing, boxes one
    // value wide. Most of them have no exact 16-bit form and run the general
    // forms.
    const auto tuned = [&](const PixelRule& rule, std::vector<double> bounds, std::string name) {
        cases.push_back({&rule, std::move(bounds), std::move(name), kTunedBlueStep});
    };
    const double top = imaging::kHueHighest;
    tuned(hsv, {0.0, top, 0.0, 1.0, 0.0, 1.0}, "HsvSkinWholeSliders");
    tuned(hsv, {top, 1.388, 0.23, 0.63, 0.35, 1.0}, "HsvSkinHueMinAtTop");
    tuned(hsv, {0.0, 0.0, 0.0, 1.0, 0.0, 1.0}, "HsvSkinHueMaxAtZero");
    tuned(hsv, {0.0, 1.388, 1.0, 1.0, 0.35, 1.0}, "HsvSkinSaturationOneValueWide");
    tuned(hsv, {0.0, top, 0.0, 0.0, 0.0, 0.0}, "HsvSkinValueAndSaturationAtZero");
    tuned(hsv, {0.0, top, 0.23, 0.63, 1.0, 1.0}, "HsvSkinValueMinAtTop");
    tuned(hsv, {5.6, 0.9, 0.15, 0.8, 0.2, 1.0}, "HsvSkinHueThroughZero");
    tuned(hsv, {3.0, 3.5, 0.1, 1.0, 0.1, 1.0}, "HsvSkinHueAroundPi");
    tuned(hsv, {0.0, 1.388, 0.63, 0.23, 0.35, 1.0}, "HsvSkinCrossedSaturation");
    tuned(hsv, {0.0, top, 0.0, 1.0, 0.6, 0.6}, "HsvSkinValueOneValueWide");
    tuned(crcb, {0.0, 256.0, 0.0, 256.0}, "CrCbSkinWholeSliders");
    tuned(crcb, {256.0, 256.0, 77.0, 127.0}, "CrCbSkinCrMinAtTop");
    tuned(crcb, {0.0, 0.0, 0.0, 256.0}, "CrCbSkinCrMaxAtZero");
    tuned(crcb, {133.0, 173.0, 0.0, 256.0}, "CrCbSkinCbWholeSlider");
    tuned(crcb, {150.0, 150.0, 100.0, 100.0}, "CrCbSkinOneValueWide");
    tuned(crcb, {133.0, 173.0, 127.0, 77.0}, "CrCbSkinCrossedCb");
    tuned(crcb, {20.5, 235.5, 10.25, 250.75}, "CrCbSkinWideHalves");
    // Boxes a person tunes to: every hue side and both ends of it, ranges a
    // few hundredths wide, and bounds on the values a channel reaches
    // (saturation 1/2, value 153/255, Cr and Cb on whole thousandths).
    tuned(hsv, {0.05, 1.2, 0.2, 0.7, 0.3, 0.95}, "HsvSkinTunedHue");
    tuned(hsv, {5.9, 1.2, 0.2, 0.7, 0.3, 1.0}, "HsvSkinTunedThroughZero");
    tuned(hsv, {1.0, 2.5, 0.1, 0.9, 0.1, 1.0}, "HsvSkinHueOverARightAngle");
    tuned(hsv, {3.3, 5.0, 0.05, 1.0, 0.05, 1.0}, "HsvSkinHueBlueSideOnly");
    tuned(hsv, {0.7, 0.72, 0.0, 1.0, 0.0, 1.0}, "HsvSkinHueNarrow");
    tuned(hsv, {6.2, 0.01, 0.5, 0.5, 0.6, 0.6}, "HsvSkinNarrowOnBoundaryValues");
    tuned(hsv, {0.0, top, 0.5, 1.0, 153.0 / 255.0, 1.0}, "HsvSkinSaturationAndValueOnLevels");
    tuned(crcb, {1.0, 255.0, 1.0, 255.0}, "CrCbSkinVeryWide");
    tuned(crcb, {138.0, 168.0, 85.0, 122.0}, "CrCbSkinTuned");
    tuned(crcb, {150.5, 150.6, 99.9, 100.2}, "CrCbSkinVeryNarrow");
    tuned(crcb, {128.081, 200.419, 40.332, 128.169}, "CrCbSkinOnThousandths");
    tuned(bw, {256.0}, "BlackAndWhiteLevelAtTop");
    return cases;
}

class AllColours : public testing::TestWithParam<ColourCase> {};

// Every build of the fast form, prepared once as the lab and batches run it,
// on every colour: 256 pictures of one blue level each, each result compared
// whole with its expectation from the literal rule, and the first wrong
// colour named. The same bytes read in RGB order hold the colours with red
// and blue exchanged, so the sweep holds the RGB-order runs to the literal
// rule on every colour too (each literal verdict is taken once).
TEST_P(AllColours, EveryBuildEqualsTheLiteralRule) {
    const ColourCase& c = GetParam();
    const PixelRule& rule = *c.rule;
    std::vector<imaging::PreparedRule> builds;
    for (const imaging::PixelKernels* kernels : everyBuild())
        builds.emplace_back(rule, c.bounds, *kernels);
    std::vector<std::int8_t> verdicts(std::size_t(1) << 24, -1);
    const auto accepts = [&](int r, int g, int b) {
        std::int8_t& verdict = verdicts[std::size_t(r) << 16 | std::size_t(g) << 8 | b];
        if (verdict < 0) verdict = rule.literalColour(r, g, b, c.bounds);
        return verdict == 1;
    };
    // What the rule makes of the bytes `p` with red at byte `red`.
    const auto paint = [&](std::uint8_t* p, int red) {
        const bool accepted = accepts(p[red], p[1], p[2 - red]);
        if (rule.paint == imaging::Paint::Black)
            p[0] = p[1] = p[2] = accepted ? 0x00 : 0xFF;
        else if (!accepted)
            p[0] = p[1] = p[2] = 0xFF;
    };
    TBitmap work;
    std::vector<std::uint8_t> rgbWork(256 * 256 * 3);
    for (int b = 0; b < 256; b = b < 255 && b + c.blueStep > 255 ? 255 : b + c.blueStep) {
        const TBitmap source = testpictures::coloursWithBlue(b);
        TBitmap expected = source, expectedRgb = source;
        for (int i = 0; i < 256 * 256; ++i) {
            paint(expected.bits() + 3 * i, 2);
            paint(expectedRgb.bits() + 3 * i, 0);
        }
        for (const imaging::PreparedRule& prepared : builds) {
            prepared.run(source, work);
            if (work == expected) continue;
            const char* name = prepared.kernels().name;
            ASSERT_EQ(work.width(), 256) << name;
            ASSERT_EQ(work.height(), 256) << name;
            for (int g = 0; g < 256; ++g)
                for (int r = 0; r < 256; ++r)
                    if (work.pixel(r, g) != expected.pixel(r, g))
                        FAIL() << colourName(r, g, b) << " comes out wrong in the " << name
                               << " build";
        }
        for (const imaging::PreparedRule& prepared : builds) {
            // A colour rule prepared ahead decides pixels in either order.
            ASSERT_EQ(prepared.decidesPixels(), rule.prepare != nullptr);
            if (!prepared.decidesPixels()) continue;
            prepared.runPixels(source.bits(), rgbWork.data(), 256 * 256,
                               imaging::ChannelOrder::Rgb);
            if (std::equal(rgbWork.begin(), rgbWork.end(), expectedRgb.bits())) continue;
            for (int i = 0; i < 256 * 256; ++i)
                if (!std::equal(rgbWork.begin() + 3 * i, rgbWork.begin() + 3 * i + 3,
                                expectedRgb.bits() + 3 * i))
                    FAIL() << colourName(b, i / 256, i % 256)
                           << " in RGB order comes out wrong in the " << prepared.kernels().name
                           << " build";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, AllColours, testing::ValuesIn(colourCases()),
                         [](const auto& info) { return info.param.name; });

// The HSV tables, which the fast form falls back to where no lanes take the
// bounds exactly (rarely reached through the command), on every colour, in
// both channel orders: the same bytes read as RGB hold red and blue
// exchanged, and the tables read them so, with no swap.
TEST(AllColoursHsvTables, EqualTheLiteralRule) {
    const PixelRule& hsv = imaging::pixelRule("hsv");
    const std::vector<std::vector<double>> sets = {hsv.defaults(),
                                                   {5.6, 0.9, 0.15, 0.8, 0.2, 1.0},
                                                   {0.0, imaging::kHueHighest, 0.0, 0.0, 0.0, 0.0}};
    TBitmap work;
    std::vector<std::uint8_t> rgbWork(256 * 256 * 3);
    for (int b = 0; b < 256; b = b < 255 && b + kTunedBlueStep > 255 ? 255 : b + kTunedBlueStep) {
        const TBitmap source = testpictures::coloursWithBlue(b);
        for (const std::vector<double>& bounds : sets) {
            imaging::hsvSkinTables(source, work, bounds);
            const std::uint8_t* in = source.bits();
            const std::uint8_t* out = work.bits();
            imaging::hsvSkinTables(source.bits(), rgbWork.data(), 256 * 256, bounds,
                                   imaging::ChannelOrder::Rgb);
            const std::uint8_t* rgb = rgbWork.data();
            for (int i = 0; i < 256 * 256; ++i, in += 3, out += 3, rgb += 3) {
                const bool kept = hsv.literalColour(in[2], in[1], in[0], bounds);
                const bool white = out[0] == 0xFF && out[1] == 0xFF && out[2] == 0xFF;
                const bool same = out[0] == in[0] && out[1] == in[1] && out[2] == in[2];
                ASSERT_TRUE(kept ? same : white) << colourName(in[2], in[1], in[0]);
                const bool keptRgb = hsv.literalColour(in[0], in[1], in[2], bounds);
                const bool whiteRgb = rgb[0] == 0xFF && rgb[1] == 0xFF && rgb[2] == 0xFF;
                const bool sameRgb = rgb[0] == in[0] && rgb[1] == in[1] && rgb[2] == in[2];
                ASSERT_TRUE(keptRgb ? sameRgb : whiteRgb)
                    << colourName(in[0], in[1], in[2]) << " in RGB order";
            }
        }
    }
}

TEST(PixelKernels, TheChosenBuildIsTheBestOneThisProcessorRuns) {
    const auto builds = imaging::runnablePixelKernels();
    ASSERT_FALSE(builds.empty());
    EXPECT_EQ(&imaging::pixelKernels(), builds.back());
    EXPECT_STREQ(builds.front()->name, "portable");
}

TEST(PixelRules, FindsEachRuleByItsCommandAndRefusesOthers) {
    for (const PixelRule& rule : imaging::pixelRules())
        EXPECT_EQ(&imaging::pixelRule(rule.command), &rule);
    EXPECT_THROW(imaging::pixelRule("nonsense"), std::out_of_range);
    TBitmap work;
    const std::vector<double> tooFew = {1.0};
    EXPECT_THROW(
        imaging::pixelRule("hsv").fast(TBitmap(2, 2), work, tooFew, imaging::pixelKernels()),
        std::invalid_argument);
}

// A prepared rule is the fast command with its bounds: on images of any size
// one after another, for the rules that work their numbers out and for one
// that has none (the edge map); and it knows what it was built for.
TEST(PreparedRule, RunsAsTheFastCommandOnImageAfterImage) {
    const imaging::PixelKernels& kernels = imaging::pixelKernels();
    for (const PixelRule* rule : allRules()) {
        std::vector<double> bounds = rule->defaults();
        bounds[0] += 0.5;
        const imaging::PreparedRule prepared(*rule, bounds, kernels);
        EXPECT_TRUE(prepared.isFor(*rule, bounds, kernels));
        EXPECT_FALSE(prepared.isFor(*rule, rule->defaults(), kernels));
        EXPECT_FALSE(prepared.isFor(*rule, bounds, imaging::scalarPixelKernels()));
        const int sizes[][2] = {{64, 48}, {0, 0}, {17, 5}, {64, 48}};
        TBitmap work;
        std::uint32_t seed = 40;
        for (const auto& size : sizes) {
            const TBitmap source = testpictures::randomPicture(size[0], size[1], seed++);
            TBitmap fast;
            rule->fast(source, fast, bounds, kernels);
            prepared.run(source, work);
            EXPECT_EQ(work, fast) << rule->name << " " << size[0] << " x " << size[1];
        }
    }
    const std::vector<double> tooFew = {1.0};
    EXPECT_THROW(imaging::PreparedRule(imaging::pixelRule("crcb"), tooFew, kernels),
                 std::invalid_argument);
}

// ---- Whole commands ---------------------------------------------------------

class RuleCommand : public testing::TestWithParam<const PixelRule*> {};

// The fast command in every build, and with the kernels this processor picks,
// equals the literal one on the source.
void expectFastEqualsLiteral(const PixelRule& rule, const TBitmap& source,
                             const std::string& what) {
    const std::vector<double> bounds = rule.defaults();
    TBitmap literal;
    rule.literal(source, literal, bounds);
    TBitmap fast;
    imaging::runRule(rule, source, fast);
    EXPECT_EQ(fast, literal) << what;
    for (const imaging::PixelKernels* kernels : everyBuild()) {
        TBitmap other;
        rule.fast(source, other, bounds, *kernels);
        EXPECT_EQ(other, literal) << what << ", " << kernels->name;
    }
}

TEST_P(RuleCommand, FastEqualsLiteralOnRandomPicturesOfOddSizes) {
    const int sizes[][2] = {{0, 0}, {1, 1}, {5, 5}, {6, 6}, {7, 3}, {3, 7}, {6, 7}, {321, 241}};
    std::uint32_t seed = 100;
    for (const auto& size : sizes) {
        const TBitmap source = testpictures::randomPicture(size[0], size[1], seed++);
        expectFastEqualsLiteral(*GetParam(), source,
                                std::to_string(size[0]) + " x " + std::to_string(size[1]));
    }
}

TEST_P(RuleCommand, FastEqualsLiteralOnRandomLevelsNearTheThresholds) {
    // Random pictures hardly ever put an edge sum near 85; pictures of a few
    // red levels around the thresholds do, everywhere.
    std::mt19937 random(5);
    const std::uint8_t reds[] = {0, 75, 85, 86, 159, 160, 161, 170, 171, 200, 201, 212, 213, 255};
    for (int round = 0; round < 4; ++round) {
        TBitmap source(37 + 61 * round, 29 - round); // wide enough for whole vector steps
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, TColor(colourWord(reds[random() % std::size(reds)], 0, 0)));
        expectFastEqualsLiteral(*GetParam(), source, "round " + std::to_string(round));
    }
}

TEST_P(RuleCommand, FastEqualsLiteralOnPhotos) {
    for (const std::string& path : testpictures::photoPaths()) {
        const TBitmap source = testpictures::loadBmp24(path);
        expectFastEqualsLiteral(*GetParam(), source, path);
        // A portrait has both kinds of pixel in it: some white, some not.
        TBitmap fast;
        imaging::runRule(*GetParam(), source, fast);
        int white = 0;
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x)
                white += fast.pixel(x, y) == 0xFFFFFFu;
        EXPECT_GT(white, 100) << path;
        EXPECT_LT(white, fast.width() * fast.height() - 100) << path;
    }
}

TEST_P(RuleCommand, ReplacesEarlierWorkAndLeavesTheSourceAlone) {
    const PixelRule& rule = *GetParam();
    const std::vector<double> bounds = rule.defaults();
    const TBitmap source = testpictures::randomPicture(9, 4, 7);
    for (bool literal : {false, true}) {
        const auto command = [&](const TBitmap& from, TBitmap& to) {
            if (literal)
                rule.literal(from, to, bounds);
            else
                imaging::runRule(rule, from, to);
        };
        const TBitmap before = source;
        TBitmap work = testpictures::randomPicture(3, 11, 8); // a stale result of another size
        command(source, work);
        EXPECT_EQ(source, before);
        EXPECT_EQ(work.width(), 9);
        EXPECT_EQ(work.height(), 4);
        TBitmap again = testpictures::randomPicture(9, 4, 9); // same size, other pixels
        command(source, again);
        EXPECT_EQ(again, work);

        TBitmap emptied = testpictures::randomPicture(4, 4, 3);
        command(TBitmap(), emptied);
        EXPECT_EQ(emptied.width(), 0);
        EXPECT_EQ(emptied.height(), 0);

        // The same image as source and work: the command reads a copy.
        const TBitmap photo = testpictures::loadBmp24(testpictures::photoPaths()[0]);
        TBitmap expected;
        rule.literal(photo, expected, bounds);
        TBitmap image = photo;
        command(image, image);
        EXPECT_EQ(image, expected) << (literal ? "literal" : "fast");
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleCommand, testing::ValuesIn(allRules()), nameOf);

} // namespace
