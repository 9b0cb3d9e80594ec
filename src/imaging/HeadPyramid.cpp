#include "imaging/HeadPyramid.h"

#include "imaging/PixelKernels.h"
#include "imaging/Scores.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace imaging {

namespace {

// Luma with the usual weights in 8-bit fixed point.
std::uint8_t greyOf(const std::uint8_t* bgr) {
    return std::uint8_t((29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2] + 128) >> 8);
}

std::vector<std::uint8_t> greyLevels(const TBitmap& picture) {
    std::vector<std::uint8_t> grey(std::size_t(picture.width()) * std::size_t(picture.height()));
    std::uint8_t* out = grey.data();
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        for (int x = 0; x < picture.width(); ++x, p += 3)
            *out++ = greyOf(p);
    }
    return grey;
}

// The mean of largest less smallest channel.
double meanChroma(const TBitmap& picture) {
    if (picture.empty()) return 0;
    std::uint64_t total = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        for (int x = 0; x < picture.width(); ++x, p += 3)
            total += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    }
    return double(total) / (double(picture.width()) * double(picture.height()));
}

template <class Sum = std::uint32_t, bool squared = false, class T>
std::vector<Sum> sumsOf(const std::vector<T>& values, std::int32_t width, std::int32_t height) {
    const std::size_t stride = std::size_t(width) + 1;
    std::vector<Sum> sums(stride * (std::size_t(height) + 1), 0);
    for (std::int32_t y = 0; y < height; ++y) {
        Sum row = 0;
        const T* in = values.data() + std::size_t(y) * std::size_t(width);
        Sum* above = sums.data() + std::size_t(y) * stride;
        Sum* out = above + stride;
        for (std::int32_t x = 0; x < width; ++x) {
            row += squared ? Sum(in[x]) * in[x] : Sum(in[x]);
            out[x + 1] = above[x + 1] + row;
        }
    }
    return sums;
}

// The Sobel gradient over 8 with the border pixels repeated outwards, and its
// length.
void gradientOf(PyramidLevel& level, std::int32_t width, std::int32_t height) {
    const std::size_t count = std::size_t(width) * std::size_t(height);
    level.gx.assign(count, 0);
    level.gy.assign(count, 0);
    level.magnitude.assign(count, 0);
    const std::uint8_t* g = level.grey.data();
    double total = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* up = g + std::size_t(std::max(y - 1, 0)) * std::size_t(width);
        const std::uint8_t* mid = g + std::size_t(y) * std::size_t(width);
        const std::uint8_t* down = g + std::size_t(std::min(y + 1, height - 1)) * std::size_t(width);
        float* gx = level.gx.data() + std::size_t(y) * std::size_t(width);
        float* gy = level.gy.data() + std::size_t(y) * std::size_t(width);
        float* m = level.magnitude.data() + std::size_t(y) * std::size_t(width);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::int32_t l = std::max(x - 1, 0);
            const std::int32_t r = std::min(x + 1, width - 1);
            const int sx = (up[r] + 2 * mid[r] + down[r]) - (up[l] + 2 * mid[l] + down[l]);
            const int sy = (down[l] + 2 * down[x] + down[r]) - (up[l] + 2 * up[x] + up[r]);
            gx[x] = float(sx) / 8;
            gy[x] = float(sy) / 8;
            m[x] = std::sqrt(gx[x] * gx[x] + gy[x] * gy[x]);
            total += m[x];
        }
    }
    level.meanMagnitude = count ? float(total / double(count)) : 0.0f;
}

std::array<OutlineSample, kOutlineSamples> samplesOf(std::int32_t radius) {
    std::array<OutlineSample, kOutlineSamples> samples{};
    const double a = radius;
    const double b = HeadPyramid::verticalOf(radius);
    for (int i = 0; i < kOutlineSamples; ++i) {
        const double t = 2 * std::numbers::pi * (i + 0.5) / kOutlineSamples;
        const double s = std::sin(t);
        const double c = std::cos(t);
        // Clockwise on the screen from the top: right is +x, down is +y.
        const double nx = s / a;
        const double ny = -c / b;
        const double n = std::hypot(nx, ny);
        samples[std::size_t(i)] = {std::int32_t(std::lround(a * s)),
                                   std::int32_t(std::lround(-b * c)), float(nx / n),
                                   float(ny / n)};
    }
    return samples;
}

} // namespace

template <class Sum>
Sum rectangleSum(const std::vector<Sum>& sums, std::int32_t width, std::int32_t x0,
                 std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const std::size_t stride = std::size_t(width) + 1;
    return sums[std::size_t(y1) * stride + std::size_t(x1)] -
           sums[std::size_t(y0) * stride + std::size_t(x1)] -
           sums[std::size_t(y1) * stride + std::size_t(x0)] +
           sums[std::size_t(y0) * stride + std::size_t(x0)];
}

HeadSizes headSizesOf(const HeadScoreRow& row, std::span<const double> numbers) {
    HeadSizes sizes;
    for (std::size_t i = 0; i < row.numbers.size() && i < numbers.size(); ++i) {
        if (row.numbers[i].key == "minHead") sizes.smallest = numbers[i];
        if (row.numbers[i].key == "maxHead") sizes.largest = numbers[i];
    }
    return sizes;
}

HeadPyramid::HeadPyramid(const TBitmap& picture, HeadSizes sizes, const PixelRule& skinRule,
                         std::span<const double> skinBounds, std::size_t partCount)
    : HeadPicture(picture.width(), picture.height()), m_partCount(partCount) {
    if (picture.empty()) return;
    const double height = picture.height();
    const double smallest = std::max(sizes.smallest * height / 2.4, 1.0);
    const double largest = sizes.largest * height / 2.4;
    if (largest < smallest) return;

    // The first level: the largest reduction whose radii still reach down to
    // the smallest head.
    int first = 1;
    while (first * 2 * kLevelRadii.front() <= smallest && first * 2 <= kMaxReduction)
        first *= 2;

    TBitmap colour;
    reducePicture(picture, colour, first);
    m_colourWeight = std::clamp((meanChroma(colour) - kGreyChroma) /
                                    (kColourfulChroma - kGreyChroma),
                                0.0, 1.0);
    const std::vector<double> bounds =
        skinBounds.empty() ? skinRule.defaults()
                           : std::vector<double>(skinBounds.begin(), skinBounds.end());

    for (int f = first; f <= kMaxReduction; f *= 2) {
        if (f > first) reducePicture(colour, colour, 2);
        if (colour.width() < 2 * kSmallestRadius + 1 || colour.height() < 2 * kSmallestRadius + 1)
            break;
        HeadLevel level;
        level.reduction = f;
        level.offset = 0;
        level.width = colour.width();
        level.height = colour.height();
        std::vector<std::int32_t> radii;
        if (f == 1)
            for (std::int32_t r = kSmallestRadius; r < kLevelRadii.front(); ++r)
                radii.push_back(r);
        radii.insert(radii.end(), kLevelRadii.begin(), kLevelRadii.end());
        PyramidLevel data;
        for (const std::int32_t r : radii) {
            const double full = double(r) * f;
            if (full < std::floor(smallest) || full > std::ceil(largest)) continue;
            const std::int32_t b = std::int32_t(std::lround(verticalOf(r)));
            HeadLevel::Centres c{r, level.width - 1 - r, b, level.height - 1 - b};
            if (c.xMin > c.xMax || c.yMin > c.yMax) continue;
            level.radii.push_back(r);
            level.centres.push_back(c);
            data.outlines.push_back(samplesOf(r));
        }
        if (level.radii.empty()) {
            if (double(kLevelRadii.front()) * f > largest) break;
            continue;
        }
        data.grey = greyLevels(colour);
        gradientOf(data, level.width, level.height);
        data.greySums = sumsOf(data.grey, level.width, level.height);
        data.squareSums = sumsOf<std::uint64_t, true>(data.grey, level.width, level.height);
        if (m_colourWeight > 0) {
            const std::vector<std::uint8_t> skin = predictedMask(skinRule, colour, bounds);
            data.skinSums = sumsOf(skin, level.width, level.height);
        }
        m_levels.push_back(std::move(level));
        m_data.push_back(std::move(data));
    }
}

std::uint32_t HeadPyramid::greySum(int level, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                   std::int32_t y1) const {
    const HeadLevel& l = m_levels[std::size_t(level)];
    x0 = std::clamp(x0, 0, l.width);
    x1 = std::clamp(x1, x0, l.width);
    y0 = std::clamp(y0, 0, l.height);
    y1 = std::clamp(y1, y0, l.height);
    return rectangleSum(m_data[std::size_t(level)].greySums, l.width, x0, y0, x1, y1);
}

std::uint64_t HeadPyramid::squareSum(int level, std::int32_t x0, std::int32_t y0,
                                     std::int32_t x1, std::int32_t y1) const {
    const HeadLevel& l = m_levels[std::size_t(level)];
    x0 = std::clamp(x0, 0, l.width);
    x1 = std::clamp(x1, x0, l.width);
    y0 = std::clamp(y0, 0, l.height);
    y1 = std::clamp(y1, y0, l.height);
    return rectangleSum(m_data[std::size_t(level)].squareSums, l.width, x0, y0, x1, y1);
}

std::uint32_t HeadPyramid::skinSum(int level, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                   std::int32_t y1) const {
    const HeadLevel& l = m_levels[std::size_t(level)];
    const PyramidLevel& d = m_data[std::size_t(level)];
    if (d.skinSums.empty()) return 0;
    x0 = std::clamp(x0, 0, l.width);
    x1 = std::clamp(x1, x0, l.width);
    y0 = std::clamp(y0, 0, l.height);
    y1 = std::clamp(y1, y0, l.height);
    return rectangleSum(d.skinSums, l.width, x0, y0, x1, y1);
}

} // namespace imaging
