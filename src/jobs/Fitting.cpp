/*
 * Turns counted pairs into a rule's values, and proves those values by running them. fitRule goes
 * over the pairs in passes through `visit`: counting, then for skin a search over candidates, then
 * a check of the finished values. FittedRule carries the result from step to step, so the order
 * matters: the model's fit fills it, takeBestCandidate overwrites its values and scores, and
 * checkFitted compares those with the rerun. ruleCurve needs just the counting pass and hands its
 * counts to the curve functions.
 */
#include "jobs/Fitting.h"

#include "base/Exceptions.h"
#include "imaging/SkinAdaptive.h"
#include "jobs/UsageError.h"

#include <string>

void checkFittable(const imaging::PixelRule& rule) {
    if (!rule.carriesModel && !imaging::hasBoxFit(rule))
        throw UsageError("The rule " + std::string(rule.command) +
                         " has nothing to fit; fit takes hsv, crcb, histogram or skin");
}

bool searchesCandidates(const imaging::PixelRule& rule) {
    return rule.command == "skin";
}

// Must be called before takeBestCandidate: values[0] is the threshold that packModel put there
// only until the search's best values replace it. Empty values make at(0) throw std::out_of_range.
imaging::SkinSearch candidateSearchOf(const FittedRule& fitted) {
    return imaging::SkinSearch(fitted.model, fitted.values.at(0));
}

void takeBestCandidate(FittedRule& fitted, const imaging::SkinSearch& search,
                       const imaging::FitObjective& objective) {
    // best() throws when no candidate meets the objective, and it runs before the first
    // assignment, so `fitted` then still holds the model's own fit. The model and the count of
    // pictures are left as they were in either case.
    imaging::SkinSearch::Result best = search.best(objective);
    fitted.values = std::move(best.values);
    fitted.scores = best.scores;
    fitted.reached = best.objective;
}

void checkFitted(const FittedRule& fitted, const imaging::Scores& pooled) {
    const imaging::Scores& f = fitted.scores;
    // The counts are compared exactly, with no tolerance: both sides count the same pixels, so one
    // pixel judged differently is enough to refuse the fit.
    if (pooled.tp != f.tp || pooled.fp != f.fp || pooled.fn != f.fn || pooled.tn != f.tn)
        throw Exception("The fitted rule does not score when run what the search counted: " +
                        std::to_string(pooled.tp) + " true and " + std::to_string(pooled.fp) +
                        " false positives against " + std::to_string(f.tp) + " and " +
                        std::to_string(f.fp));
}

// Each pair is visited twice, or three times for skin, so `visit` has to give the same picture and
// mask for the same i every time; pixels that change between passes can end in checkFitted's
// exception. With 5 pairs, skin reports 15 steps of progress and a box rule 10. A count of 0 skips
// the loops and leaves it to the fit to refuse the empty counts.
FittedRule fitRule(const FitRequest& request, std::size_t count, const VisitPair& visit,
                   const FitProgress& progress) {
    const imaging::PixelRule& rule = *request.rule;
    checkFittable(rule);
    // A rule that carries the model learns it (histogram, skin); the skin
    // rule then searches its own bounds over the same pictures.
    const bool histogram = rule.carriesModel;
    const bool adaptive = searchesCandidates(rule);
    const auto step = [&](const char* name, std::size_t done) {
        // An empty std::function throws when called, and the default argument for progress is
        // empty.
        if (progress) progress(name, done);
    };

    std::optional<imaging::BoxCounts> boxCounts;
    // Built only for a rule with box bounds; the later uses of boxCounts sit behind the same
    // `histogram` test, so the empty optional is never dereferenced.
    if (!histogram) boxCounts.emplace(rule);
    imaging::HistogramCounts histogramCounts;
    for (std::size_t i = 0; i < count; ++i) {
        visit(i, [&](const TBitmap& picture, const TBitmap& mask) {
            if (histogram)
                histogramCounts.add(picture, mask, request.truthSkin);
            else
                boxCounts->add(picture, mask, request.truthSkin);
        });
        step("counting", i + 1);
    }

    FittedRule fitted;
    if (histogram) {
        imaging::HistogramFit fit = imaging::fitHistogram(histogramCounts, request.space,
                                                          request.levels, request.objective);
        // Packs the model before the std::move below empties it; swapping the two would pack a
        // moved-from model into the values.
        fitted.values = imaging::packModel(fit.threshold, fit.model);
        fitted.scores = fit.scores;
        fitted.reached = fit.objective;
        fitted.model = std::move(fit.model);
        fitted.pictures = histogramCounts.pictures();
        if (adaptive) {
            // The rule's own bounds, each candidate run on every picture.
            imaging::SkinSearch search = candidateSearchOf(fitted);
            for (std::size_t i = 0; i < count; ++i) {
                visit(i, [&](const TBitmap& picture, const TBitmap& mask) {
                    search.add(picture, mask, request.truthSkin);
                });
                // The search is complete only after the last pair: takeBestCandidate must stay
                // behind this loop, or candidates would be ranked on part of the pictures.
                step("searching", i + 1);
            }
            takeBestCandidate(fitted, search, request.objective);
        }
    } else {
        const imaging::BoxFit fit = imaging::fitBox(*boxCounts, request.objective);
        fitted.values = fit.bounds;
        fitted.scores = fit.scores;
        fitted.reached = fit.objective;
        fitted.pictures = boxCounts->pictures();
    }

    // What was found is run as the rule runs it: the pooled counts must be
    // the search's.
    const imaging::PreparedRule prepared(rule, fitted.values, imaging::pixelKernels());
    imaging::Scores pooled;
    for (std::size_t i = 0; i < count; ++i) {
        visit(i, [&](const TBitmap& picture, const TBitmap& mask) {
            TBitmap work;
            prepared.run(picture, work);
            const imaging::Scores s = imaging::scoreResultAgainstTruth(
                rule, picture, work, fitted.values, mask, request.truthSkin);
            // Raw counts are summed, not rates averaged: pairs with tp 10, fp 2 and tp 30, fp 6
            // pool to tp 40, fp 8. Only these four fields are filled, the same four checkFitted
            // reads; the scores returned are those of the search.
            pooled.tp += s.tp, pooled.fp += s.fp, pooled.fn += s.fn, pooled.tn += s.tn;
        });
        step("checking", i + 1);
    }
    checkFitted(fitted, pooled);
    return fitted;
}

bool curveMovesThreshold(const imaging::PixelRule& rule) {
    return rule.carriesModel && rule.command != "skin";
}

std::vector<imaging::CurvePoint> ruleCurve(const imaging::PixelRule& rule,
                                           const std::vector<double>& around, int points,
                                           imaging::TruthSkin truthSkin, std::size_t count,
                                           const VisitPair& visit) {
    // False for skin although it carries a model, so skin has to pass the hasBoxFit test below
    // like any rule without a threshold to move. The refusals that follow all come before the
    // first visit, so a bad argument costs no reading of pictures.
    const bool histogram = curveMovesThreshold(rule);
    if (!histogram && !imaging::hasBoxFit(rule))
        throw UsageError("The rule " + std::string(rule.command) +
                         " has no sensitivity to sweep; curve takes hsv, crcb or histogram");
    if (points < 2 || points > imaging::kMostCurvePoints)
        throw UsageError("points takes 2 to " + std::to_string(imaging::kMostCurvePoints) +
                         ", not " + std::to_string(points));
    imaging::HistogramModel model;
    // Besides testing the values, this call fills `model`, which histogramCurve uses at the end; a
    // box rule skips it and leaves `model` empty.
    if (histogram && !imaging::modelOfValues(around, model))
        throw UsageError("A curve of " + std::string(rule.command) +
                         " needs a learned model (fit writes one): the default rule has no "
                         "threshold to move");
    if (count == 0) throw Exception("no pictures to draw a curve of");
    std::optional<imaging::BoxCounts> box;
    imaging::HistogramCounts counts;
    if (!histogram) box.emplace(rule);
    for (std::size_t i = 0; i < count; ++i)
        visit(i, [&](const TBitmap& picture, const TBitmap& mask) {
            if (histogram)
                counts.add(picture, mask, truthSkin);
            else
                box->add(picture, mask, truthSkin);
        });
    return histogram ? imaging::histogramCurve(counts, model, points)
                     : imaging::boxCurve(*box, around, points);
}
