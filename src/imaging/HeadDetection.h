#pragma once
// The head detection command without a window: the radius range checked, the
// outline family built into a table, the edge map, the search, the drawing,
// and the family released again.

#include "base/Exceptions.h"
#include "imaging/HeadSearch.h"

#include <cstdint>
#include <functional>
#include <string_view>

// The largest radius a detection accepts: its outline's vertical semi-axis,
// trunc(27306 × 1.2) = 32767, is the largest a 16-bit step can hold.
inline constexpr std::int32_t kMaxRadius = 27306;

// What a detection ends with: the final captions of the position, radius and
// score labels.
struct HeadDetection {
    std::int32_t x = 8;
    std::int32_t y = 8;
    std::int32_t radius = 0;
    std::int32_t score = 0;
    bool stopped = false; // the observer ended it before the result
};

// Writes the edge map of `source` into `work`.
using EdgeMapStep = std::function<void(const TBitmap& source, TBitmap& work)>;

// The whole detection for the radii minRadius … maxRadius: refuses a range it
// cannot search (EInvalidOp for a smallest radius ≤ 0; a clear message for
// more than 25 radii or a radius above kMaxRadius) before anything changes;
// builds the family into `outlines`; resets the labels; pumps; starts `best`
// at (8, 8), index 0; runs the edge map; pumps; searches; draws the result;
// reports it; and releases the family, also when something fails. A range
// with minRadius > maxRadius builds and searches nothing, and still draws
// (nothing) and reports (8, 8, minRadius). Everything it changes is passed
// in, so detections with tables and images of their own run at once.
HeadDetection detectHead(TBitmap& source, TBitmap& work, std::int32_t minRadius,
                         std::int32_t maxRadius, const EdgeMapStep& edgeMap,
                         HeadSearchObserver& observer, BestMatch& best, OutlineTable& outlines);

// A radius range the detection cannot search: more radii than the outline
// table holds, or a radius whose outline does not fit the 16-bit steps.
class ERadiusRangeError : public Exception {
public:
    using Exception::Exception;
};

namespace messages {
inline constexpr std::string_view kTooManyRadii =
    "At most 25 radii can be searched at once, and %s to %s are %s";
inline constexpr std::string_view kRadiusTooLarge =
    "A radius of %s is too large: the largest is %s";
} // namespace messages

// The refusals of detectHead on their own: raises what detectHead raises for
// the range, and nothing for a range it accepts.
void checkRadiusRange(std::int32_t minRadius, std::int32_t maxRadius);
