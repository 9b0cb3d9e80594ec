#pragma once
// The face score's learned stage: a second opinion on each candidate the
// search would answer with. Its features are the candidate's score and parts
// (FaceScore.cpp) and three more measures (its size against the picture's
// height, the grey spread inside the face, the face against the band around
// it); its decision is a logistic regression's log-odds that the candidate is
// a face:
//
//   decision = bias + Σ weight_f × (feature_f − mean_f) / spread_f
//
// on the fixed scales of facescore::kFeatureScales, and a candidate is a head
// when the decision reaches the `stage` number. Each term is the feature's
// share of the decision, which the parts show.
//
// Learning the weights (fitFaceStage): pictures with their faces marked, each
// searched with the face score's numbers. A candidate that hits a marked face
// (headHits, HeadMarks.h) is a positive, and so is the placement nearest each marked box;
// one whose centre lies outside every marked box is a negative (every
// candidate of a picture without faces is one); those between (on a face, at
// the wrong size) are left out of the regression. Only candidates the search
// would judge (from minScore up) are gathered. The regression runs on the
// features standardised over its own samples, by Newton's method (iteratively
// reweighted least squares) with a small L2 penalty on the weights: the same
// samples give the same weights to the last bit. The weights are then given
// on the fixed scales (an exact change of units) and rounded to their
// numbers' decimals.
//
// The threshold: the search answers with the first candidate, best score
// first, that the stage accepts. For each threshold the training pictures'
// answers give misses (a picture with faces whose answer hits none) and false
// heads (an answer on no marked face); the stage is the threshold with the
// fewest misses + 2 × false heads, the lowest of equals. A false head counts
// twice because it is worse than a miss for what follows a head: a ring on a
// cup, a tracker on a shelf, a skin model seeded with a wall's colours.
//
// Pure: the samples are plain values, so workers may gather them apart and a
// caller join them.

#include "imaging/HeadMarks.h"
#include "imaging/HeadScoreRows.h"
#include "imaging/HeadScores.h"
#include "imaging/TBitmap.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace imaging {

using FaceFeatures = std::array<double, facescore::kFeatures>;

// The features of a placement of the face score: its score and its parts.
FaceFeatures faceFeatures(std::int32_t score, std::span<const double> parts);

// The stage's decision for these features with the face row's numbers, held
// to ±kDecisionLimit; each feature's share goes into `shares` (one per
// feature) unless it is empty.
double faceDecision(std::span<const double> numbers, const FaceFeatures& features,
                    std::span<double> shares);

// One candidate of a training picture.
struct StageCandidate {
    FaceFeatures features{};
    std::int32_t score = 0;
    bool hit = false; // on a marked face
    bool far = false; // its centre outside every marked box
};

// A training picture's candidates from minScore up, best first, as the search
// takes them, and the placements at its marked boxes.
struct StagePicture {
    std::vector<StageCandidate> candidates;
    std::vector<FaceFeatures> marked;
    int faces = 0;
};

// The samples of pictures with their faces marked.
class FaceStageSamples {
public:
    // The face row's numbers the pictures are searched with (empty: its
    // defaults; the stage's own numbers are not read), and the settings.
    explicit FaceStageSamples(std::vector<double> numbers = {}, HeadSettings settings = {});

    // Searches a picture and adds its candidates. std::invalid_argument,
    // saying which, for a box of no size, not a number, or wholly outside
    // the picture (the caller names the file).
    void add(const TBitmap& picture, std::span<const FaceBox> faces);
    void add(const StagePicture& picture) { m_pictures.push_back(picture); }

    const std::vector<double>& numbers() const { return m_numbers; }
    const std::vector<StagePicture>& pictures() const { return m_pictures; }

private:
    std::vector<double> m_numbers;
    HeadSettings m_settings;
    std::vector<StagePicture> m_pictures;
};

// The L2 penalty on the standardised weights: small beside the thousands of
// samples, there to keep the regression finite when a feature separates them.
inline constexpr double kStagePenalty = 1.0;

// How a threshold does on the training pictures: the search's first answer.
struct StageOutcome {
    int faces = 0;      // pictures with a marked face
    int found = 0;      // … whose answer hits one
    int noFaces = 0;    // pictures without a face
    int claimed = 0;    // … with an answer
    int falseHeads = 0; // answers on no marked face, on any picture
};

struct FaceStageFit {
    std::vector<double> numbers;     // the face row's numbers with the stage's learned
    FaceFeatures means{}, spreads{}; // the features over the samples
    int positives = 0, negatives = 0;
    int iterations = 0;         // Newton steps
    StageOutcome before, after; // the stage open (every candidate a head), and as learned
};

// Learns the stage's weights and threshold (see the top of this file).
// Exception saying why when there is nothing to learn from: no positive or no
// negative sample.
FaceStageFit fitFaceStage(const FaceStageSamples& samples, double penalty = kStagePenalty);

// Solves a · x = b in b for a symmetric positive definite a (n × n,
// row-major) by Cholesky's method; false when a is not positive definite.
// The stage's Newton steps solve with it.
bool solveSymmetric(std::vector<double> a, std::vector<double>& b, std::size_t n);

// The training pictures' outcome with these numbers' stage, from the samples.
StageOutcome stageOutcome(const FaceStageSamples& samples, std::span<const double> numbers);

} // namespace imaging
