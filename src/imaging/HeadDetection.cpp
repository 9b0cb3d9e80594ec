/*
 * Runs one head detection over a range of radii. The range is checked first, then one outline per
 * radius is built into the caller's table, the edge map of the source goes into the work image,
 * and the search fills the best match from which the result is read. Between these steps the
 * observer is asked whether to stop. The outlines belong to a local family object, so an early
 * return or an exception releases them too.
 */
#include "imaging/HeadDetection.h"

#include <span>
#include <string>
#include <utility>

void checkRadiusRange(std::int32_t minRadius, std::int32_t maxRadius) {
    // Taken in 64 bits so that extreme arguments cannot overflow. It is one less than the number
    // of radii: 10 to 35 gives 25, reported as 26 radii.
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

OutlineFamily::OutlineFamily(OutlineTable& table, Build build, Release release)
    : m_table(table), m_build(std::move(build)), m_release(std::move(release)) {}

OutlineFamily::~OutlineFamily() {
    release();
}

void OutlineFamily::build(std::int32_t minRadius, std::int32_t count) {
    release();
    m_minRadius = minRadius;
    for (std::int32_t k = 0; k < count && k < kOutlineCapacity; ++k) {
        const std::int32_t radius = minRadius + k;
        m_build(m_table[std::size_t(k)], radius, verticalSemiAxis(radius));
        // Counted only once built: if the third build throws, the count is 2 and release() gives
        // back just the two finished outlines.
        m_count = k + 1;
    }
}

void OutlineFamily::release() {
    for (std::int32_t k = 0; k < m_count; ++k)
        m_release(m_table[std::size_t(k)]);
    m_count = 0;
}

std::int32_t HeadDetectionSteps::searchAndDraw(TBitmap& source, TBitmap& work,
                                               std::span<const EllipticalOutline> family,
                                               std::int32_t minRadius, BestMatch& best,
                                               HeadSearchObserver& observer) {
    const std::int32_t score = searchForHead(source, work, family, minRadius, best, observer);
    // detectHead asks the observer again before it uses this score.
    if (observer.stopRequested()) return score;
    displayEllipse(source, work, family, best);
    observer.imagesDrawn();
    return score;
}

namespace {

// The plain steps, with the edge map given.
class PlainSteps final : public HeadDetectionSteps {
public:
    explicit PlainSteps(const EdgeMapStep& edgeMap) : m_edgeMap(edgeMap) {}
    void edgeMap(const TBitmap& source, TBitmap& work) override { m_edgeMap(source, work); }

private:
    // Held by reference, so the function must outlive this object; detectHead needs it only for
    // the length of its call.
    const EdgeMapStep& m_edgeMap;
};

} // namespace

HeadDetection detectHead(TBitmap& source, TBitmap& work, std::int32_t minRadius,
                         std::int32_t maxRadius, const EdgeMapStep& edgeMap,
                         HeadSearchObserver& observer, BestMatch& best, OutlineTable& outlines) {
    PlainSteps steps(edgeMap);
    return detectHead(source, work, minRadius, maxRadius, steps, observer, best, outlines);
}

HeadDetection detectHead(TBitmap& source, TBitmap& work, std::int32_t minRadius,
                         std::int32_t maxRadius, HeadDetectionSteps& steps,
                         HeadSearchObserver& observer, BestMatch& best, OutlineTable& outlines) {
    checkRadiusRange(minRadius, maxRadius);
    const std::int64_t last = std::int64_t(maxRadius) - minRadius;

    OutlineFamily family(
        outlines,
        [&steps](EllipticalOutline& o, std::int32_t a, std::int32_t b) {
            steps.makeOutline(o, a, b);
        },
        [&steps](EllipticalOutline& o) { steps.releaseOutline(o); });
    // The range check bounds the difference, so the cast loses nothing; a negative difference,
    // which that check lets through, becomes a count of 0.
    family.build(minRadius, last < 0 ? 0 : std::int32_t(last) + 1);

    HeadDetection result;
    observer.labelsReset();
    observer.letMessagesRun();
    if (observer.stopRequested()) return {.stopped = true};

    // Reset only here, so a stop before this point leaves the caller's previous match in place.
    best = BestMatch{};
    steps.edgeMap(source, work);
    observer.letMessagesRun();
    if (observer.stopRequested()) return {.stopped = true};

    result.score = steps.searchAndDraw(source, work, family.outlines(), minRadius, best, observer);
    if (observer.stopRequested()) return {.stopped = true};

    result.x = best.bestX;
    result.y = best.bestY;
    // The index counts from the smallest radius: with minRadius 20, index 3 is radius 23.
    result.radius = best.bestIndex + minRadius;
    observer.resultFound(result.x, result.y, result.radius);
    return result;
}
