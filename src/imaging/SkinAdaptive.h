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
// Kept pixels keep their colour, the rest turn white. The result depends on
// the picture alone (no state between pictures, no order of threads), so
// every front end gives the same for the same picture.
//
// The values: the three bounds, then, when learned, the model as packModel
// packs it after its threshold (space, levels, totals, counts). Without a
// model the ratios are the histogram rule's default decision (±1 by the
// default HSV box at the cell's centre).

#include "imaging/PixelRules.h"
#include "imaging/RuleExplain.h"
#include "imaging/Scores.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"
#include "imaging/TBitmap.h"

#include <cstdint>
#include <vector>

namespace imaging {

inline constexpr RuleBound kSkinBounds[] = {
    {"seed", 0.0, "smallest ln likelihood ratio of a pixel certainly skin", -30.0, 30.0, 3, ""},
    {"grow", 0.0, "smallest ln likelihood ratio of a pixel taken next to skin", -30.0, 30.0, 3, ""},
    {"smallest-region", 0.0, "share of the picture's pixels below which a region is dropped", 0.0,
     0.25, 4, "smallest"},
};
inline constexpr std::size_t kSkinSeed = 0, kSkinGrow = 1, kSkinSmallest = 2;

// The rule's values for these bounds and this model (the bounds alone
// without one).
std::vector<double> packSkinModel(double seed, double grow, double smallest,
                                  const HistogramModel& model);
// The histogram rule's values for the skin rule's model, with `threshold`;
// std::invalid_argument naming what is wrong for values that are neither the
// three bounds nor the bounds and a well-formed model.
std::vector<double> histogramValuesOfSkin(RuleBounds values, double threshold);

// The literal rule (SkinAdaptiveLiteral.cpp) and the fast one.
void adaptiveSkinLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds);
void adaptiveSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                  const PixelKernels& kernels);
PreparedRun prepareAdaptiveSkin(RuleBounds bounds, const PixelKernels& kernels);
// The verdict at (x, y): its ratio against `seed` and `grow`, the size of its
// region against the smallest kept, and the bound that refused it.
Explanation explainAdaptiveSkinAt(const PixelRule& rule, const TBitmap& source, int x, int y,
                                  RuleBounds bounds);
// A colour's own part of the verdict, without its region: its ratio against
// `seed` and `grow`. Accepted when the colour may be skin (≥ grow); whether it
// is depends on its neighbours. Cheap, so the lab's plots count it per sample.
Explanation explainAdaptiveSkinColour(const PixelRule& rule, std::uint8_t r, std::uint8_t g,
                                      std::uint8_t b, RuleBounds bounds);

// The search of `fit skin`. The model and its threshold come from
// fitHistogram over the same pictures; the search then tries seeds at and
// above the threshold, grows at and below it and smallest regions from
// none up, runs each on every picture added (exactly as the rule runs) and
// keeps the one that maximises the objective pooled over the pictures.
class SkinSearch {
public:
    SkinSearch(const HistogramModel& model, double threshold);
    // std::invalid_argument when the mask's size differs.
    void add(const TBitmap& picture, const TBitmap& truth, TruthSkin skin);
    int pictures() const { return m_pictures; }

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

private:
    struct Tally {
        std::int64_t tp = 0, fp = 0;
    };
    HistogramModel m_model;
    std::vector<double> m_histogramValues;
    double m_threshold;
    std::vector<double> m_ratios; // per lookup cell
    std::vector<Tally> m_tallies; // per (seed, grow, smallest)
    std::int64_t m_skin = 0, m_other = 0;
    int m_pictures = 0;
};

} // namespace imaging
