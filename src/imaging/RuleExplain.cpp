/*
 * Works out why a rule takes or refuses a pixel: the values it compares, the verdict and the bound
 * that refused. explainPixel splits a pixel into its colour bytes for explainColour, or hands the
 * position to the row's explainAt when the rule has no per-colour form. explainColour uses the
 * row's explain where there is one and otherwise probes the literal rule in explainAnyColour.
 * Nothing is kept between calls.
 */
#include "imaging/RuleExplain.h"

#include "imaging/Filters.h"
#include "imaging/SkinDetection.h"

#include <cstdlib>
#include <stdexcept>

namespace imaging {

namespace {

// The name of bound `index` of the rule.
std::string_view boundName(const PixelRule& rule, int index) {
    // The result views the name without copying it, so the text behind the rule's bounds must
    // outlive the Explanation that carries it.
    return rule.bounds[std::size_t(index)].name;
}

} // namespace

Explanation explainHsv(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                       RuleBounds bounds) {
    using namespace hsv;
    const float R = r, G = g, B = b;
    const float max = R > G ? (R > B ? R : B) : (G > B ? G : B);
    const float min = R < G ? (R < B ? R : B) : (G < B ? G : B);
    const float H = hsvHue(R, G, B);
    const float S = hsvSaturation(max, min);
    const float V = hsvValue(max);
    Explanation e;
    e.channels = {{"H", H}, {"S", S}, {"V", V}};
    // −1 means that no test refused. The saturation and value tests are negated comparisons, so a
    // NaN on either side refuses instead of slipping through.
    int refusing = -1;
    // With minimum 0.2 and maximum 0.8, hue 1.0 names the maximum and hue 0.1 the minimum. With
    // minimum 6.0 and maximum 0.5 the range wraps, and a refused hue of 3.0 names the minimum.
    if (!hueInside(H, bounds[kHueMin], bounds[kHueMax]))
        refusing = bounds[kHueMin] <= bounds[kHueMax] && H > bounds[kHueMax] ? kHueMax : kHueMin;
    else if (!(S >= bounds[kSaturationMin]))
        refusing = kSaturationMin;
    else if (!(S <= bounds[kSaturationMax]))
        refusing = kSaturationMax;
    else if (!(V >= bounds[kValueMin]))
        refusing = kValueMin;
    else if (!(V <= bounds[kValueMax]))
        refusing = kValueMax;
    e.accepted = refusing < 0;
    if (refusing >= 0) e.decidingBound = boundName(rule, refusing);
    return e;
}

Explanation explainCrCb(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        RuleBounds bounds) {
    using namespace crcb;
    const float Cr = crOf(r, g, b);
    const float Cb = cbOf(r, g, b);
    Explanation e;
    e.channels = {{"Cr", Cr}, {"Cb", Cb}};
    // The order of the tests decides the name: a colour outside both ranges is reported under its
    // Cr bound.
    int refusing = -1;
    if (!(Cr >= bounds[kCrMin]))
        refusing = kCrMin;
    else if (!(Cr <= bounds[kCrMax]))
        refusing = kCrMax;
    else if (!(Cb >= bounds[kCbMin]))
        refusing = kCbMin;
    else if (!(Cb <= bounds[kCbMax]))
        refusing = kCbMax;
    e.accepted = refusing < 0;
    if (refusing >= 0) e.decidingBound = boundName(rule, refusing);
    return e;
}

Explanation explainThreshold(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                             RuleBounds bounds) {
    Explanation e;
    e.channels = {{"R", double(r)}};
    e.accepted = isBlackLiteral(r, g, b, bounds);
    // The rule has a single level to blame, so no search for the refusing bound is needed.
    if (!e.accepted) e.decidingBound = boundName(rule, threshold::kLevel);
    return e;
}

namespace {

// A rule this file does not know: its channels, its verdict, and as the
// deciding bound the first one that alone, moved to either end of its slider,
// would let the colour pass (none when no single bound does).
Explanation explainAnyColour(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                             RuleBounds bounds) {
    Explanation e;
    e.channels = {{"R", double(r)}, {"G", double(g)}, {"B", double(b)}};
    e.accepted = rule.literalColour(r, g, b, bounds);
    if (e.accepted) return e;
    // The probes change a copy, one bound at a time. For a slider from 0 to 10 standing at 4, the
    // rule is tried at 0, then at 10.
    std::vector<double> moved(bounds.begin(), bounds.end());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        for (const double end : {rule.bounds[i].lowest, rule.bounds[i].highest}) {
            moved[i] = end;
            if (rule.literalColour(r, g, b, moved)) {
                e.decidingBound = rule.bounds[i].name;
                return e;
            }
        }
        // Without this reset the next probe would have two bounds moved, and the name found would
        // not be enough alone.
        moved[i] = bounds[i];
    }
    // Here decidingBound is empty although the colour was refused, so callers must read accepted
    // for the verdict.
    return e;
}

} // namespace

Explanation explainColour(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          RuleBounds bounds) {
    if (!rule.literalColour)
        throw std::invalid_argument("the rule " + std::string(rule.command) +
                                    " looks beyond one pixel: it has no verdict per colour (the "
                                    "lab explains its pixels in a picture)");
    // A rule carrying a model checks its values itself.
    if (!rule.carriesModel) checkBoundCount(bounds, rule.bounds);
    if (rule.explain) return rule.explain(rule, r, g, b, bounds);
    return explainAnyColour(rule, r, g, b, bounds);
}

Explanation explainPixel(const PixelRule& rule, const TBitmap& source, int x, int y,
                         RuleBounds bounds) {
    // A rule with a literal colour form takes the colour path even if its row also has an
    // explainAt.
    if (!rule.literalColour) {
        if (!rule.explainAt)
            throw std::invalid_argument("the rule " + std::string(rule.name) +
                                        " has no explanation of its verdicts");
        return rule.explainAt(rule, source, x, y, bounds);
    }
    // Red is the lowest byte: 0x5A78C8 gives red 200, green 120 and blue 90.
    const ColourWord colour = source.pixel(x, y);
    return explainColour(rule, std::uint8_t(colour & 0xFF), std::uint8_t(colour >> 8 & 0xFF),
                         std::uint8_t(colour >> 16 & 0xFF), bounds);
}

Explanation explainEdgeAt(const PixelRule&, const TBitmap& source, int x, int y,
                          RuleBounds bounds) {
    return explainEdge(source, x, y, bounds);
}

Explanation explainEdge(const TBitmap& source, int x, int y, RuleBounds bounds) {
    using namespace edges;
    // Checked before the frame test, so a wrong number of bounds throws for a frame pixel too.
    checkBoundCount(bounds, kEdgeBounds);
    Explanation e;
    const int width = source.width(), height = source.height();
    if (!(x >= kFrameLeft && x <= width - kFrameRight && y >= kFrameTop &&
          y <= height - kFrameBottom)) {
        e.computed = false;
        return e;
    }
    // As the literal map reads them: a read one past the edge sees red 255.
    const auto red = [&](int px, int py) { return int(redOf(source.pixel(px, py))); };
    const int sx = x + kShift, sy = y + kShift;
    const int sum =
        std::abs(red(sx - 1, sy) - red(sx + 1, sy)) + std::abs(red(sx, sy - 1) - red(sx, sy + 1));
    e.channels = {{"sum", double(sum)}, {"step", bounds[kStep]}};
    // The comparison is strict: red differences of 50 and 10 make 60, which a step of 60 refuses
    // and a step of 59 accepts.
    e.accepted = sum > bounds[kStep];
    if (!e.accepted) e.decidingBound = kEdgeBounds[kStep].name;
    return e;
}

} // namespace imaging
