#pragma once
// The learned colour rule `histogram`: skin and non-skin histograms of a
// colour space (RGB, YCrCb or HSV, 32 to 64 levels a channel) and a threshold
// on the likelihood ratio of a colour's cell.
//
// The run-time table. Every colour falls in one cell of the lookup: its top
// kLookupBits bits per RGB channel (64³ cells). A lookup cell is decided by
// the model cell of its centre colour (each channel 4q + 2), so running the
// rule is one table lookup per pixel in every colour space. In RGB at 32 or
// 64 levels a model cell is a whole number of lookup cells, so there the
// rule is the model exactly; in YCrCb and HSV it is the model at the RGB
// resolution of 4 values a channel. Training counts pixels in the lookup
// cells and credits each to its centre's model cell, so the counts a fit
// scores are exactly what the rule does.
//
// The likelihood ratio of model cell c, smoothed for empty cells with one
// non-skin pixel in every cell and none of skin (N cells):
//   ratio(c) = (skin[c] / skinTotal) / ((other[c] + 1) / (otherTotal + N))
// Non-skin can be any colour, so a colour the training never showed is taken
// as one more background colour, and skin only where skin was seen: a colour
// seen in neither has ratio 0 (ln −∞) and is never skin, however low the
// threshold. Smoothing both alike would give unseen colours the ratio of the
// priors, near 1, and take them wherever the threshold lies below ln 1.
// A colour is skin where ln ratio(c) ≥ threshold (the rule's one bound).
//
// The model rides in the rule's values: the threshold, then (when learned) the
// model packed as numbers (packModel). Without a model the rule decides each
// lookup cell by the default HSV box at its centre: the program's own skin
// rule at the table's resolution, never a model trained on pictures the
// program does not have. Its explanation says which.
//
// The model file (writeModelFile / readModelFile), little-endian:
//   HistogramFileHeader (24 bytes), then levels³ uint64 skin counts and
//   levels³ uint64 non-skin counts, cell index (c0 · levels + c1) · levels + c2
//   over the space's channels in order (R G B; Y Cr Cb; H S V).

#include "imaging/PixelRules.h"
#include "imaging/RuleExplain.h"
#include "imaging/Scores.h"
#include "imaging/SkinFitting.h"
#include "imaging/TBitmap.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

inline constexpr RuleBound kHistogramBounds[] = {
    {"threshold", 0.0, "smallest natural log of a cell's skin to non-skin likelihood ratio", -30.0,
     30.0, 3, ""},
};

enum class HistogramSpace : std::uint32_t { Rgb = 0, YCrCb = 1, Hsv = 2 };
inline constexpr int kHistogramLowestLevels = 32;
inline constexpr int kHistogramHighestLevels = 64;
inline constexpr int kLookupBits = 6;
inline constexpr int kLookupCells = 1 << (3 * kLookupBits);

// "rgb", "ycrcb", "hsv"; std::invalid_argument naming the text otherwise.
HistogramSpace parseHistogramSpace(std::string_view text);
std::string_view histogramSpaceName(HistogramSpace space);

struct HistogramModel {
    HistogramSpace space = HistogramSpace::Rgb;
    int levels = kHistogramLowestLevels;
    std::vector<std::int64_t> skin, other; // per model cell
    std::int64_t skinTotal = 0, otherTotal = 0;

    int cells() const { return levels * levels * levels; }
    // The model cell of a colour (its exact conversion to the space).
    int cellOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
    double logRatio(int cell) const;
};

// The lookup cell of a colour and its centre colour.
inline int lookupCellOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (int(r >> 2) << 12) | (int(g >> 2) << 6) | int(b >> 2);
}
std::array<std::uint8_t, 3> lookupCentre(int cell);

// The rule's values: the threshold followed by the model (or the threshold
// alone: the default decision).
std::vector<double> packModel(double threshold, const HistogramModel& model);
// The model the values carry, if any; std::invalid_argument for values that
// are neither one threshold nor a threshold and a well-formed model.
bool modelOfValues(RuleBounds values, HistogramModel& model);

// The literal rule (SkinHistogramLiteral.cpp) and the fast one.
bool isSkinHistogramLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds);
void histogramSkinLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds);
void histogramSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                   const PixelKernels& kernels);
PreparedRun prepareHistogramSkin(RuleBounds bounds, const PixelKernels& kernels);
Explanation explainHistogram(const PixelRule& rule, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                             RuleBounds bounds);
// What the explanation names: the cell's counts and its ratio against the
// threshold ("skin", "non-skin", "ln ratio", "threshold"), or for the default
// decision the HSV box's channels at the cell's centre.

// Skin and non-skin pixel counts per lookup cell, summed over pictures.
class HistogramCounts {
public:
    HistogramCounts();
    // std::invalid_argument when the picture is empty or the mask's size
    // differs.
    void add(const TBitmap& picture, const TBitmap& truth, TruthSkin skin);
    // EConvertError, the counts left as they were, when the sum would be too
    // large (checkCountsSum, SkinFitting.h).
    void add(const HistogramCounts& other);
    // As bytes and back (CountsBytesHeader in SkinFitting.h); EConvertError
    // naming what is wrong.
    std::vector<std::uint8_t> bytes() const;
    static HistogramCounts fromBytes(std::span<const std::uint8_t> bytes);
    int pictures() const { return m_pictures; }
    const std::vector<std::int64_t>& skin() const { return m_skin; }
    const std::vector<std::int64_t>& other() const { return m_other; }

private:
    std::vector<std::int64_t> m_skin, m_other;
    int m_pictures = 0;
};

// The model of a space at these levels from the counts (std::invalid_argument
// for levels outside 32 … 64).
HistogramModel modelOfCounts(const HistogramCounts& counts, HistogramSpace space, int levels);

struct HistogramFit {
    HistogramModel model;
    double threshold = 0.0;
    Scores scores;
    double objective = 0.0;
};

// The threshold that maximises the objective over the counts, searched
// exactly: every distinct ratio of a cell is a candidate, the threshold set
// half way to the next one below. Exception naming why when nothing can be
// fitted (no pictures, no skin, nothing but skin, one colour, an objective no
// threshold meets).
HistogramFit fitHistogram(const HistogramCounts& counts, HistogramSpace space, int levels,
                          const FitObjective& objective);

// The same sweep for a curve: for each threshold, ascending, the pooled counts
// of the rule with this model.
std::vector<Scores> histogramSweep(const HistogramCounts& counts, const HistogramModel& model,
                                   std::span<const double> thresholds);

// The model file. readModelFile: EConvertError naming what is wrong (not a
// model file, its version, its space or levels, its size, counts that do not
// add up); `expected` the space the preset names.
std::vector<std::uint8_t> writeModelFile(const HistogramModel& model);
HistogramModel readModelFile(std::span<const std::uint8_t> bytes, HistogramSpace expected);

// The header of a model file.
struct HistogramFileHeader {
    static constexpr std::array<char, 8> kMagic = {'Q', 'V', 'H', 'I', 'S', 'T', '\r', '\n'};
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::size_t kSize = 24;
    static constexpr std::size_t kOffMagic = 0, kOffVersion = 8, kOffSpace = 12, kOffLevels = 16,
                                 kOffReserved = 20;
};

} // namespace imaging
