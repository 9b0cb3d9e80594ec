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
#include <mutex>

namespace imaging {

namespace {

class EdgePicture : public HeadPicture {
public:
    EdgePicture(const TBitmap& picture, const HeadSettings& settings)
        : HeadPicture(picture.width(), picture.height()) {
        m_plan = planHeadSearch(picture.width(), picture.height(), settings.minRadius,
                                settings.maxRadius, settings.reduction);
        const int f = m_plan.reduction;
        TBitmap reduced;
        if (f > 1) reducePicture(picture, reduced, f);
        const TBitmap& searched = f > 1 ? reduced : picture;
        TBitmap& edges = m_edges;
        edgeMap(searched, edges, settings.edgeBounds, pixelKernels());

        HeadLevel level;
        level.reduction = f;
        level.offset = edges::kShift;
        level.width = edges.width();
        level.height = edges.height();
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
        std::fill(out.begin(), out.end(), 0);
        const std::uint8_t* first =
            map.black.data() + std::size_t(y) * std::size_t(level.width) + std::size_t(x0);
        for (const std::int32_t p : map.points[std::size_t(radius)]) {
            const std::uint8_t* in = first + p;
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] += in[i];
        }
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

private:
    // What score() and screen() read: the edge map as 0/1 bytes, and each
    // radius' points as perimGrad reads them (P0 … P(stepCount − 2)), as
    // offsets in the map. The command's own search (bestOfAll) reads
    // neither, so they are built when a placement is first scored, once
    // for every thread that shares the picture.
    struct Map {
        std::vector<std::uint8_t> black;
        std::vector<std::vector<std::int32_t>> points;
    };
    const Map& scoredMap() const {
        std::call_once(m_mapBuilt, [this] {
            const HeadLevel& level = m_levels.front();
            m_map.black.resize(std::size_t(level.width) * std::size_t(level.height));
            for (std::int32_t y = 0; y < level.height; ++y) {
                const std::uint8_t* p = m_edges.row(y);
                for (std::int32_t x = 0; x < level.width; ++x, p += 3)
                    m_map.black[std::size_t(y) * std::size_t(level.width) + std::size_t(x)] =
                        p[0] == 0 && p[1] == 0 && p[2] == 0;
            }
            for (std::size_t k = 0; k < level.radii.size(); ++k) {
                const EllipticalOutline& outline = m_family[k];
                const OutlineStep* steps = outline.steps.get();
                std::vector<std::int32_t> points;
                std::int32_t x = 0, y = 0;
                for (std::int32_t s = 0; s + 1 < outline.stepCount; ++s) {
                    x += steps[s].dx;
                    y += steps[s].dy;
                    points.push_back(y * level.width + x);
                }
                m_map.points.push_back(std::move(points));
            }
        });
        return m_map;
    }

    HeadSearchPlan m_plan;
    TBitmap m_edges;       // the edge map searched
    OutlineTable m_family; // the command's family of outlines
    mutable std::once_flag m_mapBuilt;
    mutable Map m_map;
};

} // namespace

std::unique_ptr<HeadPicture> prepareEdgeScore(const HeadScoreRow&, const TBitmap& picture,
                                              const HeadSettings& settings,
                                              std::span<const double>) {
    return std::make_unique<EdgePicture>(picture, settings);
}

} // namespace imaging
