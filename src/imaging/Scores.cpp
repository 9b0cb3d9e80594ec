#include "imaging/Scores.h"

#include "imaging/PixelKernels.h"
#include "imaging/PixelLanes.h"

#include <stdexcept>
#include <string>

namespace imaging::lanes {

// How a rule's verdict is read off its result: a pixel painted black (Paint::
// Black and the edge map), a pixel not turned white (Paint::Keep), or for a
// rule that keeps white itself, a pixel not turned white or white in the
// source (see predictedMask).
enum class ReadOff { Black, NotWhite, NotWhiteOrWhiteSource };

// Counts of pixels: predicted skin, non-black in the mask, and both.
struct Tally {
    std::int64_t predicted = 0, truthNonBlack = 0, both = 0;
};

} // namespace imaging::lanes

#define QUORVANE_BUILD_FILE "imaging/ScoresLanes.inc"
#include "imaging/PixelBuilds.inc"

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

using lanes::ReadOff;
using lanes::Tally;

ReadOff readOffFor(const PixelRule& rule, RuleBounds bounds) {
    if (rule.paint == Paint::Black) return ReadOff::Black;
    // A rule over the whole picture that keeps what it takes never takes
    // white (the skin rule), so white is refused.
    if (!rule.literalColour) return ReadOff::NotWhite;
    return rule.literalColour(0xFF, 0xFF, 0xFF, bounds) ? ReadOff::NotWhiteOrWhiteSource
                                                        : ReadOff::NotWhite;
}

void checkSameSize(const TBitmap& a, const TBitmap& b, const char* what) {
    if (a.width() != b.width() || a.height() != b.height())
        throw std::invalid_argument(std::string(what) + " is " + std::to_string(a.width()) + "x" +
                                    std::to_string(a.height()) + ", the source " +
                                    std::to_string(b.width()) + "x" + std::to_string(b.height()));
}

// The result read off in the given build, against `truth` unless it is null.
Tally tallyResult(const PixelRule& rule, const TBitmap& source, const TBitmap& work,
                  RuleBounds bounds, const TBitmap* truth, const PixelKernels& kernels) {
    checkSameSize(work, source, "the result");
    if (truth) checkSameSize(*truth, source, "the mask");
    auto* kernel = lanes::portable::tally;
#if QUORVANE_X86_BUILDS
    if (kernels.isa == KernelIsa::Avx2) kernel = lanes::avx2::tally;
    if (kernels.isa == KernelIsa::Avx512Vbmi) kernel = lanes::avx512vbmi::tally;
#endif
    Tally sums;
    kernel(work.bits(), source.bits(), truth ? truth->bits() : nullptr,
           std::size_t(source.width()) * std::size_t(source.height()), readOffFor(rule, bounds),
           sums);
    return sums;
}

} // namespace

Scores scoreResultAgainstTruth(const PixelRule& rule, const TBitmap& source, const TBitmap& work,
                               RuleBounds bounds, const TBitmap& truth, TruthSkin skin,
                               const PixelKernels& kernels) {
    const Tally t = tallyResult(rule, source, work, bounds, &truth, kernels);
    const std::int64_t count = std::int64_t(source.width()) * source.height();
    const bool blackIsSkin = skin == TruthSkin::Black;
    const std::int64_t inTruth = blackIsSkin ? count - t.truthNonBlack : t.truthNonBlack;
    const std::int64_t tp = blackIsSkin ? t.predicted - t.both : t.both;
    const std::int64_t fp = t.predicted - tp, fn = inTruth - tp;
    return scoresFromCounts(tp, fp, fn, count - tp - fp - fn);
}

std::int64_t markedCount(const PixelRule& rule, const TBitmap& source, const TBitmap& work,
                         RuleBounds bounds, const PixelKernels& kernels) {
    return tallyResult(rule, source, work, bounds, nullptr, kernels).predicted;
}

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
    // The same reading as lanes::ReadOff, a byte per pixel.
    if (rule.paint == Paint::Keep) {
        // A kept pixel keeps its colour and the others turn white, so a white
        // result is either a refused pixel or a white one kept: the verdict on
        // white itself tells them apart.
        const bool whiteAccepted =
            rule.literalColour && rule.literalColour(0xFF, 0xFF, 0xFF, bounds);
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
