/*
 * Holds the rule table and what the rest of the program does with it: finding a row by command
 * name, collecting default bounds, and running a row's fast command. A caller either runs a rule
 * once through runRule, which goes straight to the row's `fast`, or builds a PreparedRule, which
 * does the work that depends on the bounds in its constructor and then serves many images. The
 * table is constant and lives as long as the program, so references and pointers to its rows stay
 * valid and can serve as a rule's identity.
 */
#include "imaging/PixelRules.h"

#include "imaging/Filters.h"
#include "imaging/PixelKernels.h"
#include "imaging/RuleExplain.h"
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinDetection.h"
#include "imaging/SkinHistogram.h"
#include "imaging/WorkImage.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace imaging {

namespace {

// The rows: name, command, help, bounds, the colour rule as written and what
// it paints, the literal command, the fast command and its preparation, and
// how the rule explains a verdict.
constexpr PixelRule kRules[] = {
    {"HsvSkin", "hsv", "skin detection in HSV: skin pixels kept, the rest white", kHsvBounds,
     isSkinHsvLiteral, Paint::Keep, hsvSkinLiteral, hsvSkin, prepareHsvSkin, explainHsv},
    {"CrCbSkin", "crcb", "skin detection in the CrCb plane: skin pixels kept, the rest white",
     kCrCbBounds, isSkinCrCbLiteral, Paint::Keep, crcbSkinLiteral, crcbSkin, prepareCrCbSkin,
     explainCrCb},
    {"BlackAndWhite", "bw", "black and white: red below 160 black, the rest white",
     kThresholdBounds, isBlackLiteral, Paint::Black, blackAndWhiteLiteral, blackAndWhite,
     prepareBlackAndWhite, explainThreshold},
    {"EdgeMap", "edge", "edge map: black where red changes steeply, the rest white", kEdgeBounds,
     nullptr, Paint::Black, edgeMapLiteral, edgeMap, nullptr, nullptr, explainEdgeAt},
    {"HistogramSkin", "histogram",
     "skin by a learned colour histogram (quorvane-cli fit histogram): skin pixels kept, the rest "
     "white",
     kHistogramBounds, isSkinHistogramLiteral, Paint::Keep, histogramSkinLiteral, histogramSkin,
     prepareHistogramSkin, explainHistogram, nullptr, true},
    {"AdaptiveSkin", "skin",
     "skin by the learned colour model over the whole picture: likely skin grown from certain "
     "skin, small regions dropped (quorvane-cli fit skin): skin pixels kept, the rest white",
     kSkinBounds, nullptr, Paint::Keep, adaptiveSkinLiteral, adaptiveSkin, prepareAdaptiveSkin,
     explainAdaptiveSkinColour, explainAdaptiveSkinAt, true},
};

} // namespace

std::span<const PixelRule> pixelRules() {
    return kRules;
}

// Compares the name exactly, case included, against each row in table order; the first match wins,
// so a repeated command would hide the later row.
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

// Copies the bounds but keeps only the addresses of the rule and the kernels, so both must outlive
// this object.
PreparedRule::PreparedRule(const PixelRule& rule, RuleBounds bounds, const PixelKernels& kernels)
    : m_rule(&rule), m_bounds(bounds.begin(), bounds.end()), m_kernels(&kernels) {
    // A rule that carries a model may get more values than it has bounds, so an equal count cannot
    // be demanded of it here.
    if (!rule.carriesModel) checkBoundCount(bounds, rule.bounds);
    if (rule.prepare) {
        m_run = rule.prepare(bounds, kernels);
    } else {
        // The lambda owns its copy of the bounds instead of reaching through `this`, so it stays
        // valid when the PreparedRule is copied or moved. `pixels` stays empty on this path, which
        // makes decidesPixels() false, as for the edge map.
        m_run.image = [fast = rule.fast, values = m_bounds, &kernels](const TBitmap& source,
                                                                      TBitmap& work) {
            fast(source, work, values, kernels);
        };
    }
}

bool PreparedRule::isFor(const PixelRule& rule, RuleBounds bounds,
                         const PixelKernels& kernels) const {
    // Rule and kernels are compared by address, bounds by exact value and length, so the smallest
    // change of a bound counts as different.
    return &rule == m_rule && &kernels == m_kernels &&
           std::equal(bounds.begin(), bounds.end(), m_bounds.begin(), m_bounds.end());
}

void runRule(const PixelRule& rule, const TBitmap& source, TBitmap& work) {
    const std::vector<double> bounds = rule.defaults();
    rule.fast(source, work, bounds, pixelKernels());
}

} // namespace imaging
