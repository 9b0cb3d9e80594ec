#pragma once
// The rows of the head score table, each beside its own code: their numbers,
// parts and prepare functions, gathered into the table by HeadScores.cpp.

#include "imaging/HeadScores.h"

#include <iterator>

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
// What the learned stage (FaceStage.h) weighs: the first stage's score and
// parts, and three more measures of the placement.
enum Feature {
    kFeatureTotal,
    kFeatureEdge,
    kFeatureFace,
    kFeatureSkin,
    kFeatureSkinInside,
    kFeatureSkinAround,
    kFeatureColour,
    kFeatureStrong,
    kFeatureAligned,
    kFeatureEvenness,
    kFeatureDirection,
    kFeatureSteps,
    kFeatureEyeLine,
    kFeatureSize,
    kFeatureContrast,
    kFeatureRing,
    kFeatures
};
enum Number {
    kMinScore,
    kMinHead,
    kMaxHead,
    kEdgeStep,
    kAlignment,
    kFaceWeight,
    kSkinWeight,
    kStage,
    kBias,
    kFirstWeight // kFirstWeight + f: the weight of feature f
};
inline constexpr int kNumbers = int(kFirstWeight) + int(kFeatures);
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
    kSteps,
    kSize,
    kContrast,
    kRing,
    kDecision,
    kFirstShare // kFirstShare + f: feature f's share of the decision
};
inline constexpr int kParts = int(kFirstShare) + int(kFeatures);

// The scale the stage reads each feature on: a feature f counts as
// (value − mean) / spread. These are the means and spreads of the features
// over the candidates the defaults below were learned on, so the weights are
// those of standardised features and compare with each other; a fit on other
// pictures standardises on its own and gives its weights on this scale.
struct FeatureScale {
    double mean;
    double spread;
};
inline constexpr FeatureScale kFeatureScales[kFeatures] = {
    {0.5, 0.1},  // total
    {0.5, 0.2},  // edge part
    {0.5, 0.2},  // face part
    {0.2, 0.3},  // skin part
    {0.3, 0.3},  // skin inside
    {0.2, 0.2},  // skin around
    {0.5, 0.5},  // colour
    {0.5, 0.2},  // strong
    {0.5, 0.2},  // aligned
    {0.8, 0.2},  // evenness
    {0.8, 0.2},  // direction
    {0.7, 0.2},  // steps
    {0.0, 0.3},  // eye line
    {0.1, 0.05}, // size
    {0.5, 0.2},  // contrast
    {0.0, 0.5},  // ring
};
// The decision is held to ±kDecisionLimit, so a stage of −kDecisionLimit
// accepts every candidate.
inline constexpr double kDecisionLimit = 50.0;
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
    // The learned stage: a candidate above minScore is a head only when its
    // decision, bias + the sum of weight × standardised feature (a logistic
    // regression's log-odds that it is a face), reaches `stage`. STAGE_DEFAULTS
    {"stage", "learned stage: least decision of a head (−50 accepts all)", 0.0, -50.0, 50.0, 2},
    {"bias", "learned stage: the decision's constant", 0.0, -50.0, 50.0, 3},
    {"wTotal", "learned stage: weight of score", 0.0, -50.0, 50.0, 3},
    {"wEdge", "learned stage: weight of edge part", 0.0, -50.0, 50.0, 3},
    {"wFace", "learned stage: weight of face part", 0.0, -50.0, 50.0, 3},
    {"wSkin", "learned stage: weight of skin part", 0.0, -50.0, 50.0, 3},
    {"wSkinInside", "learned stage: weight of skin inside", 0.0, -50.0, 50.0, 3},
    {"wSkinAround", "learned stage: weight of skin around", 0.0, -50.0, 50.0, 3},
    {"wColour", "learned stage: weight of colour", 0.0, -50.0, 50.0, 3},
    {"wStrong", "learned stage: weight of strong", 0.0, -50.0, 50.0, 3},
    {"wAligned", "learned stage: weight of aligned", 0.0, -50.0, 50.0, 3},
    {"wEvenness", "learned stage: weight of evenness", 0.0, -50.0, 50.0, 3},
    {"wDirection", "learned stage: weight of direction", 0.0, -50.0, 50.0, 3},
    {"wSteps", "learned stage: weight of steps", 0.0, -50.0, 50.0, 3},
    {"wEyeLine", "learned stage: weight of eye line", 0.0, -50.0, 50.0, 3},
    {"wSize", "learned stage: weight of size", 0.0, -50.0, 50.0, 3},
    {"wContrast", "learned stage: weight of contrast", 0.0, -50.0, 50.0, 3},
    {"wRing", "learned stage: weight of ring", 0.0, -50.0, 50.0, 3},
};
static_assert(std::size(kFaceScoreNumbers) == facescore::kNumbers);
inline constexpr std::string_view kShareMeaning =
    "learned stage: this feature's weight × its standardised value";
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
    {"size", "the face's half-width, share of the picture's height"},
    {"contrast", "spread of the grey levels inside the face, in 64 levels"},
    {"ring", "the face's mean grey less the band around it, in spreads inside"},
    {"decision", "learned stage: bias + the shares below; a head from `stage` up"},
    {"share: score", kShareMeaning},
    {"share: edge part", kShareMeaning},
    {"share: face part", kShareMeaning},
    {"share: skin part", kShareMeaning},
    {"share: skin inside", kShareMeaning},
    {"share: skin around", kShareMeaning},
    {"share: colour", kShareMeaning},
    {"share: strong", kShareMeaning},
    {"share: aligned", kShareMeaning},
    {"share: evenness", kShareMeaning},
    {"share: direction", kShareMeaning},
    {"share: steps", kShareMeaning},
    {"share: eye line", kShareMeaning},
    {"share: size", kShareMeaning},
    {"share: contrast", kShareMeaning},
    {"share: ring", kShareMeaning},
};
static_assert(std::size(kFaceScoreParts) == facescore::kParts);
std::unique_ptr<HeadPicture> prepareFaceScore(const HeadScoreRow& row, const TBitmap& picture,
                                              const HeadSettings& settings,
                                              std::span<const double> numbers);

} // namespace imaging
