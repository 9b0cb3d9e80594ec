/*
 * Fits the bounds of the HSV or CrCb skin box to pictures whose masks mark the skin. BoxCounts
 * picks a Space for its rule, and its add functions sort pixels into a three-channel grid of
 * cells, skin and non-skin apart, keeping no pixels. fitBox turns the grid into cumulative sums,
 * walks the cut ranges of the outer and middle channels, and hands a Sweep of the inner channel to
 * Search, which carries the best box from one range to the next. At least one picture must be
 * added before fitBox. SkinCandidateCounts is separate: it tallies outcomes for a list of
 * candidates.
 */
#include "imaging/SkinFitting.h"

#include "base/Exceptions.h"
#include "imaging/SkinDetection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace imaging {

namespace {

using Space = BoxCounts::Space;

// A bound's value as its slider shows it: rounded to its decimals, so a
// preset holds 0.157, not 0.15707963.
double onSlider(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Lays steps + 1 evenly spaced cuts from the slider's lowest value to its highest, both ends
// included: 20 steps over 0 … 1 give 0, 0.05, … 1. A step must be wider than the slider's
// rounding, or neighbouring cuts would fall together.
BoxAxis steppedAxis(const RuleBound& bound, int minBound, int maxBound, int steps, bool wraps) {
    BoxAxis axis;
    axis.minBound = minBound;
    axis.maxBound = maxBound;
    axis.wraps = wraps;
    for (int k = 0; k <= steps; ++k)
        axis.cuts.push_back(
            onSlider(bound.lowest + (bound.highest - bound.lowest) * k / steps, bound.decimals));
    return axis;
}

// The rule's defaults are cuts too, so the default box is a candidate and a
// fit never does worse than it.
void withDefaults(BoxAxis& axis, std::span<const RuleBound> bounds) {
    // The axis holds the positions of its two bounds in the rule's bound table, so the same
    // indices fetch the defaults here and place the fitted values in fitBox.
    for (const int index : {axis.minBound, axis.maxBound})
        axis.cuts.push_back(bounds[std::size_t(index)].defaultValue);
    // cellOf searches by bisection and needs ascending, distinct cuts. Saturation gains 0.23 and
    // 0.63 between its steps and ends with 23 cuts; the hue default 0.0 repeats an existing cut
    // and is dropped, so hue ends with 42.
    std::sort(axis.cuts.begin(), axis.cuts.end());
    axis.cuts.erase(std::unique(axis.cuts.begin(), axis.cuts.end()), axis.cuts.end());
}

// A channel of a single cell, for a rule of two channels.
BoxAxis noAxis() {
    // Without cuts, cellOf puts every quantity in cell 0, rangesOf yields one range over that
    // cell, and fitBox writes no bound for the channel.
    return {};
}

// A mask pixel is black only when all three of its bytes are 0. With TruthSkin::Black those pixels
// are the skin; otherwise every pixel that is not pure black is, so a value of (1, 0, 0) already
// counts as skin.
bool isSkinTruth(const std::uint8_t* t, TruthSkin skin) {
    const bool black = t[0] == 0 && t[1] == 0 && t[2] == 0;
    return black == (skin == TruthSkin::Black);
}

// Tells whether more than one distinct colour has occurred without storing a set: the first colour
// is kept and any different one raises the flag, which stays raised. The value of first means
// nothing until seen is true.
void noteColour(std::uint32_t word, std::uint32_t& first, bool& seen, bool& many) {
    if (!seen) {
        first = word;
        seen = true;
    } else if (word != first) {
        many = true;
    }
}

// The HSV box: hue by the two channel differences it depends on, saturation
// by the largest and smallest channel, value by the largest.
constexpr int kHueSteps = 40;
constexpr double kSaturationStep = 0.05;

// Places each pixel by three table lookups instead of computing its hue and saturation. The pixels
// of both bitmaps are read as blue, green, red bytes in one unbroken run of width × height, so the
// mask must have the picture's size, which BoxCounts::add checks beforehand.
void gatherHsv(const Space& space, const TBitmap& picture, const TBitmap& truth, TruthSkin skin,
               std::int64_t* skinCells, std::int64_t* otherCells, std::uint32_t& first, bool& seen,
               bool& many) {
    const int middle = space.axes[1].cells();
    const int inner = space.axes[2].cells();
    const std::size_t count = std::size_t(picture.width()) * std::size_t(picture.height());
    const std::uint8_t* p = picture.bits();
    const std::uint8_t* t = truth.bits();
    for (std::size_t i = 0; i < count; ++i, p += 3, t += 3) {
        const int b = p[0], g = p[1], r = p[2];
        const int max = std::max({r, g, b});
        const int min = std::min({r, g, b});
        // Both differences are shifted by 255 to run from 0 to 510. For r 200, g 120, b 90 they
        // are 80 and 110, so the index is 335 · 511 + 365 = 171550; hsvSpace fills the table with
        // the same formula and the two must change together.
        const int hue = space.hueCells[std::size_t((r - g + 255) * 511 + (r - b + 255))];
        const int saturation = space.saturationCells[std::size_t(max * 256 + min)];
        const int value = space.valueCells[std::size_t(max)];
        // The cell order is outer, middle, inner, with the inner channel varying fastest. fitBox
        // relies on this layout when it splits the counts into layers and rows.
        const std::size_t cell = std::size_t((hue * middle + saturation) * inner + value);
        (isSkinTruth(t, skin) ? skinCells : otherCells)[cell] += 1;
        noteColour(std::uint32_t(b | g << 8 | r << 16), first, seen, many);
    }
}

// Builds the three axes and the tables that gatherHsv reads. The tables are filled through hsvHue,
// hsvSaturation and hsvValue, so a pixel falls on the same side of a cut as it does in the literal
// rule, rounding included.
std::shared_ptr<const Space> hsvSpace() {
    using namespace hsv;
    auto space = std::make_shared<Space>();
    // Steps of the turn, and the slider's top (6.284, above every hue).
    BoxAxis hue;
    hue.minBound = kHueMin;
    hue.maxBound = kHueMax;
    hue.wraps = true;
    // The last step, k = 39, gives 6.126. The full turn itself is left out because the slider's
    // top is added next as the closing cut.
    for (int k = 0; k < kHueSteps; ++k)
        hue.cuts.push_back(onSlider(2 * std::numbers::pi * k / kHueSteps, 3));
    hue.cuts.push_back(kHueHighest);
    withDefaults(hue, kHsvBounds);
    BoxAxis saturation = steppedAxis(kHsvBounds[kSaturationMin], kSaturationMin, kSaturationMax,
                                     int(std::lround(1 / kSaturationStep)), false);
    withDefaults(saturation, kHsvBounds);
    // Value is max / 255: 256 values. A cut strictly between each two
    // neighbours (on the slider's 0.001 grid, which is finer than 1/255), and
    // 0 and 1 at the ends, make every range of them a candidate.
    BoxAxis value;
    value.minBound = kValueMin;
    value.maxBound = kValueMax;
    value.cuts.push_back(0.0);
    for (int m = 1; m <= 255; ++m) {
        const double below = hsvValue(float(m - 1));
        const double level = hsvValue(float(m));
        // Rounding down to the grid normally lands below the level: for m = 1 the level 0.00392
        // gives 0.003. For m = 255 the level is exactly 1 and so is the cut, hence the step down
        // to 0.999, still above 254 / 255 = 0.996.
        double cut = std::floor(level * 1000.0) / 1000.0;
        if (cut >= level) cut -= 0.001;
        // A cut equal to a level would put that level in the cut's own cell, and two levels
        // without a cut between them could not be told apart by any range.
        if (!(cut > below && cut < level)) throw std::logic_error("no value cut between levels");
        value.cuts.push_back(cut);
    }
    value.cuts.push_back(1.0);

    space->hueCells.assign(511 * 511, 0);
    for (int dRG = -255; dRG <= 255; ++dRG)
        for (int dRB = -255; dRB <= 255; ++dRB) {
            // A colour with these differences, if there is one: the hue
            // depends on nothing else.
            const int r = std::max({0, dRG, dRB});
            // Red is the smallest value that keeps green and blue from going negative, so if this
            // colour does not fit in 0 … 255, none with these differences does. Differences 80 and
            // 110 give (110, 30, 0); −200 and 100 would need green 300 and are skipped. Skipped
            // entries stay 0 and no pixel can index them.
            const int g = r - dRG, b = r - dRB;
            if (r > 255 || g > 255 || b > 255) continue;
            space->hueCells[std::size_t((dRG + 255) * 511 + (dRB + 255))] =
                std::uint8_t(hue.cellOf(hsvHue(float(r), float(g), float(b))));
        }
    // Entries with min above max stay 0, since no pixel has them. A byte per entry is enough here
    // and for hue: with 23 and 42 cuts the highest cell numbers cellOf can return are 46 and 84.
    space->saturationCells.assign(256 * 256, 0);
    for (int max = 0; max < 256; ++max)
        for (int min = 0; min <= max; ++min)
            space->saturationCells[std::size_t(max * 256 + min)] =
                std::uint8_t(saturation.cellOf(hsvSaturation(float(max), float(min))));
    // The 257 value cuts lead to cell numbers up to 513, too large for a byte, so this table holds
    // 16-bit entries.
    space->valueCells.resize(256);
    for (int max = 0; max < 256; ++max)
        space->valueCells[std::size_t(max)] = std::uint16_t(value.cellOf(hsvValue(float(max))));
    // The order matters for cost and correctness. Ranges of the outer and middle channels are
    // listed pair by pair (1764 for hue, 276 for saturation), while the inner one is swept in a
    // single pass, which suits the 257 value cuts. Hue must stay outermost because fitBox handles
    // a range through 0 there and nowhere else.
    space->axes = {hue, saturation, value};
    space->gather = gatherHsv;
    return space;
}

// Works as gatherHsv does, but finds each cell by bisection on the computed Cr and Cb. The middle
// axis has a single cell, so it drops out of the index.
void gatherCrCb(const Space& space, const TBitmap& picture, const TBitmap& truth, TruthSkin skin,
                std::int64_t* skinCells, std::int64_t* otherCells, std::uint32_t& first, bool& seen,
                bool& many) {
    const BoxAxis& cr = space.axes[0];
    const BoxAxis& cb = space.axes[2];
    const int inner = cb.cells();
    const std::size_t count = std::size_t(picture.width()) * std::size_t(picture.height());
    const std::uint8_t* p = picture.bits();
    const std::uint8_t* t = truth.bits();
    for (std::size_t i = 0; i < count; ++i, p += 3, t += 3) {
        const std::uint8_t b = p[0], g = p[1], r = p[2];
        const std::size_t cell =
            std::size_t(cr.cellOf(crOf(r, g, b)) * inner + cb.cellOf(cbOf(r, g, b)));
        (isSkinTruth(t, skin) ? skinCells : otherCells)[cell] += 1;
        noteColour(std::uint32_t(b | g << 8 | r << 16), first, seen, many);
    }
}

// Cuts lie on the whole numbers 0 … 256. The defaults 133, 173, 77 and 127 are among them, so
// withDefaults is not needed; a default with a fraction would make it necessary.
std::shared_ptr<const Space> crcbSpace() {
    using namespace crcb;
    auto space = std::make_shared<Space>();
    const int steps = int(kChromaHighest);
    space->axes = {steppedAxis(kCrCbBounds[kCrMin], kCrMin, kCrMax, steps, false), noAxis(),
                   steppedAxis(kCrCbBounds[kCbMin], kCbMin, kCbMax, steps, false)};
    space->gather = gatherCrCb;
    return space;
}

// Returns null for a rule without a box, which the BoxCounts constructor turns into an exception.
// The commands named here must match those in hasBoxFit.
std::shared_ptr<const Space> spaceFor(const PixelRule& rule) {
    if (rule.command == "hsv") return hsvSpace();
    if (rule.command == "crcb") return crcbSpace();
    return nullptr;
}

std::string sizeText(const TBitmap& image) {
    return std::to_string(image.width()) + "x" + std::to_string(image.height());
}

std::string numberText(double value) {
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// A range of cuts on one channel: its cells and its cut indices.
struct AxisRange {
    int firstCell = 0, lastCell = 0; // inclusive; a range through 0 holds the
    bool wraps = false;              // cells from firstCell up and to lastCell
    int startCut = -1, endCut = -1;
};

// Lists every pair of cuts as a range of cells. Both ends are the cuts' own odd cells, which makes
// the bounds inclusive as in the rule. On a wrapping axis, pairs whose start lies above their end
// are added: with three cuts there are 6 plain ranges and 3 through 0.
std::vector<AxisRange> rangesOf(const BoxAxis& axis) {
    std::vector<AxisRange> ranges;
    const int k = int(axis.cuts.size());
    if (k == 0) return {AxisRange{}};
    for (int i = 0; i < k; ++i)
        for (int j = i; j < k; ++j)
            ranges.push_back({2 * i + 1, 2 * j + 1, false, i, j});
    if (axis.wraps)
        for (int i = 1; i < k; ++i)
            for (int j = 0; j < i; ++j)
                ranges.push_back({2 * i + 1, 2 * j + 1, true, i, j});
    return ranges;
}

// The innermost channel for one range of the others: per cut k, the skin
// and non-skin pixels in the cells below cut k's own (start) and up to it
// (end); a cut range i … j holds end[j] − start[i].
struct Sweep {
    std::vector<std::int64_t> startSkin, endSkin, startOther, endOther;
    int cuts = 0;
};

// An index i of −1 means that no range qualified; tp and fp are then meaningless.
struct Found {
    int i = -1, j = -1;
    std::int64_t tp = 0, fp = 0;
};

// The cut range that maximises a·tp − b·fp.
Found bestLinear(const Sweep& s, double a, double b) {
    Found found;
    double lowestStart = std::numeric_limits<double>::infinity();
    double best = -std::numeric_limits<double>::infinity();
    int lowestAt = -1;
    // One pass suffices because the best partner of an end is the lowest start at or before it;
    // the start of cut j is taken in first, so a range of one cut is possible. With a = b = 1,
    // starts 0 and 1 and ends −1 and 4, the result is the range 0 … 1 with value 4. Strict
    // comparisons keep the earliest of equals.
    for (int j = 0; j < s.cuts; ++j) {
        const double start = a * double(s.startSkin[j]) - b * double(s.startOther[j]);
        if (start < lowestStart) lowestStart = start, lowestAt = j;
        const double end = a * double(s.endSkin[j]) - b * double(s.endOther[j]);
        if (end - lowestStart > best) {
            best = end - lowestStart;
            found = {lowestAt, j, s.endSkin[j] - s.startSkin[lowestAt],
                     s.endOther[j] - s.startOther[lowestAt]};
        }
    }
    return found;
}

// The cut range that maximises a·tp − b·fp among those with tp ≥ need: the
// starts that qualify for an end are those of few enough skin pixels below
// them, a set that only grows as the end moves up.
Found bestLinearWithSkin(const Sweep& s, double a, double b, std::int64_t need) {
    Found found;
    double lowestStart = std::numeric_limits<double>::infinity();
    double best = -std::numeric_limits<double>::infinity();
    int lowestAt = -1;
    int next = 0;
    for (int j = 0; j < s.cuts; ++j) {
        // Cumulative counts do not fall as the cut rises, so starts qualify in order and the first
        // that fails ends the loop. A start that qualified for one end does so for later ends too,
        // hence next is not reset.
        for (; next <= j && s.endSkin[j] - s.startSkin[next] >= need; ++next) {
            const double start = a * double(s.startSkin[next]) - b * double(s.startOther[next]);
            if (start < lowestStart) lowestStart = start, lowestAt = next;
        }
        // No start leaves enough skin below this end yet; a later end may.
        if (lowestAt < 0) continue;
        const double end = a * double(s.endSkin[j]) - b * double(s.endOther[j]);
        if (end - lowestStart > best) {
            best = end - lowestStart;
            found = {lowestAt, j, s.endSkin[j] - s.startSkin[lowestAt],
                     s.endOther[j] - s.startOther[lowestAt]};
        }
    }
    return found;
}

// The cut range of most skin with fp ≤ budget (fewest fp among equals): for
// each end the lowest start within the budget, which only moves up.
Found mostSkinWithin(const Sweep& s, std::int64_t budget) {
    Found found;
    int i = 0;
    for (int j = 0; j < s.cuts; ++j) {
        // Moving the start up sheds non-skin pixels. A start that is over budget for this end is
        // over it for later ends as well, so i need not go back and the whole scan is linear.
        while (i <= j && s.endOther[j] - s.startOther[i] > budget)
            ++i;
        // Even the range of cut j alone exceeds the budget, so this end offers nothing.
        if (i > j) continue;
        const std::int64_t tp = s.endSkin[j] - s.startSkin[i];
        const std::int64_t fp = s.endOther[j] - s.startOther[i];
        if (found.i < 0 || tp > found.tp || (tp == found.tp && fp < found.fp))
            found = {i, j, tp, fp};
    }
    return found;
}

// The search's state across every range of the outer channels: the best box
// so far and, for the ratios, Dinkelbach's λ (the best ratio so far).
struct Search {
    FitObjective objective;
    std::int64_t skin = 0, other = 0; // P and N
    bool found = false;
    double best = 0.0; // the ratio (F1 as tp / (tp + fp + P)), J, or tp
    Found box;
    AxisRange outer, middle;

    void consider(const Sweep& s, const AxisRange& o, const AxisRange& m) {
        const double p = double(skin), n = double(other);
        auto take = [&](const Found& f, double value) {
            found = true;
            best = value;
            box = f;
            outer = o;
            middle = m;
        };
        switch (objective.goal) {
        case FitGoal::F1:
        // With fn = P − tp, F1 is 2·tp / (tp + fp + P), so the ratio used here is half of it and
        // ranks boxes alike. For P = 100, tp = 80 and fp = 20 it is 0.4 for an F1 of 0.8.
        case FitGoal::Iou: {
            // ρ = tp / (tp·[F1] + fp + P) beats λ where (1 − λ[F1])·tp − λ·fp > λ·P.
            const bool f1 = objective.goal == FitGoal::F1;
            // Each round maximises the linear form for the current λ; if the resulting box has a
            // better ratio, that becomes λ and the sweep is tried again. From λ = 0.4 and P = 100,
            // a box with tp 85 and fp 20 scores 0.6 · 85 − 0.4 · 20 = 43 > 40, and its ratio is
            // indeed higher, 0.415. The strict gain over finitely many boxes ends the loop.
            for (;;) {
                const double lambda = found ? best : 0.0;
                const Found f = bestLinear(s, f1 ? 1.0 - lambda : 1.0, lambda);
                if (f.i < 0 || f.tp == 0) return;
                const double ratio = double(f.tp) / ((f1 ? double(f.tp) : 0.0) + double(f.fp) + p);
                if (found && !(ratio > best)) return;
                take(f, ratio);
            }
        }
        case FitGoal::Youden: {
            // J is already linear in tp and fp, so one pass gives the optimum. P and N are not
            // zero because fitBox rejects such counts first.
            const Found f = bestLinear(s, 1.0 / p, 1.0 / n);
            const double j = double(f.tp) / p - double(f.fp) / n;
            if (f.i >= 0 && (!found || j > best)) take(f, j);
            return;
        }
        case FitGoal::RecallAtFpr: {
            // The small addend absorbs rounding in the product: 0.29 · 100 comes out just under 29
            // in double and would be floored to 28.
            const auto budget = std::int64_t(std::floor(objective.level * n + 1e-9));
            const Found f = mostSkinWithin(s, budget);
            if (f.i < 0 || f.tp == 0) return;
            if (!found || double(f.tp) > best || (double(f.tp) == best && f.fp < box.fp))
                take(f, double(f.tp));
            return;
        }
        case FitGoal::PrecisionAtRecall: {
            // Here the small term is subtracted, since 0.07 · 100 comes out just above 7 and would
            // be raised to 8. The minimum of 1 keeps a level of 0 from admitting a box without
            // skin, whose precision may be 0 / 0.
            const std::int64_t need =
                std::max<std::int64_t>(1, std::int64_t(std::ceil(objective.level * p - 1e-9)));
            // The same iteration as for F1: tp / (tp + fp) exceeds λ exactly where (1 − λ)·tp −
            // λ·fp is positive. The recall condition is left to bestLinearWithSkin.
            for (;;) {
                const double lambda = found ? best : 0.0;
                const Found f = bestLinearWithSkin(s, 1.0 - lambda, lambda, need);
                if (f.i < 0 || f.tp == 0) return;
                const double precision = double(f.tp) / double(f.tp + f.fp);
                if (found && !(precision > best)) return;
                take(f, precision);
            }
        }
        }
    }
};

} // namespace

// Numbers the cells so that a quantity exactly on a cut has its own odd cell and the gaps have
// even ones. With cuts 133 and 173, 120 falls in cell 0, 133 in 1, 150 in 2, 173 in 3 and 200 in
// 4. This lets a range include or leave out the pixels lying on its bound.
int BoxAxis::cellOf(double quantity) const {
    const auto at = std::lower_bound(cuts.begin(), cuts.end(), quantity);
    const int k = int(at - cuts.begin());
    return at != cuts.end() && *at == quantity ? 2 * k + 1 : 2 * k;
}

FitObjective parseObjective(std::string_view text) {
    if (text == "f1") return {FitGoal::F1, 0.0};
    if (text == "iou") return {FitGoal::Iou, 0.0};
    if (text == "youden") return {FitGoal::Youden, 0.0};
    for (const auto& [prefix, goal] :
         {std::pair{std::string_view("recall@fpr="), FitGoal::RecallAtFpr},
          std::pair{std::string_view("precision@recall="), FitGoal::PrecisionAtRecall}}) {
        if (!text.starts_with(prefix)) continue;
        const std::string number(text.substr(prefix.size()));
        std::size_t used = 0;
        double level = -1.0;
        try {
            level = std::stod(number, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // Text left over after the number is refused, as in 0.05x, where 4 of 5 characters are
        // used. The range test is written as a negation so that a NaN fails it too.
        if (used == 0 || used != number.size() || !(level >= 0.0 && level <= 1.0))
            throw std::invalid_argument("the objective " + std::string(text) +
                                        " needs a number from 0 to 1 after the '='");
        return {goal, level};
    }
    throw std::invalid_argument("unknown objective " + std::string(text) +
                                " (f1, iou, youden, recall@fpr=X, precision@recall=X)");
}

std::string objectiveText(const FitObjective& objective) {
    switch (objective.goal) {
    case FitGoal::F1:
        return "f1";
    case FitGoal::Iou:
        return "iou";
    case FitGoal::Youden:
        return "youden";
    case FitGoal::RecallAtFpr:
        return "recall@fpr=" + numberText(objective.level);
    case FitGoal::PrecisionAtRecall:
        return "precision@recall=" + numberText(objective.level);
    }
    return {};
}

// Gives the goal's figure in its usual scale, so F1 is the full score and not the halved ratio
// Search ranks by. For the two goals with a level it returns the maximised quantity alone;
// objectiveMet tests the condition. Without negatives the false positive rate counts as 0.
double objectiveValue(const FitObjective& objective, const Scores& s) {
    const double negatives = double(s.fp + s.tn);
    switch (objective.goal) {
    case FitGoal::F1:
        return s.f1;
    case FitGoal::Iou:
        return s.iou;
    case FitGoal::Youden:
        return s.recall - (negatives > 0 ? double(s.fp) / negatives : 0.0);
    case FitGoal::RecallAtFpr:
        return s.recall;
    case FitGoal::PrecisionAtRecall:
        return s.precision;
    }
    return 0.0;
}

bool objectiveMet(const FitObjective& objective, const Scores& s) {
    const double negatives = double(s.fp + s.tn);
    if (objective.goal == FitGoal::RecallAtFpr)
        return (negatives > 0 ? double(s.fp) / negatives : 0.0) <= objective.level;
    if (objective.goal == FitGoal::PrecisionAtRecall) return s.recall >= objective.level;
    return true;
}

std::int64_t BoxCounts::skinPixels() const {
    std::int64_t sum = 0;
    for (const std::int64_t c : m_skin)
        sum += c;
    return sum;
}

std::int64_t BoxCounts::otherPixels() const {
    std::int64_t sum = 0;
    for (const std::int64_t c : m_other)
        sum += c;
    return sum;
}

bool hasBoxFit(const PixelRule& rule) {
    return rule.command == "hsv" || rule.command == "crcb";
}

// Keeps a pointer to the rule, which must therefore outlive the counts. The grid size is the
// product of the axes' cells, all starting at 0.
BoxCounts::BoxCounts(const PixelRule& rule) : m_rule(&rule), m_space(spaceFor(rule)) {
    if (!m_space)
        throw std::invalid_argument("the rule " + std::string(rule.command) +
                                    " has no box to fit (hsv, crcb)");
    std::size_t cells = 1;
    for (const BoxAxis& axis : m_space->axes)
        cells *= std::size_t(axis.cells());
    m_skin.assign(cells, 0);
    m_other.assign(cells, 0);
}

// Both checks come before the gathering, so a refused picture leaves the counts as they were.
void BoxCounts::add(const TBitmap& picture, const TBitmap& truth, TruthSkin skin) {
    if (picture.empty()) throw std::invalid_argument("the picture is empty");
    if (truth.width() != picture.width() || truth.height() != picture.height())
        throw std::invalid_argument("the mask is " + sizeText(truth) + ", the picture " +
                                    sizeText(picture));
    m_space->gather(*m_space, picture, truth, skin, m_skin.data(), m_other.data(), m_firstColour,
                    m_seenColour, m_manyColours);
    ++m_pictures;
}

// Merges counts gathered separately. Rules are compared by address, so an equal copy of a rule is
// refused; the same rule also means equal grids, which the loop over m_skin relies on. The sums
// are checked before anything is changed.
void BoxCounts::add(const BoxCounts& other) {
    if (other.m_rule != m_rule)
        throw std::invalid_argument("counts of the rule " + std::string(other.m_rule->command) +
                                    " added to those of " + std::string(m_rule->command));
    checkCountsSum(m_skin, m_other, m_pictures, other.m_skin, other.m_other, other.m_pictures);
    for (std::size_t i = 0; i < m_skin.size(); ++i) {
        m_skin[i] += other.m_skin[i];
        m_other[i] += other.m_other[i];
    }
    m_pictures += other.m_pictures;
    if (other.m_seenColour) {
        // Two sets that each saw one colour hold several together if those colours differ. This
        // must be tested before the first colour is taken over and m_seenColour is set.
        if (m_seenColour && other.m_firstColour != m_firstColour) m_manyColours = true;
        if (!m_seenColour) m_firstColour = other.m_firstColour;
        m_seenColour = true;
        m_manyColours = m_manyColours || other.m_manyColours;
    }
}

// Examines every outer and middle range and finds the best inner range for each, so the result is
// the best box on the cuts, not an approximation. Counts without skin or without other pixels are
// refused up front, which also keeps P and N from being zero divisors in Search.
BoxFit fitBox(const BoxCounts& counts, const FitObjective& objective) {
    if (counts.pictures() == 0) throw Exception("no pictures to fit to");
    const std::int64_t skinPixels = counts.skinPixels(), otherPixels = counts.otherPixels();
    if (skinPixels == 0) throw Exception("the masks mark no skin: nothing to fit to");
    if (otherPixels == 0)
        throw Exception("the masks mark every pixel as skin: nothing to tell it from");
    if (!counts.manyColours())
        throw Exception("the pictures hold a single colour: no box tells skin from the rest");

    const Space& space = counts.space();
    const BoxAxis& outerAxis = space.axes[0];
    const BoxAxis& middleAxis = space.axes[1];
    const BoxAxis& innerAxis = space.axes[2];
    const int outerCells = outerAxis.cells(), middleCells = middleAxis.cells(),
              innerCells = innerAxis.cells();
    const std::size_t layer = std::size_t(middleCells) * std::size_t(innerCells);

    // Sums over the outer channel: layer a holds the cells below outer cell a.
    std::vector<std::int64_t> outerSkin((std::size_t(outerCells) + 1) * layer, 0);
    std::vector<std::int64_t> outerOther(outerSkin.size(), 0);
    // Layer 0 stays zero and each layer adds one outer cell to the one before it, so the sum over
    // any outer range later costs one subtraction per cell instead of a loop over the range.
    for (int a = 0; a < outerCells; ++a)
        for (std::size_t c = 0; c < layer; ++c) {
            const std::size_t here = std::size_t(a) * layer + c;
            outerSkin[here + layer] = outerSkin[here] + counts.skin()[here];
            outerOther[here + layer] = outerOther[here] + counts.other()[here];
        }

    // Per outer range, the cumulative sums over the middle and inner
    // channels: (b, c) holds the cells below middle cell b and inner cell c.
    const std::size_t rowLength = std::size_t(innerCells) + 1;
    std::vector<std::int64_t> planeSkin((std::size_t(middleCells) + 1) * rowLength, 0);
    std::vector<std::int64_t> planeOther(planeSkin.size(), 0);
    const std::vector<AxisRange> outerRanges = rangesOf(outerAxis);
    const std::vector<AxisRange> middleRanges = rangesOf(middleAxis);

    Sweep sweep;
    sweep.cuts = int(innerAxis.cuts.size());
    for (auto* v : {&sweep.startSkin, &sweep.endSkin, &sweep.startOther, &sweep.endOther})
        v->assign(std::size_t(sweep.cuts), 0);

    Search search;
    search.objective = objective;
    search.skin = skinPixels;
    search.other = otherPixels;

    const std::size_t top = std::size_t(outerCells) * layer;
    for (const AxisRange& o : outerRanges) {
        const std::size_t from = std::size_t(o.firstCell) * layer;
        const std::size_t to = std::size_t(o.lastCell + 1) * layer;
        // Rebuilds the two-dimensional sums for this outer range. Row 0 and column 0 are never
        // written and keep their zeros, so the arrays can be reused without clearing.
        for (int b = 0; b < middleCells; ++b) {
            std::int64_t rowSkin = 0, rowOther = 0;
            for (int c = 0; c < innerCells; ++c) {
                const std::size_t cell = std::size_t(b) * std::size_t(innerCells) + std::size_t(c);
                // A range through 0 holds the cells from its start to the top
                // and those up to its end.
                const std::int64_t s =
                    o.wraps ? outerSkin[top + cell] - outerSkin[from + cell] + outerSkin[to + cell]
                            : outerSkin[to + cell] - outerSkin[from + cell];
                // With three cuts there are 7 cells; the range through 0 from cut 2 to cut 0 holds
                // cells 5, 6, 0 and 1, formed as sums[7] − sums[5] + sums[2].
                const std::int64_t n = o.wraps ? outerOther[top + cell] - outerOther[from + cell] +
                                                     outerOther[to + cell]
                                               : outerOther[to + cell] - outerOther[from + cell];
                rowSkin += s;
                rowOther += n;
                const std::size_t at = std::size_t(b + 1) * rowLength + std::size_t(c + 1);
                planeSkin[at] = planeSkin[at - rowLength] + rowSkin;
                planeOther[at] = planeOther[at - rowLength] + rowOther;
            }
        }
        for (const AxisRange& m : middleRanges) {
            // Two rows of the sums bound the middle range, and their difference at a column counts
            // the cells below that inner cell. The wraps flag is not consulted, so a middle axis
            // must not wrap.
            const std::int64_t* lowSkin = &planeSkin[std::size_t(m.firstCell) * rowLength];
            const std::int64_t* highSkin = &planeSkin[std::size_t(m.lastCell + 1) * rowLength];
            const std::int64_t* lowOther = &planeOther[std::size_t(m.firstCell) * rowLength];
            const std::int64_t* highOther = &planeOther[std::size_t(m.lastCell + 1) * rowLength];
            for (int k = 0; k < sweep.cuts; ++k) {
                // Cut k's own cell is 2k + 1: below it are the cells < 2k + 1,
                // up to it those < 2k + 2.
                const std::size_t below = std::size_t(2 * k + 1), upTo = std::size_t(2 * k + 2);
                sweep.startSkin[std::size_t(k)] = highSkin[below] - lowSkin[below];
                sweep.endSkin[std::size_t(k)] = highSkin[upTo] - lowSkin[upTo];
                sweep.startOther[std::size_t(k)] = highOther[below] - lowOther[below];
                sweep.endOther[std::size_t(k)] = highOther[upTo] - lowOther[upTo];
            }
            search.consider(sweep, o, m);
        }
    }

    // Happens when no acceptable range holds skin, for instance with recall@fpr=0 if every range
    // that contains skin also contains another pixel.
    if (!search.found) throw Exception("no box meets the objective " + objectiveText(objective));

    BoxFit fit;
    // Starting from the defaults gives the bounds their full number of entries; place then
    // overwrites those of each axis that has cuts. For a hue range through 0 the smallest hue is
    // stored above the largest, the form hueInside expects.
    fit.bounds = counts.rule().defaults();
    auto place = [&](const BoxAxis& axis, int startCut, int endCut) {
        if (axis.cuts.empty()) return;
        fit.bounds[std::size_t(axis.minBound)] = axis.cuts[std::size_t(startCut)];
        fit.bounds[std::size_t(axis.maxBound)] = axis.cuts[std::size_t(endCut)];
    };
    place(outerAxis, search.outer.startCut, search.outer.endCut);
    place(middleAxis, search.middle.startCut, search.middle.endCut);
    place(innerAxis, search.box.i, search.box.j);
    const std::int64_t tp = search.box.tp, fp = search.box.fp;
    fit.scores = scoresFromCounts(tp, fp, search.skin - tp, search.other - fp);
    fit.objective = objectiveValue(objective, fit.scores);
    return fit;
}

SkinCandidateCounts::SkinCandidateCounts(std::size_t candidates)
    : m_tp(candidates), m_fp(candidates), m_fn(candidates), m_tn(candidates) {}

Scores SkinCandidateCounts::scores(std::size_t c) const {
    return scoresFromCounts(m_tp[c], m_fp[c], m_fn[c], m_tn[c]);
}

// The skin and other totals belong to the picture and are shared by all candidates, so misses
// follow by subtraction: 100 skin pixels with tp 80 add 20 to fn. Both spans need an entry for
// each candidate.
void SkinCandidateCounts::addPicture(std::span<const std::int64_t> tp,
                                     std::span<const std::int64_t> fp, std::int64_t skin,
                                     std::int64_t other) {
    for (std::size_t c = 0; c < m_tp.size(); ++c) {
        m_tp[c] += tp[c], m_fp[c] += fp[c];
        m_fn[c] += skin - tp[c], m_tn[c] += other - fp[c];
    }
    ++m_pictures;
}

void SkinCandidateCounts::add(const SkinCandidateCounts& other) {
    if (other.candidates() != candidates())
        throw std::invalid_argument("counts of " + std::to_string(other.candidates()) +
                                    " skin candidates cannot be added to counts of " +
                                    std::to_string(candidates()));
    // Counts from a worker's bytes are each within the bound; their sums
    // must stay so too, as the box and histogram counts' do.
    checkCountsSum(m_tp, m_fp, m_pictures, other.m_tp, other.m_fp, other.m_pictures);
    // The picture counts were covered by the first check, so zeros are passed here. Both checks
    // precede the loop, before any tally changes.
    checkCountsSum(m_fn, m_tn, 0, other.m_fn, other.m_tn, 0);
    for (std::size_t c = 0; c < m_tp.size(); ++c) {
        m_tp[c] += other.m_tp[c], m_fp[c] += other.m_fp[c];
        m_fn[c] += other.m_fn[c], m_tn[c] += other.m_tn[c];
    }
    m_pictures += other.m_pictures;
}

} // namespace imaging
