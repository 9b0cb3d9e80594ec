#include "imaging/SkinHistogram.h"

#include "base/Exceptions.h"
#include "imaging/PixelLanes.h"
#include "imaging/SkinDetection.h"
#include "imaging/SkinHistogramCells.h"
#include "imaging/WorkImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>

#define QUORVANE_HISTOGRAM_INLINE inline __attribute__((always_inline))

namespace imaging {

namespace {

constexpr std::string_view kSpaceNames[] = {"rgb", "ycrcb", "hsv"};

bool validLevels(double levels) {
    return levels >= kHistogramLowestLevels && levels <= kHistogramHighestLevels &&
           levels == double(int(levels));
}

// The lookup table of the values: one bit a lookup cell, set where the cell
// is taken as skin. 64³ bits are 32 KiB, which stays in the first-level cache
// while a picture runs (a byte a cell, 256 KiB, would not).
using LookupBits = std::vector<std::uint64_t>;
std::shared_ptr<const LookupBits> lookupTable(RuleBounds values) {
    auto table = std::make_shared<LookupBits>(std::size_t(kLookupCells / 64), 0);
    for (int c = 0; c < kLookupCells; ++c)
        if (histogramCellDecision(c, values))
            (*table)[std::size_t(c >> 6)] |= std::uint64_t(1) << (c & 63);
    return table;
}

// Accepted pixels keep their colour, the rest turn white. `kRed` and
// `kBlue` are the offsets of red and blue in a pixel. Eight pixels at a time:
// their lookups are independent, so the processor overlaps them.
template <int kRed, int kBlue>
QUORVANE_HISTOGRAM_INLINE void runOne(const std::uint64_t* table, const std::uint8_t* in,
                                      std::uint8_t* out) {
    const int cell = lookupCellOf(in[kRed], in[1], in[kBlue]);
    // 0 where kept, 255 where white.
    const std::uint8_t white = std::uint8_t(((table[cell >> 6] >> (cell & 63)) & 1) - 1);
    out[0] = in[0] | white;
    out[1] = in[1] | white;
    out[2] = in[2] | white;
}

template <int kRed, int kBlue>
void runLookup(const std::uint64_t* table, const std::uint8_t* in, std::uint8_t* out,
               std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8, in += 24, out += 24)
        for (int k = 0; k < 8; ++k)
            runOne<kRed, kBlue>(table, in + 3 * k, out + 3 * k);
    for (; i < count; ++i, in += 3, out += 3)
        runOne<kRed, kBlue>(table, in, out);
}

bool truthSays(const std::uint8_t* p, TruthSkin skin) {
    const bool marked = (p[0] | p[1] | p[2]) != 0;
    return skin == TruthSkin::NonBlack ? marked : !marked;
}

std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

void writeU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

} // namespace

HistogramSpace parseHistogramSpace(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kSpaceNames); ++i)
        if (text == kSpaceNames[i]) return HistogramSpace(std::uint32_t(i));
    throw std::invalid_argument("unknown colour space " + std::string(text) +
                                " (rgb, ycrcb or hsv)");
}

std::string_view histogramSpaceName(HistogramSpace space) {
    return kSpaceNames[std::size_t(space)];
}

int HistogramModel::cellOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    return histogramModelCell(space, levels, r, g, b);
}

double HistogramModel::logRatio(int cell) const {
    return histogramLogRatio(double(skin[std::size_t(cell)]), double(other[std::size_t(cell)]),
                             double(skinTotal), double(otherTotal), double(cells()));
}

std::array<std::uint8_t, 3> lookupCentre(int cell) {
    auto centre = [](int q) { return std::uint8_t((q << 2) + 2); };
    return {centre((cell >> 12) & 63), centre((cell >> 6) & 63), centre(cell & 63)};
}

std::vector<double> packModel(double threshold, const HistogramModel& model) {
    std::vector<double> values(packed::kCounts + 2 * std::size_t(model.cells()));
    values[packed::kThreshold] = threshold;
    values[packed::kSpace] = double(std::uint32_t(model.space));
    values[packed::kLevels] = model.levels;
    values[packed::kSkinTotal] = double(model.skinTotal);
    values[packed::kOtherTotal] = double(model.otherTotal);
    for (int c = 0; c < model.cells(); ++c) {
        values[packed::kCounts + std::size_t(c)] = double(model.skin[std::size_t(c)]);
        values[packed::kCounts + std::size_t(model.cells() + c)] =
            double(model.other[std::size_t(c)]);
    }
    return values;
}

void checkModelValues(RuleBounds values) {
    if (values.size() == 1) return;
    if (values.size() < packed::kCounts || !validLevels(values[packed::kLevels]) ||
        !(values[packed::kSpace] == 0 || values[packed::kSpace] == 1 ||
          values[packed::kSpace] == 2))
        throw std::invalid_argument("the histogram rule got " + std::to_string(values.size()) +
                                    " values: neither a threshold nor a threshold and a model");
    if (!(values[packed::kSkinTotal] > 0))
        throw std::invalid_argument("the histogram rule's model counts no skin");
    const std::size_t cells = std::size_t(std::pow(values[packed::kLevels], 3));
    if (values.size() != packed::kCounts + 2 * cells)
        throw std::invalid_argument("the histogram rule's model holds " +
                                    std::to_string(values.size() - packed::kCounts) +
                                    " counts, not " + std::to_string(2 * cells));
}

bool modelOfValues(RuleBounds values, HistogramModel& model) {
    checkModelValues(values);
    if (values.size() == 1) return false;
    model.space = HistogramSpace(std::uint32_t(values[packed::kSpace]));
    model.levels = int(values[packed::kLevels]);
    model.skinTotal = std::int64_t(values[packed::kSkinTotal]);
    model.otherTotal = std::int64_t(values[packed::kOtherTotal]);
    const std::size_t cells = std::size_t(model.cells());
    model.skin.assign(values.begin() + packed::kCounts, values.begin() + packed::kCounts + cells);
    model.other.assign(values.begin() + packed::kCounts + cells, values.end());
    return true;
}

PreparedRun prepareHistogramSkin(RuleBounds bounds, const PixelKernels&) {
    checkModelValues(bounds);
    const auto table = lookupTable(bounds);
    PreparedRun prepared;
    prepared.pixels[std::size_t(ChannelOrder::Bgr)] =
        [table](const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
            runLookup<2, 0>(table->data(), in, out, count);
        };
    prepared.pixels[std::size_t(ChannelOrder::Rgb)] =
        [table](const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
            runLookup<0, 2>(table->data(), in, out, count);
        };
    prepared.image = [pixels = prepared.pixels[std::size_t(ChannelOrder::Bgr)]](
                         const TBitmap& source, TBitmap& work) {
        runOverImage(pixels, source, work);
    };
    return prepared;
}

void histogramSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                   const PixelKernels& kernels) {
    prepareHistogramSkin(bounds, kernels).image(source, work);
}

Explanation explainHistogram(const PixelRule&, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                             RuleBounds bounds) {
    checkModelValues(bounds);
    Explanation e;
    const int lookup = lookupCellOf(r, g, b);
    const double ratio = histogramCellRatio(lookup, bounds);
    e.accepted = ratio >= bounds[packed::kThreshold];
    HistogramModel model;
    if (modelOfValues(bounds, model)) {
        const std::array<std::uint8_t, 3> c = lookupCentre(lookup);
        const int cell = model.cellOf(c[0], c[1], c[2]);
        e.channels.push_back({"skin", double(model.skin[std::size_t(cell)])});
        e.channels.push_back({"non-skin", double(model.other[std::size_t(cell)])});
    } else {
        e.channels.push_back({"default HSV box", ratio > 0 ? 1.0 : 0.0});
    }
    e.channels.push_back({"ln ratio", ratio});
    e.channels.push_back({"threshold", bounds[packed::kThreshold]});
    if (!e.accepted) e.decidingBound = kHistogramBounds[0].name;
    return e;
}

HistogramCounts::HistogramCounts()
    : m_skin(std::size_t(kLookupCells)), m_other(std::size_t(kLookupCells)) {}

void HistogramCounts::add(const TBitmap& picture, const TBitmap& truth, TruthSkin skin) {
    if (picture.empty()) throw std::invalid_argument("the picture is empty");
    if (truth.width() != picture.width() || truth.height() != picture.height())
        throw std::invalid_argument("the mask is " + std::to_string(truth.width()) + "x" +
                                    std::to_string(truth.height()) + ", the picture " +
                                    std::to_string(picture.width()) + "x" +
                                    std::to_string(picture.height()));
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        const std::uint8_t* t = truth.row(y);
        for (int x = 0; x < picture.width(); ++x, p += 3, t += 3) {
            const std::size_t cell = std::size_t(lookupCellOf(p[2], p[1], p[0]));
            ++(truthSays(t, skin) ? m_skin : m_other)[cell];
        }
    }
    ++m_pictures;
}

void HistogramCounts::add(const HistogramCounts& other) {
    for (std::size_t i = 0; i < m_skin.size(); ++i) {
        m_skin[i] += other.m_skin[i];
        m_other[i] += other.m_other[i];
    }
    m_pictures += other.m_pictures;
}

HistogramModel modelOfCounts(const HistogramCounts& counts, HistogramSpace space, int levels) {
    if (!validLevels(levels))
        throw std::invalid_argument("a histogram takes 32 to 64 levels a channel, not " +
                                    std::to_string(levels));
    HistogramModel model;
    model.space = space;
    model.levels = levels;
    model.skin.assign(std::size_t(model.cells()), 0);
    model.other.assign(std::size_t(model.cells()), 0);
    for (int c = 0; c < kLookupCells; ++c) {
        const std::int64_t s = counts.skin()[std::size_t(c)], o = counts.other()[std::size_t(c)];
        if (s == 0 && o == 0) continue;
        const std::array<std::uint8_t, 3> centre = lookupCentre(c);
        const std::size_t cell = std::size_t(model.cellOf(centre[0], centre[1], centre[2]));
        model.skin[cell] += s;
        model.other[cell] += o;
        model.skinTotal += s;
        model.otherTotal += o;
    }
    return model;
}

namespace {

// The lookup cells that hold pixels, by their ratio under the model, largest
// first.
struct RatedCell {
    double ratio;
    std::int64_t skin, other;
};

std::vector<RatedCell> ratedCells(const HistogramCounts& counts, const HistogramModel& model) {
    std::vector<RatedCell> cells;
    for (int c = 0; c < kLookupCells; ++c) {
        const std::int64_t s = counts.skin()[std::size_t(c)], o = counts.other()[std::size_t(c)];
        if (s == 0 && o == 0) continue;
        const std::array<std::uint8_t, 3> centre = lookupCentre(c);
        cells.push_back({model.logRatio(model.cellOf(centre[0], centre[1], centre[2])), s, o});
    }
    std::sort(cells.begin(), cells.end(),
              [](const RatedCell& a, const RatedCell& b) { return a.ratio > b.ratio; });
    return cells;
}

} // namespace

HistogramFit fitHistogram(const HistogramCounts& counts, HistogramSpace space, int levels,
                          const FitObjective& objective) {
    if (counts.pictures() == 0) throw Exception("no pictures to fit to");
    HistogramFit fit;
    fit.model = modelOfCounts(counts, space, levels);
    const std::int64_t skin = fit.model.skinTotal, other = fit.model.otherTotal;
    if (skin == 0) throw Exception("the masks mark no skin: nothing to fit to");
    if (other == 0) throw Exception("the masks mark every pixel as skin: nothing to tell it from");
    const std::vector<RatedCell> cells = ratedCells(counts, fit.model);
    if (cells.size() == 1)
        throw Exception("the pictures hold a single colour: no threshold tells skin from the rest");
    bool found = false;
    std::int64_t tp = 0, fp = 0;
    for (std::size_t i = 0; i < cells.size();) {
        const double ratio = cells[i].ratio;
        // Cells of no skin (ln −∞) are never taken by a threshold.
        if (ratio < kHistogramBounds[0].lowest) break;
        for (; i < cells.size() && cells[i].ratio == ratio; ++i)
            tp += cells[i].skin, fp += cells[i].other;
        const Scores s = scoresFromCounts(tp, fp, skin - tp, other - fp);
        if (!objectiveMet(objective, s)) continue;
        const double value = objectiveValue(objective, s);
        if (found && value <= fit.objective) continue;
        // Half way to the next ratio below, so the threshold need not be
        // written to the last digit to take exactly these cells.
        double threshold = i < cells.size() && cells[i].ratio >= kHistogramBounds[0].lowest
                               ? ratio - (ratio - cells[i].ratio) / 2
                               : ratio - 1.0;
        if (!(threshold <= ratio && (i == cells.size() || threshold > cells[i].ratio)) ||
            threshold < kHistogramBounds[0].lowest)
            threshold = ratio;
        found = true;
        fit.threshold = threshold;
        fit.scores = s;
        fit.objective = value;
    }
    if (!found) throw Exception("no threshold meets the objective " + objectiveText(objective));
    return fit;
}

std::vector<Scores> histogramSweep(const HistogramCounts& counts, const HistogramModel& model,
                                   std::span<const double> thresholds) {
    const std::vector<RatedCell> cells = ratedCells(counts, model);
    std::int64_t skin = 0, other = 0;
    for (const RatedCell& c : cells)
        skin += c.skin, other += c.other;
    std::vector<Scores> scores;
    std::int64_t tp = 0, fp = 0;
    std::size_t taken = 0;
    // Descending thresholds take cells in the order of their ratio.
    std::vector<std::size_t> order(thresholds.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return thresholds[a] > thresholds[b]; });
    scores.resize(thresholds.size());
    for (const std::size_t k : order) {
        for (; taken < cells.size() && cells[taken].ratio >= thresholds[k]; ++taken)
            tp += cells[taken].skin, fp += cells[taken].other;
        scores[k] = scoresFromCounts(tp, fp, skin - tp, other - fp);
    }
    return scores;
}

std::vector<std::uint8_t> writeModelFile(const HistogramModel& model) {
    const std::size_t cells = std::size_t(model.cells());
    std::vector<std::uint8_t> bytes(HistogramFileHeader::kSize + 16 * cells);
    std::memcpy(bytes.data(), HistogramFileHeader::kMagic.data(),
                HistogramFileHeader::kMagic.size());
    writeU32(bytes, HistogramFileHeader::kOffVersion, HistogramFileHeader::kVersion);
    writeU32(bytes, HistogramFileHeader::kOffSpace, std::uint32_t(model.space));
    writeU32(bytes, HistogramFileHeader::kOffLevels, std::uint32_t(model.levels));
    writeU32(bytes, HistogramFileHeader::kOffReserved, 0);
    std::size_t at = HistogramFileHeader::kSize;
    for (const std::vector<std::int64_t>* counts : {&model.skin, &model.other})
        for (const std::int64_t c : *counts) {
            for (int i = 0; i < 8; ++i)
                bytes[at + std::size_t(i)] = std::uint8_t(std::uint64_t(c) >> (8 * i));
            at += 8;
        }
    return bytes;
}

HistogramModel readModelFile(std::span<const std::uint8_t> bytes, HistogramSpace expected) {
    if (bytes.size() < HistogramFileHeader::kSize ||
        !std::equal(HistogramFileHeader::kMagic.begin(), HistogramFileHeader::kMagic.end(),
                    bytes.begin()))
        throw EConvertError("is not a skin histogram model (no QVHIST header)");
    const std::uint32_t version = readU32(bytes, HistogramFileHeader::kOffVersion);
    if (version != HistogramFileHeader::kVersion)
        throw EConvertError("is a model of version " + std::to_string(version) +
                            "; this program reads version 1");
    const std::uint32_t space = readU32(bytes, HistogramFileHeader::kOffSpace);
    if (space >= std::size(kSpaceNames))
        throw EConvertError("names no colour space (" + std::to_string(space) + ")");
    if (HistogramSpace(space) != expected)
        throw EConvertError("is a model in " + std::string(kSpaceNames[space]) + ", not " +
                            std::string(histogramSpaceName(expected)));
    const std::uint32_t levels = readU32(bytes, HistogramFileHeader::kOffLevels);
    if (!validLevels(levels))
        throw EConvertError("has " + std::to_string(levels) +
                            " levels a channel; a model has 32 to 64");
    HistogramModel model;
    model.space = HistogramSpace(space);
    model.levels = int(levels);
    const std::size_t cells = std::size_t(model.cells());
    if (bytes.size() != HistogramFileHeader::kSize + 16 * cells)
        throw EConvertError("holds " + std::to_string(bytes.size()) + " bytes, not the " +
                            std::to_string(HistogramFileHeader::kSize + 16 * cells) +
                            " of a model of " + std::to_string(levels) + " levels");
    // At most 2^34 a cell (256 pictures of the largest size), so the totals
    // of 2^18 cells stay exact as doubles (2^52) in the rule's values.
    constexpr std::uint64_t kMostCount = std::uint64_t(1) << 34;
    std::size_t at = HistogramFileHeader::kSize;
    for (std::vector<std::int64_t>* counts : {&model.skin, &model.other}) {
        counts->resize(cells);
        for (std::int64_t& c : *counts) {
            std::uint64_t v = 0;
            for (int i = 0; i < 8; ++i)
                v |= std::uint64_t(bytes[at + std::size_t(i)]) << (8 * i);
            at += 8;
            if (v > kMostCount) throw EConvertError("holds a count too large to be one");
            c = std::int64_t(v);
        }
    }
    model.skinTotal = std::accumulate(model.skin.begin(), model.skin.end(), std::int64_t(0));
    model.otherTotal = std::accumulate(model.other.begin(), model.other.end(), std::int64_t(0));
    if (model.skinTotal == 0 || model.otherTotal == 0)
        throw EConvertError("counts no skin or no non-skin pixels");
    return model;
}

} // namespace imaging
