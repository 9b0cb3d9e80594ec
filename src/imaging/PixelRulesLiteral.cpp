/*
 * Runs a colour rule that keeps what it accepts, in two passes inside fromSource: the first
 * whitens the whole target, the second puts back the colours the predicate accepts.
 */
#include "imaging/PixelRules.h"

#include "imaging/WorkImage.h"

namespace imaging {

void keepAcceptedLiteral(const TBitmap& source, TBitmap& work, LiteralColour accepts,
                         RuleBounds bounds) {
    fromSource(source, work, [&](const TBitmap& from, TBitmap& to) {
        to = from;
        const int width = to.width();
        const int height = to.height();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                to.setPixel(x, y, clWhite);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* line = from.scanLine(y);
            for (int x = 0; x < width; ++x) {
                // Rows hold blue, green, red, three bytes a pixel; the predicate takes red first.
                const std::uint8_t B = line[3 * x];
                const std::uint8_t G = line[3 * x + 1];
                const std::uint8_t R = line[3 * x + 2];
                if (accepts(R, G, B, bounds))
                    to.setPixel(x, y, static_cast<TColor>(from.pixel(x, y)));
            }
        }
    });
}

} // namespace imaging
