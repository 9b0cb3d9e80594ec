#include "imaging/PixelRules.h"

#include "imaging/Filters.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinDetection.h"
#include "imaging/WorkImage.h"

#include <stdexcept>
#include <string>

namespace imaging {

namespace {

// The rows: name, command, help, bounds, the colour rule as written and what
// it paints, the literal command, the fast command.
constexpr PixelRule kRules[] = {
    {"HsvSkin", "hsv", "skin detection in HSV: skin pixels kept, the rest white", kHsvBounds,
     isSkinHsvLiteral, Paint::Keep, hsvSkinLiteral, hsvSkin},
    {"CrCbSkin", "crcb", "skin detection in the CrCb plane: skin pixels kept, the rest white",
     kCrCbBounds, isSkinCrCbLiteral, Paint::Keep, crcbSkinLiteral, crcbSkin},
    {"BlackAndWhite", "bw", "black and white: red below 160 black, the rest white",
     kThresholdBounds, isBlackLiteral, Paint::Black, blackAndWhiteLiteral, blackAndWhite},
    {"EdgeMap", "edge", "edge map: black where red changes steeply, the rest white", kEdgeBounds,
     nullptr, Paint::Black, edgeMapLiteral, edgeMap},
};

} // namespace

std::span<const PixelRule> pixelRules() {
    return kRules;
}

const PixelRule& pixelRule(std::string_view command) {
    for (const PixelRule& rule : kRules)
        if (rule.command == command) return rule;
    throw std::out_of_range("no pixel rule " + std::string(command));
}

std::vector<double> PixelRule::defaults() const {
    return defaultsOf(bounds);
}

std::vector<double> defaultsOf(std::span<const RuleBound> bounds) {
    std::vector<double> values;
    for (const RuleBound& bound : bounds)
        values.push_back(bound.defaultValue);
    return values;
}

void checkBoundCount(RuleBounds values, std::span<const RuleBound> bounds) {
    if (values.size() != bounds.size())
        throw std::invalid_argument("a rule got " + std::to_string(values.size()) +
                                    " bound values for its " + std::to_string(bounds.size()) +
                                    " bounds");
}

void runRule(const PixelRule& rule, const TBitmap& source, TBitmap& work) {
    const std::vector<double> bounds = rule.defaults();
    rule.fast(source, work, bounds, pixelKernels());
}

} // namespace imaging
