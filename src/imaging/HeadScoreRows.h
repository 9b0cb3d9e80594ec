#pragma once
// The rows of the head score table, each beside its own code: their numbers,
// parts and prepare functions, gathered into the table by HeadScores.cpp.

#include "imaging/HeadScores.h"

namespace imaging {

// edge (EdgeScore.cpp): the detection command's own score.
namespace edgescore {
enum Number { kMinScore };
enum Part { kOnEdges, kPoints };
} // namespace edgescore
inline constexpr ScoreNumber kEdgeScoreNumbers[] = {
    // 0 lets every placement be a head: the command always answers.
    {kMinScoreKey, "least score of a head (per mille)", 0.0, 0.0, 1000.0, 0},
};
inline constexpr ScorePartName kEdgeScoreParts[] = {
    {"on edges", "points of the outline read on black pixels of the edge map"},
    {"points", "points of the outline (the score is on edges × 1000 / points)"},
};
std::unique_ptr<HeadPicture> prepareEdgeScore(const HeadScoreRow& row, const TBitmap& picture,
                                              const HeadSettings& settings,
                                              std::span<const double> numbers);

// face (FaceScore.cpp): made to find real heads.
namespace facescore {
enum Number { kMinScore, kMinHead, kMaxHead, kEdgeStep, kAlignment, kSkinWeight, kD1, kD2, kD3 };
enum Part { kStrong, kAligned, kEvenness, kDirection, kSkinInside, kSkinAround, kColour,
            kEdgePart, kSkinPart, kX1, kX2, kX3, kX4 };
} // namespace facescore
inline constexpr ScoreNumber kFaceScoreNumbers[] = {
    {kMinScoreKey, "least score of a head (per mille)", 300.0, 0.0, 1000.0, 0},
    {"minHead", "smallest head, share of the picture's height", 0.1, 0.02, 1.0, 2},
    {"maxHead", "largest head, share of the picture's height", 0.75, 0.02, 1.0, 2},
    {"edgeStep", "an edge is this many times the picture's mean gradient", 2.0, 0.5, 10.0, 2},
    {"alignment", "an edge runs along the outline: |cos| of the angle at least", 0.9, 0.0, 1.0, 2},
    {"skinWeight", "weight of the skin part on a colourful picture", 0.5, 0.0, 1.0, 2},
    {"d1", "dev", 0.0, -100.0, 100.0, 2},
    {"d2", "dev", 0.0, -100.0, 100.0, 2},
    {"d3", "dev", 0.0, -100.0, 100.0, 2},
};
inline constexpr ScorePartName kFaceScoreParts[] = {
    {"strong", "share of the outline's points on a strong edge"},
    {"aligned", "share of the outline's points on a strong edge running along the outline"},
    {"evenness", "share of the outline's eight sectors with an aligned edge"},
    {"direction", "aligned / strong: how closely the edges run along the outline"},
    {"skin inside", "share of the inside the skin rule accepts"},
    {"skin around", "share of a ring just outside the skin rule accepts"},
    {"colour", "how colourful the picture is: the weight of the skin part, 0 … 1"},
    {"edge part", "aligned and even, 0 … 1"},
    {"skin part", "skin inside less skin around, 0 … 1"},
    {"x1", "dev"},
    {"x2", "dev"},
    {"x3", "dev"},
    {"x4", "dev"},
};
std::unique_ptr<HeadPicture> prepareFaceScore(const HeadScoreRow& row, const TBitmap& picture,
                                              const HeadSettings& settings,
                                              std::span<const double> numbers);

} // namespace imaging
