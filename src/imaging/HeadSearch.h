#pragma once
// The head search: every outline of a radius range is placed at every centre
// of the edge map where it fits, and the placement whose points fall on the
// most black pixels wins; then the result drawing. The literal search and
// perimGrad live in HeadSearchLiteral.cpp, the fast search in HeadSearch.cpp,
// the drawing in EllipseDrawing.cpp, the whole command in HeadDetection.h.
//
// The search reaches the window only through a HeadSearchObserver: the labels
// that show its progress and the message pump that keeps the window alive.
// Everything a pump can change (the contents and size of both images) is
// read afresh after it; the outlines and the images' identity must stay.

#include "imaging/EllipticalOutline.h"
#include "imaging/TBitmap.h"

#include <cstdint>
#include <functional>
#include <span>

// The best placement so far. The detection starts it at (8, 8), index 0.
struct BestMatch {
    std::int32_t bestX = 8;     // column of the centre, in work image coordinates
    std::int32_t bestY = 8;     // row of the centre
    std::int32_t bestIndex = 0; // index of the outline; its radius is minRadius + bestIndex
};

// What a detection shows while it runs. Every hook does nothing by default,
// and the default never lets messages run.
class HeadSearchObserver {
public:
    virtual ~HeadSearchObserver() = default;

    // The label captions: the placement just scored (its centre and radius)
    // and the best score so far. A window shows captions only when its
    // messages run, so the fast search reports a placement only right before
    // a pump and once after the last placement; the literal search reports
    // every placement.
    virtual void placementScored(std::int32_t /*x*/, std::int32_t /*y*/, std::int32_t /*radius*/,
                                 std::int32_t /*best*/) {}

    // Asked at every placement whose x is a multiple of 10: whether the
    // search should let pending messages run there. A window that pumps
    // often enough for its taste may answer false.
    virtual bool messagesDue() { return false; }

    // Lets pending messages run. Any handler may run inside, and may replace
    // the contents (and sizes) of both images.
    virtual void letMessagesRun() {}

    // Asked after every pump: true ends the detection there (the window is
    // being closed), with nothing more drawn or shown.
    virtual bool stopRequested() { return false; }

    // The detection command's own steps: the labels reset to "0" before the
    // search, both images drawn into (show them), and the best match found.
    virtual void labelsReset() {}
    virtual void imagesDrawn() {}
    virtual void resultFound(std::int32_t /*x*/, std::int32_t /*y*/, std::int32_t /*radius*/) {}
};

// The number of black points of the outline placed at (cx, cy): the points
// P0 … P(stepCount − 2) are read (the last point is reached but not read),
// and a point the chain visits twice counts twice. Only colour word 0 counts;
// a read outside the image does not.
std::int32_t perimGrad(const TBitmap& work, const EllipticalOutline& outline, std::int32_t cx,
                       std::int32_t cy);

// The score of a placement: trunc(black × 1000 / stepCount).
inline std::int32_t placementScore(std::int32_t black, std::int32_t stepCount) {
    return std::int32_t(std::int64_t(black) * 1000 / stepCount);
}

// The literal search, one pixel read at a time: the
// reference the fast search is held to. `family` holds the outlines of
// radius minRadius + k; the bounds are the size of `source`, the scores read
// `work`. Returns the best score (0 when nothing scores above 0), and leaves
// `best` unchanged unless a placement scores above 0. Returns early, with
// what it found, when the observer asks to stop.
std::int32_t searchForHeadLiteral(const TBitmap& source, const TBitmap& work,
                                  std::span<const EllipticalOutline> family, std::int32_t minRadius,
                                  BestMatch& best, HeadSearchObserver& observer);

// Counts the black points of one placement, as perimGrad does on the work image.
using PlacementCount =
    std::function<std::int32_t(const EllipticalOutline& outline, std::int32_t cx, std::int32_t cy)>;

// The same search, the same best match, the same score and the same captions
// at every pump, for any images and any pumps, many times faster: it scores
// blocks of placements at once on a 0/1 copy of the edge map and leaves out
// blocks that cannot beat the best score. A placement that may beat the best
// is scored by `count` (perimGrad on `work` when not given), as the literal
// search scores every placement: its count is the one the best score takes.
std::int32_t searchForHead(const TBitmap& source, const TBitmap& work,
                           std::span<const EllipticalOutline> family, std::int32_t minRadius,
                           BestMatch& best, HeadSearchObserver& observer,
                           const PlacementCount& count = {});

// Draws the best outline and the next larger one (when the family has it) in
// red: into `work` at their points, into `source` 3 pixels down and right,
// where the edges that made the score lie (the edge map is shifted by 3).
// Every point is drawn, the last one included.
void displayEllipse(TBitmap& source, TBitmap& work, std::span<const EllipticalOutline> family,
                    const BestMatch& best);
