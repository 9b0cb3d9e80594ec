#include "imaging/Filters.h"

#include "imaging/FilterConstants.h"
#include "imaging/WorkImage.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint8_t kOutsideRed = redOf(kOutsideColour);

// Writes `count` pixels of grey level `level` (0 or 255) from `out` on.
void fillPixels(std::uint8_t* out, int count, std::uint8_t level)
{
    std::memset(out, level, std::size_t(count) * TBitmap::kBytesPerPixel);
}

} // namespace

void blackAndWhite(const TBitmap& source, TBitmap& work)
{
    if (&source == &work) {
        const TBitmap copy = source;
        blackAndWhite(copy, work);
        return;
    }
    imaging::takeSizeOf(source, work);
    const int width = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* in = source.row(y);
        std::uint8_t* out = work.row(y);
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            const std::uint8_t level = in[2] < filters::kBlackAndWhiteThreshold ? 0x00 : 0xFF;
            out[0] = level;
            out[1] = level;
            out[2] = level;
        }
    }
}

void edgeMap(const TBitmap& source, TBitmap& work)
{
    using namespace filters;
    if (&source == &work) {
        const TBitmap copy = source;
        edgeMap(copy, work);
        return;
    }
    imaging::takeSizeOf(source, work);
    const int width = source.width();
    const int height = source.height();
    const int lastX = width - kEdgeFrameRight;  // last computed column
    const int lastY = height - kEdgeFrameBottom; // last computed row
    if (lastX < kEdgeFrameLeft || lastY < kEdgeFrameTop) {
        // Narrower or shorter than 6 pixels: nothing is computed.
        for (int y = 0; y < height; ++y) fillPixels(work.row(y), width, 0xFF);
        return;
    }

    // The red bytes of one source row, plus the outside value one past the
    // last column, which the last computed column reads.
    const auto extractRed = [&](int y, std::vector<std::uint8_t>& red) {
        if (y >= height) {
            std::memset(red.data(), kOutsideRed, red.size());
            return;
        }
        const std::uint8_t* in = source.row(y) + 2;
        for (int x = 0; x < width; ++x) red[x] = in[3 * x];
        red[width] = kOutsideRed;
    };

    std::vector<std::uint8_t> rows[3];
    for (auto& r : rows) r.resize(std::size_t(width) + 1);
    std::uint8_t* above = rows[0].data();
    std::uint8_t* middle = rows[1].data();
    std::uint8_t* below = rows[2].data();
    extractRed(kEdgeFrameTop + kEdgeShift - 1, rows[0]);
    extractRed(kEdgeFrameTop + kEdgeShift, rows[1]);

    for (int y = 0; y < kEdgeFrameTop; ++y) fillPixels(work.row(y), width, 0xFF);
    for (int y = kEdgeFrameTop; y <= lastY; ++y) {
        // Rows y + 2, y + 3, y + 4 of the source; the three buffers rotate so
        // each source row is extracted once.
        {
            std::vector<std::uint8_t>* belowRow = nullptr;
            for (auto& r : rows)
                if (r.data() != above && r.data() != middle) belowRow = &r;
            extractRed(y + kEdgeShift + 1, *belowRow);
            below = belowRow->data();
        }
        std::uint8_t* out = work.row(y);
        fillPixels(out, kEdgeFrameLeft, 0xFF);
        for (int x = kEdgeFrameLeft; x <= lastX; ++x) {
            const int sx = x + kEdgeShift;
            const int dx = middle[sx - 1] - middle[sx + 1];
            const int dy = above[sx] - below[sx];
            const int g = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
            const std::uint8_t level = g > kEdgeThreshold ? 0x00 : 0xFF;
            out[3 * x] = level;
            out[3 * x + 1] = level;
            out[3 * x + 2] = level;
        }
        fillPixels(out + 3 * (lastX + 1), width - lastX - 1, 0xFF);
        above = middle;
        middle = below;
    }
    for (int y = lastY + 1; y < height; ++y) fillPixels(work.row(y), width, 0xFF);
}
