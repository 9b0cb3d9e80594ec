#include "imaging/HeadSearch.h"

// The literal search: every placement scored by
// perimGrad, one pixel read per point.

std::int32_t perimGrad(const TBitmap& work, const EllipticalOutline& outline, std::int32_t cx,
                       std::int32_t cy) {
    std::int32_t black = 0;
    std::int32_t x = cx + outline.steps[0].dx;
    std::int32_t y = cy + outline.steps[0].dy;
    // stepCount − 1 reads: the move by the last step reaches the last point,
    // which is never read.
    for (std::int32_t k = 1; k < outline.stepCount; ++k) {
        if (work.pixel(x, y) == 0) ++black;
        x += outline.steps[k].dx;
        y += outline.steps[k].dy;
    }
    return black;
}

std::int32_t searchForHeadLiteral(const TBitmap& source, const TBitmap& work,
                                  std::span<const EllipticalOutline> family, std::int32_t minRadius,
                                  BestMatch& best, HeadSearchObserver& observer) {
    std::int32_t bestScore = 0;
    for (std::size_t i = 0; i < family.size(); ++i) {
        const EllipticalOutline& o = family[i];
        const std::int32_t n = o.stepCount;
        const std::int32_t radius = std::int32_t(i) + minRadius;
        // The bounds follow the source image's size, which a pump may change.
        for (std::int32_t y = o.b; y <= source.height() - o.b - 1; ++y) {
            for (std::int32_t x = o.a; x <= source.width() - o.a - 1; ++x) {
                const std::int32_t score = placementScore(perimGrad(work, o, x, y), n);
                if (score > bestScore) {
                    best = {x, y, std::int32_t(i)};
                    bestScore = score;
                }
                observer.placementScored(x, y, radius, bestScore);
                if (x % 10 == 0 && observer.messagesDue()) {
                    observer.letMessagesRun();
                    if (observer.stopRequested()) return bestScore;
                }
            }
        }
    }
    return bestScore;
}
