#include "imaging/Filters.h"

#include "imaging/FilterConstants.h"
#include "imaging/PixelKernels.h"
#include "imaging/WorkImage.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::uint8_t kOutsideRed = redOf(kOutsideColour);
constexpr std::uint8_t kWhiteLevel = 0xFF;

// Writes `count` white pixels from `out` on.
void fillWhite(std::uint8_t* out, int count)
{
    std::memset(out, kWhiteLevel, std::size_t(count) * TBitmap::kBytesPerPixel);
}

} // namespace

void blackAndWhite(const TBitmap& source, TBitmap& work)
{
    blackAndWhite(source, work, imaging::pixelKernels());
}

void edgeMap(const TBitmap& source, TBitmap& work)
{
    edgeMap(source, work, imaging::pixelKernels());
}

void blackAndWhite(const TBitmap& source, TBitmap& work, const imaging::PixelKernels& kernels)
{
    if (&source == &work) {
        const TBitmap copy = source;
        blackAndWhite(copy, work, kernels);
        return;
    }
    imaging::takeSizeOf(source, work);
    if (source.empty()) return;
    // Each pixel on its own, and rows without padding: one run of pixels.
    kernels.blackAndWhite(
        source.bits(), work.bits(), std::size_t(source.width()) * std::size_t(source.height()));
}

void edgeMap(const TBitmap& source, TBitmap& work, const imaging::PixelKernels& kernels)
{
    using namespace filters;
    if (&source == &work) {
        const TBitmap copy = source;
        edgeMap(copy, work, kernels);
        return;
    }
    imaging::takeSizeOf(source, work);
    const int width = source.width();
    const int height = source.height();
    const int lastX = width - kEdgeFrameRight;   // last computed column
    const int lastY = height - kEdgeFrameBottom; // last computed row
    if (lastX < kEdgeFrameLeft || lastY < kEdgeFrameTop) {
        // Narrower or shorter than 6 pixels: nothing is computed.
        for (int y = 0; y < height; ++y) fillWhite(work.row(y), width);
        return;
    }

    // The red bytes of one source row, plus the outside value one past the
    // last column, which the last computed column reads. The row below the
    // last one, which the last computed row reads, is outside throughout.
    const auto extractRed = [&](int y, std::uint8_t* red) {
        if (y >= height) {
            std::memset(red, kOutsideRed, std::size_t(width) + 1);
            return;
        }
        kernels.redOf(source.row(y), red, std::size_t(width));
        red[width] = kOutsideRed;
    };

    // Rows y + 2, y + 3 and y + 4 of the source for map row y; the buffers
    // rotate, so each source row is extracted once.
    std::vector<std::uint8_t> buffers(3 * (std::size_t(width) + 1));
    std::uint8_t* above = buffers.data();
    std::uint8_t* middle = above + width + 1;
    std::uint8_t* below = middle + width + 1;
    // One grey level per pixel of a map row, the frame columns white.
    std::vector<std::uint8_t> level(std::size_t(width), kWhiteLevel);

    extractRed(kEdgeFrameTop + kEdgeShift - 1, above);
    extractRed(kEdgeFrameTop + kEdgeShift, middle);
    for (int y = 0; y < kEdgeFrameTop; ++y) fillWhite(work.row(y), width);
    for (int y = kEdgeFrameTop; y <= lastY; ++y) {
        extractRed(y + kEdgeShift + 1, below);
        // Map pixel x looks at middle[x + 2], middle[x + 4], above[x + 3] and
        // below[x + 3]: the kernel's i is x − 2, its middle[i] is middle[x + 2].
        constexpr int kFirst = kEdgeFrameLeft + kEdgeShift - 1;
        kernels.edgeLevels(above + kFirst, middle + kFirst, below + kFirst,
                           level.data() + kEdgeFrameLeft, std::size_t(lastX - kEdgeFrameLeft + 1));
        kernels.spreadLevels(level.data(), work.row(y), std::size_t(width));
        std::swap(above, middle);
        std::swap(middle, below);
    }
    for (int y = lastY + 1; y < height; ++y) fillWhite(work.row(y), width);
}
