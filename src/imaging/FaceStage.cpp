/*
 * Turns marked pictures into regression samples, fits the stage's weights, bias and threshold from
 * them, and computes the decision those numbers give a candidate. Searching happens as pictures
 * are added, so fitting and scoring work from stored features and never touch a bitmap. The fit
 * reads both candidates and marked placements for the regression, but chooses the threshold from
 * the candidates alone. Training and use share faceDecision, so a threshold is judged on the very
 * decisions its rounded weights produce. Feature order ties everything together: the same index
 * selects a feature, its fixed scale and its weight.
 */
#include "imaging/FaceStage.h"

#include "base/Exceptions.h"
#include "imaging/HeadDetection.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace imaging {

using namespace facescore;

// The score is brought to thousandths, so 850 becomes 0.85; the parts are taken as they are.
// `parts` must reach the highest index read here, since the span is not checked.
FaceFeatures faceFeatures(std::int32_t score, std::span<const double> parts) {
    FaceFeatures f{};
    f[kFeatureTotal] = score / 1000.0;
    f[kFeatureEdge] = parts[kEdgePart];
    f[kFeatureFace] = parts[kFacePart];
    f[kFeatureSkin] = parts[kSkinPart];
    f[kFeatureSkinInside] = parts[kSkinInside];
    f[kFeatureSkinAround] = parts[kSkinAround];
    f[kFeatureColour] = parts[kColour];
    f[kFeatureStrong] = parts[kStrong];
    f[kFeatureAligned] = parts[kAligned];
    f[kFeatureEvenness] = parts[kEvenness];
    f[kFeatureDirection] = parts[kDirection];
    f[kFeatureSteps] = parts[kSteps];
    f[kFeatureEyeLine] = parts[kEyeLine];
    f[kFeatureSize] = parts[kSize];
    f[kFeatureContrast] = parts[kContrast];
    f[kFeatureRing] = parts[kRing];
    return f;
}

double faceDecision(std::span<const double> numbers, const FaceFeatures& features,
                    std::span<double> shares) {
    // With weight 2, feature 0.7, mean 0.5 and spread 0.1 a share is 2 × 0.2 / 0.1 = 4. Shares are
    // written before the clamp below, so with the bias they can add up to more than the returned
    // decision.
    double decision = numbers[kBias];
    for (int f = 0; f < kFeatures; ++f) {
        const FeatureScale& s = kFeatureScales[f];
        const double share =
            numbers[std::size_t(kFirstWeight + f)] * (features[std::size_t(f)] - s.mean) / s.spread;
        if (!shares.empty()) shares[std::size_t(f)] = share;
        decision += share;
    }
    return std::clamp(decision, -kDecisionLimit, kDecisionLimit);
}

namespace {

// Adds the shift that add() subtracts when it turns a box's centre into a placement, so head and
// box are compared in the same coordinates. A centre on the box's border counts as inside.
bool inside(const HeadAnswer& head, const FaceBox& box) {
    const double x = head.x + edges::kShift, y = head.y + edges::kShift;
    return x >= box.x && x <= box.x + box.w && y >= box.y && y <= box.y + box.h;
}

// The weights and bias rounded to their numbers' decimals and held to their
// ranges, as a preset keeps them.
double asNumber(double value, int index) {
    const ScoreNumber& n = kFaceScoreNumbers[index];
    const double scale = std::pow(10.0, n.decimals);
    // At two decimals 1.2345 becomes 123.45, then 123, then 1.23. Clamping comes last, so rounding
    // cannot push a value out of its range.
    return std::clamp(std::round(value * scale) / scale, n.lowest, n.highest);
}

// A picture's answer for a threshold: the first candidate whose decision
// reaches it.
void tally(const StagePicture& p, const std::vector<double>& decisions, double threshold,
           StageOutcome& o) {
    // Depends on the candidates standing best first and on `decisions` running parallel to them; a
    // later candidate with a higher decision does not replace the first that passes.
    const StageCandidate* answer = nullptr;
    for (std::size_t i = 0; i < p.candidates.size() && !answer; ++i)
        if (decisions[i] >= threshold) answer = &p.candidates[i];
    if (p.faces > 0) {
        ++o.faces;
        o.found += answer && answer->hit;
    } else {
        ++o.noFaces;
        o.claimed += answer != nullptr;
    }
    // Counted for both kinds of picture: a wrong answer where a face is marked is a miss and a
    // false head at once, while an empty answer there is a miss alone.
    o.falseHeads += answer && !answer->hit;
}

// One list per picture, in the order of its candidates. Decisions do not depend on the threshold,
// so the fit computes them once and tries many thresholds on them.
std::vector<std::vector<double>> decisionsOf(const FaceStageSamples& samples,
                                             std::span<const double> numbers) {
    std::vector<std::vector<double>> all;
    for (const StagePicture& p : samples.pictures()) {
        std::vector<double> d;
        for (const StageCandidate& c : p.candidates)
            d.push_back(faceDecision(numbers, c.features, {}));
        all.push_back(std::move(d));
    }
    return all;
}

StageOutcome outcomeAt(const FaceStageSamples& samples,
                       const std::vector<std::vector<double>>& decisions, double threshold) {
    StageOutcome o;
    for (std::size_t i = 0; i < samples.pictures().size(); ++i)
        tally(samples.pictures()[i], decisions[i], threshold, o);
    return o;
}

} // namespace

// Factors a = L · Lᵀ in its own copy of `a`, reading just the lower triangle, then solves with L
// and Lᵀ. For a = (4 2; 2 3) and b = (8, 7), L is (2 0; 1 √2) and b ends as (1.25, 1.5). On
// failure b is untouched, because the factoring finishes before b is first written.
bool solveSymmetric(std::vector<double> a, std::vector<double>& b, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (std::size_t k = 0; k < j; ++k)
            d -= a[j * n + k] * a[j * n + k];
        // Written as a negation so that a NaN pivot fails too; `d <= 0` would let it through.
        if (!(d > 0)) return false;
        a[j * n + j] = std::sqrt(d);
        for (std::size_t i = j + 1; i < n; ++i) {
            double v = a[i * n + j];
            for (std::size_t k = 0; k < j; ++k)
                v -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = v / a[j * n + j];
        }
    }
    // Forward substitution, top row down: each b[i] needs the b[k] above it already solved.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < i; ++k)
            b[i] -= a[i * n + k] * b[k];
        b[i] /= a[i * n + i];
    }
    // Back substitution from the last row up. Lᵀ is not stored, so its element (i, k) is read as
    // a[k * n + i].
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t k = i + 1; k < n; ++k)
            b[i] -= a[k * n + i] * b[k];
        b[i] /= a[i * n + i];
    }
    return true;
}

FaceStageSamples::FaceStageSamples(std::vector<double> numbers, HeadSettings settings)
    : m_numbers(headScore("face").numbersOr(numbers)), m_settings(std::move(settings)) {
    checkScoreNumbers(headScore("face"), m_numbers);
}

void FaceStageSamples::add(const TBitmap& picture, std::span<const FaceBox> faces) {
    // All boxes are checked before the search starts, so a bad one leaves the samples as they
    // were. The finiteness tests are needed because a NaN would pass every comparison below.
    for (const FaceBox& b : faces) {
        if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.w) ||
            !std::isfinite(b.h) || b.w <= 0 || b.h <= 0)
            throw std::invalid_argument("a face box has no size or is not a number");
        // A box partly outside is accepted; one that merely touches the border is not: x = -20
        // with w = 20 ends at 0 and is refused.
        if (b.x >= picture.width() || b.y >= picture.height() || b.x + b.w <= 0 || b.y + b.h <= 0)
            throw std::invalid_argument("a face box lies outside the picture's " +
                                        std::to_string(picture.width()) + "x" +
                                        std::to_string(picture.height()));
    }
    const HeadScoreRow& row = headScore("face");
    const std::unique_ptr<HeadPicture> prepared =
        prepareHeadPicture(row, picture, m_settings, m_numbers);
    const std::int32_t minScore = row.minScore(m_numbers);
    StagePicture p;
    p.faces = int(faces.size());
    for (const HeadAnswer& a : headCandidates(*prepared)) {
        // Stopping instead of skipping relies on the candidates coming best score first.
        if (a.score < minScore) break;
        const HeadExplanation e = explainPlacement(*prepared, a.placement);
        StageCandidate c;
        c.features = faceFeatures(e.answer.score, e.parts);
        c.score = a.score;
        // Without faces any_of gives false and none_of true, so each candidate becomes a negative
        // with no special case.
        c.hit = std::any_of(faces.begin(), faces.end(),
                            [&](const FaceBox& b) { return headHits(a, b); });
        c.far = std::none_of(faces.begin(), faces.end(),
                             [&](const FaceBox& b) { return inside(a, b); });
        p.candidates.push_back(c);
    }
    // The placements at the marked boxes: the face's centre, half the box's
    // width its radius, where the search would judge them.
    for (const FaceBox& b : faces) {
        Placement at;
        // Rounded to whole pixels before the shift: x = 10 and w = 41 give a centre of 30.5, taken
        // as 31, and a radius of 20.5, taken as 21.
        const auto x = std::int32_t(std::lround(b.x + b.w / 2)) - edges::kShift;
        const auto y = std::int32_t(std::lround(b.y + b.h / 2)) - edges::kShift;
        if (!nearestPlacement(*prepared, x, y, std::int32_t(std::lround(b.w / 2)), at)) continue;
        const HeadExplanation e = explainPlacement(*prepared, at);
        // The nearest placement may still score too low or miss the box; it is then no example of
        // a face and is dropped, though the face still counts in p.faces.
        if (e.answer.score < minScore || !headHits(e.answer, b)) continue;
        p.marked.push_back(faceFeatures(e.answer.score, e.parts));
    }
    m_pictures.push_back(std::move(p));
}

StageOutcome stageOutcome(const FaceStageSamples& samples, std::span<const double> numbers) {
    return outcomeAt(samples, decisionsOf(samples, numbers), numbers[kStage]);
}

FaceStageFit fitFaceStage(const FaceStageSamples& samples, double penalty) {
    // The samples: features and whether each is a face.
    std::vector<FaceFeatures> x;
    std::vector<double> y;
    for (const StagePicture& p : samples.pictures()) {
        for (const StageCandidate& c : p.candidates) {
            if (!c.hit && !c.far) continue;
            x.push_back(c.features);
            y.push_back(c.hit ? 1.0 : 0.0);
        }
        for (const FaceFeatures& m : p.marked) {
            x.push_back(m);
            y.push_back(1.0);
        }
    }
    FaceStageFit fit;
    for (const double v : y)
        (v > 0 ? fit.positives : fit.negatives) += 1;
    // Both classes are required: with one alone the unpenalised bias would grow without bound, as
    // no finite value fits best.
    if (fit.positives == 0)
        throw Exception("Nothing to learn from: no candidate lies on a marked face");
    if (fit.negatives == 0)
        throw Exception("Nothing to learn from: every candidate lies on a marked face");

    // Standardised over the samples; a feature that never varies is left
    // out (its weight 0).
    const std::size_t n = x.size();
    constexpr std::size_t F = kFeatures;
    for (std::size_t f = 0; f < F; ++f) {
        double sum = 0, square = 0;
        for (const FaceFeatures& s : x)
            sum += s[f];
        const double mean = sum / double(n);
        for (const FaceFeatures& s : x)
            square += (s[f] - mean) * (s[f] - mean);
        fit.means[f] = mean;
        fit.spreads[f] = std::sqrt(square / double(n));
    }
    std::vector<bool> used(F);
    for (std::size_t f = 0; f < F; ++f)
        used[f] = fit.spreads[f] > 1e-9;
    auto z = [&](std::size_t i, std::size_t f) {
        return used[f] ? (x[i][f] - fit.means[f]) / fit.spreads[f] : 0.0;
    };

    // Newton's method on the penalised log-likelihood; β[F] is the bias,
    // which is not penalised.
    const std::size_t m = F + 1;
    std::vector<double> beta(m, 0.0);
    std::vector<double> row(m);
    // Each pass builds the gradient and Hessian at the current beta and solves for the step. Beta
    // starts at 0, so every sample begins with p = 0.5 and w = 0.25.
    for (fit.iterations = 0; fit.iterations < 100;) {
        std::vector<double> hessian(m * m, 0.0), gradient(m, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t f = 0; f < F; ++f)
                row[f] = z(i, f);
            row[F] = 1;
            double eta = 0;
            for (std::size_t k = 0; k < m; ++k)
                eta += beta[k] * row[k];
            const double p = 1 / (1 + std::exp(-eta));
            // For a sample fitted almost perfectly p * (1 - p) can round to 0. The floor keeps the
            // bias's diagonal positive, which no penalty does, so the Cholesky factoring can go
            // through.
            const double w = std::max(p * (1 - p), 1e-12);
            for (std::size_t a = 0; a < m; ++a) {
                gradient[a] += (y[i] - p) * row[a];
                for (std::size_t b = 0; b <= a; ++b)
                    hessian[a * m + b] += w * row[a] * row[b];
            }
        }
        for (std::size_t a = 0; a < m; ++a)
            for (std::size_t b = 0; b < a; ++b)
                hessian[b * m + a] = hessian[a * m + b];
        for (std::size_t f = 0; f < F; ++f) {
            gradient[f] -= penalty * beta[f];
            hessian[f * m + f] += penalty;
            // An unused feature is 0 in every sample, so with a penalty of 0 its diagonal would be
            // 0 and the solve would fail.
            if (!used[f]) hessian[f * m + f] += 1; // keeps the unused weights at 0
        }
        // From here `gradient` holds the Newton step, not the gradient.
        if (!solveSymmetric(hessian, gradient, m))
            throw Exception("The learned stage's regression did not converge");
        ++fit.iterations;
        double step = 0;
        for (std::size_t k = 0; k < m; ++k) {
            beta[k] += gradient[k];
            step = std::max(step, std::fabs(gradient[k]));
        }
        if (step < 1e-10) break;
    }

    // On the fixed scales: weight × (x − mean) / spread is the same term.
    fit.numbers = samples.numbers();
    double bias = beta[F];
    for (std::size_t f = 0; f < F; ++f) {
        // A feature that never varied has no weight (and no spread to
        // divide by).
        const FeatureScale& s = kFeatureScales[f];
        // With beta 1.5, sample mean 0.4 and spread 0.2, v is 7.5. On a fixed mean of 0.5 and
        // spread of 0.1 the weight is 0.75 and the bias gains 0.75; for a feature of 0.6 both
        // forms give 1.5.
        const double v = used[f] ? beta[f] / fit.spreads[f] : 0.0;
        fit.numbers[kFirstWeight + f] = asNumber(v * s.spread, int(kFirstWeight + f));
        bias += v * (s.mean - fit.means[f]);
    }
    // Rounded once, after the unrounded shifts of all features are summed, so their rounding
    // errors do not pile up in the bias.
    fit.numbers[kBias] = asNumber(bias, kBias);

    // The threshold: the fewest misses + 2 × false heads over the training
    // pictures, among the decisions the candidates reach on the stage's
    // resolution (rounded down, so the candidate itself passes), the lowest
    // of equals.
    const std::vector<std::vector<double>> decisions = decisionsOf(samples, fit.numbers);
    const ScoreNumber& stage = kFaceScoreNumbers[kStage];
    const double scale = std::pow(10.0, stage.decimals);
    // Starting with the lowest value keeps the list from being empty when there are no candidates.
    // At two decimals 1.237 goes to 1.23 and -0.456 to -0.46: always downwards.
    std::vector<double> thresholds{stage.lowest};
    for (const std::vector<double>& d : decisions)
        for (const double v : d)
            thresholds.push_back(
                std::clamp(std::floor(v * scale) / scale, stage.lowest, stage.highest));
    // unique removes neighbours only, so sorting must come first. The rising order, with the
    // strict comparison below, also makes the lowest of equal thresholds win.
    std::sort(thresholds.begin(), thresholds.end());
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
    double best = stage.lowest;
    long bestCost = -1;
    for (const double t : thresholds) {
        const StageOutcome o = outcomeAt(samples, decisions, t);
        // Ten pictures with faces, eight found and one false head cost 2 + 2 = 4.
        const long cost = long(o.faces - o.found) + 2L * o.falseHeads;
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best = t;
        }
    }
    fit.numbers[kStage] = best;
    // Decisions are clamped to this same limit, so every candidate passes and each picture is
    // answered by its first one.
    fit.before = outcomeAt(samples, decisions, -kDecisionLimit);
    fit.after = outcomeAt(samples, decisions, best);
    return fit;
}

} // namespace imaging
