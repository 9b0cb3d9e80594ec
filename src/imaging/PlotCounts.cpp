/*
 * Turns pictures into the numbers and colours behind plots: a histogram per rule channel, a
 * density over the CrCb plane, and an image that colours where a prediction and a truth mask
 * agree. Both counting functions visit a coarse grid of pixels whose spacing comes from
 * sampleStep, and take channel values from the rule's explanation of a colour instead of computing
 * them again. The agreement image visits every pixel.
 */
#include "imaging/PlotCounts.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// Red sits in the lowest byte of a colour word: 0x030201 gives r = 1, g = 2, b = 3.
Rgb channelsOf(ColourWord colour) {
    return {std::uint8_t(colour & 0xFF), std::uint8_t(colour >> 8 & 0xFF),
            std::uint8_t(colour >> 16 & 0xFF)};
}

} // namespace

// Gathers the indices of bounds that share a preset key, in order of first appearance: keys hue,
// hue, red give {0, 1} and {2}. No group is ever empty, so callers may take front().
std::vector<std::vector<int>> channelGroups(const PixelRule& rule) {
    std::vector<std::string_view> keys;
    std::vector<std::vector<int>> groups;
    for (std::size_t i = 0; i < rule.bounds.size(); ++i) {
        const std::string_view key = rule.bounds[i].keyInPreset();
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) {
            keys.push_back(key);
            groups.push_back({int(i)});
        } else {
            groups[std::size_t(at - keys.begin())].push_back(int(i));
        }
    }
    return groups;
}

// The grid spacing, at least 1. For 1000 by 800 pixels and 20000 samples, the root of 40 is 6.3,
// rounded up to 7, which visits 143 × 115 = 16445 pixels. A very narrow picture can exceed the
// request: 10000 by 1 with 100 samples gives step 10 and 1000 visits. The area is a double so that
// large sizes do not overflow.
int sampleStep(const TBitmap& source, int samples) {
    const double area = double(source.width()) * source.height();
    return std::max(1, int(std::ceil(std::sqrt(area / std::max(samples, 1)))));
}

// Group i is matched to the explanation's channel i by position alone, so a rule must explain its
// channels in the order in which its preset keys first appear. `bins` must be at least 1. An empty
// source gives no histograms at all, not empty ones.
std::vector<ChannelHistogram> channelHistograms(const TBitmap& source, const PixelRule& rule,
                                                RuleBounds bounds, int bins, int samples) {
    std::vector<ChannelHistogram> channels;
    if (source.empty()) return channels;
    for (std::vector<int>& group : channelGroups(rule)) {
        ChannelHistogram channel;
        channel.lowest = rule.bounds[std::size_t(group.front())].lowest;
        channel.highest = rule.bounds[std::size_t(group.front())].highest;
        channel.counts.assign(std::size_t(bins), 0);
        // The move empties `group`, so its first index has to be read before this.
        channel.bounds = std::move(group);
        channels.push_back(std::move(channel));
    }
    const int step = sampleStep(source, samples);
    bool named = false;
    for (int y = 0; y < source.height(); y += step) {
        for (int x = 0; x < source.width(); x += step) {
            // A rule that looks beyond one pixel may still give each colour's
            // own channels, which cost a lookup, where its whole verdict at a
            // pixel may cost a pass over the picture.
            const ColourWord colour = source.pixel(x, y);
            const Explanation why = !rule.literalColour && rule.explain
                                        ? rule.explain(rule, std::uint8_t(colour & 0xFF),
                                                       std::uint8_t(colour >> 8 & 0xFF),
                                                       std::uint8_t(colour >> 16 & 0xFF), bounds)
                                        : explainPixel(rule, source, x, y, bounds);
            // A colour without computed channels is left out of every histogram, so totals can be
            // lower than the number of pixels visited.
            if (!why.computed) continue;
            for (std::size_t i = 0; i < channels.size() && i < why.channels.size(); ++i) {
                ChannelHistogram& channel = channels[i];
                if (!named) channel.name = why.channels[i].name;
                const double at =
                    (why.channels[i].value - channel.lowest) / (channel.highest - channel.lowest);
                // The top of the range would land one past the end: with 64 bins over 0 to 255,
                // 160 goes to bin 40, while 255 gives 64 and is pulled back to 63. Values outside
                // the range gather in the end bins.
                const int bin = std::clamp(int(at * bins), 0, bins - 1);
                ++channel.counts[std::size_t(bin)];
            }
            // Set only after the inner loop, so that every channel of the first usable explanation
            // gets its name.
            named = named || !why.channels.empty();
        }
    }
    return channels;
}

// The result is row by row with Cr as the row: at 256 levels, Cr 150 and Cb 100 count at 150 × 256
// + 100 = 38500. The rule passed in must explain at least two channels, Cr first and Cb second.
std::vector<int> crcbDensity(const TBitmap& source, const PixelRule& crcb, int levels,
                             int samples) {
    std::vector<int> plane(std::size_t(levels) * std::size_t(levels), 0);
    if (source.empty()) return plane;
    const std::vector<double> bounds = crcb.defaults();
    const int step = sampleStep(source, samples);
    for (int y = 0; y < source.height(); y += step) {
        for (int x = 0; x < source.width(); x += step) {
            const Rgb c = channelsOf(source.pixel(x, y));
            const Explanation chroma = explainColour(crcb, c.r, c.g, c.b, bounds);
            // Values are cut to whole levels, not rescaled, so with fewer levels than the
            // channel's range the high values pile up in the last row or column.
            const int cr = std::clamp(int(chroma.channels[0].value), 0, levels - 1);
            const int cb = std::clamp(int(chroma.channels[1].value), 0, levels - 1);
            ++plane[std::size_t(cr) * std::size_t(levels) + std::size_t(cb)];
        }
    }
    return plane;
}

// `predicted` needs one entry per pixel of `truth`, row after row; 1 means skin and any other
// value means not skin.
TBitmap agreementImage(const std::vector<std::uint8_t>& predicted, const TBitmap& truth,
                       bool blackIsSkin) {
    TBitmap image(truth.width(), truth.height());
    std::size_t i = 0;
    for (int y = 0; y < truth.height(); ++y) {
        for (int x = 0; x < truth.width(); ++x, ++i) {
            // The inequality flips the mask's meaning when blackIsSkin is set: a black pixel then
            // gives false != true, which is skin. Any colour other than pure black counts as the
            // opposite class.
            const bool skin = (truth.pixel(x, y) != 0) != blackIsSkin;
            const bool taken = predicted[i] == 1;
            image.setPixel(x, y,
                           taken ? (skin ? kTruePositive : kFalsePositive)
                                 : (skin ? kFalseNegative : TColor(0xFFFFFF)));
        }
    }
    return image;
}

} // namespace imaging
