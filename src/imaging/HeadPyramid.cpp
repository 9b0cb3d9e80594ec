/*
 * Turns a picture into successively halved grey levels, finds the radii and centres that fit in
 * each, and fills the tables a score reads there. The constructor and rebuild both end in build,
 * which starts at the finest level needed for the smallest head and goes on to coarser ones until
 * they are too small or their heads too large. m_levels and m_data run in step, and the sum
 * lookups index both with the same level number. The buffers in m_data outlive a rebuild, so build
 * rewrites or clears each of them for every level it makes.
 */
#include "imaging/HeadPyramid.h"

#include "imaging/PixelKernels.h"
#include "imaging/Scores.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace imaging {

namespace {

// The grey levels of a picture (luma with the usual weights in 8-bit fixed
// point), and its mean chroma (largest less smallest
// channel) on the way.
void greyLevels(const TBitmap& picture, std::vector<std::uint8_t>& grey, double& chroma) {
    grey.resize(std::size_t(picture.width()) * std::size_t(picture.height()));
    std::uint8_t* out = grey.data();
    std::uint64_t total = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        // A row is summed in 32 bits, enough for 255 per pixel over 16 million pixels, and the
        // picture in 64.
        std::uint32_t row = 0;
        for (int x = 0; x < picture.width(); ++x, p += 3) {
            const std::uint32_t b = p[0], g = p[1], r = p[2];
            // The weights add up to 256, so a pixel with three equal channels v keeps its value,
            // (256 v + 128) >> 8 = v, and white stays at 255 within the byte.
            out[x] = std::uint8_t((29 * b + 150 * g + 77 * r + 128) >> 8);
            const std::uint32_t hi = std::max(std::max(b, g), r);
            const std::uint32_t lo = std::min(std::min(b, g), r);
            row += hi - lo;
        }
        out += picture.width();
        total += row;
    }
    chroma = grey.empty() ? 0.0 : double(total) / double(grey.size());
}

// Each side halved (rounded up), each pixel the rounded mean of the 2 × 2
// block it covers (of the pixels the block has at the last column or row).
void halved(const std::vector<std::uint8_t>& grey, std::int32_t width, std::int32_t height,
            std::vector<std::uint8_t>& out) {
    const std::int32_t w = (width + 1) / 2, h = (height + 1) / 2;
    out.resize(std::size_t(w) * std::size_t(h));
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* r0 = grey.data() + std::size_t(2 * y) * std::size_t(width);
        const std::uint8_t* r1 = 2 * y + 1 < height ? r0 + width : r0;
        std::uint8_t* o = out.data() + std::size_t(y) * std::size_t(w);
        for (std::int32_t x = 0; x < w; ++x) {
            // At an odd last column or row the same pixel is read twice, which leaves the mean of
            // the pixels that exist: 10 above 13 gives (10 + 10 + 13 + 13 + 2) >> 2 = 12.
            const std::int32_t x1 = 2 * x + 1 < width ? 2 * x + 1 : 2 * x;
            o[x] = std::uint8_t((r0[2 * x] + r0[x1] + r1[2 * x] + r1[x1] + 2) >> 2);
        }
    }
}

// Into `sums`, whatever it held: every entry is written.
template <bool squared = false, class Sum, class T>
void sumsOf(const std::vector<T>& values, std::int32_t width, std::int32_t height,
            std::vector<Sum>& sums) {
    const std::size_t stride = std::size_t(width) + 1;
    sums.resize(stride * (std::size_t(height) + 1));
    // Written out because resize leaves old entries as they were in a reused buffer, and every
    // later row builds on this one.
    std::fill_n(sums.begin(), stride, Sum(0));
    for (std::int32_t y = 0; y < height; ++y) {
        Sum row = 0;
        const T* in = values.data() + std::size_t(y) * std::size_t(width);
        Sum* above = sums.data() + std::size_t(y) * stride;
        Sum* out = above + stride;
        out[0] = 0;
        for (std::int32_t x = 0; x < width; ++x) {
            row += squared ? Sum(in[x]) * in[x] : Sum(in[x]);
            out[x + 1] = above[x + 1] + row;
        }
    }
}

// The strips above and to the left are taken off the sum up to (x1, y1), and their common corner,
// taken off twice, is added back. The corners must lie within the table, which clippedSum sees to.
// Sum is unsigned, so a step may wrap round and the result still holds as long as the rectangle's
// own sum fits.
template <class Sum>
Sum rectangleSum(const std::vector<Sum>& sums, std::int32_t width, std::int32_t x0, std::int32_t y0,
                 std::int32_t x1, std::int32_t y1) {
    const std::size_t stride = std::size_t(width) + 1;
    return sums[std::size_t(y1) * stride + std::size_t(x1)] -
           sums[std::size_t(y0) * stride + std::size_t(x1)] -
           sums[std::size_t(y1) * stride + std::size_t(x0)] +
           sums[std::size_t(y0) * stride + std::size_t(x0)];
}

// The Sobel gradient with the border pixels repeated outwards.
void gradientOf(PyramidLevel& level, std::int32_t width, std::int32_t height) {
    const std::size_t count = std::size_t(width) * std::size_t(height);
    level.gx.resize(count);
    level.gy.resize(count);
    const std::uint8_t* g = level.grey.data();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* up = g + std::size_t(std::max(y - 1, 0)) * std::size_t(width);
        const std::uint8_t* mid = g + std::size_t(y) * std::size_t(width);
        const std::uint8_t* down =
            g + std::size_t(std::min(y + 1, height - 1)) * std::size_t(width);
        std::int16_t* gx = level.gx.data() + std::size_t(y) * std::size_t(width);
        std::int16_t* gy = level.gy.data() + std::size_t(y) * std::size_t(width);
        auto at = [&](std::int32_t x) {
            const std::int32_t l = std::max(x - 1, 0);
            const std::int32_t r = std::min(x + 1, width - 1);
            // At most 4 × 255 = 1020 either way, so 16 bits hold it. A ramp of one grey level per
            // pixel gives 4 × 2 = 8 inside the picture, but 4 at the border, where the repeated
            // pixel halves the distance.
            gx[x] = std::int16_t((up[r] + 2 * mid[r] + down[r]) - (up[l] + 2 * mid[l] + down[l]));
            gy[x] = std::int16_t((down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]));
        };
        at(0);
        // The inside of the row, where no neighbour needs repeating.
        for (std::int32_t x = 1; x + 1 < width; ++x) {
            gx[x] = std::int16_t((up[x + 1] + 2 * mid[x + 1] + down[x + 1]) -
                                 (up[x - 1] + 2 * mid[x - 1] + down[x - 1]));
            gy[x] = std::int16_t((down[x - 1] + 2 * down[x] + down[x + 1]) -
                                 (up[x - 1] + 2 * up[x] + up[x + 1]));
        }
        if (width > 1) at(width - 1);
    }
}

// The half step in the angle keeps samples off the axes and makes sample i the mirror image of
// sample 31 − i. The normal is the direction of the ellipse equation's gradient, (s / a, −c / b),
// brought to length 1; it stays exact to float while the offsets are rounded to pixels.
std::array<OutlineSample, kOutlineSamples> samplesOf(std::int32_t radius, OutlineFrame frame) {
    std::array<OutlineSample, kOutlineSamples> samples{};
    const double a = frame.scale * radius;
    const double b = frame.scale * HeadPyramid::verticalOf(radius);
    const double lift = frame.lift * HeadPyramid::verticalOf(radius);
    for (int i = 0; i < kOutlineSamples; ++i) {
        const double t = 2 * std::numbers::pi * (i + 0.5) / kOutlineSamples;
        const double s = std::sin(t);
        const double c = std::cos(t);
        // Clockwise on the screen from the top: right is +x, down is +y.
        const double nx = s / a;
        const double ny = -c / b;
        const double n = std::hypot(nx, ny);
        samples[std::size_t(i)] = {std::int32_t(std::lround(a * s)),
                                   std::int32_t(std::lround(-b * c - lift)), float(nx / n),
                                   float(ny / n)};
    }
    return samples;
}

} // namespace

// Goes by each number's role, not its place in the row. If fewer numbers are given than the row
// has, the sizes not reached keep their defaults.
HeadSizes headSizesOf(const HeadScoreRow& row, std::span<const double> numbers) {
    HeadSizes sizes;
    for (std::size_t i = 0; i < row.numbers.size() && i < numbers.size(); ++i) {
        if (row.numbers[i].role == NumberRole::kSmallestHead) sizes.smallest = numbers[i];
        if (row.numbers[i].role == NumberRole::kLargestHead) sizes.largest = numbers[i];
    }
    return sizes;
}

// The skin rule is held by pointer and has to outlive the pyramid. Empty bounds stand for the
// rule's defaults.
HeadPyramid::HeadPyramid(const TBitmap& picture, HeadSizes sizes, const PixelRule& skinRule,
                         std::span<const double> skinBounds, std::size_t partCount,
                         OutlineFrame frame, const PyramidFrame& whole)
    : HeadPicture(picture.width(), picture.height()), m_sizes(sizes), m_skinRule(&skinRule),
      m_skinBounds(skinBounds.empty() ? skinRule.defaults()
                                      : std::vector<double>(skinBounds.begin(), skinBounds.end())),
      m_frame(frame), m_partCount(partCount) {
    build(picture, whole);
}

// Sizes, skin rule, bounds and outline frame stay as constructed. The frame passed here is not
// remembered: without it the picture counts as a whole frame, even after a part.
void HeadPyramid::rebuild(const TBitmap& picture, const PyramidFrame& whole) {
    resize(picture.width(), picture.height());
    build(picture, whole);
}

void HeadPyramid::build(const TBitmap& picture, const PyramidFrame& whole) {
    m_levels.clear();
    m_colourWeight = 0;
    m_meanGradient = 0;
    std::size_t count = 0; // levels made
    // Every buffer of a level is kept for the next picture prepared into it.
    auto finish = [&] { m_data.resize(count); };
    if (picture.empty()) return finish();
    // A part takes the frame's height, so that its heads have the same sizes in pixels as in the
    // whole frame.
    const double height = whole.height > 0 ? whole.height : picture.height();
    // A head is about 2.4 radii tall, so with the default shares a height of 480 gives radii from
    // 48 / 2.4 = 20 to 360 / 2.4 = 150.
    const double smallest = std::max(m_sizes.smallest * height / 2.4, 1.0);
    const double largest = m_sizes.largest * height / 2.4;
    if (largest < smallest) return finish();

    // The first level: the largest reduction whose radii still reach down to
    // the smallest head.
    int first = 1;
    // For a smallest radius of 20, 2 × 8 = 16 still reaches it and 4 × 8 = 32 does not, so the
    // first reduction is 2.
    while (first * 2 * kLevelRadii.front() <= smallest && first * 2 <= kMaxReduction)
        first *= 2;

    TBitmap& colour = m_colour;
    if (first > 1) reducePicture(picture, colour, first, m_rowSums);
    const TBitmap& firstPicture = first > 1 ? colour : picture;
    double chroma = 0;
    std::vector<std::uint8_t>& grey = m_grey;
    greyLevels(firstPicture, grey, chroma);
    // A mean chroma of 14 gives (14 − 4) / (24 − 4) = 0.5. A part uses the frame's weight, so the
    // skin counts the same whatever colours the cut happens to hold.
    m_colourWeight =
        whole.hasStatistics
            ? whole.colourWeight
            : std::clamp((chroma - kGreyChroma) / (kColourfulChroma - kGreyChroma), 0.0, 1.0);
    // Colour levels only for the skin rule, which a grey picture never asks.
    const bool skin = m_colourWeight > 0;
    // The loop halves m_colour in place and the skin rule reads it, so at reduction 1 it needs its
    // own copy of the picture.
    if (skin && first == 1) colour = picture;

    std::int32_t width = firstPicture.width();
    std::int32_t levelHeight = firstPicture.height();
    for (int f = first; f <= kMaxReduction; f *= 2) {
        // Done before any level can be left out, since the next reduction is made from this one;
        // grey and colour have to be halved together.
        if (f > first) {
            halved(grey, width, levelHeight, m_halved);
            std::swap(grey, m_halved);
            width = (width + 1) / 2;
            levelHeight = (levelHeight + 1) / 2;
            if (skin) reducePicture(colour, colour, 2, m_rowSums);
        }
        // Radius 4 needs 9 pixels with its centre, and every coarser level is smaller still.
        if (width < 2 * kSmallestRadius + 1 || levelHeight < 2 * kSmallestRadius + 1) break;
        HeadLevel level;
        level.reduction = f;
        level.offset = 0;
        level.width = width;
        level.height = levelHeight;
        std::vector<std::int32_t> radii;
        if (f == 1)
            for (std::int32_t r = kSmallestRadius; r < kLevelRadii.front(); ++r)
                radii.push_back(r);
        radii.insert(radii.end(), kLevelRadii.begin(), kLevelRadii.end());
        // A level left out below has not raised count, so the next one takes the same slot.
        if (count == m_data.size()) m_data.emplace_back();
        PyramidLevel& data = m_data[count];
        data.outlines.clear();
        for (const std::int32_t r : radii) {
            const double full = double(r) * f;
            // Rounded outwards, so a smallest radius of 16.7 still lets in 16.
            if (full < std::floor(smallest) || full > std::ceil(largest)) continue;
            const std::int32_t b = std::int32_t(std::lround(verticalOf(r)));
            HeadLevel::Centres c{r, level.width - 1 - r, b, level.height - 1 - b};
            const std::array<OutlineSample, kOutlineSamples> outline = samplesOf(r, m_frame);
            for (const OutlineSample& p : outline) {
                // Each sample narrows the inclusive range of centres: in a level 40 wide, radius
                // 10 allows x from 10 to 29, and samples at −12 and +12 cut that to 12 to 27.
                c.xMin = std::max(c.xMin, -p.dx);
                c.xMax = std::min(c.xMax, level.width - 1 - p.dx);
                c.yMin = std::max(c.yMin, -p.dy);
                c.yMax = std::min(c.yMax, level.height - 1 - p.dy);
            }
            if (c.xMin > c.xMax || c.yMin > c.yMax) continue;
            // Pushed together, so that index i means the same radius in radii, centres and
            // outlines.
            level.radii.push_back(r);
            level.centres.push_back(c);
            data.outlines.push_back(outline);
        }
        if (level.radii.empty()) {
            // Even the smallest regular radius is past the largest head here, and coarser levels
            // only go further: for a largest of 150, reduction 32 starts at 256.
            if (double(kLevelRadii.front()) * f > largest) break;
            continue;
        }
        // True for any level under the default range. For a part searched at radii 20 to 30,
        // reduction 1 with its radii up to 15 is not searched, while reduction 2 is.
        bool searched = false;
        for (const std::int32_t r : level.radii)
            searched = searched || (std::int64_t(r) * f >= whole.radiusMin &&
                                    std::int64_t(r) * f <= whole.radiusMax);
        // Each buffer written whole, or emptied for a level that keeps none.
        data.grey = grey;
        // The finest level needs its gradient even when not searched, for the mean below, unless
        // the frame's mean was handed in.
        if (searched || (m_levels.empty() && !whole.hasStatistics)) {
            gradientOf(data, level.width, level.height);
        } else {
            data.gx.clear();
            data.gy.clear();
        }
        if (searched || m_levels.empty())
            sumsOf(data.grey, level.width, level.height, data.greySums);
        else
            data.greySums.clear();
        if (m_levels.empty())
            sumsOf<true>(data.grey, level.width, level.height, data.squareSums);
        else
            data.squareSums.clear();
        if (m_levels.empty() && whole.hasStatistics) {
            m_meanGradient = whole.meanGradient;
        } else if (m_levels.empty()) {
            // Rows are added in float and their totals in double, so float rounding does not build
            // up over the picture. The division by 8 turns Sobel units into grey levels per pixel.
            double total = 0;
            for (std::int32_t y = 0; y < level.height; ++y) {
                const std::size_t at = std::size_t(y) * std::size_t(level.width);
                float row = 0;
                for (std::int32_t x = 0; x < level.width; ++x) {
                    const float gx = data.gx[at + std::size_t(x)];
                    const float gy = data.gy[at + std::size_t(x)];
                    row += std::sqrt(gx * gx + gy * gy);
                }
                total += row;
            }
            m_meanGradient = total / 8 / double(data.gx.size());
        }
        if (skin && searched) {
            // The mask is summed with the level's width and height, so colour has to be at this
            // level's reduction by now.
            const std::vector<std::uint8_t> mask = predictedMask(*m_skinRule, colour, m_skinBounds);
            sumsOf(mask, level.width, level.height, data.skinSums);
        } else {
            data.skinSums.clear();
        }
        // Must come after the tests of m_levels.empty() above, which tell the finest level from
        // the others.
        m_levels.push_back(std::move(level));
        ++count;
    }
    finish();
}

// The sum over a rectangle clipped to the level; nothing for sums a level
// does not keep (the skin of a grey picture, the squares above the finest).
template <class Sum>
Sum HeadPyramid::clippedSum(int level, std::vector<Sum> PyramidLevel::*sums, std::int32_t x0,
                            std::int32_t y0, std::int32_t x1, std::int32_t y1) const {
    const HeadLevel& l = m_levels[std::size_t(level)];
    const std::vector<Sum>& table = m_data[std::size_t(level)].*sums;
    if (table.empty()) return 0;
    // Each upper end is clamped to no less than its lower end, so a rectangle outside the level or
    // turned round becomes empty and sums to 0: at width 40, x from −3 to 5 becomes 0 to 5, and 45
    // to 50 becomes 40 to 40.
    x0 = std::clamp(x0, 0, l.width);
    x1 = std::clamp(x1, x0, l.width);
    y0 = std::clamp(y0, 0, l.height);
    y1 = std::clamp(y1, y0, l.height);
    return rectangleSum(table, l.width, x0, y0, x1, y1);
}

std::uint32_t HeadPyramid::greySum(int level, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                   std::int32_t y1) const {
    return clippedSum(level, &PyramidLevel::greySums, x0, y0, x1, y1);
}

// Squares reach 65025 per pixel, which could overflow 32 bits from about 66,000 pixels on, hence
// the 64-bit sums.
std::uint64_t HeadPyramid::squareSum(int level, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                     std::int32_t y1) const {
    return clippedSum(level, &PyramidLevel::squareSums, x0, y0, x1, y1);
}

// A level outside the searched radii also gives 0, so 0 alone does not mean that the rectangle has
// no skin.
std::uint32_t HeadPyramid::skinSum(int level, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                   std::int32_t y1) const {
    return clippedSum(level, &PyramidLevel::skinSums, x0, y0, x1, y1);
}

} // namespace imaging
