#include "imaging/SkinAdaptive.h"

#include "base/Exceptions.h"
#include "imaging/PixelLanes.h"
#include "imaging/SkinHistogramCells.h"
#include "imaging/WorkImage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

#define QUORVANE_BUILD_FILE "imaging/SkinAdaptiveLanes.inc"
#include "imaging/PixelBuilds.inc"

namespace imaging {

namespace {

// A pixel's class: refused, taken next to skin, certain skin.
constexpr std::uint8_t kRefused = 0, kGrows = 1, kSeed = 2;

bool isWhitePixel(const std::uint8_t* p) {
    return (p[0] & p[1] & p[2]) == 0xFF;
}

// The ln ratio of every lookup cell under the histogram values' model.
std::vector<double> cellRatios(RuleBounds histogramValues) {
    std::vector<double> ratios(static_cast<std::size_t>(kLookupCells));
    for (int c = 0; c < kLookupCells; ++c)
        ratios[std::size_t(c)] = histogramCellRatio(c, histogramValues);
    return ratios;
}

std::uint8_t classOf(double ratio, double seed, double grow) {
    return ratio >= seed ? kSeed : ratio >= grow ? kGrows : kRefused;
}

// Every pixel's lookup cell, white as −1.
void pixelCells(const TBitmap& source, std::vector<std::int32_t>& cells) {
    cells.resize(std::size_t(source.width()) * std::size_t(source.height()));
    std::size_t i = 0;
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* p = source.row(y);
        for (int x = 0; x < source.width(); ++x, p += 3, ++i)
            cells[i] = isWhitePixel(p) ? -1 : lookupCellOf(p[2], p[1], p[0]);
    }
}

void classesOf(const std::vector<std::int32_t>& cells, const std::vector<double>& ratios,
               double seed, double grow, std::vector<std::uint8_t>& classes) {
    classes.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        classes[i] = cells[i] < 0 ? kRefused : classOf(ratios[std::size_t(cells[i])], seed, grow);
}

// The 8-connected regions of the pixels a pass takes (class kGrows or kSeed),
// found a row of runs at a time: each row read as bits (64 classes a word),
// its runs found by counting zeros, and each run of taken pixels joins the
// runs of the row above that it touches on a side or a corner (union-find
// over runs).
// Linear in the pixels; its buffers keep their room from picture to picture.
class SkinRegions {
public:
    struct Run {
        std::int32_t row, start, end; // pixels start … end − 1 of the row
    };

    // `bits`: a build's classBits (SkinAdaptiveLanes.inc).
    using ClassBits = void (*)(const std::uint8_t*, std::size_t, std::uint64_t*, std::uint64_t*);
    void find(const std::uint8_t* classes, int width, int height,
              ClassBits bits = lanes::portable::classBits) {
        m_runs.clear();
        m_parent.clear();
        m_seeded.clear();
        const auto words = (std::size_t(width) + 63) / 64;
        m_taken.resize(words);
        m_seeds.resize(words);
        std::size_t above = 0, aboveEnd = 0; // the runs of the row above
        for (int y = 0; y < height; ++y) {
            const std::size_t first = m_runs.size();
            bits(classes + std::size_t(y) * std::size_t(width), std::size_t(width), m_taken.data(),
                 m_seeds.data());
            // Each run of set bits of `taken`, found a word at a time: the
            // first set bit from `at`, then the first clear one.
            bool inRun = false, seeded = false;
            int start = 0;
            for (std::size_t k = 0; k < words; ++k) {
                const std::uint64_t taken = m_taken[k], seeds = m_seeds[k];
                const int base = int(64 * k);
                for (int at = 0; at < 64;) {
                    if (!inRun) {
                        const std::uint64_t rest = taken >> at;
                        if (rest == 0) break;
                        at += std::countr_zero(rest);
                        start = base + at;
                        inRun = true;
                        seeded = false;
                    }
                    const std::uint64_t gaps = ~taken >> at;
                    if (gaps == 0) { // the run goes on into the next word
                        seeded |= (seeds >> at) != 0;
                        break;
                    }
                    const int length = std::countr_zero(gaps); // below 64 − at
                    seeded |= ((seeds >> at) & ((std::uint64_t(1) << length) - 1)) != 0;
                    at += length;
                    addRun(y, start, base + at, seeded, above, aboveEnd);
                    inRun = false;
                }
            }
            if (inRun) addRun(y, start, width, seeded, above, aboveEnd);
            above = first;
            aboveEnd = m_runs.size();
        }
        // Every run names its region's root; the root holds its size and
        // whether it holds certain skin.
        m_size.assign(m_runs.size(), 0);
        for (std::size_t i = 0; i < m_runs.size(); ++i) {
            const std::int32_t root = rootOf(std::int32_t(i));
            m_parent[i] = root;
            m_size[std::size_t(root)] += m_runs[i].end - m_runs[i].start;
            m_seeded[std::size_t(root)] |= m_seeded[i];
        }
    }

    const std::vector<Run>& runs() const { return m_runs; }
    std::int32_t regionOf(std::size_t run) const { return m_parent[run]; }
    std::int64_t size(std::int32_t region) const { return m_size[std::size_t(region)]; }
    bool seeded(std::int32_t region) const { return m_seeded[std::size_t(region)] != 0; }

private:
    // A run of the row: it joins the runs of the row above that touch it on
    // a side or a corner.
    void addRun(int y, int start, int end, bool seeded, std::size_t& above, std::size_t aboveEnd) {
        const auto index = std::int32_t(m_runs.size());
        m_runs.push_back({y, start, end});
        m_parent.push_back(index);
        m_seeded.push_back(seeded);
        // Runs of the row above that end before this one's left neighbour
        // touch no later run either.
        while (above < aboveEnd && m_runs[above].end < start)
            ++above;
        for (std::size_t a = above; a < aboveEnd && m_runs[a].start <= end; ++a)
            join(std::int32_t(a), index);
    }

    std::int32_t rootOf(std::int32_t i) {
        while (m_parent[std::size_t(i)] != i) {
            m_parent[std::size_t(i)] = m_parent[std::size_t(m_parent[std::size_t(i)])];
            i = m_parent[std::size_t(i)];
        }
        return i;
    }
    void join(std::int32_t a, std::int32_t b) {
        a = rootOf(a), b = rootOf(b);
        if (a != b) m_parent[std::size_t(std::max(a, b))] = std::min(a, b);
    }

    std::vector<Run> m_runs;
    std::vector<std::int32_t> m_parent;
    std::vector<std::int64_t> m_size;
    std::vector<std::uint8_t> m_seeded;
    std::vector<std::uint64_t> m_taken, m_seeds; // the row as bits
};

bool regionKept(std::size_t size, double smallest, std::size_t pixels) {
    return double(size) >= smallest * double(pixels);
}

std::string shortNumber(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

// Three values are the bounds without the picture's own steps; otherwise
// all six come before the model.
std::size_t boundsIn(RuleBounds values) {
    return values.size() == kSkinHysteresisBounds ? kSkinHysteresisBounds : std::size(kSkinBounds);
}

void checkSkinBounds(RuleBounds values) {
    if (values.size() != kSkinHysteresisBounds && values.size() < std::size(kSkinBounds))
        throw std::invalid_argument("the skin rule got " + std::to_string(values.size()) +
                                    " values for its " + std::to_string(std::size(kSkinBounds)) +
                                    " bounds");
}

} // namespace

SkinOwnSteps ownStepsOf(RuleBounds values) {
    checkSkinBounds(values);
    SkinOwnSteps steps;
    if (boundsIn(values) == kSkinHysteresisBounds) return steps;
    steps.recentre = values[kSkinRecentre];
    steps.strict = values[kSkinStrict];
    const double radius = values[kSkinRadius];
    if (!(radius >= 0.0 && radius <= kSkinBounds[kSkinRadius].highest) ||
        radius != double(int(radius)))
        throw std::invalid_argument("the skin rule's radius " + shortNumber(radius) +
                                    " is not a whole number from 0 to 10");
    if (!(steps.recentre >= 0.0 && steps.recentre <= kSkinBounds[kSkinRecentre].highest))
        throw std::invalid_argument("the skin rule's recentre " + shortNumber(steps.recentre) +
                                    " is outside 0 to 4");
    steps.radius = int(radius);
    return steps;
}

SkinEvidenceCells skinEvidenceCells(const std::vector<double>& ratios, double strict) {
    SkinEvidenceCells cells;
    cells.codes.resize(ratios.size());
    for (std::size_t c = 0; c < ratios.size(); ++c) {
        const double held = std::clamp(ratios[c], -kSkinEvidenceLimit, kSkinEvidenceLimit);
        const auto units = std::int32_t(std::lround(held * kSkinEvidenceUnit));
        cells.codes[c] = std::int16_t(2 * units + (ratios[c] >= strict ? 1 : 0));
    }
    return cells;
}

namespace {

// The builds' row kernels of the skin rule (SkinAdaptiveLanes.inc).
struct SkinKernels {
    void (*cellsOfRow)(const std::uint8_t*, std::int32_t*, std::uint8_t*, std::size_t);
    void (*unitsOfCodes)(const std::int16_t*, const std::uint8_t*, std::int32_t*, std::uint8_t*,
                         std::size_t);
    void (*addCertainSums)(const std::uint8_t*, const std::uint8_t*, std::size_t, SkinOwnSums&);
    void (*subtractOwnTerms)(const SkinOwnColour&, const std::uint8_t*, std::int32_t*, std::size_t);
    void (*addUnits)(std::int32_t*, const std::int32_t*, std::size_t);
    void (*subtractUnits)(std::int32_t*, const std::int32_t*, std::size_t);
    void (*sumAcross)(const std::int32_t*, std::int32_t*, std::size_t, std::size_t);
    void (*classesOfSums)(const std::int32_t*, const std::int32_t*, const std::int32_t*,
                          std::uint8_t*, std::size_t);
    void (*classBits)(const std::uint8_t*, std::size_t, std::uint64_t*, std::uint64_t*);
    void (*evidenceBins)(const std::int32_t*, const double*, double, std::int32_t*, std::size_t);
};

#define QUORVANE_SKIN_KERNELS(ns)                                                                  \
    SkinKernels {                                                                                  \
        ns::cellsOfRow, ns::unitsOfCodes, ns::addCertainSums, ns::subtractOwnTerms, ns::addUnits,  \
            ns::subtractUnits, ns::sumAcross, ns::classesOfSums, ns::classBits, ns::evidenceBins   \
    }

SkinKernels skinKernels(const PixelKernels& kernels) {
    switch (kernels.isa) {
#if QUORVANE_X86_BUILDS
    case KernelIsa::Avx2:
        return QUORVANE_SKIN_KERNELS(lanes::avx2);
    case KernelIsa::Avx512Vbmi:
        return QUORVANE_SKIN_KERNELS(lanes::avx512vbmi);
#endif
    default: // the scalar build too: plain loops, exact in any lanes
        return QUORVANE_SKIN_KERNELS(lanes::portable);
    }
}

#undef QUORVANE_SKIN_KERNELS

// A row's buffers of step a.
struct UnitRows {
    std::vector<std::int32_t> cells;
    std::vector<std::int16_t> codes;
    std::vector<std::uint8_t> certain, notWhite;
};

// code[x] = codes[cells[x]], one load at a time (the processors' gathers
// are slower on a table of this size, as for the histogram rule).
__attribute__((noinline, optimize("no-tree-vectorize"))) void lookUpCodes(const std::int16_t* table,
                                                                          const std::int32_t* cells,
                                                                          std::int16_t* code,
                                                                          std::size_t count) {
    for (std::size_t x = 0; x < count; ++x)
        code[x] = table[cells[x]];
}

// Step a and the sums of step b in one pass over each row: the cells and
// whiteness in the lanes, one table load a pixel, the units and the certain
// pixels' sums in the lanes. `notWhite`, when given, takes 0xFF for each
// pixel that is not white, 0 for white.
SkinOwnSums unitsOf(const TBitmap& source, const SkinEvidenceCells& cells, bool own,
                    const SkinKernels& k, UnitRows& rows, std::int32_t* units,
                    std::uint8_t* notWhite) {
    SkinOwnSums sums;
    const auto W = std::size_t(source.width());
    rows.cells.resize(W);
    rows.codes.resize(W);
    rows.certain.resize(W);
    rows.notWhite.resize(W);
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* in = source.row(y);
        std::uint8_t* kept = notWhite ? notWhite + std::size_t(y) * W : rows.notWhite.data();
        k.cellsOfRow(in, rows.cells.data(), kept, W);
        lookUpCodes(cells.codes.data(), rows.cells.data(), rows.codes.data(), W);
        k.unitsOfCodes(rows.codes.data(), kept, units + std::size_t(y) * W, rows.certain.data(), W);
        if (!own) continue;
        for (std::size_t x = 0; x < W; x += lanes::portable::kCertainRun)
            k.addCertainSums(in + 3 * x, rows.certain.data() + x,
                             std::min(W - x, lanes::portable::kCertainRun), sums);
    }
    return sums;
}

} // namespace

std::vector<double> packSkinModel(double seed, double grow, double smallest,
                                  const HistogramModel& model, const SkinOwnSteps& own) {
    const std::vector<double> histogram = packModel(0.0, model);
    std::vector<double> values = {seed,         grow,       smallest,
                                  own.recentre, own.strict, double(own.radius)};
    values.insert(values.end(), histogram.begin() + 1, histogram.end());
    return values;
}

std::vector<double> histogramValuesOfSkin(RuleBounds values, double threshold) {
    checkSkinBounds(values);
    std::vector<double> histogram = {threshold};
    histogram.insert(histogram.end(), values.begin() + std::ptrdiff_t(boundsIn(values)),
                     values.end());
    try {
        checkModelValues(histogram);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("the skin rule got " + std::to_string(values.size()) +
                                    " values: neither its bounds nor its bounds and a model");
    }
    return histogram;
}

namespace {

// The least sum of units over an across × down square whose evidence reaches
// `threshold`. The evidence is non-decreasing in the sum (each conversion
// and each product by a positive number rounds monotonically), so the sums
// that reach the threshold are exactly those from this one on: comparing
// whole sums with it is comparing the evidence itself. Sums lie within
// ±2^29 (441 pixels of at most 5888 units in size); kNever when none
// reaches it.
constexpr std::int32_t kLeastSum = -(1 << 29), kNever = (1 << 29) + 1;
std::int32_t leastSumReaching(double threshold, int across, int down, int radius) {
    std::int32_t low = kLeastSum, high = kNever; // the answer lies in [low, high]
    while (low < high) {
        const std::int32_t middle = low + (high - low) / 2;
        if (double(skinEvidenceOf(middle, across, down, radius)) >= threshold)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The buffers of the picture's own steps in the prepared rule.
struct OwnBuffers {
    std::vector<std::int32_t> units; // per pixel
    UnitRows rows;
    std::vector<std::int32_t> columns; // the column sums of the row's square, r zeros either side
    std::vector<std::int32_t> sums;    // the square's sum of each pixel of the row
    std::vector<std::int32_t> across;  // columns of each pixel's square inside the picture
    std::vector<std::int32_t> seedFrom, growFrom;   // per pixel of the row: least sums
    std::vector<std::int32_t> leastSeed, leastGrow; // per count across
};

// Steps a–c, the one pass both the rule and the search run: step a and b's
// sums in one pass, the own colour's term in the lanes, then step c a row at
// a time: the column sums of the square moved down a row by adding its new
// row and dropping its old (O(1) a pixel for any radius), summed along the
// row in the lanes. Whole numbers throughout, so the order of the sums does
// not matter. `notWhite` takes 0xFF for each pixel not white, 0 for white;
// after each row y, squareRow(y, down, sums) gets the square's sum of units
// of each pixel of the row, `down` the square's rows inside the picture
// (b.across its columns).
template <class SquareRow>
void squareSums(const TBitmap& source, const SkinEvidenceCells& cells, const SkinOwnSteps& own,
                const SkinKernels& k, OwnBuffers& b, std::uint8_t* notWhite,
                SquareRow&& squareRow) {
    const int w = source.width(), h = source.height(), r = own.radius;
    const auto W = std::size_t(w), R = std::size_t(r);
    b.units.resize(W * std::size_t(h));
    std::int32_t* units = b.units.data();
    const SkinOwnSums sums = unitsOf(source, cells, own.recentre > 0.0, k, b.rows, units, notWhite);
    if (own.recentre > 0.0) {
        // Every pixel takes the term, white too.
        const SkinOwnColour colour = skinOwnColourOf(sums, own.recentre);
        for (int y = 0; y < h; ++y) {
            std::int32_t* row = units + std::size_t(y) * W;
            if (colour.known) {
                k.subtractOwnTerms(colour, source.row(y), row, W);
            } else {
                for (std::size_t x = 0; x < W; ++x)
                    row[x] -= colour.far;
            }
        }
    }

    b.columns.assign(W + 2 * R, 0);
    std::int32_t* const padded = b.columns.data();
    std::int32_t* const columns = padded + R;
    b.sums.resize(W);
    b.across.resize(W);
    for (int x = 0; x < w; ++x)
        b.across[std::size_t(x)] = std::min(x + r, w - 1) - std::max(x - r, 0) + 1;
    for (int y = 0; y < std::min(r, h); ++y)
        k.addUnits(columns, units + std::size_t(y) * W, W);
    for (int y = 0; y < h; ++y) {
        if (y + r < h) k.addUnits(columns, units + std::size_t(y + r) * W, W);
        if (y - r - 1 >= 0) k.subtractUnits(columns, units + std::size_t(y - r - 1) * W, W);
        const int down = std::min(y + r, h - 1) - std::max(y - r, 0) + 1;
        // Along the row: the sum of padded[x … x + 2r], the zeros standing
        // for the columns outside the picture.
        k.sumAcross(padded, b.sums.data(), W, 2 * R + 1);
        squareRow(y, down, b.sums.data());
    }
}

// The classes of the picture's own steps (the same as evidenceClasses of
// skinEvidence, without the evidence): each square's sum compared with the
// least sums reaching `seed` and `grow` for its square's size. Only the
// comparison rounds, and leastSumReaching makes it exact.
void ownClasses(const TBitmap& source, const SkinEvidenceCells& cells, const SkinOwnSteps& own,
                double seed, double grow, const SkinKernels& k, OwnBuffers& b,
                std::uint8_t* classes) {
    const auto W = std::size_t(source.width());
    const int r = own.radius;
    const auto R = std::size_t(r);
    b.seedFrom.resize(W);
    b.growFrom.resize(W);
    b.leastSeed.resize(2 * R + 2);
    b.leastGrow.resize(2 * R + 2);
    int thresholdsDown = 0;
    squareSums(source, cells, own, k, b, classes, [&](int y, int down, const std::int32_t* sums) {
        // The least sums change with the square's height only near the top
        // and the bottom.
        if (down != thresholdsDown) {
            thresholdsDown = down;
            for (int a = 1; a <= std::min(2 * r + 1, source.width()); ++a) {
                b.leastSeed[std::size_t(a)] = leastSumReaching(seed, a, down, r);
                b.leastGrow[std::size_t(a)] = leastSumReaching(grow, a, down, r);
            }
            for (std::size_t x = 0; x < W; ++x) {
                b.seedFrom[x] = b.leastSeed[std::size_t(b.across[x])];
                b.growFrom[x] = b.leastGrow[std::size_t(b.across[x])];
            }
        }
        k.classesOfSums(sums, b.seedFrom.data(), b.growFrom.data(), classes + std::size_t(y) * W,
                        W);
    });
}

// Every pixel's evidence (steps a–c) by the rule's own pass, row by row, and
// `notWhite` as squareSums gives it.
void skinEvidence(const TBitmap& source, const SkinEvidenceCells& cells, const SkinOwnSteps& own,
                  const SkinKernels& k, OwnBuffers& b, std::vector<float>& evidence,
                  std::vector<std::uint8_t>& notWhite) {
    const auto W = std::size_t(source.width());
    evidence.resize(W * std::size_t(source.height()));
    notWhite.resize(evidence.size());
    squareSums(source, cells, own, k, b, notWhite.data(),
               [&](int y, int down, const std::int32_t* sums) {
                   float* out = evidence.data() + std::size_t(y) * W;
                   for (std::size_t x = 0; x < W; ++x)
                       out[x] = skinEvidenceOf(sums[x], b.across[x], down, own.radius);
               });
}

// The classes of the picture's own steps: white never skin, the rest by its
// evidence.
void evidenceClasses(const std::vector<float>& evidence, const std::vector<std::uint8_t>& notWhite,
                     double seed, double grow, std::vector<std::uint8_t>& classes) {
    classes.resize(evidence.size());
    for (std::size_t i = 0; i < evidence.size(); ++i)
        classes[i] = notWhite[i] ? classOf(evidence[i], seed, grow) : kRefused;
}

// What one picture's pass needs, kept for the next picture.
struct SkinScratch {
    std::vector<std::uint8_t> classes;
    OwnBuffers own;
    SkinRegions regions;
};

// Scratch for the pictures a prepared rule runs at once (the batches run it
// on several threads): each run takes one, or makes one while all are in use,
// and gives it back.
class ScratchPool {
public:
    std::unique_ptr<SkinScratch> take() {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                std::unique_ptr<SkinScratch> scratch = std::move(m_free.back());
                m_free.pop_back();
                return scratch;
            }
        }
        return std::make_unique<SkinScratch>();
    }
    void give(std::unique_ptr<SkinScratch> scratch) {
        const std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(scratch));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<SkinScratch>> m_free;
};

// The tables of the skin rule: the cells at or above `seed` and at or above
// `grow`.
struct SkinTables {
    CellBits seed, grow;
};

} // namespace

PreparedRun prepareAdaptiveSkin(RuleBounds bounds, const PixelKernels& kernels) {
    const std::vector<double> histogram = histogramValuesOfSkin(bounds, 0.0);
    const SkinOwnSteps own = ownStepsOf(bounds);
    const double seed = bounds[kSkinSeed], grow = bounds[kSkinGrow];
    const double thresholds[] = {seed, grow};
    std::shared_ptr<const SkinTables> tables;
    std::shared_ptr<const SkinEvidenceCells> ratios;
    if (own.on()) {
        ratios = std::make_shared<const SkinEvidenceCells>(
            skinEvidenceCells(cellRatios(histogram), own.strict));
    } else {
        std::vector<CellBits> bits = histogramCellBits(histogram, thresholds, kernels);
        tables =
            std::make_shared<const SkinTables>(SkinTables{std::move(bits[0]), std::move(bits[1])});
    }
    auto pool = std::make_shared<ScratchPool>();
    const double smallest = bounds[kSkinSmallest];
    PreparedRun prepared;
    prepared.image = [tables, ratios, own, seed, grow, pool, smallest,
                      classesOf = skinClassesKernel(kernels),
                      skinSteps = skinKernels(kernels)](const TBitmap& source, TBitmap& work) {
        fromSource(source, work, [&](const TBitmap& from, TBitmap& to) {
            takeSizeOf(from, to);
            if (from.empty()) return;
            std::unique_ptr<SkinScratch> scratch = pool->take();
            const int w = from.width(), h = from.height();
            const std::size_t pixels = std::size_t(w) * std::size_t(h);
            scratch->classes.resize(pixels);
            if (ratios) {
                ownClasses(from, *ratios, own, seed, grow, skinSteps, scratch->own,
                           scratch->classes.data());
            } else {
                classesOf(tables->seed.data(), tables->grow.data(), from.bits(),
                          scratch->classes.data(), pixels);
            }
            SkinRegions& regions = scratch->regions;
            regions.find(scratch->classes.data(), w, h, skinSteps.classBits);
            // White everywhere, then the kept runs' colours (rows follow
            // each other without a gap).
            std::memset(to.bits(), 0xFF, 3 * pixels);
            const std::vector<SkinRegions::Run>& runs = regions.runs();
            for (std::size_t i = 0; i < runs.size(); ++i) {
                const std::int32_t region = regions.regionOf(i);
                if (!regions.seeded(region) ||
                    !regionKept(std::size_t(regions.size(region)), smallest, pixels))
                    continue;
                const std::size_t at =
                    3 * (std::size_t(runs[i].row) * std::size_t(w) + std::size_t(runs[i].start));
                std::memcpy(to.bits() + at, from.bits() + at,
                            3 * std::size_t(runs[i].end - runs[i].start));
            }
            pool->give(std::move(scratch));
        });
    };
    return prepared;
}

void adaptiveSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                  const PixelKernels& kernels) {
    prepareAdaptiveSkin(bounds, kernels).image(source, work);
}

Explanation explainAdaptiveSkinColour(const PixelRule&, std::uint8_t r, std::uint8_t g,
                                      std::uint8_t b, RuleBounds bounds) {
    // Called once a sample: the values are not copied. The model follows the
    // rule's bounds, so from the last bound on they are laid out as the
    // histogram rule's, its threshold slot holding that bound, which a cell's
    // ratio never reads.
    checkSkinBounds(bounds);
    const RuleBounds histogram = bounds.subspan(boundsIn(bounds) - 1);
    checkModelValues(histogram);
    const bool white = r == 0xFF && g == 0xFF && b == 0xFF;
    const double ratio = white ? 0.0 : histogramCellRatio(lookupCellOf(r, g, b), histogram);
    Explanation e;
    e.channels.push_back({"ln ratio", ratio});
    e.channels.push_back({"seed", bounds[kSkinSeed]});
    e.channels.push_back({"grow", bounds[kSkinGrow]});
    e.accepted = !white && ratio >= bounds[kSkinGrow];
    if (!e.accepted) e.decidingBound = kSkinBounds[kSkinGrow].name;
    return e;
}

Explanation explainAdaptiveSkinAt(const PixelRule&, const TBitmap& source, int x, int y,
                                  RuleBounds bounds) {
    const std::vector<double> histogram = histogramValuesOfSkin(bounds, 0.0);
    Explanation e;
    if (!source.contains(x, y)) {
        e.computed = false;
        return e;
    }
    const ColourWord colour = source.pixel(x, y);
    const std::uint8_t r = std::uint8_t(colour & 0xFF), g = std::uint8_t(colour >> 8 & 0xFF),
                       b = std::uint8_t(colour >> 16 & 0xFF);
    const bool white = r == 0xFF && g == 0xFF && b == 0xFF;
    const double ratio = histogramCellRatio(lookupCellOf(r, g, b), histogram);
    // The region of (x, y) with its size, by the rule's own pass.
    const std::vector<double> ratios = cellRatios(histogram);
    const SkinOwnSteps own = ownStepsOf(bounds);
    std::vector<std::int32_t> cells;
    pixelCells(source, cells);
    std::vector<std::uint8_t> classes;
    std::vector<float> evidence;
    const SkinKernels kernels = skinKernels(pixelKernels());
    if (own.on()) {
        OwnBuffers buffers;
        std::vector<std::uint8_t> notWhite;
        skinEvidence(source, skinEvidenceCells(ratios, own.strict), own, kernels, buffers, evidence,
                     notWhite);
        evidenceClasses(evidence, notWhite, bounds[kSkinSeed], bounds[kSkinGrow], classes);
    } else {
        classesOf(cells, ratios, bounds[kSkinSeed], bounds[kSkinGrow], classes);
    }
    const std::size_t at = std::size_t(y) * std::size_t(source.width()) + std::size_t(x);
    SkinRegions regions;
    regions.find(classes.data(), source.width(), source.height(), kernels.classBits);
    std::size_t regionSize = 0;
    for (std::size_t i = 0; i < regions.runs().size(); ++i) {
        const SkinRegions::Run& run = regions.runs()[i];
        const std::int32_t region = regions.regionOf(i);
        if (run.row == y && run.start <= x && x < run.end && regions.seeded(region))
            regionSize = std::size_t(regions.size(region));
    }
    e.channels.push_back({"ln ratio", white ? 0.0 : ratio});
    // With the picture's own steps seed and grow judge the evidence.
    if (own.on()) e.channels.push_back({"evidence", evidence[at]});
    e.channels.push_back({"seed", bounds[kSkinSeed]});
    e.channels.push_back({"grow", bounds[kSkinGrow]});
    e.channels.push_back({"region", double(regionSize)});
    e.channels.push_back({"smallest", bounds[kSkinSmallest] * double(cells.size())});
    if (white || classes[at] == kRefused)
        e.decidingBound = kSkinBounds[kSkinGrow].name;
    else if (regionSize == 0)
        e.decidingBound = kSkinBounds[kSkinSeed].name;
    else if (!regionKept(regionSize, bounds[kSkinSmallest], cells.size()))
        e.decidingBound = kSkinBounds[kSkinSmallest].name;
    e.accepted = e.decidingBound.empty();
    return e;
}

// ---- The search of fit skin ---------------------------------------------------

const std::vector<double>& SkinSearch::seedSteps() {
    static const std::vector<double> steps = {0.0, 0.5, 1.0, 2.0, 3.0, 4.0};
    return steps;
}

const std::vector<double>& SkinSearch::growSteps() {
    static const std::vector<double> steps = {0.0, -0.5, -1.0, -2.0, -3.0, -4.0};
    return steps;
}

const std::vector<double>& SkinSearch::smallestSteps() {
    static const std::vector<double> steps = {0.0,  0.0005, 0.001, 0.002, 0.005,
                                              0.01, 0.02,   0.05,  0.1};
    return steps;
}

const std::vector<double>& SkinSearch::recentreSteps() {
    static const std::vector<double> steps = {0.0, 0.5, 1.0};
    return steps;
}

const std::vector<int>& SkinSearch::radiusSteps() {
    static const std::vector<int> steps = {0, 1, 2, 3, 5};
    return steps;
}

namespace {

double inRange(double value, const RuleBound& bound) {
    return std::clamp(value, bound.lowest, bound.highest);
}

} // namespace

SkinSearch::SkinSearch(const HistogramModel& model, double threshold)
    : m_model(model), m_histogramValues(packModel(threshold, model)), m_threshold(threshold),
      m_ratios(cellRatios(m_histogramValues)),
      m_evidenceCells(skinEvidenceCells(m_ratios, std::clamp(threshold + kStrictStep,
                                                             kSkinBounds[kSkinStrict].lowest,
                                                             kSkinBounds[kSkinStrict].highest))),
      m_counts(candidates()), m_kernels(&pixelKernels()) {
    // The cell tables of every seed and every grow the search tries, as the
    // rule makes them.
    std::vector<double> seeds, grows;
    for (const double step : seedSteps())
        seeds.push_back(inRange(threshold + step, kSkinBounds[kSkinSeed]));
    for (const double step : growSteps())
        grows.push_back(inRange(threshold + step, kSkinBounds[kSkinGrow]));
    m_seedBits = histogramCellBits(m_histogramValues, seeds, *m_kernels);
    m_growBits = histogramCellBits(m_histogramValues, grows, *m_kernels);
}

namespace {

std::size_t hysteresisCandidates() {
    return SkinSearch::seedSteps().size() * SkinSearch::growSteps().size() *
           SkinSearch::smallestSteps().size();
}

// The (recentre, radius) pairs that turn the picture's own steps on.
std::size_t ownCandidateSteps() {
    std::size_t on = 0;
    for (const double recentre : SkinSearch::recentreSteps())
        for (const int radius : SkinSearch::radiusSteps())
            on += SkinOwnSteps{recentre, 0.0, radius}.on();
    return on;
}

} // namespace

std::size_t SkinSearch::candidates() {
    return hysteresisCandidates() + ownCandidateSteps() * std::size_t(kEvidenceCount);
}

void SkinSearch::add(const TBitmap& picture, const TBitmap& truth, TruthSkin skin) {
    if (truth.width() != picture.width() || truth.height() != picture.height())
        throw std::invalid_argument("the mask is " + std::to_string(truth.width()) + "x" +
                                    std::to_string(truth.height()) + ", the picture " +
                                    std::to_string(picture.width()) + "x" +
                                    std::to_string(picture.height()));
    // The rule's own kernels: every candidate's pixels are the ones its rule
    // takes.
    const SkinKernels kernels = skinKernels(*m_kernels);
    const SkinClasses classesOfCells = skinClassesKernel(*m_kernels);
    const int w = picture.width(), h = picture.height();
    const auto W = std::size_t(w);
    const std::size_t pixels = W * std::size_t(h);
    // This picture's counts of every candidate, in the order of candidates().
    std::vector<std::int64_t> taken(candidates()), takenOther(taken.size());
    std::int64_t pictureSkin = 0, pictureOther = 0;
    std::vector<std::uint8_t> inTruth(pixels);
    std::size_t i = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* t = truth.row(y);
        for (int x = 0; x < w; ++x, t += 3, ++i) {
            const bool marked = (t[0] | t[1] | t[2]) != 0;
            inTruth[i] = skin == TruthSkin::NonBlack ? marked : !marked;
            (inTruth[i] ? pictureSkin : pictureOther) += 1;
        }
    }
    std::vector<std::uint8_t> classes(pixels);
    SkinRegions regions;
    std::vector<std::int64_t> regionSkin; // per root run
    std::size_t k = 0;
    for (std::size_t si = 0; si < seedSteps().size(); ++si)
        for (std::size_t gi = 0; gi < growSteps().size(); ++gi) {
            for (int y = 0; y < h; ++y)
                classesOfCells(m_seedBits[si].data(), m_growBits[gi].data(), picture.row(y),
                               classes.data() + std::size_t(y) * W, W);
            std::int64_t* tp = &taken[k];
            std::int64_t* fp = &takenOther[k];
            regions.find(classes.data(), w, h, kernels.classBits);
            const std::vector<SkinRegions::Run>& runs = regions.runs();
            regionSkin.assign(runs.size(), 0);
            for (std::size_t r = 0; r < runs.size(); ++r) {
                const std::size_t row = std::size_t(runs[r].row) * W;
                std::int64_t tp = 0;
                for (std::int32_t x = runs[r].start; x < runs[r].end; ++x)
                    tp += inTruth[row + std::size_t(x)];
                regionSkin[std::size_t(regions.regionOf(r))] += tp;
            }
            for (std::size_t r = 0; r < runs.size(); ++r) {
                const auto region = std::int32_t(r);
                if (regions.regionOf(r) != region || !regions.seeded(region)) continue;
                const std::int64_t size = regions.size(region), skinIn = regionSkin[r];
                for (std::size_t s = 0; s < smallestSteps().size(); ++s)
                    if (regionKept(std::size_t(size), smallestSteps()[s], pixels))
                        tp[s] += skinIn, fp[s] += size - skinIn;
            }
            k += smallestSteps().size();
        }

    // The picture's own steps: each pixel binned by the highest evidence
    // threshold it reaches (0: none, or white), from the square sums of the
    // rule's own pass.
    const double strict = inRange(m_threshold + kStrictStep, kSkinBounds[kSkinStrict]);
    OwnBuffers buffers;
    std::vector<std::uint8_t> notWhite(pixels);
    std::vector<std::int32_t> bins(W);
    std::vector<double> perAcross(W);
    const std::size_t binCount = std::size_t(kEvidenceCount + 1);
    for (const double recentre : recentreSteps())
        for (const int radius : radiusSteps()) {
            const SkinOwnSteps own{recentre, strict, radius};
            if (!own.on()) continue;
            // Per bin, the other pixels then the skin ones.
            m_ownCounts.assign(2 * binCount, 0);
            squareSums(picture, m_evidenceCells, own, kernels, buffers, notWhite.data(),
                       [&](int y, int down, const std::int32_t* sums) {
                           if (y == 0)
                               for (std::size_t x = 0; x < W; ++x)
                                   perAcross[x] = skinPerAcross(buffers.across[x]);
                           const std::size_t row = std::size_t(y) * W;
                           kernels.evidenceBins(sums, perAcross.data(), skinPerDown(down),
                                                bins.data(), W);
                           const std::uint8_t* skinRow = inTruth.data() + row;
                           const std::uint8_t* kept = notWhite.data() + row;
                           for (std::size_t x = 0; x < W; ++x) {
                               const std::size_t bin = kept[x] ? std::size_t(bins[x]) : 0;
                               m_ownCounts[2 * bin + skinRow[x]] += 1;
                           }
                       });
            // Seed and grow one evidence threshold, from the highest down: a
            // pixel is taken where its evidence reaches it (every region
            // holds a seed).
            std::int64_t tp = 0, fp = 0;
            for (int j = kEvidenceCount - 1; j >= 0; --j, ++k) {
                tp += m_ownCounts[2 * (std::size_t(j) + 1) + 1];
                fp += m_ownCounts[2 * (std::size_t(j) + 1)];
                taken[k] = tp, takenOther[k] = fp;
            }
        }
    m_counts.addPicture(taken, takenOther, pictureSkin, pictureOther);
}

SkinSearch::Result SkinSearch::best(const FitObjective& objective) const {
    Result result;
    bool found = false;
    std::size_t k = 0;
    for (const double seedStep : seedSteps())
        for (const double growStep : growSteps())
            for (const double smallest : smallestSteps()) {
                const Scores s = m_counts.scores(k++);
                if (!objectiveMet(objective, s)) continue;
                const double value = objectiveValue(objective, s);
                // Ties keep the earlier candidate: the nearer to the plain
                // histogram rule.
                if (found && value <= result.objective) continue;
                found = true;
                result.values = packSkinModel(
                    inRange(m_threshold + seedStep, kSkinBounds[kSkinSeed]),
                    inRange(m_threshold + growStep, kSkinBounds[kSkinGrow]), smallest, m_model);
                result.scores = s;
                result.objective = value;
            }
    // The picture's own steps, seed and grow one evidence threshold.
    const double strict = inRange(m_threshold + kStrictStep, kSkinBounds[kSkinStrict]);
    for (const double recentre : recentreSteps())
        for (const int radius : radiusSteps()) {
            const SkinOwnSteps own{recentre, strict, radius};
            if (!own.on()) continue;
            for (int j = kEvidenceCount - 1; j >= 0; --j) {
                const Scores s = m_counts.scores(k++);
                if (!objectiveMet(objective, s)) continue;
                const double value = objectiveValue(objective, s);
                if (found && value <= result.objective) continue;
                found = true;
                const double threshold = evidenceThreshold(j);
                result.values = packSkinModel(threshold, threshold, 0.0, m_model, own);
                result.scores = s;
                result.objective = value;
            }
        }
    // The first candidate is the histogram rule's own fit, so this happens
    // only for a threshold that does not meet the objective.
    if (!found)
        throw Exception("no seed, grow and region size meet the objective " +
                        objectiveText(objective));
    return result;
}

} // namespace imaging
