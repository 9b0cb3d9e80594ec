#include "imaging/HeadScores.h"

#include "imaging/HeadDetection.h"
#include "imaging/HeadScoreRows.h"
#include "imaging/PixelKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <queue>
#include <stdexcept>
#include <unordered_map>

namespace imaging {

namespace {

constexpr HeadScoreRow kRows[] = {
    {"edge", "the share of the outline's points that lie on the edge map's black pixels",
     kEdgeScoreNumbers, kEdgeScoreParts, prepareEdgeScore, /*usesRadiusRange=*/true,
     /*answersWhenNothingScores=*/true, /*detectionCommand=*/true},
    {"face", "an outline along strong edges all round, a face's light and dark inside, skin",
     kFaceScoreNumbers, kFaceScoreParts, prepareFaceScore},
};

// A number as a message shows it: no trailing zeros.
std::string shown(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string joined(std::span<const std::string_view> names) {
    std::string all;
    for (const std::string_view name : names) {
        if (!all.empty()) all += ", ";
        all += name;
    }
    return all;
}

std::string rowNames(std::span<const HeadScoreRow> rows) {
    std::vector<std::string_view> names;
    for (const HeadScoreRow& row : rows)
        names.push_back(row.name);
    return joined(names);
}

std::string numberKeys(const HeadScoreRow& row) {
    std::vector<std::string_view> keys;
    for (const ScoreNumber& n : row.numbers)
        keys.push_back(n.key);
    return joined(keys);
}

// Ordered best first: higher score, then finer level, smaller radius, upper
// row, left column (the detection command's order on equal scores).
bool better(std::int32_t scoreA, const Placement& a, std::int32_t scoreB, const Placement& b) {
    // No two different placements compare as equal, so sorting and the heap give one fixed order;
    // a placement against itself gives false, as both require.
    if (scoreA != scoreB) return scoreA > scoreB;
    if (a.level != b.level) return a.level < b.level;
    if (a.radius != b.radius) return a.radius < b.radius;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
}

struct Scored {
    std::int32_t score;
    Placement at;
};

// A priority queue keeps its greatest element on top; calling the better one smaller puts the
// worst kept placement there, ready to be replaced.
struct Worse {
    bool operator()(const Scored& a, const Scored& b) const {
        return better(a.score, a.at, b.score, b.at);
    }
};

// The centres of radius k of a level that lie within the window.
HeadLevel::Centres windowed(const HeadLevel& level, int k, const HeadWindow& w) {
    HeadLevel::Centres c = level.centres[std::size_t(k)];
    // toPicture grows with c, so the window's ends map to level coordinates
    // by stepping inwards from the nearest.
    auto lowest = [&](std::int32_t from, std::int32_t to, std::int32_t bound) {
        // The nearest centre may lie on either side of the bound, so the walk starts one before
        // it. With reduction 4, offset 0 and the shift left out, centres lie at 4c + 1: for a
        // bound of 10 the nearest is 2 (at 9), so the walk passes 1 and 2 and stops at 3 (at 13).
        // If none fits, the range comes out empty.
        std::int32_t c0 = std::max(from, level.fromPicture(bound) - 1);
        while (c0 <= to && level.toPicture(c0) < bound)
            ++c0;
        return c0;
    };
    auto highest = [&](std::int32_t from, std::int32_t to, std::int32_t bound) {
        std::int32_t c1 = std::min(to, level.fromPicture(bound) + 1);
        while (c1 >= from && level.toPicture(c1) > bound)
            --c1;
        return c1;
    };
    if (w.xMin != INT32_MIN) c.xMin = lowest(c.xMin, c.xMax, w.xMin);
    if (w.xMax != INT32_MAX) c.xMax = highest(c.xMin, c.xMax, w.xMax);
    if (w.yMin != INT32_MIN) c.yMin = lowest(c.yMin, c.yMax, w.yMin);
    if (w.yMax != INT32_MAX) c.yMax = highest(c.yMin, c.yMax, w.yMax);
    return c;
}

// The radius index is checked first, as climb offers one below the first and one above the last,
// and the centre range is looked up by it.
bool fits(const HeadLevel& level, const Placement& p) {
    if (p.radius < 0 || std::size_t(p.radius) >= level.radii.size()) return false;
    const HeadLevel::Centres& c = level.centres[std::size_t(p.radius)];
    return p.x >= c.xMin && p.x <= c.xMax && p.y >= c.yMin && p.y <= c.yMax;
}

// How many of the best quick looks a search scores closer: enough that K
// heads each keep their own after the near copies of one head (the same
// head at neighbouring radii and levels) are left out.
std::size_t candidatesFor(int top) {
    return std::size_t(std::max(48, 16 * top));
}

// The placements worth a closer look, from every row of quick looks: those no
// neighbour of the same radius beats (centres one step away left, right,
// above and below), the best `keep` of them. The best placement of all is
// always among them, so when the quick look is the score itself the first is
// the search's best, as the detection command finds it.
std::vector<Scored> screened(const HeadPicture& picture, const HeadWindow& window,
                             std::size_t keep) {
    std::priority_queue<Scored, std::vector<Scored>, Worse> best;
    std::vector<Scored> all;
    // The queue's placements join the result.
    auto drain = [&] {
        while (!best.empty()) {
            all.push_back(best.top());
            best.pop();
        }
    };
    auto offer = [&](std::int32_t score, const Placement& at) {
        if (best.size() < keep) {
            best.push({score, at});
        } else if (better(score, at, best.top().score, best.top().at)) {
            best.pop();
            best.push({score, at});
        }
    };
    const int stride = picture.screenIsScore() ? 1 : picture.screenStride();
    std::vector<std::int32_t> rows[3];
    // A quick look that is not the score keeps the best of each level apart:
    // the many small placements on a picture's texture would crowd out one
    // large head, whose quick look need not beat theirs to win the score.
    const bool perLevel = !picture.screenIsScore();
    for (int l = 0; l < int(picture.levels().size()); ++l) {
        if (perLevel) drain();
        const HeadLevel& level = picture.levels()[std::size_t(l)];
        for (int k = 0; k < int(level.radii.size()); k += stride) {
            if (std::int64_t(level.radii[std::size_t(k)]) * level.reduction < window.radiusMin ||
                std::int64_t(level.radii[std::size_t(k)]) * level.reduction > window.radiusMax)
                continue;
            const HeadLevel::Centres c = windowed(level, k, window);
            if (c.xMin > c.xMax || c.yMin > c.yMax) continue;
            const std::size_t n = std::size_t(c.xMax - c.xMin + 1);
            for (auto& r : rows)
                r.assign(n, 0);
            // rows[1] is row y − 1 when y is screened: its neighbours above
            // (rows[0]) and below (rows[2]) are known then.
            for (std::int32_t y = c.yMin; y <= c.yMax + stride; y += stride) {
                std::swap(rows[0], rows[1]);
                std::swap(rows[1], rows[2]);
                if (y <= c.yMax) picture.screen(l, k, y, c.xMin, rows[2]);
                const std::int32_t row = y - stride;
                if (row < c.yMin) continue;
                const std::vector<std::int32_t>& mid = rows[1];
                for (std::size_t i = 0; i < n; ++i) {
                    // A neighbour before it in the search's order beats it
                    // when equal, one after it only when greater: of a run of
                    // equal scores only the first is offered.
                    const std::int32_t v = mid[i];
                    // Below the worst kept, it cannot be kept: most are.
                    if (best.size() == keep && v < best.top().score) continue;
                    if (i > 0 && mid[i - 1] >= v) continue;
                    if (i + 1 < n && mid[i + 1] > v) continue;
                    if (row > c.yMin && rows[0][i] >= v) continue;
                    if (row + stride <= c.yMax && rows[2][i] > v) continue;
                    offer(v, {l, k, c.xMin + std::int32_t(i), row});
                }
            }
        }
    }
    drain();
    std::sort(all.begin(), all.end(), [](const Scored& a, const Scored& b) {
        return better(a.score, a.at, b.score, b.at);
    });
    return all;
}

// The scores a search has computed, by placement: climbs from neighbouring
// candidates cross the same placements, and a score is the same each time.
class ScoreCache {
public:
    ScoreCache(const HeadPicture& picture) : m_picture(picture), m_parts(picture.partCount()) {}
    std::int32_t operator()(const Placement& at) {
        const std::uint64_t key = (std::uint64_t(std::uint32_t(at.level)) << 56) ^
                                  (std::uint64_t(std::uint32_t(at.radius)) << 48) ^
                                  (std::uint64_t(std::uint32_t(at.y) & 0xffffff) << 24) ^
                                  std::uint64_t(std::uint32_t(at.x) & 0xffffff);
        const auto [it, added] = m_scores.try_emplace(key, 0);
        if (added) it->second = m_picture.score(at, m_parts);
        return it->second;
    }

private:
    const HeadPicture& m_picture;
    std::vector<double> m_parts;
    std::unordered_map<std::uint64_t, std::int32_t> m_scores;
};

// Climbs from a placement to the best score nearby: the centres one step away
// and the neighbouring radii of the level, as long as one of them is better
// (and stays within the window).
Scored climb(const HeadPicture& picture, Placement at, const HeadWindow& window,
             ScoreCache& scoreOf) {
    std::int32_t score = scoreOf(at);
    const HeadLevel& level = picture.levels()[std::size_t(at.level)];
    auto inWindow = [&](const Placement& p) {
        const std::int32_t x = level.toPicture(p.x), y = level.toPicture(p.y);
        const std::int64_t r = std::int64_t(level.radii[std::size_t(p.radius)]) * level.reduction;
        return x >= window.xMin && x <= window.xMax && y >= window.yMin && y <= window.yMax &&
               r >= window.radiusMin && r <= window.radiusMax;
    };
    for (int step = 0; step < 16; ++step) {
        Placement next = at;
        std::int32_t nextScore = score;
        const Placement around[] = {
            {at.level, at.radius, at.x - 1, at.y}, {at.level, at.radius, at.x + 1, at.y},
            {at.level, at.radius, at.x, at.y - 1}, {at.level, at.radius, at.x, at.y + 1},
            {at.level, at.radius - 1, at.x, at.y}, {at.level, at.radius + 1, at.x, at.y},
        };
        for (const Placement& p : around) {
            if (!fits(level, p) || !inWindow(p)) continue;
            const std::int32_t s = scoreOf(p);
            if (better(s, p, nextScore, next)) {
                next = p;
                nextScore = s;
            }
        }
        if (next == at) break;
        at = next;
        score = nextScore;
    }
    return {score, at};
}

// The candidates climbed to their best nearby (when the quick look is not the
// score), each placement once, best first, as answers.
std::vector<HeadAnswer> climbedAnswers(const HeadPicture& picture,
                                       const std::vector<Scored>& candidates,
                                       const HeadWindow& window) {
    std::vector<Scored> climbed;
    if (picture.screenIsScore()) {
        climbed = candidates;
    } else {
        ScoreCache scoreOf(picture);
        for (const Scored& c : candidates) {
            const Scored s = climb(picture, c.at, window, scoreOf);
            if (std::none_of(climbed.begin(), climbed.end(),
                             [&](const Scored& o) { return o.at == s.at; }))
                climbed.push_back(s);
        }
        std::sort(climbed.begin(), climbed.end(), [](const Scored& a, const Scored& b) {
            return better(a.score, a.at, b.score, b.at);
        });
    }
    std::vector<HeadAnswer> answers;
    answers.reserve(climbed.size());
    for (const Scored& s : climbed) {
        const HeadLevel& level = picture.levels()[std::size_t(s.at.level)];
        HeadAnswer a;
        a.x = level.toPicture(s.at.x);
        a.y = level.toPicture(s.at.y);
        a.radius = level.radii[std::size_t(s.at.radius)] * level.reduction;
        a.score = s.score;
        a.placement = s.at;
        answers.push_back(a);
    }
    return answers;
}

} // namespace

// Gives the middle of the level pixel's block, rounded down, less the shift: with reduction 4 and
// offset 0, c = 2 covers 8 … 11 and gives 9 − kShift.
std::int32_t HeadLevel::toPicture(std::int32_t c) const {
    return (c + offset) * reduction + (reduction - 1) / 2 - edges::kShift;
}

std::int32_t HeadLevel::fromPicture(std::int32_t x) const {
    // The inverse of toPicture, rounded to the nearest level pixel.
    const std::int64_t centre = std::int64_t(x) + edges::kShift - (reduction - 1) / 2;
    // This leads to floor(centre / reduction + 1/2) in whole numbers. C++ division cuts towards
    // zero, so negative values take a path of their own that rounds down: with reduction 4, twice
    // = −3 gives −((3 + 7) / 8) = −1.
    const std::int64_t twice = 2 * centre + reduction;
    std::int64_t c =
        twice >= 0 ? twice / (2 * reduction) : -((-twice + 2 * reduction - 1) / (2 * reduction));
    c -= offset;
    // Half the type's range leaves callers room to add or take 1 without overflow.
    return std::int32_t(std::clamp<std::int64_t>(c, INT32_MIN / 2, INT32_MAX / 2));
}

// Gives the full score of each centre, out[i] for x0 + i, and drops the parts. One parts buffer
// serves the whole row, so score must not count on finding it zeroed.
void HeadPicture::screen(int level, int radius, std::int32_t y, std::int32_t x0,
                         std::span<std::int32_t> out) const {
    std::vector<double> parts(partCount());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = score({level, radius, x0 + std::int32_t(i), y}, parts);
}

HeadRegion HeadPicture::prepareWindow(const TBitmap& /*frame*/, const HeadWindow& /*window*/,
                                      bool /*wholeFrame*/,
                                      std::unique_ptr<HeadPicture> /*kept*/) const {
    return {};
}

std::vector<double> HeadScoreRow::defaults() const {
    std::vector<double> values;
    for (const ScoreNumber& n : numbers)
        values.push_back(n.defaultValue);
    return values;
}

std::vector<double> HeadScoreRow::numbersOr(std::span<const double> given) const {
    return given.empty() ? defaults() : std::vector<double>(given.begin(), given.end());
}

std::int32_t HeadScoreRow::minScore(std::span<const double> values) const {
    for (std::size_t i = 0; i < numbers.size() && i < values.size(); ++i)
        if (numbers[i].role == NumberRole::kMinScore) return std::int32_t(std::ceil(values[i]));
    throw std::out_of_range("the head score " + std::string(name) + " has no least score");
}

std::size_t HeadScoreRow::numberIndex(std::string_view key) const {
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i].key == key) return i;
    throw EHeadScoreError(
        formatMessage(messages::kUnknownScoreNumber, {name, key, numberKeys(*this)}));
}

std::span<const HeadScoreRow> headScores() {
    return kRows;
}

const HeadScoreRow& defaultHeadScore() {
    return headScores().front();
}

const HeadScoreRow& headScore(std::string_view name, std::span<const HeadScoreRow> rows) {
    for (const HeadScoreRow& row : rows)
        if (row.name == name) return row;
    throw EHeadScoreError(formatMessage(messages::kUnknownHeadScore, {name, rowNames(rows)}));
}

void checkScoreNumbers(const HeadScoreRow& row, std::span<const double> numbers) {
    if (numbers.size() != row.numbers.size())
        throw EHeadScoreError(formatMessage(
            messages::kScoreNumberCount,
            {row.name, std::to_string(row.numbers.size()), std::to_string(numbers.size())}));
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const ScoreNumber& n = row.numbers[i];
        // NaN fails both comparisons and is refused with the rest.
        if (!(numbers[i] >= n.lowest && numbers[i] <= n.highest))
            throw EHeadScoreError(formatMessage(
                messages::kScoreNumberOutOfRange,
                {n.key, shown(numbers[i]), row.name, shown(n.lowest), shown(n.highest)}));
    }
    // A smallest head above the largest leaves nothing to search.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (row.numbers[i].role != NumberRole::kSmallestHead) continue;
        for (std::size_t j = 0; j < numbers.size(); ++j)
            if (row.numbers[j].role == NumberRole::kLargestHead && numbers[i] > numbers[j])
                throw EHeadScoreError(
                    formatMessage(messages::kScoreNumbersCrossed,
                                  {row.numbers[i].key, shown(numbers[i]), row.numbers[j].key,
                                   shown(numbers[j]), row.name}));
    }
}

std::unique_ptr<HeadPicture> prepareHeadPicture(const HeadScoreRow& row, const TBitmap& picture,
                                                const HeadSettings& settings,
                                                std::span<const double> numbers) {
    const std::vector<double> values = row.numbersOr(numbers);
    checkScoreNumbers(row, values);
    return row.prepare(row, picture, settings, values);
}

bool overlap(const HeadAnswer& a, const HeadAnswer& b) {
    // dx² + (dy / aspect)² < reach², times (high / wide)² and times wide²:
    // exact in whole numbers.
    constexpr std::int64_t high2 = std::int64_t(kHeadAspectHigh) * kHeadAspectHigh;
    constexpr std::int64_t wide2 = std::int64_t(kHeadAspectWide) * kHeadAspectWide;
    const std::int64_t dx = std::int64_t(a.x) - b.x;
    const std::int64_t dy = std::int64_t(a.y) - b.y;
    const std::int64_t reach = std::int64_t(a.radius) + b.radius;
    return high2 * dx * dx + wide2 * dy * dy < high2 * reach * reach;
}

HeadAnswer answerAt(const HeadPicture& picture, const Placement& at) {
    std::vector<double> parts(picture.partCount());
    const HeadLevel& level = picture.levels()[std::size_t(at.level)];
    HeadAnswer answer;
    answer.x = level.toPicture(at.x);
    answer.y = level.toPicture(at.y);
    answer.radius = level.radii[std::size_t(at.radius)] * level.reduction;
    answer.score = picture.score(at, parts);
    answer.placement = at;
    return answer;
}

HeadFinding findHeads(const HeadPicture& picture, std::int32_t minScore, int top,
                      const HeadWindow& window) {
    HeadFinding finding;
    top = std::max(top, 1);
    const bool everywhere = window.xMin == INT32_MIN && window.xMax == INT32_MAX &&
                            window.yMin == INT32_MIN && window.yMax == INT32_MAX &&
                            window.radiusMin == 0 && window.radiusMax == INT32_MAX;
    if (top == 1 && everywhere && picture.bestOfAll(finding.best)) {
        for (const HeadLevel& level : picture.levels())
            for (const HeadLevel::Centres& c : level.centres)
                finding.searched = finding.searched || (c.xMin <= c.xMax && c.yMin <= c.yMax);
        if (finding.best.score >= minScore) finding.heads.push_back(finding.best);
        finding.found = !finding.heads.empty();
        return finding;
    }
    const std::vector<Scored> candidates = screened(picture, window, candidatesFor(top));
    finding.searched = !candidates.empty();
    // The start answer stands for the whole picture's search only: a window
    // where nothing scores has nothing to show.
    HeadAnswer start;
    if (everywhere && (candidates.empty() || candidates.front().score <= 0) &&
        picture.answerWhenNothingScores(start)) {
        finding.best = start;
        if (start.score >= minScore) finding.heads.push_back(start);
        finding.found = !finding.heads.empty();
        return finding;
    }
    if (candidates.empty()) return finding;

    const std::vector<HeadAnswer> climbed = climbedAnswers(picture, candidates, window);
    finding.best = climbed.front();
    for (const HeadAnswer& a : climbed) {
        if (int(finding.heads.size()) >= top || a.score < minScore) break;
        if (!finding.heads.empty() && a.score <= 0) break;
        if (std::any_of(finding.heads.begin(), finding.heads.end(),
                        [&](const HeadAnswer& h) { return overlap(h, a); }))
            continue;
        // A candidate the score's second opinion refuses is no head, and
        // leaves room for the next one, overlapping it or not.
        if (!picture.accepts(a.placement)) continue;
        finding.heads.push_back(a);
    }
    finding.found = !finding.heads.empty();
    return finding;
}

std::vector<HeadAnswer> headCandidates(const HeadPicture& picture, int top,
                                       const HeadWindow& window) {
    const std::vector<Scored> candidates =
        screened(picture, window, candidatesFor(std::max(top, 1)));
    if (candidates.empty()) return {};
    return climbedAnswers(picture, candidates, window);
}

std::int32_t HeadRequest::minScore() const {
    return row->minScore(row->numbersOr(numbers));
}

HeadFinding findHeads(const HeadRequest& request, const TBitmap& picture) {
    const HeadScoreRow& row = *request.row;
    const std::vector<double> values = row.numbersOr(request.numbers);
    const std::unique_ptr<HeadPicture> prepared =
        prepareHeadPicture(row, picture, request.settings, values);
    return findHeads(*prepared, row.minScore(values), request.top);
}

HeadFinding findHeads(const HeadRequest& request, const TBitmap& picture, TBitmap& edgeMap) {
    const HeadScoreRow& row = *request.row;
    const std::vector<double> values = row.numbersOr(request.numbers);
    const std::unique_ptr<HeadPicture> prepared =
        prepareHeadPicture(row, picture, request.settings, values);
    HeadFinding finding = findHeads(*prepared, row.minScore(values), request.top);
    if (!prepared->releaseEdgeMap(edgeMap))
        imaging::edgeMap(picture, edgeMap, request.settings.edgeBounds, pixelKernels());
    return finding;
}

// Chooses the radius first, by its distance in picture pixels, and then moves the centre into that
// radius's range. On a tie the first one met stays: asked for 17 between 16 and 18, it takes 16.
// With no radius at all it returns false and leaves at as it was.
bool nearestPlacement(const HeadPicture& picture, std::int32_t x, std::int32_t y,
                      std::int32_t radius, Placement& at) {
    bool any = false;
    std::int64_t bestDistance = 0;
    for (int l = 0; l < int(picture.levels().size()); ++l) {
        const HeadLevel& level = picture.levels()[std::size_t(l)];
        for (int k = 0; k < int(level.radii.size()); ++k) {
            const std::int64_t d =
                std::llabs(std::int64_t(level.radii[std::size_t(k)]) * level.reduction - radius);
            if (any && d >= bestDistance) continue;
            any = true;
            bestDistance = d;
            const HeadLevel::Centres& c = level.centres[std::size_t(k)];
            at = {l, k, std::clamp(level.fromPicture(x), c.xMin, c.xMax),
                  std::clamp(level.fromPicture(y), c.yMin, c.yMax)};
        }
    }
    return any;
}

// Like answerAt, but keeps the parts; they are sized beforehand because score writes through a
// span and cannot grow them.
HeadExplanation explainPlacement(const HeadPicture& picture, const Placement& at) {
    HeadExplanation e;
    e.parts.assign(picture.partCount(), 0.0);
    const HeadLevel& level = picture.levels()[std::size_t(at.level)];
    e.answer.x = level.toPicture(at.x);
    e.answer.y = level.toPicture(at.y);
    e.answer.radius = level.radii[std::size_t(at.radius)] * level.reduction;
    e.answer.score = picture.score(at, e.parts);
    e.answer.placement = at;
    return e;
}

HeadLandscape headLandscape(const HeadPicture& picture, std::int32_t radius) {
    HeadLandscape land;
    Placement near;
    if (!nearestPlacement(picture, 0, 0, radius, near)) return land;
    const HeadLevel& level = picture.levels()[std::size_t(near.level)];
    land.level = near.level;
    land.radiusIndex = near.radius;
    land.radius = level.radii[std::size_t(near.radius)] * level.reduction;
    land.width = level.width;
    land.height = level.height;
    land.scores.assign(std::size_t(level.width) * std::size_t(level.height), -1);
    const HeadLevel::Centres& c = level.centres[std::size_t(near.radius)];
    std::vector<double> parts(picture.partCount());
    for (std::int32_t y = c.yMin; y <= c.yMax; ++y) {
        for (std::int32_t x = c.xMin; x <= c.xMax; ++x) {
            const Placement at{near.level, near.radius, x, y};
            const std::int32_t s = picture.landscapeScore(at, parts);
            land.scores[std::size_t(y) * std::size_t(level.width) + std::size_t(x)] = s;
            if (s > land.bestScore) {
                land.bestScore = s;
                land.best = at;
            }
        }
    }
    return land;
}

} // namespace imaging
