#pragma once
// Fitting a rule to pictures and their masks, as quorvane-cli fit and
// quorvane.fit do it: each pair counted once in the rule's channels (or into
// the learned model's histograms), the values that maximise the objective
// found from the counts, and the result checked by running the rule on every
// pair. The front ends say where the pairs come from (files, arrays).

#include "imaging/PixelKernels.h"
#include "imaging/Scores.h"
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinCurves.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// What is fitted: the rule, the objective, and for a rule that carries a
// model (histogram, skin) the model's colour space and levels.
struct FitRequest {
    const imaging::PixelRule* rule = nullptr;
    imaging::FitObjective objective;
    imaging::HistogramSpace space = imaging::HistogramSpace::Rgb;
    int levels = imaging::kHistogramLowestLevels;
    imaging::TruthSkin truthSkin = imaging::TruthSkin::NonBlack;
};

// Hands pair i (picture, mask of its size) to `use`; failures name the file.
using UsePair = std::function<void(const TBitmap& picture, const TBitmap& mask)>;
using VisitPair = std::function<void(std::size_t i, const UsePair& use)>;
// Called after each pair of a pass ("counting", "searching", "checking").
using FitProgress = std::function<void(const char* step, std::size_t done)>;

struct FittedRule {
    std::vector<double> values; // the rule's values (with the model packed after them)
    imaging::Scores scores;     // pooled over the pairs
    double reached = 0.0;       // the objective's value
    imaging::HistogramModel model;
    int pictures = 0;
};

// UsageError naming the rule when it has nothing to fit.
void checkFittable(const imaging::PixelRule& rule);

// Whether the rule's fit searches candidates run on every picture after its
// model is learned (the skin rule: SkinSearch), a second pass over the pairs.
bool searchesCandidates(const imaging::PixelRule& rule);
// The search of a fitted model (`fitted` as the model's fit leaves it: its
// values the model's threshold and model).
imaging::SkinSearch candidateSearchOf(const FittedRule& fitted);
// The best candidate of a search whose pictures are all added taken into
// `fitted` (its values, scores and the objective reached); Exception when no
// candidate meets the objective.
void takeBestCandidate(FittedRule& fitted, const imaging::SkinSearch& search,
                       const imaging::FitObjective& objective);

// Exception unless the pooled scores of running the fitted rule on every
// pair are what the search counted.
void checkFitted(const FittedRule& fitted, const imaging::Scores& pooled);

// Exception naming why when nothing can be fitted (no pictures, no skin, one
// colour, an objective no candidate meets), or when running the fitted rule
// does not score what the search counted.
FittedRule fitRule(const FitRequest& request, std::size_t count, const VisitPair& visit,
                   const FitProgress& progress = {});

// Whether a rule's curve moves the threshold of its model: `histogram`'s.
// The skin rule carries a model too, but its verdict on a pixel depends on
// its neighbours, so no one threshold orders its pixels and it has no curve.
bool curveMovesThreshold(const imaging::PixelRule& rule);

// The points of a rule's curve over the pairs: for a box, every bound
// widened around `around` (imaging::boxCurve); for `histogram`, its
// threshold moved over the model in `around`. UsageError when the rule has
// no sensitivity to sweep (skin among them) or its values hold no model.
std::vector<imaging::CurvePoint> ruleCurve(const imaging::PixelRule& rule,
                                           const std::vector<double>& around, int points,
                                           imaging::TruthSkin truthSkin, std::size_t count,
                                           const VisitPair& visit);
