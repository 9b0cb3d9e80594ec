#pragma once
// The histogram rule's pieces shared by its literal and fast forms (one
// definition each, in SkinHistogramLiteral.cpp, so both round alike).

#include "imaging/PixelRules.h"
#include "imaging/SkinHistogram.h"

#include <cstddef>
#include <cstdint>

namespace imaging {

// The packed model in the rule's values (packModel): after the threshold, the
// space, the levels, the two totals, then the skin and the non-skin counts.
namespace packed {
inline constexpr std::size_t kThreshold = 0, kSpace = 1, kLevels = 2, kSkinTotal = 3,
                             kOtherTotal = 4, kCounts = 5;
}

// The default decision's ln ratio: +1 where the default HSV box takes the
// cell's centre, −1 elsewhere, so the default threshold 0 is that box.
inline constexpr double kDefaultLogRatio = 1.0;

int histogramModelCell(HistogramSpace space, int levels, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b);
double histogramLogRatio(double skin, double other, double skinTotal, double otherTotal,
                         double cells);
// The ln ratio of a lookup cell under the values' model (or the default).
double histogramCellRatio(int lookupCell, RuleBounds values);
bool histogramCellDecision(int lookupCell, RuleBounds values);
// std::invalid_argument unless the values are a threshold alone or a
// threshold and a well-formed model.
void checkModelValues(RuleBounds values);

} // namespace imaging
