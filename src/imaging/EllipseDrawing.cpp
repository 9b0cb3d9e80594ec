#include "imaging/HeadSearch.h"

#include "imaging/Filters.h"

void displayEllipse(TBitmap& source, TBitmap& work, std::span<const EllipticalOutline> family,
                    const BestMatch& best) {
    // The edge at (x, y) of the work image belongs to the source pixel
    // (x + 3, y + 3): the ring in the source lies over the edges it scored on.
    constexpr std::int32_t kEdgeShift = imaging::edges::kShift;
    for (std::int64_t k : {std::int64_t(best.bestIndex), std::int64_t(best.bestIndex) + 1}) {
        if (k < 0 || k >= std::int64_t(family.size())) continue;
        const EllipticalOutline& o = family[std::size_t(k)];
        std::int32_t x = best.bestX;
        std::int32_t y = best.bestY;
        for (std::int32_t s = 0; s < o.stepCount; ++s) {
            x += o.steps[s].dx;
            y += o.steps[s].dy;
            source.setPixel(x + kEdgeShift, y + kEdgeShift, clRed);
            work.setPixel(x, y, clRed);
        }
    }
}
