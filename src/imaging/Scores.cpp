#include "imaging/Scores.h"

#include "imaging/PixelKernels.h"

#include <stdexcept>

namespace imaging {

namespace {

double ratio(std::int64_t num, std::int64_t den) {
    return den > 0 ? double(num) / double(den) : 0.0;
}

bool isBlack(const std::uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

bool isWhite(const std::uint8_t* p) {
    return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
}

} // namespace

Scores scoresFromCounts(std::int64_t tp, std::int64_t fp, std::int64_t fn, std::int64_t tn) {
    Scores s;
    s.tp = tp, s.fp = fp, s.fn = fn, s.tn = tn;
    s.precision = ratio(tp, tp + fp);
    s.recall = ratio(tp, tp + fn);
    s.f1 = ratio(2 * tp, 2 * tp + fp + fn);
    s.iou = ratio(tp, tp + fp + fn);
    return s;
}

Scores scoreAgainstTruth(const std::vector<std::uint8_t>& predicted, const TBitmap& truth,
                         TruthSkin skin) {
    const std::size_t count = std::size_t(truth.width()) * std::size_t(truth.height());
    if (predicted.size() != count)
        throw std::invalid_argument("the mask has " + std::to_string(count) +
                                    " pixels, the prediction " + std::to_string(predicted.size()));
    std::int64_t tp = 0, fp = 0, fn = 0, tn = 0;
    const std::uint8_t* p = truth.bits();
    for (std::size_t i = 0; i < count; ++i, p += TBitmap::kBytesPerPixel) {
        const bool truthSkin = isBlack(p) == (skin == TruthSkin::Black);
        const bool predictedSkin = predicted[i] == 1;
        tp += predictedSkin && truthSkin;
        fp += predictedSkin && !truthSkin;
        fn += !predictedSkin && truthSkin;
        tn += !predictedSkin && !truthSkin;
    }
    return scoresFromCounts(tp, fp, fn, tn);
}

std::vector<std::uint8_t> predictedMask(const PixelRule& rule, const TBitmap& source,
                                        RuleBounds bounds) {
    TBitmap work;
    rule.fast(source, work, bounds, pixelKernels());
    return predictedMask(rule, source, work, bounds);
}

std::vector<std::uint8_t> predictedMask(const PixelRule& rule, const TBitmap& source,
                                        const TBitmap& work, RuleBounds bounds) {
    const std::size_t count = std::size_t(source.width()) * std::size_t(source.height());
    std::vector<std::uint8_t> mask(count);
    const std::uint8_t* out = work.bits();
    if (rule.literalColour && rule.paint == Paint::Keep) {
        // A kept pixel keeps its colour and the others turn white, so a white
        // result is either a refused pixel or a white one kept: the verdict on
        // white itself tells them apart.
        const bool whiteAccepted = rule.literalColour(0xFF, 0xFF, 0xFF, bounds);
        const std::uint8_t* in = source.bits();
        for (std::size_t i = 0; i < count;
             ++i, in += TBitmap::kBytesPerPixel, out += TBitmap::kBytesPerPixel)
            mask[i] = !isWhite(out) || (whiteAccepted && isWhite(in));
    } else {
        for (std::size_t i = 0; i < count; ++i, out += TBitmap::kBytesPerPixel)
            mask[i] = isBlack(out);
    }
    return mask;
}

} // namespace imaging
