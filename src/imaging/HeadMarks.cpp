/*
 * Judges heads against marked face boxes and turns a head into such a box. Both directions add
 * edges::kShift to the head's coordinates, so a box made from a head is centred on the very point
 * the hit test looks at. Matching is greedy: it walks the heads in the order given and never takes
 * back a face once it is given away.
 */
#include "imaging/HeadMarks.h"

#include "imaging/EllipticalOutline.h"
#include "imaging/Filters.h"

#include <limits>

namespace imaging {

bool headHits(double ringX, double ringY, double radius, const FaceBox& face) {
    return ringX >= face.x && ringX <= face.x + face.w && ringY >= face.y &&
           ringY <= face.y + face.h && radius >= kLeastHitRadius * face.w &&
           radius <= kMostHitRadius * face.w;
}

bool headHits(const HeadAnswer& head, const FaceBox& face) {
    return headHits(head.x + edges::kShift, head.y + edges::kShift, head.radius, face);
}

HeadMatch matchHeads(std::span<const HeadAnswer> heads, std::span<const FaceBox> faces) {
    HeadMatch match;
    std::vector<bool> taken(faces.size(), false);
    for (const HeadAnswer& head : heads) {
        const double x = head.x + edges::kShift, y = head.y + edges::kShift;
        int best = -1;
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t f = 0; f < faces.size(); ++f) {
            if (taken[f] || !headHits(head, faces[f])) continue;
            const double dx = x - (faces[f].x + faces[f].w / 2);
            const double dy = y - (faces[f].y + faces[f].h / 2);
            // Strictly less, so of two faces equally near the one with the lower index wins.
            if (dx * dx + dy * dy < nearest) nearest = dx * dx + dy * dy, best = int(f);
        }
        match.faceOf.push_back(best);
        if (best < 0) {
            ++match.falseHeads;
            continue;
        }
        taken[std::size_t(best)] = true;
        ++match.hits;
    }
    // Every hit took a different face, so this is the number of faces left over and cannot fall
    // below 0.
    match.misses = int(faces.size()) - match.hits;
    return match;
}

FaceBox boxOfHead(const HeadAnswer& head) {
    const double half = head.radius, halfHeight = verticalSemiAxis(head.radius);
    return {head.x + edges::kShift - half, head.y + edges::kShift - halfHeight, 2 * half,
            2 * halfHeight};
}

} // namespace imaging
