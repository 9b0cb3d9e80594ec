#include "imaging/Filters.h"

#include "imaging/PixelLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace imaging {

namespace {

constexpr std::uint8_t kOutsideRed = redOf(kOutsideColour);
constexpr std::uint8_t kWhiteLevel = 0xFF;

// Red r is black when r ≤ blackMax: the reds below the level, counted.
struct BlackAndWhiteFast {
    static constexpr std::span<const RuleBound> kBounds = kThresholdBounds;
    static constexpr Paint kPaint = Paint::Black;
    static constexpr bool kSixteenBit = false;

    struct Derived {
        std::uint8_t blackMax = 0;
        bool exact = false; // false when no red is black: the literal runs
    };

    static Derived derive(RuleBounds bounds) {
        int blackMax = -1;
        while (blackMax < 255 && isBlackLiteral(std::uint8_t(blackMax + 1), 0, 0, bounds))
            ++blackMax;
        if (blackMax < 0) return {};
        return {std::uint8_t(blackMax), true};
    }

    static bool one(std::uint8_t r, std::uint8_t, std::uint8_t, const Derived& d) {
        return r <= d.blackMax;
    }

    static bool literal(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds) {
        return isBlackLiteral(r, g, b, bounds);
    }
};

// Writes `count` white pixels from `out` on.
void fillWhite(std::uint8_t* out, int count) {
    std::memset(out, kWhiteLevel, std::size_t(count) * TBitmap::kBytesPerPixel);
}

// The edge threshold as a whole number: a sum g (0 … 510) is an edge when
// g > step, that is g > stepFloor.
int stepFloor(RuleBounds bounds) {
    const double step = bounds[edges::kStep];
    if (std::isnan(step)) return 510; // no sum exceeds it
    return int(std::clamp(std::floor(step), -1.0, 510.0));
}

} // namespace

} // namespace imaging

#define QUORVANE_BUILD_FILE "imaging/FiltersLanes.inc"
#include "imaging/PixelBuilds.inc"

namespace imaging {

void blackAndWhite(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                   const PixelKernels& kernels) {
    runColourRule<BlackAndWhiteFast>(source, work, bounds, kernels);
}

PreparedRun prepareBlackAndWhite(RuleBounds bounds, const PixelKernels& kernels) {
    return prepareColourRule<BlackAndWhiteFast>(bounds, kernels);
}

void edgeMap(const TBitmap& source, TBitmap& work) {
    static const std::vector<double> kDefaults = defaultsOf(kEdgeBounds);
    edgeMap(source, work, kDefaults, pixelKernels());
}

void edgeMap(const TBitmap& source, TBitmap& work, RuleBounds bounds, const PixelKernels& kernels) {
    using namespace edges;
    checkBoundCount(bounds, kEdgeBounds);
    const int step = stepFloor(bounds);
    fromSource(source, work, [&](const TBitmap& from, TBitmap& to) {
        takeSizeOf(from, to);
        const int width = from.width();
        const int height = from.height();
        const int lastX = width - kFrameRight;   // last computed column
        const int lastY = height - kFrameBottom; // last computed row
        if (lastX < kFrameLeft || lastY < kFrameTop) {
            // Narrower or shorter than 6 pixels: nothing is computed.
            for (int y = 0; y < height; ++y)
                fillWhite(to.row(y), width);
            return;
        }

        // The red bytes of one source row, plus the outside value one past
        // the last column, which the last computed column reads. The row
        // below the last one, which the last computed row reads, is outside
        // throughout.
        const auto extractRed = [&](int y, std::uint8_t* red) {
            if (y >= height) {
                std::memset(red, kOutsideRed, std::size_t(width) + 1);
                return;
            }
            kernels.redOf(from.row(y), red, std::size_t(width));
            red[width] = kOutsideRed;
        };

        // Rows y + 2, y + 3 and y + 4 of the source for map row y; the
        // buffers rotate, so each source row is extracted once.
        std::vector<std::uint8_t> buffers(3 * (std::size_t(width) + 1));
        std::uint8_t* above = buffers.data();
        std::uint8_t* middle = above + width + 1;
        std::uint8_t* below = middle + width + 1;
        // One grey level per pixel of a map row, the frame columns white.
        std::vector<std::uint8_t> level(std::size_t(width), kWhiteLevel);

        extractRed(kFrameTop + kShift - 1, above);
        extractRed(kFrameTop + kShift, middle);
        for (int y = 0; y < kFrameTop; ++y)
            fillWhite(to.row(y), width);
        for (int y = kFrameTop; y <= lastY; ++y) {
            extractRed(y + kShift + 1, below);
            // Map pixel x looks at middle[x + 2], middle[x + 4], above[x + 3]
            // and below[x + 3]: the kernel's i is x − 2, its middle[i] is
            // middle[x + 2].
            constexpr int kFirst = kFrameLeft + kShift - 1;
            kernels.edgeLevels(above + kFirst, middle + kFirst, below + kFirst,
                               level.data() + kFrameLeft, std::size_t(lastX - kFrameLeft + 1),
                               step);
            kernels.spreadLevels(level.data(), to.row(y), std::size_t(width));
            std::swap(above, middle);
            std::swap(middle, below);
        }
        for (int y = lastY + 1; y < height; ++y)
            fillWhite(to.row(y), width);
    });
}

void edgeMapBlack(const TBitmap& part, std::int32_t partX, std::int32_t partY, std::int32_t width,
                  std::int32_t height, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1, RuleBounds bounds, const PixelKernels& kernels,
                  std::uint8_t* black, std::ptrdiff_t stride) {
    using namespace edges;
    checkBoundCount(bounds, kEdgeBounds);
    if (x1 <= x0 || y1 <= y0) return;
    const int step = stepFloor(bounds);
    for (std::int32_t y = y0; y < y1; ++y)
        std::memset(black + (y - y0) * stride, 0, std::size_t(x1 - x0));
    // The computed map pixels of the rectangle; the rest is the white frame.
    const std::int32_t cx0 = std::max(x0, kFrameLeft);
    const std::int32_t cx1 = std::min(x1 - 1, width - kFrameRight);
    const std::int32_t cy0 = std::max(y0, kFrameTop);
    const std::int32_t cy1 = std::min(y1 - 1, height - kFrameBottom);
    if (cx0 > cx1 || cy0 > cy1) return;
    // Source columns cx0 + 2 … cx1 + 4: the last one is the outside colour
    // when it lies past the picture, as edgeMap reads it.
    const std::int32_t first = cx0 + kShift - 1;
    const std::size_t n = std::size_t(cx1 - cx0 + 3);
    const std::size_t inside = std::size_t(std::min(cx1 + kShift + 1, width - 1) - first + 1);
    const auto extractRed = [&](std::int32_t y, std::uint8_t* red) {
        if (y >= height) {
            std::memset(red, kOutsideRed, n);
            return;
        }
        kernels.redOf(part.row(y - partY) + 3 * std::size_t(first - partX), red, inside);
        std::memset(red + inside, kOutsideRed, n - inside);
    };
    std::vector<std::uint8_t> buffers(3 * n);
    std::uint8_t* above = buffers.data();
    std::uint8_t* middle = above + n;
    std::uint8_t* below = middle + n;
    const std::size_t count = std::size_t(cx1 - cx0 + 1);
    std::vector<std::uint8_t> level(count);
    extractRed(cy0 + kShift - 1, above);
    extractRed(cy0 + kShift, middle);
    for (std::int32_t y = cy0; y <= cy1; ++y) {
        extractRed(y + kShift + 1, below);
        kernels.edgeLevels(above, middle, below, level.data(), count, step);
        std::uint8_t* out = black + (y - y0) * stride + (cx0 - x0);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = level[i] == 0;
        std::swap(above, middle);
        std::swap(middle, below);
    }
}

} // namespace imaging
