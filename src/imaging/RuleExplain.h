#pragma once
// Why a pixel was or was not taken: a colour's values in its rule's own space,
// computed exactly as the literal rule computes them, and the bound that
// refused it. The lab shows this for the pixel under the pointer.

#include "imaging/PixelRules.h"
#include "imaging/TBitmap.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace imaging {

// One quantity the rule compares: "H", "S", "V" (radians, fractions) for the
// HSV box; "Cr", "Cb" for the CrCb box; "R" for the threshold; "sum" and
// "step" for the edge map. A rule the explainer does not know shows "R", "G",
// "B".
struct ChannelValue {
    std::string_view name;
    double value;
};

struct Explanation {
    // The rule accepts the colour: a skin rule keeps it, the threshold and the
    // edge map paint it black.
    bool accepted = false;
    std::vector<ChannelValue> channels;
    // The RuleBound::name of the first test that refused the colour, in the
    // order the literal rule tests them; empty when accepted. For a hue range
    // through 0 a refused hue lies below its minimum and above its maximum at
    // once: the minimum, tested first, is named.
    std::string_view decidingBound;
    // False for an edge-map pixel of the white frame, which no sum decides
    // (then channels is empty and decidingBound too).
    bool computed = true;
};

// The rule's verdict on one colour with these bounds, by its row's explain
// (or, without one, from its literal colour rule). std::invalid_argument for a
// rule with no per-colour form (the edge map: see explainEdge) or for a wrong
// number of bounds.
Explanation explainColour(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          RuleBounds bounds);

// The rule's verdict on pixel (x, y) of the source: a colour rule's on its
// colour, another rule's by its row's explainAt (std::invalid_argument when
// it has none). (x, y) must lie in the source for a colour rule.
Explanation explainPixel(const PixelRule& rule, const TBitmap& source, int x, int y,
                         RuleBounds bounds);

// The explanations of the program's rules, for their rows.
Explanation explainHsv(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                       RuleBounds bounds);
Explanation explainCrCb(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        RuleBounds bounds);
Explanation explainThreshold(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                             RuleBounds bounds);
Explanation explainEdgeAt(const PixelRule& rule, const TBitmap& source, int x, int y,
                          RuleBounds bounds);

// The edge map's verdict at map pixel (x, y) of `source` (the map lies three
// pixels up and left of the source pixel it looks at): the sum of the two red
// differences and the step, black when the sum exceeds it. A pixel outside
// the computed region is white and not computed.
Explanation explainEdge(const TBitmap& source, int x, int y, RuleBounds bounds);

} // namespace imaging
