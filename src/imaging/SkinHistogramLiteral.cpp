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

constexpr double kHsvDefaults[] = {kHsvBounds[0].defaultValue, kHsvBounds[1].defaultValue,
                                   kHsvBounds[2].defaultValue, kHsvBounds[3].defaultValue,
                                   kHsvBounds[4].defaultValue, kHsvBounds[5].defaultValue};

int levelOf(double value, double full, int levels) {
    const int level = int(value / full * levels);
    return std::clamp(level, 0, levels - 1);
}

} // namespace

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

double histogramLogRatio(double skin, double other, double skinTotal, double otherTotal,
                         double cells) {
    return std::log((skin / skinTotal) / ((other + 1.0) / (otherTotal + cells)));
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
    return histogramLogRatio(values[packed::kCounts + std::size_t(cell)],
                             values[packed::kCounts + std::size_t(cells + cell)],
                             values[packed::kSkinTotal], values[packed::kOtherTotal], cells);
}

bool histogramCellDecision(int lookupCell, RuleBounds values) {
    return histogramCellRatio(lookupCell, values) >= values[0];
}

bool isSkinHistogramLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds) {
    return histogramCellDecision(lookupCellOf(r, g, b), bounds);
}

void histogramSkinLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds) {
    checkModelValues(bounds);
    keepAcceptedLiteral(source, work, isSkinHistogramLiteral, bounds);
}

} // namespace imaging
