#pragma once
// The histogram rule's pieces shared by its literal and fast forms (one
// definition each, in SkinHistogramLiteral.cpp, so both round alike).

#include "imaging/PixelRules.h"
#include "imaging/SkinHistogram.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
// The likelihood ratio itself, whose natural log histogramLogRatio is.
double histogramOdds(double skin, double other, double skinTotal, double otherTotal, double cells);
double histogramLogRatio(double skin, double other, double skinTotal, double otherTotal,
                         double cells);

// The model cell of every lookup cell's centre, exactly histogramModelCell of
// it, a row at a time: the 64 blue levels of one red and green level. What
// depends on one channel is worked out once (RGB's levels, YCrCb's products),
// and HSV's hue and saturation levels come from tables over the differences
// of centres, which are all multiples of 4: the same operations on the same
// numbers as the literal form, so the same cells, without its divisions per
// cell.
class LookupModelCells {
public:
    LookupModelCells(HistogramSpace space, int levels);
    // cells[q] for the lookup cell (redGreen << 6) | q, redGreen < 4096.
    void row(int redGreen, std::int32_t* cells) const;

private:
    static constexpr int kQ = 1 << kLookupBits;
    HistogramSpace m_space;
    int m_levels;
    std::array<int, kQ> m_level{};                   // RGB: a channel's level; HSV: value's
    std::array<std::array<double, kQ>, 9> m_terms{}; // YCrCb: channel k of centre q
    std::vector<std::int16_t> m_saturation;          // HSV: [max q][chroma q]
    std::vector<std::int16_t> m_hue;                 // HSV: [case][difference + 63][chroma q]
};

// The lookup tables of the values' model (or the default decision) for each
// threshold: bit c % 32 of word c / 32 set where histogramCellRatio(c) is at
// least the threshold, exactly. The logarithm is taken only for cells whose
// ratio lies within a billionth of e^threshold (the rest are decided on the
// ratio itself, far outside the logarithm's rounding), and only for model
// cells that hold skin. `kernels` runs the default HSV box over the cells'
// centres.
inline constexpr std::size_t kCellBitWords = std::size_t(kLookupCells) / 32;
using CellBits = std::vector<std::uint32_t>;
std::vector<CellBits> histogramCellBits(RuleBounds values, std::span<const double> thresholds,
                                        const PixelKernels& kernels);
inline bool cellTaken(const std::uint32_t* bits, int cell) {
    return (bits[cell >> 5] >> (cell & 31)) & 1;
}

// The builds' kernels over the tables (SkinHistogramLanes.inc). The histogram
// rule over pixels in one channel order: kept or white.
using HistogramPixels = void (*)(const std::uint32_t* bits, const std::uint8_t* in,
                                 std::uint8_t* out, std::size_t count);
HistogramPixels histogramPixelsKernel(const PixelKernels& kernels, ChannelOrder order);
// The skin rule's class of each pixel of the working image's order: 2 where
// the seed table takes its cell, else 1 where the grow table does, else 0;
// white 0 always.
using SkinClasses = void (*)(const std::uint32_t* seed, const std::uint32_t* grow,
                             const std::uint8_t* in, std::uint8_t* classes, std::size_t count);
SkinClasses skinClassesKernel(const PixelKernels& kernels);
// The ln ratio of a lookup cell under the values' model (or the default).
double histogramCellRatio(int lookupCell, RuleBounds values);
bool histogramCellDecision(int lookupCell, RuleBounds values);
// std::invalid_argument unless the values are a threshold alone or a
// threshold and a well-formed model.
void checkModelValues(RuleBounds values);

} // namespace imaging
