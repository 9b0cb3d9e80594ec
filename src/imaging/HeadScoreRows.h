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
    {0.5896, 0.09546}, // total
    {0.5267, 0.1323},  // edge part
    {0.5676, 0.2163},  // face part
    {0.4546, 0.4695},  // skin part
    {0.4185, 0.4381},  // skin inside
    {0.1692, 0.2015},  // skin around
    {0.4782, 0.4857},  // colour
    {0.7562, 0.1156},  // strong
    {0.6365, 0.1095},  // aligned
    {0.9404, 0.08596}, // evenness
    {0.8435, 0.08336}, // direction
    {0.795, 0.1175},   // steps
    {-0.5979, 0.1815}, // eye line
    {0.1563, 0.0602},  // size
    {0.5015, 0.1949},  // contrast
    {0.4677, 0.9371},  // ring
};
// The decision is held to ±kDecisionLimit, so a stage of −kDecisionLimit
// accepts every candidate.
inline constexpr double kDecisionLimit = 50.0;
// The threshold the fit of the defaults below chose (see there for why the
// default stage is open).
inline constexpr double kLearnedStage = 0.71;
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
    // regression's log-odds that it is a face), reaches `stage`. The defaults
    // were learned by
    //   quorvane-cli fit face @even.txt --faces truth.json --out face.json
    // on the even-numbered entries (0, 2, 4 …) of the truth.json of the
    // shared fixtures faces-dev and faces-color-dev (75 grey office pictures,
    // 76 colour pictures with faces, 34 without), the odd ones kept for
    // measuring; the feature scales above are that fit's means and spreads.
    // See FaceStage.h for the samples, the regression and the threshold rule.
    // That fit's threshold is 0.71 (`--number stage=0.71`, or the preset the
    // fit writes); the default leaves the stage open, every candidate a
    // head: at 0.71 it refuses the astronaut photo's face (decision below
    // the threshold, and no other placement on that face among the
    // candidates of a single answer), and on the odd entries it finds fewer
    // faces than the open stage (53 against 56 of 75 colour pictures).
    // A stage can only refuse: it finds at most the pictures where some
    // candidate from minScore up lies on a face (59 of 76 and 58 of 75 colour
    // pictures in the two halves, BM_MarkedHalves), so it cannot find more
    // faces than the first stage offers it.
    {"stage", "learned stage: least decision of a head (−50 accepts all)", -50.0, -50.0, 50.0, 2},
    {"bias", "learned stage: the decision's constant", 4.141, -50.0, 50.0, 3},
    {"wTotal", "learned stage: weight of score", 1.251, -50.0, 50.0, 3},
    {"wEdge", "learned stage: weight of edge part", -0.427, -50.0, 50.0, 3},
    {"wFace", "learned stage: weight of face part", 0.651, -50.0, 50.0, 3},
    {"wSkin", "learned stage: weight of skin part", -0.016, -50.0, 50.0, 3},
    {"wSkinInside", "learned stage: weight of skin inside", -0.015, -50.0, 50.0, 3},
    {"wSkinAround", "learned stage: weight of skin around", 0.27, -50.0, 50.0, 3},
    {"wColour", "learned stage: weight of colour", 0.334, -50.0, 50.0, 3},
    {"wStrong", "learned stage: weight of strong", -0.082, -50.0, 50.0, 3},
    {"wAligned", "learned stage: weight of aligned", 0.293, -50.0, 50.0, 3},
    {"wEvenness", "learned stage: weight of evenness", -0.025, -50.0, 50.0, 3},
    {"wDirection", "learned stage: weight of direction", 0.392, -50.0, 50.0, 3},
    {"wSteps", "learned stage: weight of steps", 0.165, -50.0, 50.0, 3},
    {"wEyeLine", "learned stage: weight of eye line", -0.152, -50.0, 50.0, 3},
    {"wSize", "learned stage: weight of size", 1.958, -50.0, 50.0, 3},
    {"wContrast", "learned stage: weight of contrast", -0.088, -50.0, 50.0, 3},
    {"wRing", "learned stage: weight of ring", -0.356, -50.0, 50.0, 3},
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
