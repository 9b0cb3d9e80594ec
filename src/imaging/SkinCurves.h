#pragma once
// A rule's curve: its pooled counts over pictures with truth masks as its
// sensitivity moves, from the counts a fit gathers (SkinFitting.h,
// SkinHistogram.h), so a curve of any number of points reads each picture
// once.
//
// The histogram rule's sensitivity is its threshold on the ln likelihood
// ratio. The points are placed by the share of pixels they take: point k of
// N takes the cells of highest ratio holding k / (N − 1) of the pixels the
// model can take, so the points spread along the curve however the ratios
// are spread. Every point is exact: the rule decides each lookup cell as a
// whole.
//
// A box rule's sensitivity is a widening t from −1 to 1 of every channel
// around a box (widenedBox):
// - t ≥ 0 moves each bound towards its slider's end by t of the way: at 1 the
//   box is the whole slider of every channel and takes every colour;
// - t < 0 moves both bounds of a channel towards their middle by |t| of the
//   way: at −1 every channel is a single value;
// - a hue range through 0 (start above end) widens through the hues it
//   leaves out (at 1 it takes every hue) and narrows around its middle, which
//   may lie on either side of 0.
// The counts are exact for boxes whose bounds are the fitting's cuts, so each
// widened bound is taken up to the first cut at or above it
// (BoxTally::onCuts); a point's bounds are those it was counted with, and the
// rule run with them gives its counts exactly. Taken up, a bound on its
// slider's grid keeps the pixels it takes wherever the cuts lie between the
// channel's values (HSV value) or on the grid itself (CrCb), so at t = 0 the
// curve is the box itself; the hue and saturation cuts are coarser, and there
// the box's own bounds are kept when they are cuts (the defaults, a fit's).

#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"

#include <cstdint>
#include <span>
#include <vector>

namespace imaging {

struct CurvePoint {
    double threshold = 0.0;     // the box's widening t, or the histogram's threshold
    Scores scores;              // pooled over the pictures counted
    std::vector<double> values; // the rule's values at the point (a box's bounds)
};

// The most points a curve has.
inline constexpr int kMostCurvePoints = 100000;

// The bounds of `around` widened by t (−1 … 1) as above, before they are
// taken to cuts. std::invalid_argument for a rule without a box fit or a
// wrong number of bounds.
std::vector<double> widenedBox(const PixelRule& rule, RuleBounds around, double t);

// Whether every bound of each channel of the counts' box is one of its cuts,
// so that the counts give the box's pooled counts exactly.
bool onBoxCuts(const BoxCounts& counts, RuleBounds bounds);

// Pooled counts of boxes from BoxCounts: cumulative sums over the innermost
// channel, so one box costs a sum over the cells of the outer two.
class BoxTally {
public:
    explicit BoxTally(const BoxCounts& counts);

    // The bounds with each bound of a channel taken up to the first cut at
    // or above it (a hue range through 0 whose ends meet takes every hue).
    std::vector<double> onCuts(RuleBounds bounds) const;
    // The pooled counts of the rule with these bounds (std::invalid_argument
    // unless onBoxCuts).
    Scores scores(RuleBounds bounds) const;

private:
    const BoxCounts* m_counts;
    std::vector<std::int64_t> m_skin, m_other; // per row of the innermost channel, cells below
    std::int64_t m_skinTotal = 0, m_otherTotal = 0;
};

// N points (2 … kMostCurvePoints) of t from −1 to 1 around `around`.
std::vector<CurvePoint> boxCurve(const BoxCounts& counts, RuleBounds around, int points);

// The pooled counts of the histogram rule with these values (a threshold, or
// a threshold and a model) over the counted pictures, exactly.
Scores histogramScores(const HistogramCounts& counts, RuleBounds values);
// N points (2 … kMostCurvePoints) of the model's threshold, placed as above.
std::vector<CurvePoint> histogramCurve(const HistogramCounts& counts, const HistogramModel& model,
                                       int points);

// The area under the ROC of the points (false-positive rate against
// true-positive rate), by trapezoids through them and the corners (0, 0)
// and (1, 1).
double rocArea(std::span<const CurvePoint> points);

} // namespace imaging
