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

// The radius range a detection searches when none is given: the window's
// edits start with it, presets and the command line default to it.
inline constexpr std::int32_t kDefaultMinRadius = 16;
inline constexpr std::int32_t kDefaultMaxRadius = 25;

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

// The outline family of a radius range: record k of a table holds the
// outline of radius minRadius + k, with the vertical semi-axis
// verticalSemiAxis(radius). The family gives its outlines back when it is
// built again or ends, however a detection ends. Outlines are built and
// given back by the functions it is given: the window's image methods, or
// makeEllipticalOutline and freeOutline.
class OutlineFamily {
public:
    using Build = std::function<void(EllipticalOutline& outline, std::int32_t a, std::int32_t b)>;
    using Release = std::function<void(EllipticalOutline& outline)>;

    explicit OutlineFamily(OutlineTable& table, Build build = makeEllipticalOutline,
                           Release release = freeOutline);
    ~OutlineFamily();
    OutlineFamily(const OutlineFamily&) = delete;
    OutlineFamily& operator=(const OutlineFamily&) = delete;

    // Gives back what it holds, then builds the outlines of the radii
    // minRadius … minRadius + count − 1 (none when count ≤ 0). A build that
    // fails raises its error with the outlines before it held, so a family
    // that is short of `count` is never taken for the range's.
    void build(std::int32_t minRadius, std::int32_t count);
    void release();

    std::span<const EllipticalOutline> outlines() const {
        return {m_table.data(), std::size_t(m_count)};
    }
    std::int32_t minRadius() const { return m_minRadius; }
    std::int32_t count() const { return m_count; }

private:
    OutlineTable& m_table;
    Build m_build;
    Release m_release;
    std::int32_t m_minRadius = 0;
    std::int32_t m_count = 0;
};

// The steps of one detection that a caller may take its own way: the window
// takes them through its image methods, which show what they draw. Each
// defaults to the plain function; detectHead takes them in its order.
class HeadDetectionSteps {
public:
    virtual ~HeadDetectionSteps() = default;
    virtual void makeOutline(EllipticalOutline& outline, std::int32_t a, std::int32_t b) {
        makeEllipticalOutline(outline, a, b);
    }
    virtual void releaseOutline(EllipticalOutline& outline) { freeOutline(outline); }
    // Writes the edge map of `source` into `work`.
    virtual void edgeMap(const TBitmap& source, TBitmap& work) = 0;
    // The search over the family, then, unless the observer stopped it, the
    // result drawn into both images (displayEllipse) and imagesDrawn().
    // Returns the best score.
    virtual std::int32_t searchAndDraw(TBitmap& source, TBitmap& work,
                                       std::span<const EllipticalOutline> family,
                                       std::int32_t minRadius, BestMatch& best,
                                       HeadSearchObserver& observer);
};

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
// The same with steps of the caller's own.
HeadDetection detectHead(TBitmap& source, TBitmap& work, std::int32_t minRadius,
                         std::int32_t maxRadius, HeadDetectionSteps& steps,
                         HeadSearchObserver& observer, BestMatch& best, OutlineTable& outlines);

// A radius range the detection cannot search: more radii than the outline
// table holds, or a radius whose outline does not fit the 16-bit steps.
class ERadiusRangeError : public Exception {
public:
    using Exception::Exception;
};

namespace messages {
inline constexpr std::string_view kTooManyRadii =
    "At most 25 radii can be searched at once, and the range %s to %s has %s radii";
inline constexpr std::string_view kRadiusTooLarge =
    "A radius of %s is too large: the largest is %s";
} // namespace messages

// The refusals of detectHead on their own: raises what detectHead raises for
// the range, and nothing for a range it accepts.
void checkRadiusRange(std::int32_t minRadius, std::int32_t maxRadius);
