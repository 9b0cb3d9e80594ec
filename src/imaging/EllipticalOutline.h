#pragma once
// The discretised ellipses the head search slides over the edge map.
//
// An outline is a chain of integer points around its centre, stored as
// relative 16-bit steps: step 0 leads from the centre to the top point
// (0, −b), and each further step from one point to the next, clockwise on
// the screen. The closing move back to the top point is not stored.

#include <array>
#include <cstdint>
#include <memory>

struct OutlineStep {
    std::int16_t dx; // to the right, in pixels
    std::int16_t dy; // downwards (image rows), in pixels
};

// The record owns its steps: it can be moved (the steps go with it and the
// source is left released) but not copied, so no two records ever hold the
// same block and none is given back twice. A record still built when it ends
// gives its block back then.
struct EllipticalOutline {
    // Number of entries of `steps`: 4i + 4j + 4 once built, 0 once released.
    std::int32_t stepCount = 0;
    // One heap block of stepCount steps, owned by the record; null when released.
    std::unique_ptr<OutlineStep[]> steps;
    std::int32_t a = 0; // horizontal semi-axis (half width), pixels
    std::int32_t b = 0; // vertical semi-axis (half height), pixels

    EllipticalOutline() = default;
    EllipticalOutline(const EllipticalOutline&) = delete;
    EllipticalOutline& operator=(const EllipticalOutline&) = delete;
    EllipticalOutline(EllipticalOutline&& other) noexcept;
    EllipticalOutline& operator=(EllipticalOutline&& other) noexcept;
};

// One head detection handles at most this many radii.
inline constexpr int kOutlineCapacity = 25;

// The largest semi-axis an outline can have: its first step stores −b in a
// signed 16-bit field. (It also keeps a·a + b·b within 32 bits.)
inline constexpr std::int32_t kMaxSemiAxis = 32767;

// The table that holds the family of one detection: record k holds the
// outline of radius minRadius + k. The caller owns it (the window keeps one)
// and hands it to the detection; each detection needs a table of its own.
using OutlineTable = std::array<EllipticalOutline, kOutlineCapacity>;

// Builds the outline with semi-axes a and b into the record. Both must lie in
// 1 … kMaxSemiAxis. A zero semi-axis makes the geometry divide 0 by 0, which
// raises EInvalidOp ("Invalid floating point operation") as the processor
// does; a negative or too large one is refused the same way. The record is
// untouched when the build fails. A block the record still holds is given
// back first, so building a record twice loses nothing.
void makeEllipticalOutline(EllipticalOutline& outline, std::int32_t a, std::int32_t b);

// Gives the steps back and sets stepCount to 0; a and b keep their values.
// Releasing a released record does nothing.
void freeOutline(EllipticalOutline& outline);

// The shape of every head: an ellipse kHeadAspect times as high as it is
// wide, 6 : 5. The whole-number pair serves comparisons that must be exact
// (HeadScores.cpp's overlap); kHeadAspect is the double nearest 1.2
// (slightly below it), as 6.0 / 5.0 rounds.
inline constexpr int kHeadAspectHigh = 6;
inline constexpr int kHeadAspectWide = 5;
inline constexpr double kHeadAspect = double(kHeadAspectHigh) / kHeadAspectWide;
static_assert(kHeadAspect == 1.2);

// The vertical semi-axis of the outline for a radius: trunc(radius ×
// kHeadAspect), so radius 20 gives 23.
std::int32_t verticalSemiAxis(std::int32_t radius);
