// The skin rule as written, step by step over the whole picture: each pixel's
// ratio through a pixel read (or, with the picture's own steps, its evidence
// as skinEvidence gives it); certain skin grown one ring of neighbours at a
// time until nothing changes; each region named by the smallest index of its
// pixels, spread the same way, and counted; then the work image painted white
// pixel by pixel and every kept pixel given its colour again.
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinHistogramCells.h"

#include <algorithm>
#include <map>

namespace imaging {

void adaptiveSkinLiteral(const TBitmap& picture, TBitmap& work, RuleBounds bounds) {
    const TBitmap source = picture; // work may be the picture itself
    const std::vector<double> histogram = histogramValuesOfSkin(bounds, 0.0);
    const double seed = bounds[kSkinSeed], grow = bounds[kSkinGrow];
    const SkinOwnSteps own = ownStepsOf(bounds);
    std::vector<float> evidence;
    if (own.on()) {
        std::vector<double> ratios(static_cast<std::size_t>(kLookupCells));
        for (int c = 0; c < kLookupCells; ++c)
            ratios[std::size_t(c)] = histogramCellRatio(c, histogram);
        SkinEvidenceBuffers buffers;
        skinEvidence(source, skinEvidenceCells(ratios, own.strict), own, evidence, buffers);
    }
    const int w = source.width(), h = source.height();
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    auto index = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };

    std::vector<bool> skin(pixels), mayGrow(pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const ColourWord c = source.pixel(x, y);
            const std::uint8_t r = std::uint8_t(c & 0xFF), g = std::uint8_t(c >> 8 & 0xFF),
                               b = std::uint8_t(c >> 16 & 0xFF);
            if (r == 0xFF && g == 0xFF && b == 0xFF) continue; // white is never skin
            const double ratio = own.on() ? evidence[index(x, y)]
                                          : histogramCellRatio(lookupCellOf(r, g, b), histogram);
            skin[index(x, y)] = ratio >= seed;
            mayGrow[index(x, y)] = ratio >= seed || ratio >= grow;
        }

    auto anyNeighbour = [&](int x, int y, auto&& test) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx != 0 || dy != 0) && source.contains(x + dx, y + dy) &&
                    test(index(x + dx, y + dy)))
                    return true;
        return false;
    };

    // Hysteresis: a pixel that may grow joins skin beside it, ring by ring.
    for (bool changed = true; changed;) {
        changed = false;
        const std::vector<bool> before = skin;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (mayGrow[index(x, y)] && !before[index(x, y)] &&
                    anyNeighbour(x, y, [&](std::size_t q) { return bool(before[q]); })) {
                    skin[index(x, y)] = true;
                    changed = true;
                }
    }

    // Regions: every skin pixel takes the smallest name among its skin
    // neighbours until no name changes.
    std::vector<std::size_t> name(pixels);
    for (std::size_t i = 0; i < pixels; ++i)
        name[i] = i;
    for (bool changed = true; changed;) {
        changed = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!skin[index(x, y)]) continue;
                std::size_t smallest = name[index(x, y)];
                anyNeighbour(x, y, [&](std::size_t q) {
                    if (skin[q]) smallest = std::min(smallest, name[q]);
                    return false;
                });
                if (smallest != name[index(x, y)]) {
                    name[index(x, y)] = smallest;
                    changed = true;
                }
            }
    }
    std::map<std::size_t, std::size_t> sizes;
    for (std::size_t i = 0; i < pixels; ++i)
        if (skin[i]) ++sizes[name[i]];

    work = source;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            work.setPixel(x, y, 0x00FFFFFF);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = index(x, y);
            if (skin[i] && double(sizes[name[i]]) >= bounds[kSkinSmallest] * double(pixels))
                work.setPixel(x, y, source.pixel(x, y));
        }
}

} // namespace imaging
