// The black-and-white threshold and the edge map, each in its fast form and
// its pixel-by-pixel form: the threshold's edge at red 160, the edge map's
// shift, frame, and outside reads along the last column and row. (The two
// forms against each other, in every build: PixelRulesTest.cpp.)
#include "imaging/Filters.h"
#include "imaging/PixelKernels.h"
#include "support/imaging/RuleForms.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Command = void (*)(const TBitmap&, TBitmap&);

// One way of running a filter. The parameterised tests below reach the filter through `command`,
// so one test body checks the fast and the literal form against the same expected pixels.
struct Form {
    const char* name;
    Command command;
};

// GoogleTest appends this to each test's name, so the names must be unique within a suite and made
// of letters, digits or underscores.
std::string nameOf(const testing::TestParamInfo<Form>& info) {
    return info.param.name;
}

// In a uniform picture neighbouring pixels do not differ, so black in its edge map can come only
// from reads outside the image.
TBitmap uniform(int width, int height, ColourWord colour) {
    TBitmap image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, TColor(colour));
    return image;
}

// The image as rows of 'B' (black), 'W' (white) and '?' (anything else).
std::vector<std::string> levels(const TBitmap& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const ColourWord c = image.pixel(x, y);
            // The '?' keeps a colour that is neither pure black nor pure white from passing as one
            // of them. Comparing the rows also compares the sizes.
            row += c == 0 ? 'B' : c == 0xFFFFFFu ? 'W' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// ---- Black and white ------------------------------------------------------

class BlackAndWhite : public testing::TestWithParam<Form> {};

TEST_P(BlackAndWhite, ThresholdsRedAt160WhateverGreenAndBlue) {
    struct Case {
        ColourWord colour;
        ColourWord expected;
    };
    // The first two cases pin the edge: red 159 stays black even with green and blue at 255, and
    // red 160 turns white with both at 0.
    const Case cases[] = {
        {colourWord(159, 255, 255), 0},    {colourWord(160, 0, 0), 0xFFFFFF},
        {colourWord(0, 0, 255), 0},        {colourWord(0, 255, 0), 0},
        {colourWord(255, 0, 0), 0xFFFFFF}, {colourWord(255, 255, 0), 0xFFFFFF},
        {colourWord(159, 159, 159), 0},    {colourWord(200, 200, 200), 0xFFFFFF},
    };
    TBitmap source(std::size(cases), 2); // both rows alike: the column walk covers all
    for (int x = 0; x < source.width(); ++x)
        for (int y = 0; y < 2; ++y)
            source.setPixel(x, y, TColor(cases[x].colour));
    TBitmap work;
    GetParam().command(source, work);
    // The size is asserted first because the loop below reads pixels at the source's coordinates,
    // and `work` started out empty.
    ASSERT_EQ(work.width(), source.width());
    ASSERT_EQ(work.height(), 2);
    for (int x = 0; x < source.width(); ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(work.pixel(x, y), cases[x].expected) << "column " << x << " row " << y;
}

TEST_P(BlackAndWhite, LeavesTheSourceAloneAndRepeatsItself) {
    const TBitmap source = testpictures::randomPicture(7, 3, 11);
    const TBitmap before = source;
    // The two work images start with different sizes and contents, so equal results show that
    // nothing of the earlier picture survives.
    TBitmap first = testpictures::randomPicture(2, 9, 12);
    GetParam().command(source, first);
    TBitmap second = testpictures::randomPicture(7, 3, 13);
    GetParam().command(source, second);
    EXPECT_EQ(source, before);
    EXPECT_EQ(first, second);
}

// Each test of the suite runs once per form. The lambdas capture nothing, which lets them convert
// to the plain function pointer in `Form`.
INSTANTIATE_TEST_SUITE_P(
    Forms, BlackAndWhite,
    testing::Values(
        Form{"Fast", [](const TBitmap& s, TBitmap& w) { testrules::runFast("bw", s, w); }},
        Form{"Literal", [](const TBitmap& s, TBitmap& w) { testrules::runLiteral("bw", s, w); }}),
    nameOf);

// ---- Edge map -------------------------------------------------------------

class EdgeMap : public testing::TestWithParam<Form> {};

// The expected maps here fit g(x, y) = |r(x+2, y+3) − r(x+4, y+3)| + |r(x+3, y+2) − r(x+3, y+4)|,
// black above 85, for x from 2 to width − 4 and y from 2 to height − 4. The rest is a white frame.
TEST_P(EdgeMap, WorkedExampleShowsTheShiftAndTheOutsideColumn) {
    // Grey 200 with a dark 2 × 2 block at columns 5–6, rows 4–5 and one pixel
    // of 115 at (8, 5); the block shows three pixels up and to the left, and
    // (6, 2) is black because its right-hand read falls outside (red 255).
    TBitmap source = uniform(10, 8, colourWord(200, 200, 200));
    for (int y = 4; y <= 5; ++y)
        for (int x = 5; x <= 6; ++x)
            source.setPixel(x, y, TColor(colourWord(40, 40, 40)));
    // This pixel gives three different sums: |40 − 115| = 75 at (4, 2) and |115 − 200| = 85 at (5,
    // 3) both stay white, while |115 − 255| = 140 at (6, 2) is black.
    source.setPixel(8, 5, TColor(colourWord(115, 115, 115)));
    TBitmap work;
    GetParam().command(source, work);
    // The lone 'B' in row 4 is (6, 4), where both terms read outside: |200 − 255| twice makes 110.
    // Its neighbours to the left have only one such term, 55, and stay white.
    const std::vector<std::string> expected = {
        "WWWWWWWWWW", "WWWWWWWWWW", "WWBBWWBWWW", "WWBBWWWWWW",
        "WWWWWWBWWW", "WWWWWWWWWW", "WWWWWWWWWW", "WWWWWWWWWW",
    };
    EXPECT_EQ(levels(work), expected);
}

TEST_P(EdgeMap, UniformRedComparesTheLastColumnAndRowWithFullRed) {
    struct Case {
        int red;
        std::vector<std::string> expected;
    };
    // 8 × 7: the computed region is x = 2 … 4, y = 2 … 3.
    const std::vector<std::string> allWhite(7, "WWWWWWWW");
    // Only (4, 3) reads outside in both directions. Red 212 gives 43 + 43 = 86 there, just black;
    // red 213 gives 84 and stays white.
    std::vector<std::string> corner = allWhite;
    corner[3] = "WWWWBWWW";
    // From red 169 down a single outside read is enough, 255 − 169 = 86, so the whole last
    // computed column and row turn black. Red 170 gives 85 and leaves only the corner.
    std::vector<std::string> lines = allWhite;
    lines[2] = "WWWWBWWW";
    lines[3] = "WWBBBWWW";
    const Case cases[] = {{255, allWhite}, {213, allWhite}, {212, corner},
                          {170, corner},   {169, lines},    {0, lines}};
    for (const Case& c : cases) {
        TBitmap work;
        GetParam().command(uniform(8, 7, colourWord(c.red, 0, 0)), work);
        EXPECT_EQ(levels(work), c.expected) << "red " << c.red;
    }
}

TEST_P(EdgeMap, SumOf85IsWhiteAnd86Black) {
    // A vertical step inside the image: g(x, y) = |r(x+2) − r(x+4)| on rows
    // whose vertical neighbours are alike.
    for (const int step : {85, 86}) {
        TBitmap source = uniform(12, 9, colourWord(100, 0, 0));
        for (int y = 0; y < 9; ++y)
            source.setPixel(7, y, TColor(colourWord(100 + step, 0, 0)));
        TBitmap work;
        GetParam().command(source, work);
        // Column 7 of the source is read as x + 4 by x = 3 and as x + 2 by x = 5.
        const ColourWord expected = step > 85 ? 0 : 0xFFFFFF;
        // Row 5 is computed too but left out: its lower read falls on row 9, outside, and |100 −
        // 255| = 155 would make it black whatever the step.
        for (int y = 2; y <= 4; ++y) {
            EXPECT_EQ(work.pixel(3, y), expected) << step;
            EXPECT_EQ(work.pixel(5, y), expected) << step;
            // x = 4 reads columns 6 and 8, on either side of the bright one, and its two vertical
            // reads both lie in column 7, so the sum is 0.
            EXPECT_EQ(work.pixel(4, y), 0xFFFFFFu) << step;
        }
    }
}

TEST_P(EdgeMap, GreenAndBlueNeverMatter) {
    TBitmap varied = testpictures::randomPicture(13, 11, 21);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x)
            varied.row(y)[3 * x + 2] = 150;
    // Byte 2 of each pixel is red, now 150 throughout, while the other two bytes stay random. The
    // result must equal that of a picture with no green or blue.
    TBitmap fromVaried, fromUniform;
    GetParam().command(varied, fromVaried);
    GetParam().command(uniform(13, 11, colourWord(150, 0, 0)), fromUniform);
    EXPECT_EQ(fromVaried, fromUniform);
}

TEST_P(EdgeMap, SixBySixComputesOnePixelFromTwoOutsideReads) {
    for (const int red : {170, 171}) { // |170 − 255| · 2 = 170 > 85; one term alone is 85
        // The background equals the 255 used for outside reads, so only the painted pixels add to
        // the sum of the one computed pixel, (2, 2).
        TBitmap source = uniform(6, 6, colourWord(255, 0, 0));
        source.setPixel(4, 5, TColor(colourWord(red, 0, 0)));
        TBitmap work;
        GetParam().command(source, work);
        EXPECT_EQ(levels(work)[2], "WWWWWW") << red;
        // This is the upper vertical read of (2, 2), paired with the outside row 6. For red 171
        // the sum goes from 84 to 168, and the pixel turns black.
        source.setPixel(5, 4, TColor(colourWord(red, 0, 0)));
        GetParam().command(source, work);
        EXPECT_EQ(levels(work)[2], "WWBWWW") << red;
    }
}

// Below six in either direction no pixel is computed: width 5 would need x from 2 to 1. The
// sources are black, so a pixel merely copied would show.
TEST_P(EdgeMap, SmallerThanSixIsAllWhiteOfItsOwnSize) {
    const int sizes[][2] = {{5, 5}, {5, 9}, {9, 5}, {1, 1}, {7, 3}};
    for (const auto& size : sizes) {
        TBitmap work;
        GetParam().command(uniform(size[0], size[1], 0), work);
        EXPECT_EQ(levels(work), levels(uniform(size[0], size[1], 0xFFFFFF)))
            << size[0] << " x " << size[1];
    }
}

TEST_P(EdgeMap, EmptySourceGivesEmptyWorkAndTheSourceStaysUnchanged) {
    // The work image starts at 4 × 4, so an empty source has to shrink it, not leave it as it was.
    TBitmap work = testpictures::randomPicture(4, 4, 5);
    GetParam().command(TBitmap(), work);
    EXPECT_EQ(work.width(), 0);
    EXPECT_EQ(work.height(), 0);

    const TBitmap source = testpictures::randomPicture(17, 12, 6);
    const TBitmap before = source;
    TBitmap first, second = testpictures::randomPicture(17, 12, 7);
    GetParam().command(source, first);
    GetParam().command(source, second);
    EXPECT_EQ(source, before);
    EXPECT_EQ(first, second);
}

TEST_P(EdgeMap, SameImageAsSourceAndWorkActsOnACopyOfTheSource) {
    const TBitmap source = testpictures::randomPicture(20, 14, 31);
    TBitmap expected;
    // The reference comes from the literal form with separate images, so for both forms the
    // in-place result must match what unaltered source pixels give.
    testrules::runLiteral("edge", source, expected);
    TBitmap image = source;
    GetParam().command(image, image);
    EXPECT_EQ(image, expected);
}

// A rectangle of the map made from a part of the picture: the whole map's
// black pixels there, at the frame, along the last column and row (which
// read the outside colour) and inside, from the picture or from a part of it
// holding only the pixels the rectangle reads, at two steps.
TEST(EdgeMapBlack, EqualsTheWholeMapInsideAnyRectangleFromAnyPartHoldingItsReads) {
    std::mt19937 random(5);
    for (const auto [width, height] : {std::pair{23, 17}, std::pair{64, 48}, std::pair{6, 6}}) {
        const TBitmap source = testpictures::randomPicture(width, height, unsigned(width));
        for (const double step : {85.0, 300.0}) {
            const std::vector<double> bounds = {step};
            TBitmap map;
            imaging::edgeMap(source, map, bounds, imaging::pixelKernels());
            for (int i = 0; i < 40; ++i) {
                const int x0 = int(random() % unsigned(width)),
                          y0 = int(random() % unsigned(height));
                const int x1 = x0 + 1 + int(random() % unsigned(width - x0));
                const int y1 = y0 + 1 + int(random() % unsigned(height - y0));
                SCOPED_TRACE(testing::Message()
                             << width << "x" << height << " step " << step << " [" << x0 << ", "
                             << x1 << ") x [" << y0 << ", " << y1 << ")");
                // The part: source columns x0 + 2 … x1 + 3 and rows y0 + 2 …
                // y1 + 3, within the picture.
                const int px0 = std::min(x0 + 2, width - 1), py0 = std::min(y0 + 2, height - 1);
                const int px1 = std::min(x1 + 4, width), py1 = std::min(y1 + 4, height);
                TBitmap part(px1 - px0, py1 - py0);
                for (int y = py0; y < py1; ++y)
                    for (int x = px0; x < px1; ++x)
                        part.setPixel(x - px0, y - py0, TColor(source.pixel(x, y)));
                const int w = x1 - x0;
                std::vector<std::uint8_t> fromWhole(std::size_t(w * (y1 - y0)), 7);
                std::vector<std::uint8_t> fromPart(fromWhole.size(), 7);
                imaging::edgeMapBlack(source, 0, 0, width, height, x0, y0, x1, y1, bounds,
                                      imaging::pixelKernels(), fromWhole.data(), w);
                imaging::edgeMapBlack(part, px0, py0, width, height, x0, y0, x1, y1, bounds,
                                      imaging::pixelKernels(), fromPart.data(), w);
                std::vector<std::uint8_t> expected;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        expected.push_back(map.pixel(x, y) == 0);
                EXPECT_EQ(fromWhole, expected);
                EXPECT_EQ(fromPart, expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EdgeMap,
    testing::Values(
        Form{"Fast", [](const TBitmap& s, TBitmap& w) { testrules::runFast("edge", s, w); }},
        Form{"Literal", [](const TBitmap& s, TBitmap& w) { testrules::runLiteral("edge", s, w); }}),
    nameOf);

} // namespace
