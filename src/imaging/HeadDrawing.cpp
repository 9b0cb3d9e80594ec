/*
 * Turns head answers into red outlines on the picture and its edge map. Drawing a finding passes
 * its heads to the single-answer drawing, which takes its points from ringPoints, which in turn
 * gets its outlines from a two-slot cache. The cache and the point list are shared state that
 * these calls overwrite, so a returned point list holds only until the next call.
 */
#include "imaging/HeadDrawing.h"

#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadTracker.h"

namespace imaging {

const EllipticalOutline& HeadDrawing::outline(std::int32_t radius, const EllipticalOutline* keep) {
    for (const EllipticalOutline& o : m_outlines)
        if (o.stepCount > 0 && o.a == radius) return o;
    // Sparing the slot in use keeps a radius and its successor cached together: after 20 and 21
    // fill slots 0 and 1, an answer of 21 reuses slot 1 and builds 22 into slot 0.
    EllipticalOutline& slot = &m_outlines[0] == keep ? m_outlines[1] : m_outlines[0];
    makeEllipticalOutline(slot, radius, verticalSemiAxis(radius));
    return slot;
}

const HeadDrawing::Points& HeadDrawing::ringPoints(const HeadAnswer& answer, bool second) {
    constexpr std::int32_t kShift = edges::kShift;
    m_ring.clear();
    if (answer.radius <= 0) return m_ring;
    // No outline above kMaxRadius fits the 16-bit steps.
    const bool next = second && answer.radius < kMaxRadius;
    const EllipticalOutline* previous = nullptr;
    // A 0 here stands for no second ring.
    for (const std::int32_t radius : {answer.radius, next ? answer.radius + 1 : 0}) {
        if (radius == 0) continue;
        const EllipticalOutline& o = outline(radius, previous);
        previous = &o;
        const OutlineStep* steps = o.steps.get();
        std::int32_t x = answer.x;
        std::int32_t y = answer.y;
        // Steps are relative to the point before, so the sum runs unshifted from the centre and
        // each stored point alone gets the shift.
        for (std::int32_t s = 0; s < o.stepCount; ++s) {
            x += steps[s].dx;
            y += steps[s].dy;
            m_ring.emplace_back(x + kShift, y + kShift);
        }
    }
    return m_ring;
}

void HeadDrawing::draw(const HeadAnswer& answer, TBitmap& picture, TBitmap* edgeMap, bool second) {
    constexpr std::int32_t kShift = edges::kShift;
    for (const auto& [x, y] : ringPoints(answer, second)) {
        picture.setPixel(x, y, clRed);
        if (edgeMap) edgeMap->setPixel(x - kShift, y - kShift, clRed);
    }
}

void HeadDrawing::draw(const HeadRequest& request, const HeadFinding& finding, TBitmap& picture,
                       TBitmap& edgeMap) {
    const HeadSettings& settings = request.settings;
    if (request.row->detectionCommand && request.top == 1) {
        // The command's answer, drawn from the family it searched: the radii
        // of the plan, at its reduction (the second outline is radius + 1 at
        // full size, drawn when the family holds its next radius).
        const HeadSearchPlan plan =
            planHeadSearch(picture.width(), picture.height(), settings.minRadius,
                           settings.maxRadius, settings.reduction);
        if (plan.minRadius > plan.maxRadius) return;
        // The division brings the full-size radius to the plan's scale: with reduction 2 and a
        // plan maximum of 12, radius 22 gives 11 and two rings, 24 gives 12 and one.
        for (const HeadAnswer& head : finding.heads)
            draw(head, picture, &edgeMap, head.radius / plan.reduction < plan.maxRadius);
        return;
    }
    for (const HeadAnswer& head : finding.heads)
        draw(head, picture, &edgeMap);
}

} // namespace imaging
