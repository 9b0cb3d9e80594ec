#pragma once
// Drawing what a head search found, as the detection command draws its
// result: each answer's outline and the next larger one (radius + 1), in red,
// into the picture 3 pixels down and right of the centre (over the edges it
// scored on) and, when given, into the edge map at the centre itself. The
// command draws from the family of outlines it searched, so its single answer
// gets the second outline only when the range searched holds the next radius,
// and a range that holds no radius draws nothing; every other search draws
// both. A drawing keeps the two full-size outlines it drew last, so following
// a head frame after frame builds them only when the radius changes.

#include "imaging/EllipticalOutline.h"
#include "imaging/HeadScores.h"
#include "imaging/TBitmap.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace imaging {

class HeadDrawing {
public:
    using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

    HeadDrawing() = default;
    HeadDrawing(const HeadDrawing&) = delete;
    HeadDrawing& operator=(const HeadDrawing&) = delete;

    // The points the rings of `answer` cover in the picture: its outline (not
    // for radius 0, which no search answers) and, when `second`, the outline
    // of radius + 1. Points outside the picture are included; a drawing skips
    // them.
    const Points& ringPoints(const HeadAnswer& answer, bool second = true);

    // Both rings of `answer` in red into `picture`, and at the centre itself
    // into `edgeMap` when given.
    void draw(const HeadAnswer& answer, TBitmap& picture, TBitmap* edgeMap = nullptr,
              bool second = true);

    // A finding shown as the request's search shows it: every head found
    // drawn into `picture` (the one searched) and `edgeMap` (its edge map, as
    // findHeads writes it); a finding below the threshold draws nothing.
    void draw(const HeadRequest& request, const HeadFinding& finding, TBitmap& picture,
              TBitmap& edgeMap);

private:
    // The full-size outline of `radius`, from the two kept; a new one is
    // built into the slot that does not hold `keep`.
    const EllipticalOutline& outline(std::int32_t radius, const EllipticalOutline* keep);

    std::array<EllipticalOutline, 2> m_outlines;
    Points m_ring;
};

} // namespace imaging
