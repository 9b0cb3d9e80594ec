#include "imaging/Filters.h"

#include "imaging/PixelLanes.h"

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

} // namespace imaging
