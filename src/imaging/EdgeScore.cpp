// The edge score: the detection command's own, as a row of the head score
// table. One level: the picture reduced as the command's plan says (not at
// all at reduction 1), its edge map, and the command's family of radii;
// a placement scores trunc(points on black × 1000 / stepCount), read as
// perimGrad reads them. So the best answer of a search is the command's
// result, and on a picture where nothing scores above 0 the command's start.

#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadScoreRows.h"
#include "imaging/HeadSearch.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelKernels.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

namespace imaging {

namespace {

// The hot loop, built for AVX2 beside the baseline and picked by the
// processor when the program loads (not under the thread sanitizer, whose
// runtime is not yet set up when the loader picks).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QUORVANE_HOT __attribute__((target_clones("avx2", "default")))
#else
#define QUORVANE_HOT
#endif

// The centres counted at once by countPoints; the 0/1 map holds this many
// bytes more than its pixels, so the last block may read past its last
// centre (into counts it leaves unwritten).
constexpr std::size_t kCountBlock = 16;

// out[i] = the black points of the outline centred at first[i]: each point
// adds a run of the 0/1 map. Blocks of centres count in 16-bit lanes held in
// registers across all the points (an outline has fewer than 65536), so a
// point costs one load per block, not a load and a store of every count.
QUORVANE_HOT void countPoints(const std::uint8_t* first, std::span<const std::int32_t> points,
                              std::span<std::int32_t> out) {
    const std::size_t n = out.size();
    if (points.size() >= 65536) {
        std::fill(out.begin(), out.end(), 0);
        for (const std::int32_t p : points)
            for (std::size_t i = 0; i < n; ++i)
                out[i] += first[p + std::ptrdiff_t(i)];
        return;
    }
    for (std::size_t i0 = 0; i0 < n; i0 += kCountBlock) {
        std::uint16_t counts[kCountBlock] = {};
        for (const std::int32_t p : points) {
            const std::uint8_t* in = first + p + std::ptrdiff_t(i0);
            for (std::size_t i = 0; i < kCountBlock; ++i)
                counts[i] = std::uint16_t(counts[i] + in[i]);
        }
        const std::size_t m = std::min(kCountBlock, n - i0);
        for (std::size_t i = 0; i < m; ++i)
            out[i0 + i] = counts[i];
    }
}

class EdgePicture : public HeadPicture {
public:
    EdgePicture(const TBitmap& picture, const HeadSettings& settings)
        : HeadPicture(picture.width(), picture.height()), m_edgeBounds(settings.edgeBounds) {
        m_plan = planHeadSearch(picture.width(), picture.height(), settings.minRadius,
                                settings.maxRadius, settings.reduction);
        prepareWhole(picture);

        HeadLevel level;
        level.reduction = m_plan.reduction;
        level.offset = edges::kShift;
        level.width = m_edges.width();
        level.height = m_edges.height();
        for (std::int32_t r = m_plan.minRadius; r <= m_plan.maxRadius; ++r) {
            EllipticalOutline& outline = m_family[std::size_t(r - m_plan.minRadius)];
            makeEllipticalOutline(outline, r, verticalSemiAxis(r));
            level.radii.push_back(r);
            level.centres.push_back(
                {outline.a, level.width - outline.a - 1, outline.b, level.height - outline.b - 1});
        }
        m_levels.push_back(std::move(level));
    }

    std::int32_t score(const Placement& at, std::span<double> parts) const override {
        const HeadLevel& level = m_levels.front();
        const Map& map = scoredMap();
        const std::int32_t centre = at.y * level.width + at.x;
        std::int32_t black = 0;
        for (const std::int32_t p : map.points[std::size_t(at.radius)])
            black += map.black[std::size_t(centre + p)];
        const std::int32_t steps = m_family[std::size_t(at.radius)].stepCount;
        parts[edgescore::kOnEdges] = black;
        parts[edgescore::kPoints] = steps;
        return placementScore(black, steps);
    }

    // A row of centres at once: each point of the outline adds a run of the
    // 0/1 map to the counts.
    void screen(int, int radius, std::int32_t y, std::int32_t x0,
                std::span<std::int32_t> out) const override {
        const HeadLevel& level = m_levels.front();
        const Map& map = scoredMap();
        const std::uint8_t* first =
            map.black.data() + std::size_t(y) * std::size_t(level.width) + std::size_t(x0);
        countPoints(first, map.points[std::size_t(radius)], out);
        const std::int32_t steps = m_family[std::size_t(radius)].stepCount;
        for (std::int32_t& v : out)
            v = placementScore(v, steps);
    }

    // The detection command's own search over the map: the same best
    // placement as looking at every one, many times faster.
    bool bestOfAll(HeadAnswer& best) const override {
        const HeadLevel& level = m_levels.front();
        const std::span<const EllipticalOutline> family(m_family.data(), level.radii.size());
        HeadSearchObserver quiet;
        BestMatch match;
        const std::int32_t score =
            searchForHead(m_edges, m_edges, family, m_plan.minRadius, match, quiet);
        if (score <= 0) return answerWhenNothingScores(best);
        best.x = level.toPicture(match.bestX);
        best.y = level.toPicture(match.bestY);
        best.radius = level.radii[std::size_t(match.bestIndex)] * level.reduction;
        best.score = score;
        best.placement = {0, match.bestIndex, match.bestX, match.bestY};
        return true;
    }

    bool answerWhenNothingScores(HeadAnswer& answer) const override {
        // The command's start: centre (8, 8) of the searched map, the
        // smallest radius, mapped to the picture as every answer is.
        const HeadLevel& level = m_levels.front();
        answer.x = level.toPicture(8);
        answer.y = level.toPicture(8);
        answer.radius = m_plan.minRadius * m_plan.reduction;
        answer.score = 0;
        answer.placement = {0, 0, 8, 8};
        return true;
    }

    std::size_t partCount() const override { return std::size(kEdgeScoreParts); }

    // At reduction 1 the map searched is the picture's own.
    bool releaseEdgeMap(TBitmap& edgeMap) override {
        if (m_plan.reduction != 1) return false;
        edgeMap = std::move(m_edges);
        return true;
    }

    // The whole frame into the buffers kept, or near a head only the part of
    // the 0/1 map the window's placements read, made straight from the
    // frame's pixels there: the same bytes as the whole frame's map there.
    bool prepareAgain(const TBitmap& frame, const HeadWindow& window) override;

private:
    // What score() and screen() read: the edge map as 0/1 bytes, and each
    // radius' points as perimGrad reads them (P0 … P(stepCount − 2)), as
    // offsets in the map. The command's own search (bestOfAll) reads
    // neither, so they are built when a placement is first scored, once
    // for every thread that shares the picture.
    struct Reach {
        std::int32_t left = 0, right = 0, up = 0, down = 0;
    };
    struct Map {
        std::vector<std::uint8_t> black;
        std::vector<std::vector<std::int32_t>> points;
        std::vector<Reach> reach;
    };
    const Map& scoredMap() const {
        std::call_once(*m_blackBuilt, [this] {
            const HeadLevel& level = m_levels.front();
            m_map.black.resize(std::size_t(level.width) * std::size_t(level.height) + kCountBlock);
            for (std::int32_t y = 0; y < level.height; ++y) {
                const std::uint8_t* p = m_edges.row(y);
                for (std::int32_t x = 0; x < level.width; ++x, p += 3)
                    m_map.black[std::size_t(y) * std::size_t(level.width) + std::size_t(x)] =
                        p[0] == 0 && p[1] == 0 && p[2] == 0;
            }
        });
        std::call_once(m_pointsBuilt, [this] { buildPoints(); });
        return m_map;
    }

    // Each radius' points as offsets in the map, and how far they reach from
    // the centre.
    void buildPoints() const {
        const HeadLevel& level = m_levels.front();
        for (std::size_t k = 0; k < level.radii.size(); ++k) {
            const EllipticalOutline& outline = m_family[k];
            const OutlineStep* steps = outline.steps.get();
            std::vector<std::int32_t> points;
            Reach reach;
            std::int32_t x = 0, y = 0;
            for (std::int32_t s = 0; s + 1 < outline.stepCount; ++s) {
                x += steps[s].dx;
                y += steps[s].dy;
                points.push_back(y * level.width + x);
                reach = {std::min(reach.left, x), std::max(reach.right, x), std::min(reach.up, y),
                         std::max(reach.down, y)};
            }
            m_map.points.push_back(std::move(points));
            m_map.reach.push_back(reach);
        }
    }

    // The whole frame: the reduced copy and the edge map, in the buffers
    // kept; the 0/1 map is made from it when a placement is first scored.
    void prepareWhole(const TBitmap& picture) {
        const int f = m_plan.reduction;
        if (f > 1) reducePicture(picture, m_reduced, f, m_rowSums);
        edgeMap(f > 1 ? m_reduced : picture, m_edges, m_edgeBounds, pixelKernels());
        m_blackBuilt = std::make_unique<std::once_flag>();
    }

    std::vector<double> m_edgeBounds;
    HeadSearchPlan m_plan;
    TBitmap m_edges;       // the edge map searched
    OutlineTable m_family; // the command's family of outlines
    // Whether m_map.black holds m_edges' black pixels: a new flag for each
    // frame prepared whole; one already passed for a map made near a head.
    mutable std::unique_ptr<std::once_flag> m_blackBuilt;
    mutable std::once_flag m_pointsBuilt;
    mutable Map m_map;
    // Kept from frame to frame: the reduced frame (or the reduced part of
    // one) and the reduction's row sums.
    TBitmap m_reduced;
    TBitmap m_part;
    std::vector<std::uint16_t> m_rowSums;
};

bool EdgePicture::prepareAgain(const TBitmap& frame, const HeadWindow& window) {
    if (frame.width() != width() || frame.height() != height()) return false;
    if (window.xMin == INT32_MIN && window.xMax == INT32_MAX && window.yMin == INT32_MIN &&
        window.yMax == INT32_MAX && window.radiusMin == 0 && window.radiusMax == INT32_MAX) {
        prepareWhole(frame);
        return true;
    }
    const HeadLevel& level = m_levels.front();
    std::call_once(m_pointsBuilt, [this] { buildPoints(); });
    m_map.black.resize(std::size_t(level.width) * std::size_t(level.height) + kCountBlock);
    // The map's pixels the window's placements read: its centres (a centre c
    // answers at toPicture(c), which grows with c, so those of the window lie
    // within one of fromPicture of its ends) with each radius' reach.
    auto from = [&](std::int32_t bound, std::int32_t open, std::int32_t step) {
        return bound == open ? open : level.fromPicture(bound) + step;
    };
    const std::int32_t wx0 = from(window.xMin, INT32_MIN, -1),
                       wx1 = from(window.xMax, INT32_MAX, 1);
    const std::int32_t wy0 = from(window.yMin, INT32_MIN, -1),
                       wy1 = from(window.yMax, INT32_MAX, 1);
    std::int32_t x0 = level.width, y0 = level.height, x1 = 0, y1 = 0; // [x0, x1) × [y0, y1)
    for (std::size_t k = 0; k < level.radii.size(); ++k) {
        const std::int64_t r = std::int64_t(level.radii[k]) * level.reduction;
        if (r < window.radiusMin || r > window.radiusMax) continue;
        const HeadLevel::Centres& c = level.centres[k];
        const std::int32_t cx0 = std::max(c.xMin, wx0), cx1 = std::min(c.xMax, wx1);
        const std::int32_t cy0 = std::max(c.yMin, wy0), cy1 = std::min(c.yMax, wy1);
        if (cx0 > cx1 || cy0 > cy1) continue;
        const Reach& reach = m_map.reach[k];
        x0 = std::min(x0, std::max(cx0 + reach.left, 0));
        x1 = std::max(x1, std::min(cx1 + reach.right + 1, level.width));
        y0 = std::min(y0, std::max(cy0 + reach.up, 0));
        y1 = std::max(y1, std::min(cy1 + reach.down + 1, level.height));
    }
    // No other pixel of the map is read until the next frame prepared whole.
    m_blackBuilt = std::make_unique<std::once_flag>();
    std::call_once(*m_blackBuilt, [] {});
    if (x0 >= x1 || y0 >= y1) return true;
    std::uint8_t* black =
        m_map.black.data() + std::size_t(y0) * std::size_t(level.width) + std::size_t(x0);
    const int f = m_plan.reduction;
    if (f == 1) {
        edgeMapBlack(frame, 0, 0, level.width, level.height, x0, y0, x1, y1, m_edgeBounds,
                     pixelKernels(), black, level.width);
        return true;
    }
    // The reduced pixels the map reads there (kShift − 1 … kShift + 1 past
    // each map pixel), reduced from whole blocks of the frame, so each is the
    // reduced frame's own pixel.
    const std::int32_t sx0 = x0 + edges::kShift - 1, sy0 = y0 + edges::kShift - 1;
    const std::int32_t sx1 = std::min(x1 + edges::kShift + 1, level.width);
    const std::int32_t sy1 = std::min(y1 + edges::kShift + 1, level.height);
    if (sx0 >= sx1 || sy0 >= sy1) {
        // Only the map's white frame: nothing of the picture is read.
        edgeMapBlack(m_reduced, 0, 0, level.width, level.height, x0, y0, x1, y1, m_edgeBounds,
                     pixelKernels(), black, level.width);
        return true;
    }
    const std::int32_t fx0 = sx0 * f, fy0 = sy0 * f;
    const std::int32_t fx1 = std::min(sx1 * f, width()), fy1 = std::min(sy1 * f, height());
    if (m_part.width() != fx1 - fx0 || m_part.height() != fy1 - fy0)
        m_part = TBitmap(fx1 - fx0, fy1 - fy0);
    for (std::int32_t y = fy0; y < fy1; ++y)
        std::copy_n(frame.row(y) + 3 * std::size_t(fx0), 3 * std::size_t(fx1 - fx0),
                    m_part.row(y - fy0));
    reducePicture(m_part, m_reduced, f, m_rowSums);
    edgeMapBlack(m_reduced, sx0, sy0, level.width, level.height, x0, y0, x1, y1, m_edgeBounds,
                 pixelKernels(), black, level.width);
    return true;
}

} // namespace

std::unique_ptr<HeadPicture> prepareEdgeScore(const HeadScoreRow&, const TBitmap& picture,
                                              const HeadSettings& settings,
                                              std::span<const double>) {
    return std::make_unique<EdgePicture>(picture, settings);
}

} // namespace imaging
