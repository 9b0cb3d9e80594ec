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
    {kMinScoreKey, "least score of a head (per mille)", 0.0, 0.0, 1000.0, 0, NumberRole::kMinScore},
};
inline constexpr ScorePartName kEdgeScoreParts[] = {
    {"on edges", "points of the outline read on black pixels of the edge map"},
    {"points", "points of the outline (the score is on edges × 1000 / points)"},
};
std::unique_ptr<HeadPicture> prepareEdgeScore(const HeadScoreRow& row, const TBitmap& picture,
                                              const HeadSettings& settings,
                                              std::span<const double> numbers);

// face (FaceScore.cpp): made to find real heads, at any size. See there for
// how the parts are measured and why.
namespace facescore {
enum Number { kMinScore, kMinHead, kMaxHead, kEdgeStep, kAlignment, kFaceWeight, kSkinWeight };
enum Part {
    kStrong,
    kAligned,
    kEvenness,
    kDirection,
    kEdgePart,
    kFacePart,
    kEyeLine,
    kSkinInside,
    kSkinAround,
    kColour,
    kSkinPart,
    kSteps
};
} // namespace facescore
inline constexpr ScoreNumber kFaceScoreNumbers[] = {
    // From the trade-off between faces found and false heads on the even-
    // numbered office pictures and the strips beside their heads
    // (bench/HeadQualityBench.cpp, BM_Threshold): the highest threshold that
    // still finds every face the lowest one finds there. Finding faces comes
    // first; faces unlike the office pictures' (colour portraits, the clip)
    // score lower than theirs, so a threshold up against the office faces
    // would turn such faces into "no head". A higher one trades faces for
    // fewer false heads.
    {kMinScoreKey, "least score of a head (per mille)", 480.0, 0.0, 1000.0, 0,
     NumberRole::kMinScore},
    {"minHead", "smallest head, share of the picture's height", 0.1, 0.02, 1.0, 2,
     NumberRole::kSmallestHead},
    {"maxHead", "largest head, share of the picture's height", 0.75, 0.02, 1.0, 2,
     NumberRole::kLargestHead},
    {"edgeStep", "an edge: gradient along the normal, times the picture's mean", 1.5, 0.5, 10.0, 2},
    {"alignment", "an edge runs along the outline: least |cos| of the angle", 0.85, 0.0, 1.0, 2},
    {"faceWeight", "weight of the face part beside the edge part", 0.5, 0.0, 4.0, 2},
    {"skinWeight", "weight of the skin part on a colourful picture", 0.5, 0.0, 1.0, 2},
};
inline constexpr ScorePartName kFaceScoreParts[] = {
    {"strong", "share of the head outline's points on a strong edge"},
    {"aligned", "share of the head outline's points on a strong edge running along it"},
    {"evenness", "share of the outline's eight sectors with an aligned point"},
    {"direction", "aligned / strong: how many strong edges run along the outline"},
    {"edge part", "aligned × (1 + evenness) / 2 × direction × min(1, 2 × steps)"},
    {"face part", "how far the eight brightness relations and two likenesses of a face hold"},
    {"eye line", "where the eyes were taken to lie: the face's half-heights below its centre"},
    {"skin inside", "share of the face the skin rule accepts"},
    {"skin around", "share of a ring just outside the head outline that the skin rule accepts"},
    {"colour", "how colourful the picture is: 0 grey … 1; the skin part's share of the weight"},
    {"skin part", "twice skin inside less skin around, 0 … 1"},
    {"steps", "share of the aligned points where the edge is a step, not a ramp of shading"},
};
std::unique_ptr<HeadPicture> prepareFaceScore(const HeadScoreRow& row, const TBitmap& picture,
                                              const HeadSettings& settings,
                                              std::span<const double> numbers);

} // namespace imaging
