/*
 * Traces how a skin rule's scores change as the rule is loosened or tightened, reading pixel
 * counts gathered beforehand instead of judging pictures again. For a box rule, boxCurve widens or
 * narrows the box, moves its ends onto the counts' cuts and scores it from BoxTally's running
 * sums; the move must come first, since scoring throws for an end between cuts. For the histogram
 * rule, histogramCurve takes its thresholds from the counted cells' own ratios and scores them in
 * one call. rocArea reduces the points of such a curve to a single area.
 */
#include "imaging/SkinCurves.h"

#include "imaging/SkinDetection.h"
#include "imaging/SkinHistogramCells.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace imaging {

namespace {

// The channels of a box: its bounds in pairs (start, end), in the rule's
// order; the HSV box's hue is the one channel whose range may run through 0.
bool channelWraps(const PixelRule& rule, std::size_t channel) {
    // Bounds lie in pairs, so halving a bound's index gives its channel.
    return rule.command == "hsv" && channel == std::size_t(hsv::kHueMin) / 2;
}

// Every entry point that takes a box runs this first: the code after it indexes the bounds by the
// rule's pairs and by each axis's minBound and maxBound without checking the size again.
void checkBox(const PixelRule& rule, RuleBounds bounds) {
    if (!hasBoxFit(rule))
        throw std::invalid_argument("the rule " + std::string(rule.command) + " has no box");
    if (bounds.size() != rule.bounds.size())
        throw std::invalid_argument("the rule " + std::string(rule.command) + " takes " +
                                    std::to_string(rule.bounds.size()) + " bounds, not " +
                                    std::to_string(bounds.size()));
}

// The index of the first cut at or above a value (the last above them all).
int cutAbove(const BoxAxis& axis, double value) {
    // The binary search needs the cuts in ascending order. On an axis without cuts the result
    // would be -1, so callers skip such axes.
    const auto at = std::lower_bound(axis.cuts.begin(), axis.cuts.end(), value);
    return at == axis.cuts.end() ? int(axis.cuts.size()) - 1 : int(at - axis.cuts.begin());
}

// The index of the cut equal to the value, or -1. The comparison is exact, so a bound has to be
// copied from the cuts, as onCuts does, and not recomputed.
int exactCut(const BoxAxis& axis, double value) {
    const auto at = std::lower_bound(axis.cuts.begin(), axis.cuts.end(), value);
    return at != axis.cuts.end() && *at == value ? int(at - axis.cuts.begin()) : -1;
}

// The cells of one channel a box holds: [from, to) and, for a range through
// 0, [wrapFrom, cells) too.
struct CellRange {
    int from = 0, to = 0, wrapFrom = -1;
};

CellRange cellsOf(const BoxAxis& axis, RuleBounds bounds) {
    // A channel without cuts has a single cell, which every box holds whatever its bounds.
    if (axis.cuts.empty()) return {0, 1, -1};
    const int i = exactCut(axis, bounds[std::size_t(axis.minBound)]);
    const int j = exactCut(axis, bounds[std::size_t(axis.maxBound)]);
    if (i < 0 || j < 0)
        throw std::invalid_argument("a box's bound is not one of the fitting's cuts");
    // Cut i has the cell 2i + 1 to itself and the even cells lie between cuts. Both ends belong to
    // the box: cuts 1 to 3 give the cells 3 to 7, written [3, 8).
    if (i <= j) return {2 * i + 1, 2 * j + 2, -1};
    // From cut 5 through 0 to cut 1: the cells [0, 4) and those from 11 up.
    if (axis.wraps) return {0, 2 * j + 2, 2 * i + 1};
    return {0, 0, -1}; // a start above the end takes nothing
}

} // namespace

// The box at t = 0 is unchanged; t = 1 opens each channel to its full range and t = -1 shrinks it
// to its middle. Values of t outside -1 to 1 are clamped.
std::vector<double> widenedBox(const PixelRule& rule, RuleBounds around, double t) {
    checkBox(rule, around);
    std::vector<double> out(around.begin(), around.end());
    const double w = std::clamp(t, -1.0, 1.0);
    for (std::size_t c = 0; 2 * c + 1 < out.size(); ++c) {
        const RuleBound& bound = rule.bounds[2 * c];
        const double lowest = bound.lowest, highest = bound.highest;
        double& start = out[2 * c];
        double& end = out[2 * c + 1];
        if (channelWraps(rule, c) && start > end) {
            // Through 0: widening closes the gap it leaves out, narrowing
            // works on the range unrolled past the slider's top.
            const double turn = highest;
            if (w >= 0) {
                const double gap = start - end;
                if (w >= 1.0) {
                    // The formula below would make both ends meet in the middle of the gap at w =
                    // 1, leaving a range of one hue where the full circle is meant.
                    start = lowest, end = highest;
                } else {
                    start -= w * gap / 2, end += w * gap / 2;
                }
            } else {
                // With a top of 360, the range 340 to 20 is read as 340 to 380, so half is 20. At
                // w = -0.5 the ends become 350 and 370, and the latter folds back to 10. Both ends
                // may pass the top, which leaves an ordinary range with its start below its end.
                const double half = (end + turn - start) / 2;
                start += -w * half;
                end = end + turn + w * half;
                if (start >= turn) start -= turn;
                if (end >= turn) end -= turn;
            }
            continue;
        }
        if (w >= 0) {
            // Each end covers the share w of its own distance to the limit. In a range of 0 to
            // 255, the box 100 to 200 at w = 0.5 becomes 50 to 227.5; at w = -0.5 it becomes 125
            // to 175.
            start -= w * (start - lowest);
            end += w * (highest - end);
        } else {
            const double middle = (start + end) / 2;
            start += -w * (middle - start);
            end -= -w * (end - middle);
        }
    }
    return out;
}

// Running sums along the innermost channel, one row for each pair of outer and middle cells. A row
// has one entry more than there are cells and starts with 0, so the pixels in the cells [from, to)
// are entry to minus entry from. Only a pointer to the counts is kept: they must outlive the
// tally.
BoxTally::BoxTally(const BoxCounts& counts) : m_counts(&counts) {
    const auto& axes = counts.space().axes;
    const std::size_t inner = std::size_t(axes[2].cells());
    const std::size_t rows = std::size_t(axes[0].cells()) * std::size_t(axes[1].cells());
    m_skin.assign(rows * (inner + 1), 0);
    m_other.assign(m_skin.size(), 0);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t at = row * (inner + 1);
        for (std::size_t c = 0; c < inner; ++c) {
            m_skin[at + c + 1] = m_skin[at + c] + counts.skin()[row * inner + c];
            m_other[at + c + 1] = m_other[at + c] + counts.other()[row * inner + c];
        }
        m_skinTotal += m_skin[at + inner];
        m_otherTotal += m_other[at + inner];
    }
}

std::vector<double> BoxTally::onCuts(RuleBounds bounds) const {
    checkBox(m_counts->rule(), bounds);
    std::vector<double> out(bounds.begin(), bounds.end());
    for (const BoxAxis& axis : m_counts->space().axes) {
        if (axis.cuts.empty()) continue;
        const double start = bounds[std::size_t(axis.minBound)];
        const double end = bounds[std::size_t(axis.maxBound)];
        // Both ends move up to the next cut: with cuts 0, 10 and 20, the box 3 to 12 becomes 10 to
        // 20. As cutAbove never decreases with its value, a start at or below its end stays so.
        int i = cutAbove(axis, start), j = cutAbove(axis, end);
        // A range through 0 whose ends meet at one cut left out almost
        // nothing: it takes every hue.
        if (axis.wraps && start > end && i <= j) i = 0, j = int(axis.cuts.size()) - 1;
        out[std::size_t(axis.minBound)] = axis.cuts[std::size_t(i)];
        out[std::size_t(axis.maxBound)] = axis.cuts[std::size_t(j)];
    }
    return out;
}

// Tells beforehand whether BoxTally::scores would take this box or throw for a bound off the cuts.
// Axes without cuts have nothing to match.
bool onBoxCuts(const BoxCounts& counts, RuleBounds bounds) {
    checkBox(counts.rule(), bounds);
    for (const BoxAxis& axis : counts.space().axes)
        if (!axis.cuts.empty() && (exactCut(axis, bounds[std::size_t(axis.minBound)]) < 0 ||
                                   exactCut(axis, bounds[std::size_t(axis.maxBound)]) < 0))
            return false;
    return true;
}

Scores BoxTally::scores(RuleBounds bounds) const {
    checkBox(m_counts->rule(), bounds);
    const auto& axes = m_counts->space().axes;
    // Throws when a bound is not exactly on a cut.
    const CellRange outer = cellsOf(axes[0], bounds), middle = cellsOf(axes[1], bounds),
                    inner = cellsOf(axes[2], bounds);
    const int middleCells = axes[1].cells(), outerCells = axes[0].cells();
    const std::size_t rowLength = std::size_t(axes[2].cells()) + 1;
    auto inRange = [](const CellRange& r, int cell, int cells) {
        return (cell >= r.from && cell < r.to) ||
               (r.wrapFrom >= 0 && cell >= r.wrapFrom && cell < cells);
    };
    std::int64_t tp = 0, fp = 0;
    for (int a = 0; a < outerCells; ++a) {
        if (!inRange(outer, a, outerCells)) continue;
        for (int b = 0; b < middleCells; ++b) {
            if (!inRange(middle, b, middleCells)) continue;
            // The row order must match the constructor's: outer cell first, then middle cell.
            const std::size_t at =
                (std::size_t(a) * std::size_t(middleCells) + std::size_t(b)) * rowLength;
            // The innermost channel never runs through 0.
            if (inner.to > inner.from) {
                tp += m_skin[at + std::size_t(inner.to)] - m_skin[at + std::size_t(inner.from)];
                fp += m_other[at + std::size_t(inner.to)] - m_other[at + std::size_t(inner.from)];
            }
        }
    }
    // Skin outside the box is missed and other pixels outside it are rightly refused, so both
    // follow from the totals.
    return scoresFromCounts(tp, fp, m_skinTotal - tp, m_otherTotal - fp);
}

namespace {

// Two points are the least because the curves divide by points - 1.
void checkPoints(int points) {
    if (points < 2 || points > kMostCurvePoints)
        throw std::invalid_argument("a curve takes 2 to " + std::to_string(kMostCurvePoints) +
                                    " points, not " + std::to_string(points));
}

} // namespace

std::vector<CurvePoint> boxCurve(const BoxCounts& counts, RuleBounds around, int points) {
    checkPoints(points);
    const BoxTally tally(counts);
    std::vector<CurvePoint> curve;
    for (int k = 0; k < points; ++k) {
        CurvePoint point;
        // Even steps from -1 to 1: five points give -1, -0.5, 0, 0.5 and 1. An odd number of
        // points includes the given box itself, moved onto the cuts.
        point.threshold = -1.0 + 2.0 * k / (points - 1);
        point.values = tally.onCuts(widenedBox(counts.rule(), around, point.threshold));
        point.scores = tally.scores(point.values);
        curve.push_back(std::move(point));
    }
    return curve;
}

Scores histogramScores(const HistogramCounts& counts, RuleBounds values) {
    checkModelValues(values);
    std::int64_t tp = 0, fp = 0, skin = 0, other = 0;
    for (int c = 0; c < kLookupCells; ++c) {
        const std::int64_t s = counts.skin()[std::size_t(c)], o = counts.other()[std::size_t(c)];
        // An empty cell adds nothing to any count, so its decision is not worked out.
        if (s == 0 && o == 0) continue;
        skin += s, other += o;
        if (histogramCellDecision(c, values)) tp += s, fp += o;
    }
    return scoresFromCounts(tp, fp, skin - tp, other - fp);
}

// Spaces the points by the share of pixels taken, not by even steps of the threshold, so that they
// fall where the pixels are.
std::vector<CurvePoint> histogramCurve(const HistogramCounts& counts, const HistogramModel& model,
                                       int points) {
    checkPoints(points);
    // The cells a threshold in the slider's range can take, by ratio.
    struct Rated {
        double ratio;
        std::int64_t pixels;
    };
    std::vector<Rated> cells;
    std::int64_t total = 0;
    for (int c = 0; c < kLookupCells; ++c) {
        const std::int64_t pixels = counts.skin()[std::size_t(c)] + counts.other()[std::size_t(c)];
        if (pixels == 0) continue;
        const std::array<std::uint8_t, 3> centre = lookupCentre(c);
        const double ratio = model.logRatio(model.cellOf(centre[0], centre[1], centre[2]));
        // Written as a negated test so that a ratio that is not a number is left out too.
        if (!(ratio >= kHistogramBounds[0].lowest && ratio <= kHistogramBounds[0].highest))
            continue;
        cells.push_back({ratio, pixels});
        total += pixels;
    }
    std::sort(cells.begin(), cells.end(),
              [](const Rated& a, const Rated& b) { return a.ratio > b.ratio; });
    std::vector<double> thresholds;
    const double top = kHistogramBounds[0].highest;
    // These carry over from one point to the next, since the shares only rise; the cells are
    // walked once for the whole curve.
    std::size_t taken = 0;
    std::int64_t pixels = 0;
    for (int k = 0; k < points; ++k) {
        // Cells of 60, 30 and 10 pixels with three points give shares of 0, 50 and 100: the
        // thresholds are one above the first ratio (at most the slider's top), the first ratio and
        // the third. A cell spanning several shares repeats its threshold. With no cells, every
        // threshold is the top.
        const double share = double(total) * k / (points - 1);
        while (taken < cells.size() && double(pixels) < share)
            pixels += cells[taken++].pixels;
        // Nothing taken yet: a threshold above every ratio.
        thresholds.push_back(taken == 0
                                 ? (cells.empty() ? top : std::min(top, cells[0].ratio + 1.0))
                                 : cells[taken - 1].ratio);
    }
    const std::vector<Scores> scores = histogramSweep(counts, model, thresholds);
    std::vector<CurvePoint> curve;
    // A point's values hold the threshold alone, without the model.
    for (int k = 0; k < points; ++k)
        curve.push_back(
            {thresholds[std::size_t(k)], scores[std::size_t(k)], {thresholds[std::size_t(k)]}});
    return curve;
}

double rocArea(std::span<const CurvePoint> points) {
    // The two corners, taking nothing and taking everything, close the curve at both ends. Without
    // any points the area is that of the diagonal, 0.5.
    std::vector<std::pair<double, double>> roc{{0.0, 0.0}, {1.0, 1.0}};
    for (const CurvePoint& p : points) {
        const double negatives = double(p.scores.fp + p.scores.tn);
        // With no negatives the false positive rate counts as 0 instead of dividing by zero.
        roc.emplace_back(negatives > 0 ? double(p.scores.fp) / negatives : 0.0, p.scores.recall);
    }
    // Sorted by false positive rate, then recall, so the points may come in any order.
    std::sort(roc.begin(), roc.end());
    double area = 0.0;
    // Trapezoids between neighbours: a single point at (0.2, 0.8) gives 0.08 + 0.72 = 0.8.
    for (std::size_t i = 1; i < roc.size(); ++i)
        area += (roc[i].first - roc[i - 1].first) * (roc[i].second + roc[i - 1].second) / 2;
    return area;
}

} // namespace imaging
