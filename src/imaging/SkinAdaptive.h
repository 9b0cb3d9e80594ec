#pragma once
// The rule `skin`: the histogram rule's learned colour model (SkinHistogram.h)
// read over the whole picture, not pixel by pixel.
//
//   1. Each pixel's ln likelihood ratio is its lookup cell's, as in the
//      histogram rule. Pure white (255, 255, 255) is never skin: it is a
//      clipped pixel with no colour left to judge, and a kept white pixel
//      could not be told from a refused one in the result.
//   2. Hysteresis: a pixel of ratio ≥ `seed` is certain skin; a pixel of
//      ratio ≥ `grow` is skin when a chain of such pixels, each touching the
//      next on a side or a corner (8-connected), links it to a certain one.
//      Skin is a surface: a colour that is only likely skin (shadowed,
//      lit, blurred at an edge) is taken where it continues skin that is
//      certain, and left where it stands alone in the background.
//   3. A region (an 8-connected set of the pixels step 2 takes) smaller than
//      `smallest` of the picture's pixels is dropped: skin that matters is a
//      body part, not a speck of a skin-coloured background.
//
// The picture's own steps, when `recentre` or `radius` is above 0, make the
// number that step 2 compares with `seed` and `grow` a pixel's evidence in
// place of its bare ratio:
//   a. The ratio is held to ±kSkinEvidenceLimit, so that one colour never
//      seen (ln 0) cannot outweigh its neighbours in b.
//   b. The picture's own skin colour: the pixels of ratio ≥ `strict` are its
//      certain skin; their mean and covariance in the Cr–Cb plane (plus one
//      on the diagonal) make a Gaussian, and each pixel's evidence gains
//      `recentre` · −½ · min(d², kSkinOwnFarthest), d its Mahalanobis
//      distance from that mean. Lighting and tone move a person's skin as a
//      whole: the learned model finds part of it, the picture says where the
//      rest lies. A picture with fewer than kSkinOwnFewest certain pixels has
//      no own colour and every pixel takes the farthest term.
//   c. The evidence is averaged over the (2·radius + 1)² square around the
//      pixel (the part of it inside the picture): skin is a surface, so a
//      pixel's neighbours vouch for it, and lone pixels of a skin-like
//      background lose.
// With both at 0 the rule is the three steps above on the bare ratio.
//
// Kept pixels keep their colour, the rest turn white. The result depends on
// the picture alone (no state between pictures, no order of threads), so
// every front end gives the same for the same picture.
//
// The values: the six bounds (or the first three, the others 0), then, when learned, the model as
// packModel packs it after its threshold (space, levels, totals, counts). Without a model the
// ratios are the histogram rule's default decision (±1 by the default HSV box at the cell's
// centre).

#include "imaging/PixelRules.h"
#include "imaging/RuleExplain.h"
#include "imaging/Scores.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"
#include "imaging/SkinHistogramCells.h"
#include "imaging/TBitmap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace imaging {

inline constexpr RuleBound kSkinBounds[] = {
    {"seed", 0.0, "smallest ln likelihood ratio of a pixel certainly skin", -30.0, 30.0, 3, ""},
    {"grow", 0.0, "smallest ln likelihood ratio of a pixel taken next to skin", -30.0, 30.0, 3, ""},
    {"smallest-region", 0.0, "share of the picture's pixels below which a region is dropped", 0.0,
     0.25, 4, "smallest"},
    {"recentre", 0.0, "weight of the picture's own skin colour, learned from its certain pixels",
     0.0, 4.0, 2, ""},
    {"strict", 0.0, "smallest ln likelihood ratio of a pixel the picture's own colour learns from",
     -30.0, 30.0, 3, ""},
    {"radius", 0.0, "half width in pixels of the square the evidence is averaged over", 0.0, 10.0,
     0, ""},
};
inline constexpr std::size_t kSkinSeed = 0, kSkinGrow = 1, kSkinSmallest = 2, kSkinRecentre = 3,
                             kSkinStrict = 4, kSkinRadius = 5;
// The first three bounds alone are the rule without the picture's own steps.
inline constexpr std::size_t kSkinHysteresisBounds = 3;
inline constexpr double kSkinEvidenceLimit = 5.0;
inline constexpr double kSkinOwnFarthest = 9.0;
inline constexpr std::int64_t kSkinOwnFewest = 50;

// The picture's own steps of a rule's values.
struct SkinOwnSteps {
    double recentre = 0.0, strict = 0.0;
    int radius = 0;
    bool on() const { return recentre > 0.0 || radius > 0; }
};
SkinOwnSteps ownStepsOf(RuleBounds values);
// Evidence is counted in whole 1/kSkinEvidenceUnit steps, so that the sums
// of step c are exact and the same in every run.
inline constexpr int kSkinEvidenceUnit = 256;
// A white pixel's units before the average.
inline constexpr auto kSkinWhiteUnits = std::int32_t(-kSkinEvidenceLimit * kSkinEvidenceUnit);
// Per lookup cell, in one table so that a pixel costs one load: its ratio
// held to ±kSkinEvidenceLimit, in units, times two, plus one where its ratio
// reaches `strict` (the units lie within ±1280, so the code fits 16 bits).
// `ratios` is the ln ratio of every lookup cell.
struct SkinEvidenceCells {
    std::vector<std::int16_t> codes;
    static std::int32_t unitsOf(std::int16_t code) { return code >> 1; }
    static bool strictOf(std::int16_t code) { return (code & 1) != 0; }
};
SkinEvidenceCells skinEvidenceCells(const std::vector<double>& ratios, double strict);

// The sums over the certain pixels of (R, G, B) and of their products, in
// whole numbers: exact in any order.
struct SkinOwnSums {
    std::int64_t n = 0, s[3] = {0, 0, 0}, ss[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    void add(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const std::int64_t c[3] = {r, g, b};
        ++n;
        for (int i = 0; i < 3; ++i) {
            s[i] += c[i];
            for (int j = i; j < 3; ++j)
                ss[i][j] += c[i] * c[j];
        }
    }
    void add(const SkinOwnSums& other) {
        n += other.n;
        for (int i = 0; i < 3; ++i) {
            s[i] += other.s[i];
            for (int j = i; j < 3; ++j)
                ss[i][j] += other.ss[i][j];
        }
    }
};

// The picture's own colour (step b) made from its certain pixels' sums: the
// Gaussian in Cr–Cb, its squared distance read as a quadratic form in
// (R, G, B). One definition (SkinAdaptiveLiteral.cpp), and term() the one
// expression both forms evaluate (the lanes repeat it operation for
// operation, without fused operations), so that both round alike.
struct SkinOwnColour {
    bool known = false;   // enough certain pixels for a colour of its own
    std::int32_t far = 0; // the farthest term, in units
    double scale = 0.0;   // ½ · recentre · kSkinEvidenceUnit
    double mean[3] = {};  // R, G, B
    double q[3][3] = {};  // the quadratic form
    // The term of a colour in units, to be subtracted (never negative).
    std::int32_t term(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
        if (!known) return far;
        const double d0 = r - mean[0], d1 = g - mean[1], d2b = b - mean[2];
        const double d2 = d0 * (q[0][0] * d0 + 2 * q[0][1] * d1 + 2 * q[0][2] * d2b) +
                          d1 * (q[1][1] * d1 + 2 * q[1][2] * d2b) + d2b * q[2][2] * d2b;
        // Rounded to the nearest unit.
        return std::int32_t(scale * std::min(d2, kSkinOwnFarthest) + 0.5);
    }
};
SkinOwnColour skinOwnColourOf(const SkinOwnSums& sums, double recentre);

// The evidence of a sum of units over `across` × `down` pixels (the square
// inside the picture), with radius 0 a pixel's own units: the one rounding
// both forms use. Non-decreasing in the sum.
// skinEvidenceScaled is its product with the two factors made once per
// column and per row; for radius 0 they are 1 and 2^-8, and the product by
// them is the division by the unit, exactly.
inline float skinEvidenceScaled(double sum, double perAcross, double perDown) {
    return float(sum * perAcross * perDown);
}
inline double skinPerAcross(int across) {
    return 1.0 / double(across);
}
inline double skinPerDown(int down) {
    return 1.0 / (double(down) * kSkinEvidenceUnit);
}
inline float skinEvidenceOf(std::int64_t sum, int across, int down, int radius) {
    if (radius <= 0) return float(double(sum) / kSkinEvidenceUnit);
    return skinEvidenceScaled(double(sum), skinPerAcross(across), skinPerDown(down));
}

// The rule's values for these bounds and this model (the bounds alone
// without one).
std::vector<double> packSkinModel(double seed, double grow, double smallest,
                                  const HistogramModel& model, const SkinOwnSteps& own = {});
// The histogram rule's values for the skin rule's model, with `threshold`;
// std::invalid_argument naming what is wrong for values that are neither the
// three bounds nor the bounds and a well-formed model.
std::vector<double> histogramValuesOfSkin(RuleBounds values, double threshold);

// The literal rule (SkinAdaptiveLiteral.cpp) and the fast one.
void adaptiveSkinLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds);
void adaptiveSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                  const PixelKernels& kernels);
PreparedRun prepareAdaptiveSkin(RuleBounds bounds, const PixelKernels& kernels);
// The verdict at (x, y): its ratio (and with the picture's own steps its
// evidence) against `seed` and `grow`, the size of its region against the
// smallest kept, and the bound that refused it.
Explanation explainAdaptiveSkinAt(const PixelRule& rule, const TBitmap& source, int x, int y,
                                  RuleBounds bounds);
// A colour's own part of the verdict, without its region: its ratio against
// `seed` and `grow`. Accepted when the colour may be skin (≥ grow); whether it
// is depends on its neighbours (and, with the picture's own steps, on the
// picture's colours too: explainAdaptiveSkinAt gives the evidence). Cheap,
// so the lab's plots count it per sample.
Explanation explainAdaptiveSkinColour(const PixelRule& rule, std::uint8_t r, std::uint8_t g,
                                      std::uint8_t b, RuleBounds bounds);

// The search of `fit skin`. The model and its threshold come from
// fitHistogram over the same pictures; the search then tries seeds at and
// above the threshold, grows at and below it and smallest regions from
// none up, and, with the picture's own steps, every weight of recentreSteps
// and radius of radiusSteps with `strict` kSkinStrictStep above the
// threshold, seed and grow equal and moved over evidenceThreshold. It runs
// each on every picture added (exactly as the rule runs), pools each
// candidate's counts (SkinCandidateCounts: pictures scored elsewhere, by a
// search of the same model and threshold, add in as theirs) and keeps the
// candidate that maximises the objective.
class SkinSearch {
public:
    SkinSearch(const HistogramModel& model, double threshold);
    // Scores every candidate on the picture and adds its counts.
    // std::invalid_argument when the mask's size differs.
    void add(const TBitmap& picture, const TBitmap& truth, TruthSkin skin);
    // Counts of other pictures (std::invalid_argument for another number of
    // candidates).
    void add(const SkinCandidateCounts& counts) { m_counts.add(counts); }
    const SkinCandidateCounts& counts() const { return m_counts; }
    int pictures() const { return m_counts.pictures(); }
    // How many candidates there are: the (seed, grow, smallest) ones, then
    // per picture's own steps every evidence threshold from the highest down.
    static std::size_t candidates();

    struct Result {
        std::vector<double> values; // the rule's values with the model
        Scores scores;
        double objective = 0.0;
    };
    // Exception when no candidate meets the objective.
    Result best(const FitObjective& objective) const;

    // The candidates' offsets from the threshold and the smallest regions
    // tried (the README's table).
    static const std::vector<double>& seedSteps();
    static const std::vector<double>& growSteps();
    static const std::vector<double>& smallestSteps();
    static const std::vector<double>& recentreSteps();
    static const std::vector<int>& radiusSteps();
    // The evidence thresholds: kEvidenceLowest + k · kEvidenceStep.
    static constexpr double kEvidenceLowest = -10.0, kEvidenceStep = 0.01;
    static constexpr int kEvidenceCount = 1601;
    static constexpr double kStrictStep = 1.0;
    static double evidenceThreshold(int k) { return kEvidenceLowest + k * kEvidenceStep; }

private:
    HistogramModel m_model;
    std::vector<double> m_histogramValues;
    double m_threshold;
    std::vector<double> m_ratios;      // per lookup cell
    SkinEvidenceCells m_evidenceCells; // at strict = threshold + kStrictStep
    SkinCandidateCounts m_counts;
    const PixelKernels* m_kernels;
    // The cells each seed and each grow of seedSteps() and growSteps() takes.
    std::vector<CellBits> m_seedBits, m_growBits;
    // One picture's counts: per (recentre, radius) of the picture's own
    // steps and evidence threshold k, the non-skin then the skin pixels whose
    // highest threshold reached is k (0: none, or white).
    std::vector<std::int64_t> m_ownCounts;
};

} // namespace imaging
