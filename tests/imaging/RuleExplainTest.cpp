// Why a pixel was or was not taken: the deciding bound for colours on each
// side of each bound, the values in the rule's units, and the verdict always
// the literal rule's.
#include "imaging/RuleExplain.h"

#include "imaging/Filters.h"
#include "imaging/SkinDetection.h"

#include "support/imaging/RedAboveRule.h"
#include "support/imaging/TestPictures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using imaging::Explanation;

struct WhyCase {
    const char* rule;
    std::vector<double> bounds; // empty: the rule's defaults
    int r, g, b;
    const char* deciding; // "" when accepted
};

// gtest calls this when a case fails. The bounds are left out, so the two cases with 200,150,160
// print alike and only the case number tells them apart.
void PrintTo(const WhyCase& c, std::ostream* os) {
    *os << c.rule << " " << c.r << "," << c.g << "," << c.b;
}

class ExplainColour : public testing::TestWithParam<WhyCase> {};

TEST_P(ExplainColour, NamesTheBoundThatRefusedIt) {
    const WhyCase& c = GetParam();
    const imaging::PixelRule& rule = imaging::pixelRule(c.rule);
    // No bounds in a case means the rule's defaults, so most rows need to give only a colour and
    // an outcome.
    const std::vector<double> bounds = c.bounds.empty() ? rule.defaults() : c.bounds;
    const Explanation e = imaging::explainColour(rule, c.r, c.g, c.b, bounds);
    EXPECT_EQ(e.decidingBound, c.deciding);
    EXPECT_EQ(e.accepted, std::string_view(c.deciding).empty());
    // Ties the explanation to the literal rule itself, so a wrong expectation in the table cannot
    // pass just because the explainer makes the same mistake.
    EXPECT_EQ(e.accepted, rule.literalColour(c.r, c.g, c.b, bounds));
}

// The hue minimum 5.9 lies above the maximum 1.2, so the accepted hues run from 5.9 up past 2π and
// on from 0 to 1.2. A hue of 2.09 falls in the gap between the two ends, and such a refusal is
// reported as hue-min. The other four numbers bound saturation and value as usual.
const std::vector<double> kThroughZero = {5.9, 1.2, 0.2, 0.7, 0.3, 1.0};

// The expected name is that of the first bound that fails, hue before saturation and value:
// 10,20,10 has V = 0.078 and would fail there too, yet hue-max is named. Cases are named by their
// position because gtest wants unique alphanumeric names and colours repeat, so a row inserted in
// the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Colours, ExplainColour,
    testing::Values(WhyCase{"hsv", {}, 200, 150, 120, ""},
                    WhyCase{"hsv", {}, 128, 128, 128, "saturation-min"}, // grey: S = 0
                    WhyCase{"hsv", {}, 255, 0, 0, "saturation-max"},     // S = 1
                    WhyCase{"hsv", {}, 60, 40, 30, "value-min"},         // V = 0.235
                    WhyCase{"hsv", {}, 120, 200, 120, "hue-max"},        // green, H = 2π/3
                    WhyCase{"hsv", {}, 73, 90, 40, "hue-max"},           // just above 1.388
                    WhyCase{"hsv", {}, 200, 150, 160, "hue-max"},        // blue above green
                    WhyCase{"hsv", {0.5, 1.388, 0.23, 0.63, 0.35, 1.0}, 200, 150, 150, "hue-min"},
                    // Through 0: H ≈ 6.09 is taken; green lies outside both ends.
                    WhyCase{"hsv", kThroughZero, 200, 150, 160, ""},
                    WhyCase{"hsv", kThroughZero, 120, 200, 120, "hue-min"},
                    // Hue tested first: green and grey-ish fails on hue, not value.
                    WhyCase{"hsv", {}, 10, 20, 10, "hue-max"},
                    WhyCase{"crcb", {}, 200, 150, 120, ""},
                    WhyCase{"crcb", {}, 255, 255, 255, "cr-min"}, // Cr 128
                    WhyCase{"crcb", {}, 255, 0, 0, "cr-max"},     // Cr 255.5
                    WhyCase{"crcb", {}, 180, 120, 20, "cb-min"},  // Cr 166.1, Cb 67.74
                    WhyCase{"crcb", {}, 150, 100, 160, "cb-max"}, // Cr 148.14, Cb 149.45
                    WhyCase{"bw", {}, 159, 255, 255, ""}, WhyCase{"bw", {}, 160, 0, 0, "level"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(ExplainColour, GivesTheValuesInTheRulesUnits) {
    // This colour is already refused on its hue, yet saturation and value are expected as well:
    // the channels are filled in whatever bound decides.
    const Explanation hsv = imaging::explainColour(imaging::pixelRule("hsv"), 120, 200, 120,
                                                   imaging::pixelRule("hsv").defaults());
    ASSERT_EQ(hsv.channels.size(), 3u);
    EXPECT_EQ(hsv.channels[0].name, "H");
    EXPECT_NEAR(hsv.channels[0].value, 2.0943951, 1e-6);
    EXPECT_EQ(hsv.channels[1].name, "S");
    // S is (max - min) / max = (200 - 120) / 200. The float 0.4 widened to double is not the
    // double 0.4, so the expected value has to be computed in float for an exact comparison to
    // hold.
    EXPECT_EQ(hsv.channels[1].value, double(80.0f / 200.0f)); // single precision, as compared
    EXPECT_EQ(hsv.channels[2].name, "V");
    EXPECT_EQ(hsv.channels[2].value, double(200.0f / 255.0f));

    const Explanation crcb = imaging::explainColour(imaging::pixelRule("crcb"), 180, 120, 20,
                                                    imaging::pixelRule("crcb").defaults());
    ASSERT_EQ(crcb.channels.size(), 2u);
    EXPECT_EQ(crcb.channels[0].name, "Cr");
    EXPECT_EQ(crcb.channels[0].value, double(166.1f));
    EXPECT_EQ(crcb.channels[1].name, "Cb");
    EXPECT_EQ(crcb.channels[1].value, double(67.74f));

    // The bw rule looks at red alone, hence a single channel; green and blue are left out of the
    // explanation.
    const Explanation bw = imaging::explainColour(imaging::pixelRule("bw"), 99, 1, 2, {{160.0}});
    ASSERT_EQ(bw.channels.size(), 1u);
    EXPECT_EQ(bw.channels[0].name, "R");
    EXPECT_EQ(bw.channels[0].value, 99.0);
}

// On random colours and several bound sets, the verdict is the literal
// rule's, and a bound is named exactly when the colour is refused.
TEST(ExplainColour, AgreesWithTheLiteralRuleEverywhere) {
    struct Set {
        const char* rule;
        std::vector<double> bounds;
    };
    // Besides the defaults, the sets hold awkward bounds: a hue range through 0, a saturation
    // minimum of 0.63 above its maximum of 0.23, a crcb pair that leaves room for exactly 100
    // only, and a bw level of 99.5, which no whole red value can equal, so the verdict changes
    // between 99 and 100.
    const Set sets[] = {{"hsv", imaging::pixelRule("hsv").defaults()},
                        {"hsv", kThroughZero},
                        {"hsv", {0.0, 6.284, 0.63, 0.23, 0.0, 1.0}},
                        {"crcb", imaging::pixelRule("crcb").defaults()},
                        {"crcb", {0.0, 256.0, 100.0, 100.0}},
                        {"bw", {99.5}}};
    // The fixed seed gives the same colours in each run, so a failure can be repeated. The
    // generator carries on from one set to the next, so the sets see different colours.
    std::mt19937 random(12);
    for (const Set& set : sets) {
        const imaging::PixelRule& rule = imaging::pixelRule(set.rule);
        for (int i = 0; i < 20000; ++i) {
            // Each draw is cut to its low eight bits, which gives a channel from 0 to 255.
            const std::uint8_t r = random(), g = random(), b = random();
            const Explanation e = imaging::explainColour(rule, r, g, b, set.bounds);
            // ASSERT stops at the first mismatch instead of reporting up to 20000 for a set. The
            // channels are cast to int for the message because a std::uint8_t would print as a
            // character.
            ASSERT_EQ(e.accepted, rule.literalColour(r, g, b, set.bounds))
                << set.rule << " " << int(r) << "," << int(g) << "," << int(b);
            ASSERT_EQ(e.decidingBound.empty(), e.accepted);
        }
    }
}

// For a rule of the tests' own, the explainer falls back on the plain red, green and blue channels
// and takes the bound's name from the rule. Red 150 is not above 200 and is refused, 201 is taken.
TEST(ExplainColour, ARuleTheExplainerDoesNotKnowShowsItsChannelsAndTheBound) {
    const std::vector<double> bounds = {200.0};
    const Explanation refused = imaging::explainColour(testrules::kRedAbove, 150, 1, 2, bounds);
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.decidingBound, "level");
    ASSERT_EQ(refused.channels.size(), 3u);
    EXPECT_EQ(refused.channels[0].name, "R");
    EXPECT_TRUE(imaging::explainColour(testrules::kRedAbove, 201, 1, 2, bounds).accepted);
}

// One bound is the right number for the edge map, so the first call must fail for another reason:
// a colour alone has no neighbours to compare. The second fails on the count, since hsv takes six
// bounds.
TEST(ExplainColour, RefusesTheEdgeMapAndWrongBoundCounts) {
    const std::vector<double> one = {85.0};
    EXPECT_THROW(imaging::explainColour(imaging::pixelRule("edge"), 1, 2, 3, one),
                 std::invalid_argument);
    EXPECT_THROW(imaging::explainColour(imaging::pixelRule("hsv"), 1, 2, 3, one),
                 std::invalid_argument);
}

// Every pixel of random pictures, the last row and column (which read the
// outside red 255) included: black in the literal map exactly when the sum
// exceeds the step, the frame not computed.
TEST(ExplainEdge, AgreesWithTheLiteralMapAtEveryPixel) {
    // Sums of red steps are whole numbers, so 300.5 can never be met exactly, while at 0 a flat
    // spot with sum 0 must still be refused because the sum has to exceed the step.
    for (const double step : {85.0, 0.0, 300.5}) {
        const std::vector<double> bounds = {step};
        const TBitmap source = testpictures::randomPicture(23, 17, 7);
        TBitmap map;
        imaging::edgeMapLiteral(source, map, bounds);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const Explanation e = imaging::explainEdge(source, x, y, bounds);
                // Computed pixels are x from 2 to 19 and y from 2 to 13. The examined pixel lies
                // three to the right and three down, so 19 and 13 reach column 22 and row 16, the
                // last ones. The numbers 23 and 17 must follow the picture's size above.
                const bool inside = x >= 2 && x <= 23 - 4 && y >= 2 && y <= 17 - 4;
                ASSERT_EQ(e.computed, inside) << x << "," << y;
                // Checked for the frame too: a pixel that is not computed must still carry the
                // verdict the map shows there.
                ASSERT_EQ(e.accepted, map.pixel(x, y) == 0u) << x << "," << y;
                if (!inside) continue;
                ASSERT_EQ(e.channels.size(), 2u);
                EXPECT_EQ(e.channels[0].name, "sum");
                EXPECT_EQ(e.channels[1].value, step);
                EXPECT_EQ(e.decidingBound, e.accepted ? "" : "step");
            }
    }
}

// Pixel (2, 2) is judged by the reds around (5, 5). On the even ground of 10, the left neighbour
// adds |10 - 50| = 40 and the upper one |10 - 100| = 90. The two differ, so the sum shows which
// was missed or misread; the total of 130 exceeds 85.
TEST(ExplainEdge, SumsTheRedStepsAroundTheShiftedPixel) {
    TBitmap source(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            source.setPixel(x, y, TColor(colourWord(10, 0, 0)));
    source.setPixel(4, 5, TColor(colourWord(50, 0, 0)));  // left of (5, 5)
    source.setPixel(5, 4, TColor(colourWord(100, 0, 0))); // above (5, 5)
    const Explanation e = imaging::explainEdge(source, 2, 2, {{85.0}});
    EXPECT_EQ(e.channels[0].value, 40.0 + 90.0);
    EXPECT_TRUE(e.accepted);
}

} // namespace
