#pragma once
// A head score defined in the tests only, added the way any score is: one
// function that scores a placement on the pyramid and one row. It scores a
// dark blob on light ground: how dark the middle of the ellipse is, times how
// light a frame around it is, read off the pyramid's grey sums. The tests run
// it through the search, the command line, presets and the lab, each given a
// score table that holds it beside the program's (scoresWithDark()).

#include "imaging/HeadPyramid.h"
#include "imaging/HeadScores.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace testscores {

inline std::int32_t darkOnLight(const imaging::HeadPyramid& pyramid, const imaging::Placement& at,
                                std::span<const double> /*numbers*/, std::span<double> parts) {
    const imaging::HeadLevel& level = pyramid.levels()[std::size_t(at.level)];
    const std::int32_t a = level.radii[std::size_t(at.radius)];
    const std::int32_t b = std::int32_t(imaging::HeadPyramid::verticalOf(a));
    auto box = [&](std::int32_t ha, std::int32_t hb) {
        const std::int32_t x0 = at.x - ha, x1 = at.x + ha + 1;
        const std::int32_t y0 = at.y - hb, y1 = at.y + hb + 1;
        return std::pair{double(pyramid.greySum(at.level, x0, y0, x1, y1)),
                         double(x1 - x0) * (y1 - y0)};
    };
    const auto [inSum, inArea] = box(a / 2, b / 2);
    const auto [outSum, outArea] = box(a + a / 2, b + b / 2);
    const auto [edgeSum, edgeArea] = box(a, b);
    parts[0] = 1 - inSum / inArea / 255;                                     // dark middle
    parts[1] = (outSum - edgeSum) / std::max(outArea - edgeArea, 1.0) / 255; // light frame
    return std::int32_t(parts[0] * parts[1] * 1000);
}

inline constexpr imaging::ScoreNumber kDarkNumbers[] = {
    {imaging::kMinScoreKey, "least score of a head (per mille)", 500.0, 0.0, 1000.0, 0,
     imaging::NumberRole::kMinScore},
};
inline constexpr imaging::ScorePartName kDarkParts[] = {
    {"dark middle", "1 − the middle's mean grey / 255"},
    {"light frame", "the frame's mean grey / 255"},
};
inline constexpr imaging::HeadScoreRow kDark{"dark", "a dark blob on light ground", kDarkNumbers,
                                             kDarkParts, imaging::preparePyramid<darkOnLight>};

// The program's scores and `dark` after them.
inline std::span<const imaging::HeadScoreRow> scoresWithDark() {
    static const std::vector<imaging::HeadScoreRow> rows = [] {
        std::vector<imaging::HeadScoreRow> all(imaging::headScores().begin(),
                                               imaging::headScores().end());
        all.push_back(kDark);
        return all;
    }();
    return rows;
}

} // namespace testscores
