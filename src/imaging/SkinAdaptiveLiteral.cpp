// The skin rule as written, step by step over the whole picture: each pixel's
// ratio through a pixel read (or, with the picture's own steps, its evidence:
// the ratio held and counted in units, the picture's own colour's term, and
// the sum over the square counted pixel by pixel); certain skin grown one ring of neighbours at a
// time until nothing changes; each region named by the smallest index of its
// pixels, spread the same way, and counted; then the work image painted white
// pixel by pixel and every kept pixel given its colour again.
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinHistogramCells.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace imaging {

namespace {

// Cr and Cb as linear maps of (R, G, B): Y = 0.299 R + 0.587 G + 0.114 B,
// Cr = 0.713 (R − Y), Cb = 0.564 (B − Y).
constexpr double kCr[3] = {0.713 * (1 - 0.299), 0.713 * -0.587, 0.713 * -0.114};
constexpr double kCb[3] = {0.564 * -0.299, 0.564 * -0.587, 0.564 * (1 - 0.114)};

// Every pixel's evidence (steps a–c of SkinAdaptive.h), each step over the
// whole picture.
std::vector<float> evidenceLiteral(const TBitmap& source, RuleBounds histogram,
                                   const SkinOwnSteps& own) {
    const int w = source.width(), h = source.height();
    auto index = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };
    std::vector<std::int32_t> units(std::size_t(w) * std::size_t(h));
    SkinOwnSums sums;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const ColourWord c = source.pixel(x, y);
            const std::uint8_t r = std::uint8_t(c & 0xFF), g = std::uint8_t(c >> 8 & 0xFF),
                               b = std::uint8_t(c >> 16 & 0xFF);
            if (r == 0xFF && g == 0xFF && b == 0xFF) {
                units[index(x, y)] = std::int32_t(-kSkinEvidenceLimit * kSkinEvidenceUnit);
                continue;
            }
            const double ratio = histogramCellRatio(lookupCellOf(r, g, b), histogram);
            const double held = std::clamp(ratio, -kSkinEvidenceLimit, kSkinEvidenceLimit);
            units[index(x, y)] = std::int32_t(std::lround(held * kSkinEvidenceUnit));
            if (own.recentre > 0.0 && ratio >= own.strict) sums.add(r, g, b);
        }
    if (own.recentre > 0.0) {
        const SkinOwnColour colour = skinOwnColourOf(sums, own.recentre);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const ColourWord c = source.pixel(x, y);
                units[index(x, y)] -=
                    colour.term(std::uint8_t(c & 0xFF), std::uint8_t(c >> 8 & 0xFF),
                                std::uint8_t(c >> 16 & 0xFF));
            }
    }
    const int r = own.radius;
    std::vector<float> evidence(units.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::int64_t sum = 0;
            int across = 0, down = 0;
            for (int v = std::max(y - r, 0); v <= std::min(y + r, h - 1); ++v, ++down)
                for (int u = std::max(x - r, 0); u <= std::min(x + r, w - 1); ++u)
                    sum += units[index(u, v)];
            across = std::min(x + r, w - 1) - std::max(x - r, 0) + 1;
            evidence[index(x, y)] = skinEvidenceOf(sum, across, down, r);
        }
    return evidence;
}

} // namespace

SkinOwnColour skinOwnColourOf(const SkinOwnSums& sums, double recentre) {
    SkinOwnColour colour;
    colour.scale = 0.5 * recentre * kSkinEvidenceUnit;
    colour.far = std::int32_t(colour.scale * kSkinOwnFarthest + 0.5);
    if (sums.n < kSkinOwnFewest) return colour;
    colour.known = true;
    const double n = double(sums.n);
    double* mean = colour.mean;
    double cov[3][3];
    for (int i = 0; i < 3; ++i)
        mean[i] = double(sums.s[i]) / n;
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j)
            cov[i][j] = cov[j][i] = (double(sums.ss[i][j]) - n * mean[i] * mean[j]) / (n - 1);
    auto spread = [&](const double* u, const double* v) {
        double total = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                total += u[i] * cov[i][j] * v[j];
        return total;
    };
    // The sample covariance in Cr–Cb, one added on the diagonal so that a
    // picture of one skin colour still has a spread; then its inverse.
    const double vrr = spread(kCr, kCr) + 1.0, vbb = spread(kCb, kCb) + 1.0, vrb = spread(kCr, kCb);
    const double det = vrr * vbb - vrb * vrb;
    const double irr = vbb / det, ibb = vrr / det, irb = -vrb / det;
    // d² = (c − mean)ᵀ Q (c − mean) with Q = irr·kCr kCrᵀ + irb·(kCr kCbᵀ +
    // kCb kCrᵀ) + ibb·kCb kCbᵀ.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            colour.q[i][j] = irr * kCr[i] * kCr[j] + irb * (kCr[i] * kCb[j] + kCb[i] * kCr[j]) +
                             ibb * kCb[i] * kCb[j];
    return colour;
}

void adaptiveSkinLiteral(const TBitmap& picture, TBitmap& work, RuleBounds bounds) {
    const TBitmap source = picture; // work may be the picture itself
    const std::vector<double> histogram = histogramValuesOfSkin(bounds, 0.0);
    const double seed = bounds[kSkinSeed], grow = bounds[kSkinGrow];
    const SkinOwnSteps own = ownStepsOf(bounds);
    const std::vector<float> evidence =
        own.on() ? evidenceLiteral(source, histogram, own) : std::vector<float>();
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
