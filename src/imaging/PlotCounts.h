#pragma once
// What the lab plots of a source image: histograms of a rule's channels, the
// density of the Cr–Cb plane, and the picture of how a result agrees with a
// ground truth. Pure functions of their inputs, counted from at most a given
// number of pixels spread evenly over the image.

#include "imaging/PixelRules.h"
#include "imaging/RuleExplain.h"
#include "imaging/TBitmap.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace imaging {

// One channel a rule compares, as its histogram counts it.
struct ChannelHistogram {
    std::string_view name;   // "H", "Cr", "sum": the explainer's name
    double lowest = 0;       // the left end, in the channel's units
    double highest = 1;      // the right end
    std::vector<int> counts; // pixels per bin, bins of equal width
    std::vector<int> bounds; // indices of the rule's bounds on this channel
};

// Bounds that share a preset key ("hue": its minimum and maximum) measure one
// channel; the channels the explainer reports come in the same order. The
// indices of the bounds, one group per channel.
std::vector<std::vector<int>> channelGroups(const PixelRule& rule);

// The step between the pixels looked at: every step-th pixel of every
// step-th row, so that at most `samples` pixels are looked at (every pixel
// when the image has no more).
int sampleStep(const TBitmap& source, int samples);

// The histograms of the source's pixels in the rule's channels with these
// bounds, `bins` bins each from the channel's lowest to its highest bound
// value. A pixel whose verdict is not computed (the edge map's white frame)
// is not counted. No channel for an empty image.
std::vector<ChannelHistogram> channelHistograms(const TBitmap& source, const PixelRule& rule,
                                                RuleBounds bounds, int bins, int samples);

// Pixels per point of the Cr–Cb plane (cr and cb clamped to 0 … levels − 1),
// index cr × levels + cb, as the CrCb rule computes them.
std::vector<int> crcbDensity(const TBitmap& source, const PixelRule& crcb, int levels, int samples);

// The agreement of a prediction (one byte per pixel, row-major, 1 = skin)
// with the truth: true positives kTruePositive, false positives
// kFalsePositive, false negatives kFalseNegative, true negatives white.
inline constexpr TColor kTruePositive = 0x00B000;
inline constexpr TColor kFalsePositive = 0x0000E0;
inline constexpr TColor kFalseNegative = 0xE00000;
TBitmap agreementImage(const std::vector<std::uint8_t>& predicted, const TBitmap& truth,
                       bool blackIsSkin);

} // namespace imaging
