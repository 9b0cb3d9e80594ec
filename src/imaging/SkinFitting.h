#pragma once
// Fitting a box rule's bounds to pictures with their truth masks: the bounds
// that maximise an objective over all pictures pooled, found by an exact
// search over every candidate box.
//
// How: each picture's pixels are counted once, skin and non-skin apart, in
// the cells of the rule's own channels (for the HSV box hue × saturation ×
// value, for the CrCb box Cr × Cb), and the counts of all pictures are summed
// (BoxCounts). A candidate box is a range of cuts on each channel; every
// candidate's true and false positives come from cumulative sums of the cells,
// so the search scores every box without looking at a pixel again (fitBox).
//
// Resolution. A channel's candidate bounds are its cuts (BoxAxis): the
// search is exact over every box whose bounds are cuts, and a pixel is
// counted in the cell the rule itself puts it in, because a cell is decided
// by the rule's own comparisons of its single-precision quantity with the
// double cut (a quantity equal to a cut has a cell of its own, so the
// inclusive tests at both ends hold exactly). The cuts:
// - HSV value: one cut between each two of the 256 values max / 255 can take,
//   so every value range the bounds can express is searched;
// - HSV hue: 40 equal steps of the turn (0.157 rad), a range through 0
//   included; saturation: steps of 0.05; and the defaults of both, so the
//   default box is a candidate and a fit never scores below it;
// - CrCb: every integer, the sliders' own resolution.
// The innermost channel (value, Cb) is searched in one sweep per range of the
// others, so its resolution costs time linearly; the outer channels' cost is
// quadratic in their cuts, which is why they are coarser.
//
// The objectives: F1 and IoU are ratios, maximised by Dinkelbach's method
// (a ratio beats λ exactly where a linear weight of the counts is positive, and
// the best linear weight over ranges of the innermost channel is one sweep);
// Youden's J (TPR − FPR) is linear; recall at a false-positive rate and
// precision at a recall are a sweep under a constraint.
//
// Pure: no state beyond the objects, so workers may each gather counts and a
// caller sum them.

#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "imaging/TBitmap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

// What a fit maximises. For RecallAtFpr the largest recall among boxes whose
// false-positive rate is at most `level`; for PrecisionAtRecall the largest
// precision among boxes whose recall is at least `level`.
enum class FitGoal { F1, Iou, Youden, RecallAtFpr, PrecisionAtRecall };

struct FitObjective {
    FitGoal goal = FitGoal::F1;
    double level = 0.0;
};

// "f1", "iou", "youden", "recall@fpr=X", "precision@recall=X" (0 ≤ X ≤ 1);
// std::invalid_argument naming the text otherwise.
FitObjective parseObjective(std::string_view text);
// The text parseObjective reads back.
std::string objectiveText(const FitObjective& objective);
// The objective's value for these counts (0 where it is undefined).
double objectiveValue(const FitObjective& objective, const Scores& scores);
// Whether the counts meet the objective's condition (the false-positive rate
// at most its level, the recall at least); always for the others.
bool objectiveMet(const FitObjective& objective, const Scores& scores);

// The candidate bounds of one channel, ascending, and which of the rule's
// bounds take them.
struct BoxAxis {
    std::vector<double> cuts;
    int minBound = -1;  // index of the rule's bound that takes the range's start
    int maxBound = -1;  // … and its end
    bool wraps = false; // a range through 0 (start above end) is a candidate too

    // The cells: 0 below the first cut, 2k + 1 equal to cut k, 2k + 2 above
    // cut k and below the next (or above the last). A cut range k … m holds
    // cells 2k + 1 … 2m + 1.
    int cells() const { return 2 * int(cuts.size()) + 1; }
    int cellOf(double quantity) const;
};

// Whether fitBox can fit this rule's bounds.
bool hasBoxFit(const PixelRule& rule);

// Skin and non-skin pixel counts of pictures, in the cells of one rule's
// channels.
class BoxCounts {
public:
    // std::invalid_argument for a rule without a box fit.
    explicit BoxCounts(const PixelRule& rule);

    const PixelRule& rule() const { return *m_rule; }
    // Adds a picture and its truth mask. std::invalid_argument when the
    // picture is empty or the mask's size differs (the message says both
    // sizes; the caller names the files).
    void add(const TBitmap& picture, const TBitmap& truth, TruthSkin skin);
    // Adds counts gathered elsewhere for the same rule (std::invalid_argument
    // for another rule; EConvertError, the counts left as they were, when the
    // sum would be too large: checkCountsSum).
    void add(const BoxCounts& other);
    // The counts as bytes to send to another process and back
    // (CountsBytesHeader, SkinFitting.h), and read again for this rule:
    // EConvertError naming what is wrong (not counts, another version, the
    // counts of another rule or kind, a damaged size or count).
    std::vector<std::uint8_t> bytes() const;
    static BoxCounts fromBytes(const PixelRule& rule, std::span<const std::uint8_t> bytes);

    int pictures() const { return m_pictures; }
    std::int64_t skinPixels() const;
    std::int64_t otherPixels() const;

    struct Space;
    const Space& space() const { return *m_space; }
    const std::vector<std::int64_t>& skin() const { return m_skin; }
    const std::vector<std::int64_t>& other() const { return m_other; }
    // Whether more than one colour was seen.
    bool manyColours() const { return m_manyColours; }

private:
    const PixelRule* m_rule;
    std::shared_ptr<const Space> m_space;
    std::vector<std::int64_t> m_skin, m_other; // per cell
    int m_pictures = 0;
    bool m_seenColour = false, m_manyColours = false;
    std::uint32_t m_firstColour = 0;
};

// The channels of a rule's box: outer, middle (a single cell for a rule of two
// channels) and innermost, and how a picture's pixels are counted.
struct BoxCounts::Space {
    std::vector<BoxAxis> axes; // 3: outer, middle, inner
    void (*gather)(const Space& space, const TBitmap& picture, const TBitmap& truth, TruthSkin skin,
                   std::int64_t* skinCells, std::int64_t* otherCells, std::uint32_t& firstColour,
                   bool& seenColour, bool& manyColours);
    // Tables the gathering reads (the HSV box's cells by channel differences
    // and by largest and smallest channel).
    std::vector<std::uint8_t> hueCells, saturationCells;
    std::vector<std::uint16_t> valueCells;
};

// The header of counts as bytes (BoxCounts::bytes, HistogramCounts::bytes,
// SkinCandidateCounts::bytes), little-endian, followed by `cells` int64 skin
// counts and `cells` int64 non-skin counts. Counts travel between processes that gather them (a
// cluster's workers) and the one that sums them, so they are checked as
// any file is when read.
struct CountsBytesHeader {
    static constexpr std::array<char, 8> kMagic = {'Q', 'V', 'C', 'O', 'U', 'N', 'T', '\n'};
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::size_t kSize = 48;
    // What the cells are: a box rule's (the rule named at kOffRule), the
    // learned model's lookup cells, or the skin rule's search candidates
    // (SkinCandidateCounts).
    enum Kind : std::uint32_t { kBox = 1, kHistogram = 2, kSkinCandidates = 3 };
    static constexpr std::size_t kRuleBytes = 16;
    static constexpr std::size_t kOffMagic = 0, kOffVersion = 8, kOffKind = 12, kOffRule = 16,
                                 kOffCells = 32, kOffPictures = 36, kOffColours = 40,
                                 kOffFirstColour = 44;
    // kOffColours: 0 no colour seen, 1 one colour (kOffFirstColour), 2 more.

    // The most pixels one set of counts holds, its skin and non-skin cells
    // together: every sum a fit takes of them stays exact as a double, as the
    // totals of a model made from them do (SkinHistogram.h). Counts that hold
    // more are refused when read, and counts whose sum would are not added.
    static constexpr std::int64_t kMostPixels = std::int64_t(1) << 52;
};

// The pooled counts of every candidate of the skin rule's search (SkinSearch,
// SkinAdaptive.h), in the search's order: the skin and non-skin pixels each
// candidate takes when run (tp, fp) and leaves (fn, tn). The search runs
// every candidate on every picture, and the counts of separate pictures add
// up, so workers may each score their own pictures and a caller sum them.
class SkinCandidateCounts {
public:
    explicit SkinCandidateCounts(std::size_t candidates = 0);

    std::size_t candidates() const { return m_tp.size(); }
    int pictures() const { return m_pictures; }
    // Candidate c's pooled counts and figures.
    Scores scores(std::size_t c) const;

    // One picture: the skin and non-skin pixels each candidate takes, and the
    // picture's skin and non-skin pixels.
    void addPicture(std::span<const std::int64_t> tp, std::span<const std::int64_t> fp,
                    std::int64_t skin, std::int64_t other);
    // std::invalid_argument for the counts of another number of candidates;
    // EConvertError, the counts unchanged, when the sums would be too large
    // (checkCountsSum).
    void add(const SkinCandidateCounts& other);

    // As bytes (CountsBytesHeader, kind kSkinCandidates, 2 · candidates
    // cells: the skin counts are every candidate's tp, then every one's fn;
    // the non-skin counts its fp, then its tn) and read again for a search of
    // `candidates` candidates: EConvertError naming what is wrong (as
    // BoxCounts::fromBytes, and counts whose candidates saw different
    // pictures).
    std::vector<std::uint8_t> bytes() const;
    static SkinCandidateCounts fromBytes(std::size_t candidates,
                                         std::span<const std::uint8_t> bytes);

private:
    std::vector<std::int64_t> m_tp, m_fp, m_fn, m_tn;
    int m_pictures = 0;
};

// EConvertError when counts of `pictures` pictures and these cells, added to
// counts of `morePictures` and those cells, would hold more than
// CountsBytesHeader::kMostPixels pixels or more pictures than an int counts.
void checkCountsSum(const std::vector<std::int64_t>& skin, const std::vector<std::int64_t>& other,
                    int pictures, const std::vector<std::int64_t>& moreSkin,
                    const std::vector<std::int64_t>& moreOther, int morePictures);

struct BoxFit {
    std::vector<double> bounds; // the rule's bounds, in order
    Scores scores;              // pooled over the pictures counted
    double objective = 0.0;     // the objective's value for them
};

// The bounds that maximise the objective over every candidate box (the
// bounds the rule has no channel for keep their defaults). Exception with a
// message saying why when nothing can be fitted: no pictures, no skin in the
// masks, nothing but skin, a single colour, or an objective no box meets.
BoxFit fitBox(const BoxCounts& counts, const FitObjective& objective);

} // namespace imaging
