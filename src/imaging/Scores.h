#pragma once
// A rule's result scored against a ground truth: the counts of the confusion
// matrix and the usual figures drawn from them. Pure functions of their
// inputs, so the lab and batches on many threads can call them at once.

#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/TBitmap.h"

#include <cstdint>
#include <vector>

namespace imaging {

// Counts of pixels: predicted skin and skin in the truth (tp), predicted but
// not in the truth (fp), in the truth but not predicted (fn), neither (tn).
// Where a figure's denominator is 0 the figure is 0, as scikit-learn gives it
// with zero_division=0: precision tp / (tp + fp) is 0 when nothing is
// predicted, recall tp / (tp + fn) 0 when the truth holds no skin, F1
// 2tp / (2tp + fp + fn) and IoU tp / (tp + fp + fn) 0 when neither has any.
struct Scores {
    std::int64_t tp = 0, fp = 0, fn = 0, tn = 0;
    double precision = 0, recall = 0, f1 = 0, iou = 0;
};

// Which pixels of a mask picture are skin: its non-black pixels (colour word
// other than 0), or its black ones.
enum class TruthSkin { NonBlack, Black };

// Scores `predicted` (one byte per pixel, row-major, 1 = skin, anything else
// not) against the mask. std::invalid_argument when the sizes differ.
Scores scoreAgainstTruth(const std::vector<std::uint8_t>& predicted, const TBitmap& truth,
                         TruthSkin skin);

// The figures from the four counts (the counts copied in).
Scores scoresFromCounts(std::int64_t tp, std::int64_t fp, std::int64_t fn, std::int64_t tn);

// What the rule predicts as skin for each pixel of `source`, row-major: 1
// where a colour rule accepts the colour (keeps it, or paints it black), and
// for the edge map where the map is black; 0 elsewhere. Computed with the
// rule's fast form and these bounds.
std::vector<std::uint8_t> predictedMask(const PixelRule& rule, const TBitmap& source,
                                        RuleBounds bounds);

// The same from the rule's result on `source` with these bounds, already
// computed (`work`): a batch that writes the result reads the mask off it
// instead of running the rule twice.
std::vector<std::uint8_t> predictedMask(const PixelRule& rule, const TBitmap& source,
                                        const TBitmap& work, RuleBounds bounds);

// The scores of the rule's result on `source` with these bounds (`work`,
// already computed), read off it as predictedMask reads it, in one pass over
// the result and the mask with no mask of predictions between: for the lab and
// batches, which need the figures only. `kernels` is the build that counts.
// std::invalid_argument when the result or the mask differs from the source in
// size.
Scores scoreResultAgainstTruth(const PixelRule& rule, const TBitmap& source, const TBitmap& work,
                               RuleBounds bounds, const TBitmap& truth, TruthSkin skin,
                               const PixelKernels& kernels = pixelKernels());

// How many pixels that result predicts as skin, read the same way.
std::int64_t markedCount(const PixelRule& rule, const TBitmap& source, const TBitmap& work,
                         RuleBounds bounds, const PixelKernels& kernels = pixelKernels());

} // namespace imaging
