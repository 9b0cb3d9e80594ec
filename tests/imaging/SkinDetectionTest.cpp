// The skin detectors: the colour rules on the colours that sit on or next to
// a bound, through the literal rule and both commands. (Every colour, every
// build and the whole commands are checked for every rule of the table in
// PixelRulesTest.cpp.)
#include "imaging/PixelRules.h"

#include "support/imaging/RuleForms.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// One colour for one detector: its rule's command name, the channels, the outcome.
struct ColourCase {
    const char* rule;
    int r, g, b;
    bool accepted;
    const char* why;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.rule << " " << c.r << "," << c.g << "," << c.b << " (" << c.why << ")";
}

using Command = void (*)(std::string_view rule, const TBitmap&, TBitmap&);

// Runs a command on a 1 × 1 picture of the colour: the pixel keeps its colour
// when accepted and turns white otherwise.
bool acceptedByCommand(Command command, std::string_view rule, const ColourCase& c) {
    TBitmap source(1, 1);
    source.setPixel(0, 0, TColor(colourWord(c.r, c.g, c.b)));
    TBitmap work;
    command(rule, source, work);
    EXPECT_EQ(work.width(), 1);
    const ColourWord result = work.pixel(0, 0);
    EXPECT_TRUE(result == source.pixel(0, 0) || result == 0xFFFFFFu);
    return result == source.pixel(0, 0);
}

class SkinColour : public testing::TestWithParam<ColourCase> {};

TEST_P(SkinColour, RuleAndBothCommandsAgreeWithTheExpectedOutcome) {
    const ColourCase c = GetParam();
    const imaging::PixelRule& rule = imaging::pixelRule(c.rule);
    EXPECT_EQ(rule.literalColour(c.r, c.g, c.b, rule.defaults()), c.accepted);
    EXPECT_EQ(acceptedByCommand(testrules::runLiteral, c.rule, c), c.accepted);
    EXPECT_EQ(acceptedByCommand(testrules::runFast, c.rule, c), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, SkinColour,
    testing::Values(ColourCase{"hsv", 200, 150, 120, true, "typical skin"},
                    ColourCase{"hsv", 200, 120, 120, true, "G = B, R > G: angle 0"},
                    ColourCase{"hsv", 120, 200, 200, false, "G = B, R < G: angle pi"},
                    ColourCase{"hsv", 120, 200, 120, false, "hue about 2.09"},
                    ColourCase{"hsv", 200, 150, 160, false, "B > G: hue about 6.09"},
                    ColourCase{"hsv", 100, 90, 77, true, "saturation exactly 0.23"},
                    ColourCase{"hsv", 100, 90, 78, false, "saturation 0.22"},
                    ColourCase{"hsv", 100, 70, 37, true, "saturation exactly 0.63"},
                    ColourCase{"hsv", 100, 70, 36, false, "saturation 0.64"},
                    ColourCase{"hsv", 90, 80, 60, true, "value exactly 90/255"},
                    ColourCase{"hsv", 89, 79, 59, false, "value below 0.35 alone"},
                    ColourCase{"hsv", 255, 200, 150, true, "value exactly 1"},
                    ColourCase{"hsv", 191, 243, 90, true, "largest accepted hue"},
                    ColourCase{"hsv", 73, 90, 40, false, "hue just above 1.388 alone"},
                    ColourCase{"hsv", 255, 0, 0, false, "saturation 1"},
                    ColourCase{"hsv", 128, 128, 128, false, "grey"},
                    ColourCase{"hsv", 0, 0, 0, false, "black"},
                    ColourCase{"crcb", 200, 150, 120, true, "typical skin"},
                    ColourCase{"crcb", 10, 0, 0, true, "Cr exactly 133"},
                    ColourCase{"crcb", 9, 0, 0, false, "Cr 132.5"},
                    ColourCase{"crcb", 90, 0, 0, true, "Cr exactly 173"},
                    ColourCase{"crcb", 91, 0, 0, false, "Cr 173.5"},
                    ColourCase{"crcb", 72, 1, 23, true, "Cb exactly 127"},
                    ColourCase{"crcb", 72, 1, 24, false, "Cb 127.5"},
                    ColourCase{"crcb", 124, 92, 1, true, "Cb exactly 77"},
                    ColourCase{"crcb", 124, 92, 0, false, "Cb 76.5"},
                    ColourCase{"crcb", 255, 0, 0, false, "Cr 255.5"},
                    ColourCase{"crcb", 128, 128, 128, false, "grey: Cr 128"},
                    ColourCase{"crcb", 0, 0, 0, false, "black"}));

} // namespace
