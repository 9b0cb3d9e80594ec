#pragma once
// The two red-channel filters: the black-and-white threshold and the edge map,
// each in its literal form (FiltersLiteral.cpp, every pixel through the pixel
// read and write) and its fast form (Filters.cpp).

#include "imaging/PixelRules.h"

namespace imaging {

// Red below the level is black, red at or above it white.
namespace threshold {
enum Bound { kLevel };
}
inline constexpr RuleBound kThresholdBounds[] = {
    {"level", 160.0, "red below this is black, the rest white", 0.0, 256.0, 0, "red"},
};

// An edge pixel has a sum of red central differences above the step.
namespace edges {
enum Bound { kStep };
// The map at (x, y) looks at the cross around source pixel (x + 3, y + 3).
inline constexpr int kShift = 3;
// The computed region is kFrameLeft ≤ x ≤ W − kFrameRight and
// kFrameTop ≤ y ≤ H − kFrameBottom; the rest is a white frame.
inline constexpr int kFrameLeft = 2;
inline constexpr int kFrameTop = 2;
inline constexpr int kFrameRight = 4;
inline constexpr int kFrameBottom = 4;
// Two red differences: a sum reaches at most 2 × 255. The step's slider ends
// there (at it nothing is an edge).
inline constexpr double kLargestSum = 510.0;
} // namespace edges
inline constexpr RuleBound kEdgeBounds[] = {
    {"step", 85.0, "a sum of red steps above this is an edge (black)", 0.0, edges::kLargestSum, 0,
     "threshold"},
};

// The black-and-white rule for one colour: red below the level.
bool isBlackLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds);

// `work` becomes the source's size, black where the source's red is below the
// level and white elsewhere.
void blackAndWhiteLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds);
void blackAndWhite(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                   const PixelKernels& kernels);
PreparedRun prepareBlackAndWhite(RuleBounds bounds, const PixelKernels& kernels);

// `work` becomes the source's size and holds the edge map: (x, y) is black
// when |r(x+2, y+3) − r(x+4, y+3)| + |r(x+3, y+2) − r(x+3, y+4)| exceeds the
// step for 2 ≤ x ≤ W − 4 and 2 ≤ y ≤ H − 4, white otherwise and everywhere
// outside that region. The map thus lies three pixels up and left of the
// edges it shows. A read one past the last column or row sees the outside
// colour word, whose red byte is 255, so the last computed column and row
// compare their neighbour with full red.
void edgeMapLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds);
void edgeMap(const TBitmap& source, TBitmap& work, RuleBounds bounds, const PixelKernels& kernels);

// The black pixels of the edge map edgeMap makes of a picture of
// width × height, over the map's columns x0 ≤ x < x1 and rows y0 ≤ y < y1
// (within the picture): 1 for black, 0 for white, map row y at
// black + (y − y0) · stride. `part` holds the picture's pixels from (partX,
// partY) on, at least those the rectangle's map pixels read (source columns
// x0 + 2 … x1 + 3 and rows y0 + 2 … y1 + 3, clipped to the picture): the map
// is the same as the whole picture's inside the rectangle, its white frame
// and its reads past the last column or row included, while only that part
// of the picture is read. A search near one place reads a part of the map.
void edgeMapBlack(const TBitmap& part, std::int32_t partX, std::int32_t partY, std::int32_t width,
                  std::int32_t height, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                  std::int32_t y1, RuleBounds bounds, const PixelKernels& kernels,
                  std::uint8_t* black, std::ptrdiff_t stride);

// The edge map with the default step and the kernels this processor picks:
// the head detection's first step.
void edgeMap(const TBitmap& source, TBitmap& work);

} // namespace imaging
