#pragma once
// The head detection at any size: the search can run on a reduced copy of
// the picture (each side divided by 2, 4, …), which finds heads far larger
// than the 25 radii of one search reach, in a fraction of the time; the edge
// score (EdgeScore.cpp) searches the plan made here, and its answers are in
// the full picture's coordinates.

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
