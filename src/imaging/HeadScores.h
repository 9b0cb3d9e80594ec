#pragma once
// The head scores as one table, like the per-pixel rules: each row a name,
// what it measures, its tunable numbers and the function that prepares a
// picture for it. Row `edge` is the detection command's own score (the share
// of an outline's points on edges, per mille); row `face` is made to find real
// heads. The window, the command line, the lab, the tests and the benchmarks
// read this table.
//
// Adding a head score: one function that scores a placement on the pyramid
// (PlacementScore in HeadPyramid.h) and one row in HeadScores.cpp that names
// it with preparePyramid<function> as its prepare function. The search at any
// size, the "no head" threshold, the K best answers, the landscape and the
// following come with it. A score that must be fast may prepare a picture of
// its own instead (the face score's quick look, the edge score's exact one).
//
// Coordinates. Every answer is given as the detection command gives its
// result: (x, y) is the centre in the edge map's coordinates of the full
// picture, so the ring drawn into the picture lies 3 pixels down and right of
// it (imaging::edges::kShift), and the radius is the horizontal semi-axis in
// full picture pixels (the vertical one is verticalSemiAxis(radius)). A
// HeadDrawing (HeadDrawing.h) draws answers as the command draws its result.
//
// Scores are whole numbers per mille, 0 … 1000, for every row.

#include "base/Exceptions.h"
#include "imaging/Filters.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelRules.h"
#include "imaging/TBitmap.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

// What the search does with a number of a score beside handing it to the
// score's prepare function.
enum class NumberRole {
    kPlain,        // the score's own: only its prepare function reads it
    kMinScore,     // below this score the answer is "no head" (every row has one)
    kSmallestHead, // the smallest head searched, share of the picture's height
    kLargestHead,  // the largest; never below the smallest
};

// One tunable number of a head score: its key in a preset ("minScore"), the
// lab's caption for its slider, the value it starts with and its range, in
// steps of 10^−decimals, and its role.
struct ScoreNumber {
    std::string_view key;
    std::string_view caption;
    double defaultValue;
    double lowest;
    double highest;
    int decimals;
    NumberRole role = NumberRole::kPlain;
};

// The key of every row's kMinScore number in presets and on the command line.
inline constexpr std::string_view kMinScoreKey = "minScore";

// A head score refused: an unknown name, a number out of its range, a wrong
// count of numbers.
class EHeadScoreError : public Exception {
public:
    using Exception::Exception;
};

namespace messages {
inline constexpr std::string_view kUnknownHeadScore =
    "There is no head score '%s'; the head scores are %s";
inline constexpr std::string_view kUnknownScoreNumber =
    "The head score '%s' has no number '%s'; its numbers are %s";
inline constexpr std::string_view kScoreNumberOutOfRange =
    "%s = %s is out of range for the head score '%s': it takes %s to %s";
inline constexpr std::string_view kScoreNumberCount =
    "The head score '%s' takes %s numbers, and %s were given";
inline constexpr std::string_view kScoreNumbersCrossed =
    "%s = %s is above %s = %s for the head score '%s'";
} // namespace messages

// One level of a prepared picture: a copy reduced by `reduction` (each level
// pixel the mean of reduction × reduction picture pixels) and the radii
// searched on it. Level pixel c (x or y) puts the centre of a placement at
// picture pixel (c + offset) · reduction + (reduction − 1) / 2: offset is 3
// for a level addressed in edge-map coordinates (the edge score's), 0 for one
// addressed in its own pixels.
struct HeadLevel {
    int reduction = 1;
    int offset = 0;
    std::int32_t width = 0; // level pixels
    std::int32_t height = 0;
    // The horizontal semi-axes searched here, in level pixels, ascending;
    // radius k of the level is radii[k] · reduction picture pixels.
    std::vector<std::int32_t> radii;
    // Where the centres of radius k may lie, inclusive, in level pixels; a
    // radius without any centre has xMin > xMax.
    struct Centres {
        std::int32_t xMin = 0, xMax = -1, yMin = 0, yMax = -1;
    };
    std::vector<Centres> centres;

    // The answer's coordinate (edge-map coordinates of the full picture) of
    // level coordinate c, and back (the nearest level coordinate).
    std::int32_t toPicture(std::int32_t c) const;
    std::int32_t fromPicture(std::int32_t x) const;
};

// A placement: a level, the index of a radius of that level, and the centre
// in the level's pixels.
struct Placement {
    int level = 0;
    int radius = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Placement&, const Placement&) = default;
};

struct HeadWindow;
struct HeadRegion;

// A picture prepared for one head score with its numbers: the levels and
// whatever the score reads at every placement. Built by the row's prepare
// function; immutable afterwards, so threads may share one.
class HeadPicture {
public:
    virtual ~HeadPicture() = default;

    const std::vector<HeadLevel>& levels() const { return m_levels; }
    // The picture's size.
    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }

    // The score of one placement inside its level's centres, per mille, with
    // its parts written into `parts` (one per part of the row, in order).
    virtual std::int32_t score(const Placement& at, std::span<double> parts) const = 0;

    // A quick look at the placements of one row of centres: out[i] for the
    // centre (x0 + i, y) of radius k of the level, every one inside the
    // level's centres. Larger is more promising; the search looks at the
    // best ones closer with score(). By default it is score() itself.
    virtual void screen(int level, int radius, std::int32_t y, std::int32_t x0,
                        std::span<std::int32_t> out) const;
    // Whether screen() gives score() itself: the search then takes its
    // values as they are (every placement scored, nothing refined).
    virtual bool screenIsScore() const { return true; }
    // For a quick look that is not the score: the search looks at every
    // stride-th row of centres and radius, and climbs from the best to the
    // placements between.
    virtual int screenStride() const { return 1; }

    // The answer a search gives when no placement scores above 0, also when
    // there is no placement at all: the edge score keeps the detection
    // command's start then. False (the default): the best placement it is.
    virtual bool answerWhenNothingScores(struct HeadAnswer& /*answer*/) const { return false; }

    // The best placement of the whole picture by a search of the score's own
    // that is faster than looking at every placement and gives the same (the
    // edge score runs the detection command's search). False (the default):
    // there is none.
    virtual bool bestOfAll(struct HeadAnswer& /*best*/) const { return false; }

    // What the lab's landscape shows at a placement: by default its score. A
    // score that answers in boxes rather than by placement (the network's:
    // a face at one centre and radius, nothing beside it) shows the map it
    // has instead, so the landscape says where it saw what.
    virtual std::int32_t landscapeScore(const Placement& at, std::span<double> parts) const {
        return score(at, parts);
    }
    // The side, in picture pixels, of the cells of the map landscapeScore
    // shows instead of the score; 0 (the default): the landscape is the score.
    virtual int landscapeCell() const { return 0; }

    // The number of parts score() writes.
    virtual std::size_t partCount() const = 0;

    // Whether a candidate the search would answer with is a head: a score
    // may look at its best placements again with a second opinion and say
    // no (the face score's learned stage). The search then goes on to the
    // next candidate. True (the default): every placement the score ranks
    // high enough is one.
    virtual bool accepts(const Placement& /*at*/) const { return true; }

    // Moves the full picture's edge map (with the settings' edge bounds) into
    // `edgeMap` when this picture made one, so a search that shows it need
    // not make it again; the picture is not searched afterwards. False (the
    // default): there is none.
    virtual bool releaseEdgeMap(TBitmap& /*edgeMap*/) { return false; }

    // Another frame of this picture's size, prepared only as far as the
    // placements with centres and radii in `window` need, and scored on this
    // picture's scale (the frame's detail and colour measured here), so that
    // following a head near its last place costs a part of a frame. Nothing
    // (the default) when the score prepares whole frames only, or when the
    // window needs about the whole frame. `wholeFrame`: where a part would
    // be made, the whole frame instead, on this picture's scale all the same
    // (the peer that the parts are held to, pixel for pixel). `kept`: the
    // picture of a part an earlier call gave, whose buffers the new part may
    // take, so that following allocates nothing per frame.
    virtual HeadRegion prepareWindow(const TBitmap& frame, const HeadWindow& window,
                                     bool wholeFrame = false,
                                     std::unique_ptr<HeadPicture> kept = {}) const;

    // Makes this picture another frame's of its size, in the buffers it
    // holds, so that following a head allocates nothing per frame: the whole
    // frame for a window holding everything, else only as far as the
    // placements with centres and radii in `window` need (until the next
    // whole frame, no other placement may be searched, and neither
    // bestOfAll nor releaseEdgeMap may be asked). Scores are those of the
    // frame prepared anew. Only its owner may ask, with no search running on
    // it. False (the default) when the score cannot: nothing changed.
    virtual bool prepareAgain(const TBitmap& /*frame*/, const HeadWindow& /*window*/) {
        return false;
    }

protected:
    HeadPicture(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {}
    // For a picture prepared again from another frame.
    void resize(std::int32_t width, std::int32_t height) {
        m_width = width;
        m_height = height;
    }
    std::vector<HeadLevel> m_levels;

private:
    std::int32_t m_width;
    std::int32_t m_height;
};

// What a detection asks of every row beside the row's own numbers: the radius
// range and reduction of the detection command (the edge score searches them;
// the face score plans its own sizes), the edge map's step, and the skin rule
// (a colour rule of pixelRules()) with its bounds, which the face score asks
// about each ellipse's inside.
struct HeadSettings {
    std::int32_t minRadius = kDefaultMinRadius;
    std::int32_t maxRadius = kDefaultMaxRadius;
    int reduction = 1; // 1, 2, 4, … or kAutoReduction
    std::vector<double> edgeBounds = defaultsOf(kEdgeBounds);
    std::string_view skinRule = "hsv"; // a command name of pixelRules()
    std::vector<double> skinBounds;    // empty: the rule's defaults
};

struct HeadScoreRow;

// What a row's prepare function reads beside its numbers when the score is
// more than code: a trained model, loaded and kept by whoever assembles the
// table (the program's network row, above this layer). The row only points
// at it: its owner outlives every search made with the row, and makes it safe
// to use from several threads at once.
class HeadScoreModel {
public:
    virtual ~HeadScoreModel() = default;
};

// Builds the row's picture for these numbers (already checked).
using PrepareHeadPicture = std::unique_ptr<HeadPicture> (*)(const HeadScoreRow& row,
                                                            const TBitmap& picture,
                                                            const HeadSettings& settings,
                                                            std::span<const double> numbers);

// One part of a score, for the lab's "why this ellipse": its name and what it
// is, one line.
struct ScorePartName {
    std::string_view name;
    std::string_view meaning;
};

struct HeadScoreRow {
    std::string_view name;    // "edge", "face": the command line's and presets' name
    std::string_view meaning; // one line: what it measures
    std::span<const ScoreNumber> numbers;
    std::span<const ScorePartName> parts;
    PrepareHeadPicture prepare;
    // What sets this score apart for its callers. usesRadiusRange: it searches
    // HeadSettings' radius range and reduction (else it plans its sizes from
    // its numbers, and the lab says so). answersWhenNothingScores: a search
    // always has an answer (HeadPicture::answerWhenNothingScores), so there
    // is never a "no head" to show. detectionCommand: its best answer is the
    // head detection command's result, so the window's button runs the
    // command itself for it, with its pump and label updates.
    bool usesRadiusRange = false;
    bool answersWhenNothingScores = false;
    bool detectionCommand = false;
    // The model the prepare function runs, or nullptr for a score that is
    // code alone (HeadScoreModel).
    const HeadScoreModel* model = nullptr;

    std::vector<double> defaults() const;
    // The numbers a search runs with: `numbers` as given, or the row's
    // defaults when none are given.
    std::vector<double> numbersOr(std::span<const double> numbers) const;
    // The threshold of these numbers (one per number of the row): the
    // kMinScore number rounded up to a whole score.
    std::int32_t minScore(std::span<const double> numbers) const;
    // The index of the number with this key; EHeadScoreError naming it for none.
    std::size_t numberIndex(std::string_view key) const;
};

// The program's head scores: `edge` first (the default everywhere), then `face`.
std::span<const HeadScoreRow> headScores();
// The score a detection runs when none is chosen: the table's first row.
const HeadScoreRow& defaultHeadScore();
// The row named so among `rows` (a table holding the program's and others
// of the caller's, as a test adds one; the program's by default);
// EHeadScoreError naming it and the known ones for none. Every lookup of a
// score by a name from outside goes through it.
const HeadScoreRow& headScore(std::string_view name,
                              std::span<const HeadScoreRow> rows = headScores());

// EHeadScoreError unless there is one number per ScoreNumber of the row, each
// within its range (the message names the number, the value and the range),
// and a pair of numbers minX and maxX in order.
void checkScoreNumbers(const HeadScoreRow& row, std::span<const double> numbers);

// Prepares `picture` for the row: the numbers checked (empty: the row's
// defaults), the settings' radius range checked as the detection checks it.
std::unique_ptr<HeadPicture> prepareHeadPicture(const HeadScoreRow& row, const TBitmap& picture,
                                                const HeadSettings& settings,
                                                std::span<const double> numbers = {});

// One answer of a search, in the picture's coordinates (see above).
struct HeadAnswer {
    std::int32_t x = 8;
    std::int32_t y = 8;
    std::int32_t radius = 0;
    std::int32_t score = 0;
    Placement placement; // where it lies in the prepared picture
};

// Two answers overlap when their ellipses (half-width radius, half-height
// kHeadAspect × radius) share a point: the ellipses have one shape, so that
// is when the centres lie closer than the sum of the radii once heights are
// divided by kHeadAspect.
bool overlap(const HeadAnswer& a, const HeadAnswer& b);

// The centres and radii a search may look at, in the answers' coordinates,
// inclusive. The default holds everything.
struct HeadWindow {
    std::int32_t xMin = INT32_MIN, xMax = INT32_MAX;
    std::int32_t yMin = INT32_MIN, yMax = INT32_MAX;
    std::int32_t radiusMin = 0, radiusMax = INT32_MAX;
};

// A part of a frame prepared by HeadPicture::prepareWindow: the picture, and
// how far its coordinates lie from the frame's: an answer (x, y) of it is
// (x + dx, y + dy) in the frame.
struct HeadRegion {
    std::unique_ptr<HeadPicture> picture;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

// The search's result: up to `top` answers that do not overlap, best first,
// each scoring at least minScore, and every one after the first above 0 (a
// placement scoring 0 matches nothing); found is false when none does.
struct HeadFinding {
    bool found = false;
    std::vector<HeadAnswer> heads;
    // The best placement searched, also when it scores below minScore (the
    // lab shows what came closest); score 0 at (8, 8) when nothing was searched.
    HeadAnswer best;
    bool searched = false; // false when the picture had no placement at all
};

// The placements a search looks at closer, climbed to their best nearby and
// best first, each once: the candidates the answers are taken from, before
// any threshold, overlap or second opinion (HeadPicture::accepts). Empty when
// the picture has no placement in the window. For a picture whose quick look
// is its score these are the best quick looks themselves.
std::vector<HeadAnswer> headCandidates(const HeadPicture& picture, int top = 1,
                                       const HeadWindow& window = {});

// The K best answers of a prepared picture within a window (everywhere by
// default), none overlapping another, each one the picture accepts. For `edge` the first is the
// detection command's result (position, radius, score) at the settings' reduction.
HeadFinding findHeads(const HeadPicture& picture, std::int32_t minScore, int top = 1,
                      const HeadWindow& window = {});

// A head search as every caller asks for it: the score, its numbers (one per
// number of the row; empty: the row's defaults), what every score is told
// beside its numbers (radii, reduction, edge and skin bounds), and how many
// heads.
struct HeadRequest {
    const HeadScoreRow* row = &defaultHeadScore();
    std::vector<double> numbers{};
    HeadSettings settings{};
    int top = 1;

    // The row's kMinScore number of these numbers, rounded up.
    std::int32_t minScore() const;
};

// The whole search in one call: the numbers checked, the picture prepared,
// searched and the answers thresholded. It changes nothing it is given; a
// caller draws the finding with a HeadDrawing.
HeadFinding findHeads(const HeadRequest& request, const TBitmap& picture);
// The same, with the work image the head command leaves written into
// `edgeMap`: the picture's edge map with the request's edge bounds (the
// edge score's own at reduction 1, made once), nothing drawn yet.
HeadFinding findHeads(const HeadRequest& request, const TBitmap& picture, TBitmap& edgeMap);

// The placement nearest to the answer's coordinates: the level and radius
// whose picture radius lies nearest `radius` (the finer level on a tie), the
// centre rounded to that level and kept within its centres. Nothing when the
// picture has no placement.
bool nearestPlacement(const HeadPicture& picture, std::int32_t x, std::int32_t y,
                      std::int32_t radius, Placement& at);

// The answer of a placement, with its score.
HeadAnswer answerAt(const HeadPicture& picture, const Placement& at);

// Why a placement scores what it scores: the answer and its parts, named by
// the row's parts.
struct HeadExplanation {
    HeadAnswer answer;
    std::vector<double> parts;
};
HeadExplanation explainPlacement(const HeadPicture& picture, const Placement& at);

// The landscape for one radius: the score at every centre of the level that
// radius is searched on, −1 where it does not fit. Grid cell (i, j) is level
// pixel (i, j); its answer coordinates are level.toPicture(i), toPicture(j).
struct HeadLandscape {
    int level = 0;
    int radiusIndex = 0;
    std::int32_t radius = 0; // picture pixels
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> scores; // row-major, width × height
    Placement best;                   // the best centre (first in row order on a tie)
    std::int32_t bestScore = -1;
};
// For the searched radius nearest `radius`. Empty (width 0) when nothing fits.
HeadLandscape headLandscape(const HeadPicture& picture, std::int32_t radius);

} // namespace imaging
