#pragma once
// The head detection at any size, frame after frame: the search can run on a
// reduced copy of the picture (each side divided by 2, 4, …), which finds
// heads far larger than the 25 radii of one search reach, in a fraction of
// the time; the result is reported and drawn in the full picture's
// coordinates. A tracker keeps its buffers and outlines between frames (the
// reduced picture, its row sums, the edge map, the family, the two outlines
// drawn), so once the size and the range settle a frame allocates only the
// scratch the edge map and the search take on each call (rows of red, the
// search's 0/1 copy of the edges). It
// lets no messages run and touches no state but its own: trackers of their
// own run at once.

#include "imaging/EllipticalOutline.h"
#include "imaging/HeadDetection.h"
#include "imaging/TBitmap.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// The reduction that picks itself: the smallest power of two whose radius
// range, at most kOutlineCapacity radii, covers heads from a tenth to half of
// the picture's height.
inline constexpr int kAutoReduction = 0;

// The search one detection runs: the reduction, and the radii searched in the
// reduced picture.
struct HeadSearchPlan {
    int reduction = 1;
    std::int32_t minRadius = kDefaultMinRadius;
    std::int32_t maxRadius = kDefaultMaxRadius;
};

// The largest reduction: a 16-bit sum holds a block's 256 rows of bytes, and
// it takes the largest picture (8192 × 8192) to 32 × 32 pixels.
inline constexpr int kMaxReduction = 256;

// The plan for a picture of the given size. Reduction 1 searches minRadius …
// maxRadius as given (the detection command's search). Reduction 2, 4, … searches the
// radii of the range divided by the reduction, rounded to nearest and at
// least 1. kAutoReduction ignores the range given and plans its own (see
// above); for a picture of no pixels it plans reduction 1, radius 1. The
// range is checked as checkRadiusRange checks it: a smallest radius ≤ 0 or a
// radius above kMaxRadius is refused as given, the number of radii is counted
// in the reduced picture's; an empty range (minRadius > maxRadius) stays empty
// and is never refused. A reduction that is neither kAutoReduction nor a power
// of two from 1 to kMaxReduction raises std::invalid_argument.
HeadSearchPlan planHeadSearch(int width, int height, std::int32_t minRadius, std::int32_t maxRadius,
                              int reduction);

// The picture reduced by `factor` (≥ 1): each pixel of `reduced` is the
// rounded mean of a factor × factor block of `source`; a last partial block
// of columns or rows is averaged over the pixels it has. Averaging keeps a
// thin edge as a fainter line, where skipping pixels may drop it entirely.
// Factor 1 copies. The reduced picture is ceil(W / factor) × ceil(H / factor),
// so no side of a picture with pixels becomes 0. `factor` must be a power of
// two up to kMaxReduction (else std::invalid_argument): a whole block's mean is
// then a shift. `source` and `reduced` may be the same image.
void reducePicture(const TBitmap& source, TBitmap& reduced, int factor);
// The same, with the row sums kept in `rowSums`, so a caller that reduces
// frame after frame allocates them once.
void reducePicture(const TBitmap& source, TBitmap& reduced, int factor,
                   std::vector<std::uint16_t>& rowSums);

// A detection's result in the full picture: (x, y) is the centre in the edge
// map's coordinates, as BestMatch holds it (the ring in the picture lies 3
// pixels down and right of it); radius is the full picture's; score is the
// search's (per mille of the outline's points on edges).
struct TrackedHead {
    std::int32_t x = 8;
    std::int32_t y = 8;
    std::int32_t radius = 0;
    std::int32_t score = 0;
    int reduction = 1; // the reduction the search ran at
    // false when the range held no radius (minRadius > maxRadius): nothing
    // was searched and nothing is drawn, as the detection command draws
    // nothing then. A default result is not searched either.
    bool searched = false;
    // The second outline drawn: radius + 1 when the range searched holds the
    // next radius, as displayEllipse draws the next outline of the family;
    // 0 when the range ends at the result.
    std::int32_t nextRadius = 0;
};

class HeadTracker {
public:
    HeadTracker() = default;
    HeadTracker(const HeadTracker&) = delete;
    HeadTracker& operator=(const HeadTracker&) = delete;

    // Finds the head in `picture` with the plan planHeadSearch gives: the
    // edge map (with the edge rule's `edgeBounds`) of the reduced picture,
    // the search over it, and the result mapped back. At reduction 1 the
    // result is the head detection command's (position, radius, score).
    // Raises what planHeadSearch raises for a range it cannot search.
    TrackedHead find(const TBitmap& picture, std::int32_t minRadius, std::int32_t maxRadius,
                     int reduction, std::span<const double> edgeBounds);

    // The points the result's outlines cover in the picture, as
    // displayEllipse draws them into the source image: the outline of the
    // result's radius and of nextRadius (when not 0), 3 pixels down and right
    // of the centre. Points outside the picture are included; a drawing
    // skips them.
    const std::vector<std::pair<std::int32_t, std::int32_t>>& ringPoints(const TrackedHead& head);

    // Draws the ring points in red into `picture` (the source image), and,
    // when given, the outlines at the centre itself into `edgeMap`, as
    // displayEllipse draws into the work image.
    void draw(const TrackedHead& head, TBitmap& picture, TBitmap* edgeMap = nullptr);

    // The edge map of the last search (of the reduced picture).
    const TBitmap& lastEdgeMap() const { return m_edges; }

private:
    // The full-size outline of `radius`, from the two kept for drawing; a
    // new one is built into the slot that does not hold `keep`.
    const EllipticalOutline& drawnOutline(std::int32_t radius, const EllipticalOutline* keep);

    TBitmap m_reduced;
    std::vector<std::uint16_t> m_rowSums; // reducePicture's, kept between frames
    TBitmap m_edges;
    OutlineTable m_outlines;
    OutlineFamily m_family{m_outlines};       // the range searched last
    std::array<EllipticalOutline, 2> m_drawn; // the result's two outlines at full size
    std::vector<std::pair<std::int32_t, std::int32_t>> m_ring;
};

// The head detection command at a reduction, without labels or pumps, as the
// window's button and the command line run it: at reduction 1 detectHead
// itself, with an outline table of its own; at any other, `work` becomes the
// full picture's edge map and both images get the outlines the reduced
// search found, drawn at full size. Raises what planHeadSearch raises, before
// anything changes.
HeadDetection detectHeadAtReduction(TBitmap& source, TBitmap& work, std::int32_t minRadius,
                                    std::int32_t maxRadius, int reduction,
                                    std::span<const double> edgeBounds);
