#include "imaging/HeadDetection.h"

#include <string>

void checkRadiusRange(std::int32_t minRadius, std::int32_t maxRadius) {
    const std::int64_t last = std::int64_t(maxRadius) - minRadius;
    if (last < 0) return; // an empty range builds nothing, so nothing can fail
    // Radius 0 divides 0 by 0 in its outline's build; below 0 is refused alike.
    if (minRadius <= 0) throw EInvalidOp();
    if (last >= kOutlineCapacity) {
        throw ERadiusRangeError(formatMessage(
            messages::kTooManyRadii,
            {std::to_string(minRadius), std::to_string(maxRadius), std::to_string(last + 1)}));
    }
    if (maxRadius > kMaxRadius) {
        throw ERadiusRangeError(formatMessage(
            messages::kRadiusTooLarge, {std::to_string(maxRadius), std::to_string(kMaxRadius)}));
    }
}

namespace {

// Releases the outlines a detection built, however it ends.
class BuiltFamily {
public:
    explicit BuiltFamily(OutlineTable& outlines) : outlines(outlines) {}
    ~BuiltFamily() {
        for (std::int32_t k = 0; k < m_count; ++k)
            freeOutline(outlines[k]);
    }
    void build(std::int32_t minRadius, std::int32_t count) {
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t radius = minRadius + k;
            makeEllipticalOutline(outlines[k], radius, verticalSemiAxis(radius));
            m_count = k + 1;
        }
    }
    std::span<const EllipticalOutline> family() const {
        return {outlines.data(), std::size_t(m_count)};
    }

private:
    OutlineTable& outlines;
    std::int32_t m_count = 0;
};

} // namespace

HeadDetection detectHead(TBitmap& source, TBitmap& work, std::int32_t minRadius,
                         std::int32_t maxRadius, const EdgeMapStep& edgeMap,
                         HeadSearchObserver& observer, BestMatch& best, OutlineTable& outlines) {
    checkRadiusRange(minRadius, maxRadius);
    const std::int64_t last = std::int64_t(maxRadius) - minRadius;

    BuiltFamily built(outlines);
    built.build(minRadius, last < 0 ? 0 : std::int32_t(last) + 1);

    HeadDetection result;
    observer.labelsReset();
    observer.letMessagesRun();
    if (observer.stopRequested()) return {.stopped = true};

    best = BestMatch{};
    edgeMap(source, work);
    observer.letMessagesRun();
    if (observer.stopRequested()) return {.stopped = true};

    result.score = searchForHead(source, work, built.family(), minRadius, best, observer);
    if (observer.stopRequested()) return {.stopped = true};
    displayEllipse(source, work, built.family(), best);
    observer.imagesDrawn();

    result.x = best.bestX;
    result.y = best.bestY;
    result.radius = best.bestIndex + minRadius;
    observer.resultFound(result.x, result.y, result.radius);
    return result;
}
