/*
 * Turns pixel counts from pictures with truth masks into a colour lookup rule for skin, and runs
 * that rule. Pixels are counted in fine lookup cells of 64 steps a channel (HistogramCounts), then
 * pooled into the cells of a chosen colour space (modelOfCounts), where skin and non-skin counts
 * give a ln ratio. fitHistogram picks the threshold on that ratio, and packModel lays threshold
 * and model out as the plain list of doubles the rule takes as its bounds. Preparing a run decides
 * all lookup cells in advance as bits (histogramCellBits), so painting a pixel costs one table
 * lookup. Bounds of a single value stand for a threshold without a model, and the default HSV box
 * then supplies the ratios.
 */
#include "imaging/SkinHistogram.h"

#include "base/Exceptions.h"
#include "imaging/PixelLanes.h"
#include "imaging/SkinDetection.h"
#include "imaging/SkinHistogramCells.h"
#include "imaging/WorkImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>

#define QUORVANE_BUILD_FILE "imaging/SkinHistogramLanes.inc"
#include "imaging/PixelBuilds.inc"

namespace imaging {

namespace {

// The scalar build: every pixel on its own.
template <ChannelOrder O>
void histogramPixelsOneByOne(const std::uint32_t* bits, const std::uint8_t* in, std::uint8_t* out,
                             std::size_t count) {
    // Green is the middle byte in both channel orders, so only the places of red and blue depend
    // on O.
    for (std::size_t i = 0; i < count; ++i, in += 3, out += 3)
        lanes::paintOne<Paint::Keep>(
            in, out, cellTaken(bits, lookupCellOf(in[lanes::kRed<O>], in[1], in[lanes::kBlue<O>])));
}

// Class 2 is a pixel whose cell is in the seed table, 1 one found in the grow table alone, 0 the
// rest. Seed is tested first, so a cell in both tables gives 2. The pixels are read blue first;
// there is no form for the other order.
void skinClassesOneByOne(const std::uint32_t* seed, const std::uint32_t* grow,
                         const std::uint8_t* in, std::uint8_t* classes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, in += 3) {
        const int cell = lookupCellOf(in[2], in[1], in[0]);
        // The AND of the bytes is 0xFF just when all three are 255; 255, 255, 254 gives 254. White
        // is what the rule paints over refused pixels, so it gets class 0 whatever the tables say.
        // The table alone could not tell, as white shares its lookup cell with colours close to
        // it.
        const bool white = (in[0] & in[1] & in[2]) == 0xFF;
        classes[i] = white ? 0 : cellTaken(seed, cell) ? 2 : cellTaken(grow, cell) ? 1 : 0;
    }
}

// Indexed by the HistogramSpace value, which is also the number kept in model files and in packed
// values. Reordering the names would make existing models read as another space.
constexpr std::string_view kSpaceNames[] = {"rgb", "ycrcb", "hsv"};

// The range is tested first, so the conversion to int sees only small numbers, and NaN fails the
// comparisons. A fraction is refused by the last test: 48.5 becomes 48, which differs.
bool validLevels(double levels) {
    return levels >= kHistogramLowestLevels && levels <= kHistogramHighestLevels &&
           levels == double(int(levels));
}

// Whether ln odds ≥ threshold, as the literal form decides it. Far from
// e^threshold (more than a billionth of it) the logarithm's rounding, a few
// units in the last place of numbers below 750, cannot change the answer, so
// only odds near it take the logarithm. The odds of a cell with skin lie
// within 2^−52 … 2^52 and e^threshold is a normal number for thresholds below
// 700 in size; beyond, every cell takes the logarithm.
class RatioTest {
public:
    // The bracket is a billionth either side of e^threshold. For threshold 0, odds of 2 are
    // accepted and odds of 0.5 refused without a logarithm, while odds of exactly 1 fall between
    // the limits and take it: ln 1 = 0 ≥ 0, accepted. From 700 up in size m_low and m_high may
    // overflow or lose precision, and m_bracket keeps them from being read.
    explicit RatioTest(double threshold)
        : m_threshold(threshold), m_bracket(std::abs(threshold) < 700.0),
          m_low(std::exp(threshold) * (1.0 - 1e-9)), m_high(std::exp(threshold) * (1.0 + 1e-9)) {}
    bool operator()(double odds) const {
        if (m_bracket) {
            if (odds >= m_high) return true;
            if (odds <= m_low) return false;
        }
        return std::log(odds) >= m_threshold;
    }
    // The verdict on a cell without skin: ln 0 is −∞.
    bool ofNoSkin() const { return -HUGE_VAL >= m_threshold; }

private:
    double m_threshold;
    bool m_bracket;
    double m_low, m_high;
};

// The default decision's verdicts on every lookup cell: its ratio is +1 where
// the default HSV box takes the cell's centre and −1 elsewhere. The box's own
// fast form (exact on every colour) runs over the centres a chunk at a time;
// a centre is never white, so a centre not turned white is taken.
void defaultCellBits(std::span<const double> thresholds, std::vector<CellBits>& tables,
                     const PixelKernels& kernels) {
    // Prepared once for all chunks; the verdicts do not depend on the thresholds, which come in
    // only when the words are stored.
    const PreparedRun box = prepareHsvSkin(defaultsOf(kHsvBounds), kernels);
    constexpr int kChunk = 1024;
    std::uint8_t centres[3 * kChunk], verdicts[3 * kChunk];
    for (int start = 0; start < kLookupCells; start += kChunk) {
        for (int i = 0; i < kChunk; ++i) {
            const int cell = start + i;
            // Undoes the cell number, blue in the low six bits, then green, then red, and writes
            // the bytes blue first to match the Bgr form called below. Cell 4161 = 4096 + 64 + 1
            // has step 1 in each channel, so its centre is 6, 6, 6.
            centres[3 * i] = std::uint8_t(((cell & 63) << 2) + 2);
            centres[3 * i + 1] = std::uint8_t((((cell >> 6) & 63) << 2) + 2);
            centres[3 * i + 2] = std::uint8_t(((cell >> 12) << 2) + 2);
        }
        box.pixels[std::size_t(ChannelOrder::Bgr)](centres, verdicts, std::size_t(kChunk));
        for (int w = 0; w < kChunk / 32; ++w) {
            std::uint32_t inBox = 0;
            // Bit i of word w stands for cell start + 32w + i, the same numbering the model's
            // tables use, so the kernels need not know which kind of bounds made a table.
            for (int i = 0; i < 32; ++i) {
                const std::uint8_t* v = verdicts + 3 * (32 * w + i);
                inBox |= std::uint32_t((v[0] & v[1] & v[2]) != 0xFF) << i;
            }
            // With ratios of +1 and −1 a threshold has three outcomes: 0 takes the cells in the
            // box, −2 takes both halves and so every cell, 1.5 takes none.
            for (std::size_t t = 0; t < thresholds.size(); ++t)
                tables[t][std::size_t(start / 32 + w)] =
                    (kDefaultLogRatio >= thresholds[t] ? inBox : 0) |
                    (-kDefaultLogRatio >= thresholds[t] ? ~inBox : 0);
        }
    }
}

// The histogram rule over the table: accepted pixels keep their colour, the
// rest turn white, in either channel order.
PreparedRun runOfCellBits(std::shared_ptr<const CellBits> table, const PixelKernels& kernels) {
    // The closures share ownership of the table, so it lives as long as a copy of the run does.
    // The image form captures its own copy of the pixel function, not a reference to this local
    // object, and uses the blue-first one because that is how bitmap rows are laid out.
    PreparedRun prepared;
    for (const ChannelOrder order : {ChannelOrder::Bgr, ChannelOrder::Rgb})
        prepared.pixels[std::size_t(order)] =
            [table, kernel = histogramPixelsKernel(kernels, order)](
                const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
                kernel(table->data(), in, out, count);
            };
    prepared.image = [pixels = prepared.pixels[std::size_t(ChannelOrder::Bgr)]](
                         const TBitmap& source, TBitmap& work) {
        runOverImage(pixels, source, work);
    };
    return prepared;
}

// One non-zero channel is enough to mark a pixel, so 1, 0, 0 counts as marked just as full white
// does. For the other kind of mask the answer is simply reversed, and the same pixel is then
// non-skin.
bool truthSays(const std::uint8_t* p, TruthSkin skin) {
    const bool marked = (p[0] | p[1] | p[2]) != 0;
    return skin == TruthSkin::NonBlack ? marked : !marked;
}

// Little-endian whatever the machine's own order. The caller must have checked that four bytes
// exist at this place. Each byte is widened to unsigned before its shift, since shifting a
// promoted int by 24 could reach the sign bit.
std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

void writeU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

} // namespace

// An instruction set without a case of its own falls to the portable build. Where the x86 builds
// are compiled out their cases vanish too, and those values take the same default. A new build has
// to be added here and in skinClassesKernel.
HistogramPixels histogramPixelsKernel(const PixelKernels& kernels, ChannelOrder order) {
    const bool rgb = order == ChannelOrder::Rgb;
    switch (kernels.isa) {
    case KernelIsa::Scalar:
        return rgb ? histogramPixelsOneByOne<ChannelOrder::Rgb>
                   : histogramPixelsOneByOne<ChannelOrder::Bgr>;
#if QUORVANE_X86_BUILDS
    case KernelIsa::Avx2:
        return rgb ? lanes::avx2::histogramPixels<ChannelOrder::Rgb>
                   : lanes::avx2::histogramPixels<ChannelOrder::Bgr>;
    case KernelIsa::Avx512Vbmi:
        return rgb ? lanes::avx512vbmi::histogramPixels<ChannelOrder::Rgb>
                   : lanes::avx512vbmi::histogramPixels<ChannelOrder::Bgr>;
#endif
    default:
        return rgb ? lanes::portable::histogramPixels<ChannelOrder::Rgb>
                   : lanes::portable::histogramPixels<ChannelOrder::Bgr>;
    }
}

// Chosen as histogramPixelsKernel chooses, but without a channel order: callers pass pixels blue
// first.
SkinClasses skinClassesKernel(const PixelKernels& kernels) {
    switch (kernels.isa) {
    case KernelIsa::Scalar:
        return skinClassesOneByOne;
#if QUORVANE_X86_BUILDS
    case KernelIsa::Avx2:
        return lanes::avx2::skinClasses;
    case KernelIsa::Avx512Vbmi:
        return lanes::avx512vbmi::skinClasses;
#endif
    default:
        return lanes::portable::skinClasses;
    }
}

// The match is exact, so "RGB" in capitals is refused.
HistogramSpace parseHistogramSpace(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kSpaceNames); ++i)
        if (text == kSpaceNames[i]) return HistogramSpace(std::uint32_t(i));
    throw std::invalid_argument("unknown colour space " + std::string(text) +
                                " (rgb, ycrcb or hsv)");
}

// The value is used as an index without a test, so a number from a file has to be checked before
// it becomes a HistogramSpace.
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

// Returned red, green, blue, the opposite of the byte order in a bitmap. Step 50 gives 202, step 0
// gives 2 and step 63 gives 254. Fitting, table and explanation all judge a lookup cell by this
// one colour, which is what makes them agree on every pixel in it.
std::array<std::uint8_t, 3> lookupCentre(int cell) {
    auto centre = [](int q) { return std::uint8_t((q << 2) + 2); };
    return {centre((cell >> 12) & 63), centre((cell >> 6) & 63), centre(cell & 63)};
}

// The layout is the leading values, then all skin counts, then all non-skin counts in the same
// cell order. A model of 32 levels has 32768 cells and so 65536 counts. Counts within kMostPixels
// are exact as doubles, so modelOfValues gets back the same integers.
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

// A single value passes at once as a bare threshold. For longer lists the length is tested first,
// because the || stops there and the later tests may then read the leading values.
void checkModelValues(RuleBounds values) {
    if (values.size() == 1) return;
    if (values.size() < packed::kCounts || !validLevels(values[packed::kLevels]) ||
        !(values[packed::kSpace] == 0 || values[packed::kSpace] == 1 ||
          values[packed::kSpace] == 2))
        throw std::invalid_argument("the histogram rule got " + std::to_string(values.size()) +
                                    " values: neither a threshold nor a threshold and a model");
    // Written as a negated comparison so that NaN is refused along with zero and negative totals.
    if (!(values[packed::kSkinTotal] > 0))
        throw std::invalid_argument("the histogram rule's model counts no skin");
    // The levels are known to be whole and from 32 to 64 by now, so the cell count lies between
    // 32768 and 262144 and the length can be compared exactly.
    const std::size_t cells = std::size_t(std::pow(values[packed::kLevels], 3));
    if (values.size() != packed::kCounts + 2 * cells)
        throw std::invalid_argument("the histogram rule's model holds " +
                                    std::to_string(values.size() - packed::kCounts) +
                                    " counts, not " + std::to_string(2 * cells));
}

// False means the bounds are a bare threshold, and the model is then left untouched. The threshold
// is not part of the model, so callers read it from the values themselves. Totals are taken as
// given, not summed again from the counts.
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

std::vector<CellBits> histogramCellBits(RuleBounds values, std::span<const double> thresholds,
                                        const PixelKernels& kernels) {
    // A model cell's verdicts are the bits of one byte: eight thresholds at a
    // time, the tables of more made eight by eight.
    constexpr std::size_t kAtOnce = 8;
    // The pieces hold eight thresholds at most, so the recursion goes one level deep, and
    // appending them in turn keeps the tables in the order of the thresholds. Twenty thresholds
    // are made as 8, 8 and 4.
    if (thresholds.size() > kAtOnce) {
        std::vector<CellBits> tables;
        for (std::size_t at = 0; at < thresholds.size(); at += kAtOnce) {
            std::vector<CellBits> some = histogramCellBits(
                values, thresholds.subspan(at, std::min(kAtOnce, thresholds.size() - at)), kernels);
            std::move(some.begin(), some.end(), std::back_inserter(tables));
        }
        return tables;
    }
    checkModelValues(values);
    std::vector<CellBits> tables(thresholds.size(), CellBits(kCellBitWords, 0));
    if (values.size() == 1) {
        defaultCellBits(thresholds, tables, kernels);
        return tables;
    }
    const auto space = HistogramSpace(std::uint32_t(values[packed::kSpace]));
    const int levels = int(values[packed::kLevels]);
    const std::size_t cells = std::size_t(levels) * std::size_t(levels) * std::size_t(levels);
    const double skinTotal = values[packed::kSkinTotal], otherTotal = values[packed::kOtherTotal];
    const double* skin = values.data() + packed::kCounts;
    const double* other = skin + cells;
    // Each model cell's verdicts, bit t for threshold t.
    std::vector<RatioTest> tests;
    // The verdict for cells without skin, settled once. It serves as the starting value of all
    // cells, so the loop below can skip those cells and never takes the logarithm of zero.
    std::uint8_t noSkin = 0;
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
        tests.emplace_back(thresholds[t]);
        if (tests.back().ofNoSkin()) noSkin |= std::uint8_t(1u << t);
    }
    std::vector<std::uint8_t> verdicts(cells, noSkin);
    for (std::size_t c = 0; c < cells; ++c) {
        if (skin[c] == 0) continue;
        // The odds are worked out once a cell and shared by all the thresholds; only the
        // comparison is repeated.
        const double odds = histogramOdds(skin[c], other[c], skinTotal, otherTotal, double(cells));
        std::uint8_t v = 0;
        for (std::size_t t = 0; t < tests.size(); ++t)
            if (tests[t](odds)) v |= std::uint8_t(1u << t);
        verdicts[c] = v;
    }
    // A row of 64 lookup cells is two words of each table. A row of the same
    // model cells as the one before (in RGB, every other green level below 64
    // levels) takes its words.
    const LookupModelCells modelCells(space, levels);
    // Only before[0] becomes −1, the rest are 0. That is enough: cell numbers are not negative, so
    // the first row cannot match, and the copy from two words back never reaches before the start
    // of a table.
    std::int32_t rowCells[64], before[64] = {-1};
    // The row number is the red step times 64 plus the green step, and q within the row is the
    // blue step.
    for (int redGreen = 0; redGreen < 4096; ++redGreen) {
        modelCells.row(redGreen, rowCells);
        const bool again = std::equal(rowCells, rowCells + 64, before);
        std::copy(rowCells, rowCells + 64, before);
        for (std::size_t t = 0; t < thresholds.size(); ++t) {
            if (again) {
                // The row before may itself have been copied; its words are complete by now either
                // way, so a run of equal rows passes the same two words along.
                tables[t][std::size_t(2 * redGreen)] = tables[t][std::size_t(2 * redGreen - 2)];
                tables[t][std::size_t(2 * redGreen + 1)] = tables[t][std::size_t(2 * redGreen - 1)];
                continue;
            }
            std::uint64_t word = 0;
            for (int q = 0; q < 64; ++q)
                word |= std::uint64_t((verdicts[std::size_t(rowCells[q])] >> t) & 1) << q;
            // Blue steps 0 to 31 go to the even word and 32 to 63 to the odd one, which puts cell
            // c at bit c mod 32 of word c / 32. Cell 4161 is row 65, q = 1: word 130, bit 1.
            tables[t][std::size_t(2 * redGreen)] = std::uint32_t(word);
            tables[t][std::size_t(2 * redGreen + 1)] = std::uint32_t(word >> 32);
        }
    }
    return tables;
}

// The check comes before the threshold is read, so an empty list throws instead of being indexed.
// The whole table is decided here, and the run returned no longer needs the bounds.
PreparedRun prepareHistogramSkin(RuleBounds bounds, const PixelKernels& kernels) {
    checkModelValues(bounds);
    const double threshold[] = {bounds[packed::kThreshold]};
    auto table = std::make_shared<const CellBits>(
        std::move(histogramCellBits(bounds, threshold, kernels).front()));
    return runOfCellBits(std::move(table), kernels);
}

// Builds the table anew on each call. For many pictures under the same bounds, prepare once and
// reuse the run.
void histogramSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                   const PixelKernels& kernels) {
    prepareHistogramSkin(bounds, kernels).image(source, work);
}

// Judges the pixel by its lookup cell, not by its exact colour, so the answer is the one the table
// gives. The ratio is compared in its plain form here, without the shortcut of RatioTest.
Explanation explainHistogram(const PixelRule&, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                             RuleBounds bounds) {
    checkModelValues(bounds);
    Explanation e;
    const int lookup = lookupCellOf(r, g, b);
    const double ratio = histogramCellRatio(lookup, bounds);
    e.accepted = ratio >= bounds[packed::kThreshold];
    HistogramModel model;
    if (modelOfValues(bounds, model)) {
        // The counts shown belong to the whole model cell that the lookup cell's centre falls in,
        // so they can cover many more colours than the one asked about.
        const std::array<std::uint8_t, 3> c = lookupCentre(lookup);
        const int cell = model.cellOf(c[0], c[1], c[2]);
        e.channels.push_back({"skin", double(model.skin[std::size_t(cell)])});
        e.channels.push_back({"non-skin", double(model.other[std::size_t(cell)])});
    } else {
        // Without a model the ratio is +1 or −1, so its sign alone tells whether the box takes the
        // cell.
        e.channels.push_back({"default HSV box", ratio > 0 ? 1.0 : 0.0});
    }
    e.channels.push_back({"ln ratio", ratio});
    e.channels.push_back({"threshold", bounds[packed::kThreshold]});
    if (!e.accepted) e.decidingBound = kHistogramBounds[0].name;
    return e;
}

HistogramCounts::HistogramCounts()
    : m_skin(std::size_t(kLookupCells)), m_other(std::size_t(kLookupCells)) {}

// Both checks come before the first pixel is counted, so a refused pair leaves the counts as they
// were.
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
            // Rows are blue first, so red is p[2]. Using the same cell number as the kernels lets
            // a pixel be scored later from its cell alone.
            const std::size_t cell = std::size_t(lookupCellOf(p[2], p[1], p[0]));
            ++(truthSays(t, skin) ? m_skin : m_other)[cell];
        }
    }
    ++m_pictures;
}

void HistogramCounts::add(const HistogramCounts& other) {
    // Throws before anything is changed, and rules out overflow in the additions below.
    checkCountsSum(m_skin, m_other, m_pictures, other.m_skin, other.m_other, other.m_pictures);
    for (std::size_t i = 0; i < m_skin.size(); ++i) {
        m_skin[i] += other.m_skin[i];
        m_other[i] += other.m_other[i];
    }
    m_pictures += other.m_pictures;
}

// A lookup cell goes as a whole to the model cell of its centre and is never split. One set of
// counts can therefore serve models of different spaces and levels without reading the pictures
// again.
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
        // Skipping an empty cell saves the colour conversion and changes no sum.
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

// The entries are lookup cells, so several that share a model cell have the same ratio. The sort
// leaves their order open, and callers must take equal ratios together. Cells whose model cell has
// no skin have ratio −∞ and come last. The counts need not be those the model was made from.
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

// Lowering a threshold only adds cells, so one walk down the sorted ratios, with running sums,
// meets every distinct outcome above the lowest allowed threshold. With n different ratios there
// are at most n outcomes to score.
HistogramFit fitHistogram(const HistogramCounts& counts, HistogramSpace space, int levels,
                          const FitObjective& objective) {
    if (counts.pictures() == 0) throw Exception("no pictures to fit to");
    HistogramFit fit;
    fit.model = modelOfCounts(counts, space, levels);
    const std::int64_t skin = fit.model.skinTotal, other = fit.model.otherTotal;
    if (skin == 0) throw Exception("the masks mark no skin: nothing to fit to");
    if (other == 0) throw Exception("the masks mark every pixel as skin: nothing to tell it from");
    const std::vector<RatedCell> cells = ratedCells(counts, fit.model);
    // A single occupied lookup cell can hold several close colours, but a threshold takes or
    // leaves them together.
    if (cells.size() == 1)
        throw Exception("the pictures hold a single colour: no threshold tells skin from the rest");
    bool found = false;
    std::int64_t tp = 0, fp = 0;
    for (std::size_t i = 0; i < cells.size();) {
        const double ratio = cells[i].ratio;
        // Cells of no skin (ln −∞) are never taken by a threshold.
        if (ratio < kHistogramBounds[0].lowest) break;
        // Cells of equal ratio are added before scoring, since no threshold can take one without
        // the others. This inner loop also moves i on, so the continue statements below cannot
        // stall the walk.
        for (; i < cells.size() && cells[i].ratio == ratio; ++i)
            tp += cells[i].skin, fp += cells[i].other;
        const Scores s = scoresFromCounts(tp, fp, skin - tp, other - fp);
        // Goes on instead of stopping, because a lower threshold takes more cells and may still
        // reach a required recall.
        if (!objectiveMet(objective, s)) continue;
        const double value = objectiveValue(objective, s);
        // Only a strict gain replaces the best so far, so among equal values the highest
        // threshold, which takes the fewest cells, is kept.
        if (found && value <= fit.objective) continue;
        // Half way to the next ratio below, so the threshold need not be
        // written to the last digit to take exactly these cells.
        double threshold = i < cells.size() && cells[i].ratio >= kHistogramBounds[0].lowest
                               ? ratio - (ratio - cells[i].ratio) / 2
                               : ratio - 1.0;
        // Ratios 2.0 and 1.0 give 1.5, which passes. Where two ratios are neighbouring doubles,
        // half way can round to the lower one and would take its cells too; a step of 1.0 can
        // likewise reach an ignored cell or leave the allowed range. The ratio itself is then
        // used, as the rule accepts equality.
        if (!(threshold <= ratio && (i == cells.size() || threshold > cells[i].ratio)) ||
            threshold < kHistogramBounds[0].lowest)
            threshold = ratio;
        found = true;
        fit.threshold = threshold;
        fit.scores = s;
        fit.objective = value;
    }
    // This happens, for instance, with recall at a false-positive rate of 0 when the cells of the
    // highest ratio already hold non-skin pixels.
    if (!found) throw Exception("no threshold meets the objective " + objectiveText(objective));
    return fit;
}

// One walk down the cells serves all thresholds, however many there are. The scores come back in
// the caller's order: thresholds 0, 2, 1 are visited as 2, 1, 0 and stored at places 1, 2 and 0. A
// repeated threshold takes no further cells and gets the same scores.
std::vector<Scores> histogramSweep(const HistogramCounts& counts, const HistogramModel& model,
                                   std::span<const double> thresholds) {
    const std::vector<RatedCell> cells = ratedCells(counts, model);
    // Summed from these counts and not taken from the model's totals, because the model may have
    // been learned from other pictures.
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
        // Equality takes the cell, as it does when the rule runs.
        for (; taken < cells.size() && cells[taken].ratio >= thresholds[k]; ++taken)
            tp += cells[taken].skin, fp += cells[taken].other;
        scores[k] = scoresFromCounts(tp, fp, skin - tp, other - fp);
    }
    return scores;
}

// The totals are not written, since the reader sums them again, and neither is the threshold.
// After the header come 16 bytes a cell, 8 for skin and 8 for non-skin: 524288 bytes at 32 levels.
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
            // Written byte by byte, lowest first, so the file is the same on machines of either
            // byte order.
            for (int i = 0; i < 8; ++i)
                bytes[at + std::size_t(i)] = std::uint8_t(std::uint64_t(c) >> (8 * i));
            at += 8;
        }
    return bytes;
}

// The messages start with a verb so that a caller can put the file's name in front. The checks run
// in an order where each one makes the next read possible: length and magic, version, space,
// levels, then the exact size.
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
    // Must come before the number is used as an index into the names, as the next message does.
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
    // An exact match keeps the loops below inside the data and refuses trailing bytes as well as a
    // cut file.
    if (bytes.size() != HistogramFileHeader::kSize + 16 * cells)
        throw EConvertError("holds " + std::to_string(bytes.size()) + " bytes, not the " +
                            std::to_string(HistogramFileHeader::kSize + 16 * cells) +
                            " of a model of " + std::to_string(levels) + " levels");
    // At most 2^52 pixels in all, as fitting counts hold (CountsBytesHeader::
    // kMostPixels), so that every model fitted reads back and its totals stay
    // exact as doubles in the rule's values. Checked as the counts are read,
    // so the sums never overflow.
    constexpr std::uint64_t kMostPixels = std::uint64_t(CountsBytesHeader::kMostPixels);
    // Runs on across both sets of counts, so the limit holds for skin and non-skin together.
    std::uint64_t pixels = 0;
    std::size_t at = HistogramFileHeader::kSize;
    for (std::vector<std::int64_t>* counts : {&model.skin, &model.other}) {
        counts->resize(cells);
        for (std::int64_t& c : *counts) {
            std::uint64_t v = 0;
            for (int i = 0; i < 8; ++i)
                v |= std::uint64_t(bytes[at + std::size_t(i)]) << (8 * i);
            at += 8;
            // The subtraction cannot wrap, because pixels never exceeds the limit: with 10 left, a
            // count of 10 passes and 11 is refused. A negative count reads as a huge unsigned
            // number and fails here too.
            if (v > kMostPixels - pixels)
                throw EConvertError("holds counts too large to be pixels (more than 2^52)");
            pixels += v;
            c = std::int64_t(v);
        }
    }
    model.skinTotal = std::accumulate(model.skin.begin(), model.skin.end(), std::int64_t(0));
    model.otherTotal = std::accumulate(model.other.begin(), model.other.end(), std::int64_t(0));
    // fitHistogram refuses the same two cases, so a model it returns is not turned away here.
    if (model.skinTotal == 0 || model.otherTotal == 0)
        throw EConvertError("counts no skin or no non-skin pixels");
    return model;
}

} // namespace imaging
