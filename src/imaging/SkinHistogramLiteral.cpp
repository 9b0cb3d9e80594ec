// The histogram rule as written: a colour's lookup cell, its centre, the
// centre's model cell, the cell's likelihood ratio against the threshold. The
// fast form decides each lookup cell with histogramCellDecision from here, so
// both round alike.
#include "imaging/SkinDetection.h"
#include "imaging/SkinHistogram.h"
#include "imaging/SkinHistogramCells.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

// Used by histogramCellRatio when it is handed a threshold and no model.
constexpr double kHsvDefaults[] = {kHsvBounds[0].defaultValue, kHsvBounds[1].defaultValue,
                                   kHsvBounds[2].defaultValue, kHsvBounds[3].defaultValue,
                                   kHsvBounds[4].defaultValue, kHsvBounds[5].defaultValue};

// Cuts 0 … full into equal levels by truncation. The clamp catches value == full, which an HSV
// saturation or value of 1.0 reaches: at 32 levels that gives 32, one past the last, and becomes
// 31.
int levelOf(double value, double full, int levels) {
    const int level = int(value / full * levels);
    return std::clamp(level, 0, levels - 1);
}

} // namespace

// Reads the three channel levels as digits in base `levels`, the first channel weighing most. RGB
// (255, 0, 128) at 32 levels gives 31, 0 and 16, hence (31 * 32 + 0) * 32 + 16 = 31760.
// LookupModelCells::row must give the same number for a cell's centre.
int histogramModelCell(HistogramSpace space, int levels, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b) {
    double c0 = r, c1 = g, c2 = b, full0 = 256, full1 = 256, full2 = 256;
    if (space == HistogramSpace::YCrCb) {
        // The full-range YCrCb of JPEG, each channel 0 … 256.
        c0 = 0.299 * r + 0.587 * g + 0.114 * b;
        c1 = 128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b;
        c2 = 128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b;
    } else if (space == HistogramSpace::Hsv) {
        // The hexagonal hue in degrees, saturation (max − min) / max, value
        // max / 255.
        const double max = std::max({double(r), double(g), double(b)});
        const double min = std::min({double(r), double(g), double(b)});
        const double chroma = max - min;
        double hue = 0.0;
        if (chroma > 0) {
            // Adding 6 before fmod keeps the red case from going negative: g − b = −chroma gives
            // 5, or 300 degrees.
            if (max == r)
                hue = 60.0 * std::fmod((g - b) / chroma + 6.0, 6.0);
            else if (max == g)
                hue = 60.0 * ((b - r) / chroma + 2.0);
            else
                hue = 60.0 * ((r - g) / chroma + 4.0);
        }
        c0 = hue, full0 = 360.0;
        c1 = max > 0 ? chroma / max : 0.0, full1 = 1.0;
        c2 = max / 255.0, full2 = 1.0;
    }
    return (levelOf(c0, full0, levels) * levels + levelOf(c1, full1, levels)) * levels +
           levelOf(c2, full2, levels);
}

// The 1 added to the other count, matched by `cells` in the total, keeps the divisor above zero
// where no other sample fell. Skin 10 of 1000 against other 4 of 9000 in 1000 cells gives 0.01 /
// (5 / 10000) = 20.
double histogramOdds(double skin, double other, double skinTotal, double otherTotal, double cells) {
    return (skin / skinTotal) / ((other + 1.0) / (otherTotal + cells));
}

// The skin count is not smoothed, so with a positive skinTotal a cell without skin samples gives
// minus infinity, below any finite threshold.
double histogramLogRatio(double skin, double other, double skinTotal, double otherTotal,
                         double cells) {
    return std::log(histogramOdds(skin, other, skinTotal, otherTotal, cells));
}

namespace {

double centreOf(int q) {
    return double((q << 2) + 2);
}

// HSV's three cases of the maximum, in the literal form's order of tests.
constexpr int kHueCases = 3;
constexpr int kDifferences = 2 * 64 - 1;

} // namespace

// Does the per-channel work of histogramModelCell once per level, leaving row() with lookups and,
// for YCrCb, a few additions.
LookupModelCells::LookupModelCells(HistogramSpace space, int levels)
    : m_space(space), m_levels(levels) {
    if (space == HistogramSpace::Rgb) {
        for (int q = 0; q < kQ; ++q)
            m_level[std::size_t(q)] = levelOf(centreOf(q), 256, levels);
    } else if (space == HistogramSpace::YCrCb) {
        // The literal form's products, each rounded once as there.
        for (int q = 0; q < kQ; ++q) {
            const double c = centreOf(q);
            // 128 is folded into the red terms because the literal form adds it to red's product
            // first; row() can then add in the same order and round the same way.
            const double terms[9] = {0.299 * c,
                                     0.587 * c,
                                     0.114 * c,
                                     128.0 + 0.5 * c,
                                     0.418688 * c,
                                     0.081312 * c,
                                     128.0 - 0.168736 * c,
                                     0.331264 * c,
                                     0.5 * c};
            for (std::size_t k = 0; k < 9; ++k)
                m_terms[k][std::size_t(q)] = terms[k];
        }
    } else {
        // Centres differ by 4 times the difference of their levels, so the
        // hue and the saturation of a cell are those of its differences, exactly.
        for (int q = 0; q < kQ; ++q)
            m_level[std::size_t(q)] = levelOf(centreOf(q) / 255.0, 1.0, levels);
        m_saturation.assign(std::size_t(kQ * kQ), 0);
        for (int max = 0; max < kQ; ++max)
            for (int chroma = 1; chroma <= max; ++chroma)
                m_saturation[std::size_t(max * kQ + chroma)] =
                    std::int16_t(levelOf(double(4 * chroma) / centreOf(max), 1.0, levels));
        // Indexed by case, difference and chroma; only |d| ≤ chroma is filled, which is all row()
        // can ask for. Case 1 with d = −3 and chroma 10 sits at (127 + 60) * 64 + 10 = 11978 and
        // holds the level of 60 * (−0.3 + 2) = 102 degrees.
        m_hue.assign(std::size_t(kHueCases * kDifferences * kQ), 0);
        for (int chroma = 1; chroma < kQ; ++chroma)
            for (int d = -chroma; d <= chroma; ++d) {
                const double diff = double(4 * d), c = double(4 * chroma);
                const double hues[kHueCases] = {60.0 * std::fmod(diff / c + 6.0, 6.0),
                                                60.0 * (diff / c + 2.0), 60.0 * (diff / c + 4.0)};
                for (int k = 0; k < kHueCases; ++k)
                    m_hue[std::size_t((k * kDifferences + d + 63) * kQ + chroma)] =
                        std::int16_t(levelOf(hues[k], 360.0, levels));
            }
    }
}

// Fills kQ model cells, one per blue level, for one pair of red and green. Green's level is the
// low six bits and red's the bits above, so 130 means red 2, green 2.
void LookupModelCells::row(int redGreen, std::int32_t* cells) const {
    const int qr = redGreen >> 6, qg = redGreen & 63, n = m_levels;
    if (m_space == HistogramSpace::Rgb) {
        const int base = (m_level[std::size_t(qr)] * n + m_level[std::size_t(qg)]) * n;
        for (int qb = 0; qb < kQ; ++qb)
            cells[qb] = base + m_level[std::size_t(qb)];
    } else if (m_space == HistogramSpace::YCrCb) {
        const auto& t = m_terms;
        const double y = t[0][std::size_t(qr)] + t[1][std::size_t(qg)];
        const double cr = t[3][std::size_t(qr)] - t[4][std::size_t(qg)];
        const double cb = t[6][std::size_t(qr)] - t[7][std::size_t(qg)];
        for (int qb = 0; qb < kQ; ++qb) {
            const std::size_t b = std::size_t(qb);
            cells[qb] = (levelOf(y + t[2][b], 256, n) * n + levelOf(cr - t[5][b], 256, n)) * n +
                        levelOf(cb + t[8][b], 256, n);
        }
    } else {
        for (int qb = 0; qb < kQ; ++qb) {
            const int max = std::max({qr, qg, qb}), chroma = max - std::min({qr, qg, qb});
            int hue = 0;
            if (chroma > 0) {
                // k must number the cases as the constructor's `hues` does, with d that case's
                // difference; ties go to red, then green, as in histogramModelCell.
                const int k = max == qr ? 0 : max == qg ? 1 : 2;
                const int d = k == 0 ? qg - qb : k == 1 ? qb - qr : qr - qg;
                hue = m_hue[std::size_t((k * kDifferences + d + 63) * kQ + chroma)];
            }
            cells[qb] = (hue * n + m_saturation[std::size_t(max * kQ + chroma)]) * n +
                        m_level[std::size_t(max)];
        }
    }
}

double histogramCellRatio(int lookupCell, RuleBounds values) {
    const std::array<std::uint8_t, 3> c = lookupCentre(lookupCell);
    if (values.size() == 1)
        return isSkinHsvLiteral(c[0], c[1], c[2], kHsvDefaults) ? kDefaultLogRatio
                                                                : -kDefaultLogRatio;
    const int levels = int(values[packed::kLevels]);
    const int cells = levels * levels * levels;
    const int cell = histogramModelCell(HistogramSpace(std::uint32_t(values[packed::kSpace])),
                                        levels, c[0], c[1], c[2]);
    // The skin counts of all cells come first, then the other counts in the same order: 8 levels
    // make 512 cells, so cell 10 has its counts at offsets 10 and 522 from kCounts.
    return histogramLogRatio(values[packed::kCounts + std::size_t(cell)],
                             values[packed::kCounts + std::size_t(cells + cell)],
                             values[packed::kSkinTotal], values[packed::kOtherTotal], cells);
}

// values[0] is the threshold, and a ratio equal to it is accepted.
bool histogramCellDecision(int lookupCell, RuleBounds values) {
    return histogramCellRatio(lookupCell, values) >= values[0];
}

bool isSkinHistogramLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds) {
    return histogramCellDecision(lookupCellOf(r, g, b), bounds);
}

void histogramSkinLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds) {
    // Must come before the pass: histogramCellRatio indexes the model for each decision and tests
    // its length only against 1.
    checkModelValues(bounds);
    keepAcceptedLiteral(source, work, isSkinHistogramLiteral, bounds);
}

} // namespace imaging
