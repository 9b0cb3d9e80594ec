#include "imaging/SkinAdaptive.h"

#include "base/Exceptions.h"
#include "imaging/SkinHistogramCells.h"
#include "imaging/WorkImage.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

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

// Calls region(members) for each 8-connected region of pixels of class kGrows
// or kSeed that holds a kSeed, with the indices of its pixels; `seen` and
// `members` are the caller's buffers, kept between pictures.
template <class Region>
void forEachSeededRegion(const std::vector<std::uint8_t>& classes, int width, int height,
                         std::vector<std::uint8_t>& seen, std::vector<std::int32_t>& members,
                         Region&& region) {
    seen.assign(classes.size(), 0);
    for (std::size_t start = 0; start < classes.size(); ++start) {
        if (classes[start] != kSeed || seen[start]) continue;
        members.clear();
        members.push_back(std::int32_t(start));
        seen[start] = 1;
        // `members` is both the region and the queue of its pixels to visit.
        for (std::size_t next = 0; next < members.size(); ++next) {
            const int p = members[next];
            const int x = p % width, y = p / width;
            for (int dy = -1; dy <= 1; ++dy) {
                const int ny = y + dy;
                if (ny < 0 || ny >= height) continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    if (nx < 0 || nx >= width) continue;
                    const std::size_t q = std::size_t(ny) * std::size_t(width) + std::size_t(nx);
                    if (seen[q] || classes[q] == kRefused) continue;
                    seen[q] = 1;
                    members.push_back(std::int32_t(q));
                }
            }
        }
        region(members);
    }
}

bool regionKept(std::size_t size, double smallest, std::size_t pixels) {
    return double(size) >= smallest * double(pixels);
}

// The rule's decision for every pixel (1 kept), from the cells' ratios.
void decide(const TBitmap& source, const std::vector<double>& ratios, RuleBounds bounds,
            std::vector<std::uint8_t>& kept) {
    std::vector<std::int32_t> cells;
    pixelCells(source, cells);
    std::vector<std::uint8_t> classes;
    classesOf(cells, ratios, bounds[kSkinSeed], bounds[kSkinGrow], classes);
    kept.assign(cells.size(), 0);
    std::vector<std::uint8_t> seen;
    std::vector<std::int32_t> members;
    forEachSeededRegion(classes, source.width(), source.height(), seen, members,
                        [&](const std::vector<std::int32_t>& region) {
                            if (!regionKept(region.size(), bounds[kSkinSmallest], cells.size()))
                                return;
                            for (const std::int32_t p : region)
                                kept[std::size_t(p)] = 1;
                        });
}

void checkSkinBounds(RuleBounds values) {
    if (values.size() < std::size(kSkinBounds))
        throw std::invalid_argument("the skin rule got " + std::to_string(values.size()) +
                                    " values for its " + std::to_string(std::size(kSkinBounds)) +
                                    " bounds");
}

} // namespace

std::vector<double> packSkinModel(double seed, double grow, double smallest,
                                  const HistogramModel& model) {
    const std::vector<double> histogram = packModel(0.0, model);
    std::vector<double> values = {seed, grow, smallest};
    values.insert(values.end(), histogram.begin() + 1, histogram.end());
    return values;
}

std::vector<double> histogramValuesOfSkin(RuleBounds values, double threshold) {
    checkSkinBounds(values);
    std::vector<double> histogram = {threshold};
    histogram.insert(histogram.end(), values.begin() + std::ptrdiff_t(std::size(kSkinBounds)),
                     values.end());
    try {
        checkModelValues(histogram);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("the skin rule got " + std::to_string(values.size()) +
                                    " values: neither its bounds nor its bounds and a model");
    }
    return histogram;
}

PreparedRun prepareAdaptiveSkin(RuleBounds bounds, const PixelKernels&) {
    const std::vector<double> histogram = histogramValuesOfSkin(bounds, 0.0);
    auto ratios = std::make_shared<const std::vector<double>>(cellRatios(histogram));
    const std::vector<double> own(bounds.begin(), bounds.begin() + std::size(kSkinBounds));
    PreparedRun prepared;
    prepared.image = [ratios, own](const TBitmap& source, TBitmap& work) {
        fromSource(source, work, [&](const TBitmap& from, TBitmap& to) {
            takeSizeOf(from, to);
            if (from.empty()) return;
            std::vector<std::uint8_t> kept;
            decide(from, *ratios, own, kept);
            std::size_t i = 0;
            for (int y = 0; y < from.height(); ++y) {
                const std::uint8_t* in = from.row(y);
                std::uint8_t* out = to.row(y);
                for (int x = 0; x < from.width(); ++x, in += 3, out += 3, ++i) {
                    const std::uint8_t white = std::uint8_t(kept[i] - 1); // 0 kept, 255 white
                    out[0] = in[0] | white;
                    out[1] = in[1] | white;
                    out[2] = in[2] | white;
                }
            }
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
    const RuleBounds histogram = bounds.subspan(std::size(kSkinBounds) - 1);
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
    std::vector<std::int32_t> cells;
    pixelCells(source, cells);
    std::vector<std::uint8_t> classes;
    classesOf(cells, ratios, bounds[kSkinSeed], bounds[kSkinGrow], classes);
    const std::int32_t at = std::int32_t(y) * source.width() + x;
    std::size_t regionSize = 0;
    std::vector<std::uint8_t> seen;
    std::vector<std::int32_t> members;
    forEachSeededRegion(classes, source.width(), source.height(), seen, members,
                        [&](const std::vector<std::int32_t>& region) {
                            for (const std::int32_t p : region)
                                if (p == at) regionSize = region.size();
                        });
    e.channels.push_back({"ln ratio", white ? 0.0 : ratio});
    e.channels.push_back({"seed", bounds[kSkinSeed]});
    e.channels.push_back({"grow", bounds[kSkinGrow]});
    e.channels.push_back({"region", double(regionSize)});
    e.channels.push_back({"smallest", bounds[kSkinSmallest] * double(cells.size())});
    if (white || classes[std::size_t(at)] == kRefused)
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

namespace {

double inRange(double value, const RuleBound& bound) {
    return std::clamp(value, bound.lowest, bound.highest);
}

} // namespace

SkinSearch::SkinSearch(const HistogramModel& model, double threshold)
    : m_model(model), m_histogramValues(packModel(threshold, model)), m_threshold(threshold),
      m_ratios(cellRatios(m_histogramValues)),
      m_tallies(seedSteps().size() * growSteps().size() * smallestSteps().size()) {}

void SkinSearch::add(const TBitmap& picture, const TBitmap& truth, TruthSkin skin) {
    if (truth.width() != picture.width() || truth.height() != picture.height())
        throw std::invalid_argument("the mask is " + std::to_string(truth.width()) + "x" +
                                    std::to_string(truth.height()) + ", the picture " +
                                    std::to_string(picture.width()) + "x" +
                                    std::to_string(picture.height()));
    const std::vector<double>& ratios = m_ratios;
    std::vector<std::int32_t> cells;
    pixelCells(picture, cells);
    std::vector<std::uint8_t> inTruth(cells.size());
    std::size_t i = 0;
    for (int y = 0; y < truth.height(); ++y) {
        const std::uint8_t* t = truth.row(y);
        for (int x = 0; x < truth.width(); ++x, t += 3, ++i) {
            const bool marked = (t[0] | t[1] | t[2]) != 0;
            inTruth[i] = skin == TruthSkin::NonBlack ? marked : !marked;
            (inTruth[i] ? m_skin : m_other) += 1;
        }
    }
    std::vector<std::uint8_t> classes, seen;
    std::vector<std::int32_t> members;
    std::size_t k = 0;
    for (const double seedStep : seedSteps())
        for (const double growStep : growSteps()) {
            const double seed = inRange(m_threshold + seedStep, kSkinBounds[kSkinSeed]);
            const double grow = inRange(m_threshold + growStep, kSkinBounds[kSkinGrow]);
            classesOf(cells, ratios, seed, grow, classes);
            Tally* tallies = &m_tallies[k];
            forEachSeededRegion(
                classes, picture.width(), picture.height(), seen, members,
                [&](const std::vector<std::int32_t>& region) {
                    std::int64_t tp = 0;
                    for (const std::int32_t p : region)
                        tp += inTruth[std::size_t(p)];
                    const std::int64_t fp = std::int64_t(region.size()) - tp;
                    for (std::size_t s = 0; s < smallestSteps().size(); ++s)
                        if (regionKept(region.size(), smallestSteps()[s], cells.size()))
                            tallies[s].tp += tp, tallies[s].fp += fp;
                });
            k += smallestSteps().size();
        }
    ++m_pictures;
}

SkinSearch::Result SkinSearch::best(const FitObjective& objective) const {
    Result result;
    bool found = false;
    std::size_t k = 0;
    for (const double seedStep : seedSteps())
        for (const double growStep : growSteps())
            for (const double smallest : smallestSteps()) {
                const Tally& t = m_tallies[k++];
                const Scores s = scoresFromCounts(t.tp, t.fp, m_skin - t.tp, m_other - t.fp);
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
    // The first candidate is the histogram rule's own fit, so this happens
    // only for a threshold that does not meet the objective.
    if (!found)
        throw Exception("no seed, grow and region size meet the objective " +
                        objectiveText(objective));
    return result;
}

} // namespace imaging
