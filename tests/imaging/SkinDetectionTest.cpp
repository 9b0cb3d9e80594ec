// The skin detectors: the colour rules on the colours that sit on or next to
// a bound, the integer rules and every build of the vector kernels against the
// single-precision arithmetic over every colour, and the whole command (white
// fill, colours kept, size, source left alone) against the pixel-by-pixel
// form.
#include "imaging/LiteralFilters.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinDetection.h"

#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct ColourCase {
    int r, g, b;
    bool accepted;
    const char* why;
};

void PrintTo(const ColourCase& c, std::ostream* os)
{
    *os << c.r << "," << c.g << "," << c.b << " (" << c.why << ")";
}

using Rule = bool (*)(std::uint8_t, std::uint8_t, std::uint8_t);
using Command = void (*)(const TBitmap&, TBitmap&);
using KernelCommand = void (*)(const TBitmap&, TBitmap&, const imaging::PixelKernels&);

// Runs a command on a 1 × 1 picture of the colour: the pixel keeps its colour
// when accepted and turns white otherwise.
bool acceptedByCommand(Command command, const ColourCase& c)
{
    TBitmap source(1, 1);
    source.setPixel(0, 0, TColor(colourWord(c.r, c.g, c.b)));
    TBitmap work;
    command(source, work);
    EXPECT_EQ(work.width(), 1);
    const ColourWord result = work.pixel(0, 0);
    EXPECT_TRUE(result == source.pixel(0, 0) || result == 0xFFFFFFu);
    return result == source.pixel(0, 0);
}

class HsvColour : public testing::TestWithParam<ColourCase> {};

TEST_P(HsvColour, RuleAndBothCommandsAgreeWithTheExpectedOutcome)
{
    const ColourCase c = GetParam();
    EXPECT_EQ(isSkinHsvLiteral(c.r, c.g, c.b), c.accepted);
    EXPECT_EQ(isSkinHsv(c.r, c.g, c.b), c.accepted);
    EXPECT_EQ(acceptedByCommand(hsvSkinLiteral, c), c.accepted);
    EXPECT_EQ(acceptedByCommand(hsvSkin, c), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, HsvColour,
    testing::Values(ColourCase{200, 150, 120, true, "typical skin"},
                    ColourCase{200, 120, 120, true, "G = B, R > G: angle 0"},
                    ColourCase{120, 200, 200, false, "G = B, R < G: angle pi"},
                    ColourCase{120, 200, 120, false, "hue about 2.09"},
                    ColourCase{200, 150, 160, false, "B > G: hue about 6.09"},
                    ColourCase{100, 90, 77, true, "saturation exactly 0.23"},
                    ColourCase{100, 90, 78, false, "saturation 0.22"},
                    ColourCase{100, 70, 37, true, "saturation exactly 0.63"},
                    ColourCase{100, 70, 36, false, "saturation 0.64"},
                    ColourCase{90, 80, 60, true, "value exactly 90/255"},
                    ColourCase{89, 79, 59, false, "value below 0.35 alone"},
                    ColourCase{255, 200, 150, true, "value exactly 1"},
                    ColourCase{191, 243, 90, true, "largest accepted hue"},
                    ColourCase{73, 90, 40, false, "hue just above 1.388 alone"},
                    ColourCase{255, 0, 0, false, "saturation 1"},
                    ColourCase{128, 128, 128, false, "grey"},
                    ColourCase{0, 0, 0, false, "black"}));

class CrCbColour : public testing::TestWithParam<ColourCase> {};

TEST_P(CrCbColour, RuleAndBothCommandsAgreeWithTheExpectedOutcome)
{
    const ColourCase c = GetParam();
    EXPECT_EQ(isSkinCrCbLiteral(c.r, c.g, c.b), c.accepted);
    EXPECT_EQ(isSkinCrCb(c.r, c.g, c.b), c.accepted);
    EXPECT_EQ(acceptedByCommand(crcbSkinLiteral, c), c.accepted);
    EXPECT_EQ(acceptedByCommand(crcbSkin, c), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, CrCbColour,
    testing::Values(ColourCase{200, 150, 120, true, "typical skin"},
                    ColourCase{10, 0, 0, true, "Cr exactly 133"},
                    ColourCase{9, 0, 0, false, "Cr 132.5"},
                    ColourCase{90, 0, 0, true, "Cr exactly 173"},
                    ColourCase{91, 0, 0, false, "Cr 173.5"},
                    ColourCase{72, 1, 23, true, "Cb exactly 127"},
                    ColourCase{72, 1, 24, false, "Cb 127.5"},
                    ColourCase{124, 92, 1, true, "Cb exactly 77"},
                    ColourCase{124, 92, 0, false, "Cb 76.5"},
                    ColourCase{255, 0, 0, false, "Cr 255.5"},
                    ColourCase{128, 128, 128, false, "grey: Cr 128"},
                    ColourCase{0, 0, 0, false, "black"}));

// The literal rule's verdict on every colour, indexed by blue << 16 | green
// << 8 | red. Worked out once per run: it is the slow part of the
// all-colours tests, and every build of the kernels is checked against it.
const std::vector<std::uint8_t>& literalVerdicts(Rule literal)
{
    static std::map<Rule, std::vector<std::uint8_t>> cache;
    std::vector<std::uint8_t>& verdicts = cache[literal];
    if (verdicts.empty()) {
        verdicts.resize(std::size_t(1) << 24);
        std::uint8_t* v = verdicts.data();
        for (int b = 0; b < 256; ++b)
            for (int g = 0; g < 256; ++g)
                for (int r = 0; r < 256; ++r) *v++ = literal(r, g, b);
    }
    return verdicts;
}

std::string colourName(int r, int g, int b)
{
    char name[32];
    std::snprintf(name, sizeof name, "red %d green %d blue %d", r, g, b);
    return name;
}

// The integer rule (which the kernels use for the last pixels of an image)
// against the literal one on every colour; the first difference is named.
void expectRuleMatchesLiteralOnAllColours(Rule fast, Rule literal)
{
    const std::uint8_t* expected = literalVerdicts(literal).data();
    for (int b = 0; b < 256; ++b)
        for (int g = 0; g < 256; ++g)
            for (int r = 0; r < 256; ++r)
                if (fast(r, g, b) != *expected++) {
                    FAIL() << "the integer rule differs at " << colourName(r, g, b);
                }
}

// Every build of the kernels the processor runs, through the command, on
// every colour: 256 pictures of one blue level each, built once for all
// builds, each result compared whole with its expectation (the colour where
// the literal rule accepts it, white elsewhere), and the first wrong colour
// named.
void expectEveryBuildMatchesLiteralOnAllColours(KernelCommand command, Rule literal)
{
    const std::uint8_t* verdicts = literalVerdicts(literal).data();
    const auto builds = imaging::runnablePixelKernels();
    TBitmap work;
    for (int b = 0; b < 256; ++b) {
        const TBitmap source = testpictures::coloursWithBlue(b);
        TBitmap expected = source;
        const std::uint8_t* v = verdicts + (std::size_t(b) << 16);
        std::uint8_t* p = expected.bits();
        for (int i = 0; i < 1 << 16; ++i, p += 3)
            if (!v[i]) p[0] = p[1] = p[2] = 0xFF;
        for (const imaging::PixelKernels* kernels : builds) {
            command(source, work, *kernels);
            if (work == expected) continue;
            ASSERT_EQ(work.width(), 256) << kernels->name;
            ASSERT_EQ(work.height(), 256) << kernels->name;
            for (int g = 0; g < 256; ++g)
                for (int r = 0; r < 256; ++r)
                    if (work.pixel(r, g) != expected.pixel(r, g))
                        FAIL() << colourName(r, g, b) << " comes out wrong in the "
                               << kernels->name << " build";
        }
    }
}

TEST(HsvSkin, IntegerRuleEqualsLiteralForAllColours)
{
    expectRuleMatchesLiteralOnAllColours(isSkinHsv, isSkinHsvLiteral);
}

TEST(HsvSkin, EveryKernelBuildEqualsLiteralForAllColours)
{
    expectEveryBuildMatchesLiteralOnAllColours(hsvSkin, isSkinHsvLiteral);
}

TEST(CrCbSkin, IntegerRuleEqualsLiteralForAllColours)
{
    expectRuleMatchesLiteralOnAllColours(isSkinCrCb, isSkinCrCbLiteral);
}

TEST(CrCbSkin, EveryKernelBuildEqualsLiteralForAllColours)
{
    expectEveryBuildMatchesLiteralOnAllColours(crcbSkin, isSkinCrCbLiteral);
}

TEST(PixelKernels, TheChosenBuildIsTheBestOneThisProcessorRuns)
{
    const auto builds = imaging::runnablePixelKernels();
    ASSERT_FALSE(builds.empty());
    EXPECT_EQ(&imaging::pixelKernels(), builds.back());
    EXPECT_STREQ(builds.front()->name, "portable");
}

struct Detector {
    const char* name;
    Command fast;
    Command literal;
    KernelCommand withKernels;
};

class SkinCommand : public testing::TestWithParam<Detector> {};

TEST_P(SkinCommand, FastEqualsLiteralOnRandomPicturesOfOddSizes)
{
    const Detector d = GetParam();
    const int sizes[][2] = {{0, 0}, {1, 1}, {5, 5}, {6, 6}, {7, 3}, {321, 241}};
    std::uint32_t seed = 1;
    for (const auto& size : sizes) {
        const TBitmap source = testpictures::randomPicture(size[0], size[1], seed++);
        TBitmap fast, literal;
        d.fast(source, fast);
        d.literal(source, literal);
        EXPECT_EQ(fast, literal) << size[0] << " x " << size[1];
        for (const imaging::PixelKernels* kernels : imaging::runnablePixelKernels()) {
            d.withKernels(source, fast, *kernels);
            EXPECT_EQ(fast, literal) << size[0] << " x " << size[1] << ", " << kernels->name;
        }
    }
}

TEST_P(SkinCommand, FastEqualsLiteralOnPhotos)
{
    const Detector d = GetParam();
    for (const std::string& path : testpictures::photoPaths()) {
        const TBitmap source = testpictures::loadBmp24(path);
        TBitmap fast, literal;
        d.fast(source, fast);
        d.literal(source, literal);
        EXPECT_EQ(fast, literal) << path;
        for (const imaging::PixelKernels* kernels : imaging::runnablePixelKernels()) {
            TBitmap other;
            d.withKernels(source, other, *kernels);
            EXPECT_EQ(other, literal) << path << ", " << kernels->name;
        }
        // A portrait has skin in it: some pixels kept, most painted white.
        int kept = 0;
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x) kept += fast.pixel(x, y) != 0xFFFFFFu;
        EXPECT_GT(kept, 100) << path;
    }
}

TEST_P(SkinCommand, ReplacesEarlierWorkAndLeavesTheSourceAlone)
{
    const Detector d = GetParam();
    const TBitmap source = testpictures::randomPicture(9, 4, 7);
    for (Command command : {d.fast, d.literal}) {
        const TBitmap before = source;
        TBitmap work = testpictures::randomPicture(3, 11, 8); // a stale result of another size
        command(source, work);
        EXPECT_EQ(source, before);
        EXPECT_EQ(work.width(), 9);
        EXPECT_EQ(work.height(), 4);
        TBitmap again = testpictures::randomPicture(9, 4, 9); // same size, other pixels
        command(source, again);
        EXPECT_EQ(again, work);
    }
}

TEST_P(SkinCommand, EmptySourceGivesEmptyWork)
{
    const Detector d = GetParam();
    for (Command command : {d.fast, d.literal}) {
        TBitmap work = testpictures::randomPicture(4, 4, 3);
        command(TBitmap(), work);
        EXPECT_EQ(work.width(), 0);
        EXPECT_EQ(work.height(), 0);
    }
}

TEST_P(SkinCommand, NoSkinGivesAllWhiteOfTheSourceSize)
{
    const Detector d = GetParam();
    TBitmap source(5, 3);
    for (int x = 0; x < 5; ++x) source.setPixel(x, 1, TColor(colourWord(40 * x, 0, 255)));
    for (Command command : {d.fast, d.literal}) {
        TBitmap work;
        command(source, work);
        ASSERT_EQ(work.width(), 5);
        ASSERT_EQ(work.height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(work.pixel(x, y), 0xFFFFFFu);
    }
}

TEST_P(SkinCommand, SameImageAsSourceAndWorkActsOnACopyOfTheSource)
{
    const Detector d = GetParam();
    const TBitmap source = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    TBitmap expected;
    d.literal(source, expected);
    for (Command command : {d.fast, d.literal}) {
        TBitmap image = source;
        command(image, image);
        EXPECT_EQ(image, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Detectors, SkinCommand,
                         testing::Values(Detector{"Hsv", hsvSkin, hsvSkinLiteral, hsvSkin},
                                         Detector{"CrCb", crcbSkin, crcbSkinLiteral, crcbSkin}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
