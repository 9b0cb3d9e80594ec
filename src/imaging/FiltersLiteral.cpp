#include "imaging/Filters.h"

#include "imaging/WorkImage.h"

#include <cstdlib>

namespace imaging {

bool isBlackLiteral(std::uint8_t r, std::uint8_t, std::uint8_t, RuleBounds bounds) {
    return r < bounds[threshold::kLevel];
}

void blackAndWhiteLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds) {
    fromSource(source, work, [&](const TBitmap& from, TBitmap& to) {
        to = from;
        // Column by column: the literal form walks the image in this order.
        for (int x = 0; x < from.width(); ++x)
            for (int y = 0; y < from.height(); ++y) {
                const ColourWord c = from.pixel(x, y);
                to.setPixel(x, y,
                            isBlackLiteral(redOf(c), greenOf(c), blueOf(c), bounds) ? clBlack
                                                                                    : clWhite);
            }
    });
}

void edgeMapLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds) {
    using namespace edges;
    fromSource(source, work, [&](const TBitmap& from, TBitmap& to) {
        to = from;
        const int width = from.width();
        const int height = from.height();
        // The computed region: 2 ≤ x ≤ W − 4, 2 ≤ y ≤ H − 4. Everything else
        // is a white frame.
        const auto computed = [&](int x, int y) {
            return x >= kFrameLeft && x <= width - kFrameRight && y >= kFrameTop &&
                   y <= height - kFrameBottom;
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!computed(x, y)) to.setPixel(x, y, clWhite);

        const auto red = [&](int x, int y) { return int(redOf(from.pixel(x, y))); };
        for (int y = kFrameTop; y <= height - kFrameBottom; ++y)
            for (int x = kFrameLeft; x <= width - kFrameRight; ++x) {
                // Central differences around (x + 3, y + 3); at x = W − 4 and
                // y = H − 4 the far read falls outside and sees red 255.
                const int sx = x + kShift;
                const int sy = y + kShift;
                const int g = std::abs(red(sx - 1, sy) - red(sx + 1, sy)) +
                              std::abs(red(sx, sy - 1) - red(sx, sy + 1));
                to.setPixel(x, y, g > bounds[kStep] ? clBlack : clWhite);
            }
    });
}

} // namespace imaging
