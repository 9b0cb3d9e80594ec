#include "imaging/SkinDetection.h"

#include "imaging/PixelLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

// The fast forms of the two skin rules: integer tests, exact for 8-bit
// channels, whose numbers are derived from the bounds by trying the literal
// arithmetic on the colours that decide them. Where no exact integer form
// exists for some bounds (Derived::exact false), the command runs a general
// form exact for any bounds.

namespace imaging {

namespace {

// A fraction num / den of small whole numbers, den > 0.
struct Fraction {
    std::int64_t num = 0;
    std::int64_t den = 1;
};
bool less(Fraction x, Fraction y) {
    return x.num * y.den < y.num * x.den;
}

// Tracks the largest rejected and the smallest accepted of a family of
// fractions: a test "f ≥ threshold" is exact when every rejected one lies
// below every accepted one.
struct Split {
    bool anyAccepted = false, anyRejected = false;
    Fraction smallestAccepted, largestRejected;
    void add(Fraction f, bool accepted) {
        if (accepted && (!anyAccepted || less(f, smallestAccepted))) smallestAccepted = f;
        if (!accepted && (!anyRejected || less(largestRejected, f))) largestRejected = f;
        anyAccepted = anyAccepted || accepted;
        anyRejected = anyRejected || !accepted;
    }
    bool separates() const {
        return !anyAccepted || !anyRejected || less(largestRejected, smallestAccepted);
    }
};

// The float thresholds of the literal rule's float-against-double tests:
// q ≥ bound exactly when q ≥ atLeastFloat(bound), q ≤ bound exactly when
// q ≤ atMostFloat(bound), for every float q. Comparing floats with floats
// lets the derivations search the sorted quantities (SortedSplits).
float atLeastFloat(double bound) {
    float f = static_cast<float>(bound);
    if (double(f) < bound) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}
float atMostFloat(double bound) {
    float f = static_cast<float>(bound);
    if (double(f) > bound) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

// The fraction of smallest denominator in (largestRejected, smallestAccepted].
Fraction simplestBetween(const Split& split) {
    if (!split.anyRejected) return {0, 1};
    const Fraction low = split.largestRejected, high = split.smallestAccepted;
    for (std::int64_t den = 1;; ++den) {
        // The smallest num with num / den > low.
        const std::int64_t num = low.num * den / low.den + 1;
        if (num * high.den <= high.num * den) return {num, den};
    }
}

Fraction reduced(Fraction f) {
    const std::int64_t g = std::gcd(f.num, f.den);
    return g ? Fraction{f.num / g, f.den / g} : f;
}

constexpr std::int64_t kWordMax = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t kShortMin = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kShortMax = std::numeric_limits<std::int16_t>::max();

// ---- HSV --------------------------------------------------------------------

// The single-precision hue of every (a, m) = (R − G, G − B), each −255 … 255,
// and the saturation and value of every (max, min): what the literal rule
// computes, tabulated once for the process (never written after).
constexpr int kDifferences = 2 * 255 + 1;
constexpr int kLevels = 256;

// Rows of m = G − B, each of every a = R − G: the tables' rows (and the
// families below) are read in runs of memory.
constexpr std::size_t hueIndex(int a, int m) {
    return std::size_t((m + 255) * kDifferences + a + 255);
}

struct HsvQuantities {
    std::vector<float> hue;        // [hueIndex(a, m)]
    std::vector<float> saturation; // [max · kLevels + min]
    std::vector<float> value;      // [max]

    HsvQuantities()
        : hue(kDifferences * kDifferences), saturation(kLevels * kLevels), value(kLevels) {
        for (int a = -255; a <= 255; ++a)
            for (int m = -255; m <= 255; ++m) {
                // Any colour with these differences (channels need not be 8-bit
                // for pairs no colour has: their entries are never read).
                const int B = std::max({0, -m, -(a + m)});
                hue[hueIndex(a, m)] = hsvHue(float(B + m + a), float(B + m), float(B));
            }
        for (int max = 0; max < kLevels; ++max) {
            value[std::size_t(max)] = hsvValue(float(max));
            for (int min = 0; min <= max; ++min)
                saturation[std::size_t(max * kLevels + min)] =
                    hsvSaturation(float(max), float(min));
        }
    }
};

const HsvQuantities& hsvQuantities() {
    static const HsvQuantities quantities;
    return quantities;
}

// A value of the derivations in 16 bits: the numerators they split lie
// within ±765, the denominators within 1 … 255.
struct SmallFraction {
    std::int16_t num = 0, den = 1;
};
Fraction fractionOf(SmallFraction f) {
    return {f.num, f.den};
}
Fraction negated(SmallFraction f) {
    return {-std::int64_t(f.num), f.den};
}

// A family of entries the derivations split, each a quantity q of the literal
// rule (a hue, a saturation) with a value num / den, made ready for any
// threshold: sorted by q, with the largest value up to each place and the
// smallest from each place on. A test "q ≥ low" accepts the sorted entries
// from the first q ≥ low on and rejects those before it, so its split over
// the whole family (the smallest accepted and the largest rejected value:
// all that decides whether a test of the value against one fraction is
// exact, and which fraction) is read at that place, found by one binary
// search; "q ≤ high" the same from the other end. An entry whose q is NaN
// passes neither test. Built once for the process (never written after), so
// that new bounds cost a microsecond, not a pass over every entry.
class SortedSplits {
public:
    struct Entry {
        float q;
        SmallFraction value;
    };

    // The entries in ascending order of q, those whose q is NaN after them:
    // the order the family is built from. A radix sort on the bits of q,
    // ordered as the floats are, 11 bits a pass: it takes a millisecond where
    // a sort by comparisons takes several, which a process running one rule
    // once would pay.
    static std::vector<Entry> sortedByQuantity(std::vector<Entry> entries) {
        const auto nan = std::stable_partition(entries.begin(), entries.end(),
                                               [](const Entry& e) { return !std::isnan(e.q); });
        const std::size_t count = std::size_t(nan - entries.begin());
        const auto key = [](float q) {
            std::uint32_t bits;
            std::memcpy(&bits, &q, sizeof bits);
            // Negative floats in reverse, all of them below the positive ones.
            return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
        };
        constexpr int kBits = 11, kBuckets = 1 << kBits;
        std::vector<Entry> sorted(entries);
        for (int shift = 0; shift < 32; shift += kBits) {
            std::vector<std::size_t> start(kBuckets + 1);
            for (std::size_t i = 0; i < count; ++i)
                ++start[((key(entries[i].q) >> shift) & (kBuckets - 1)) + 1];
            std::partial_sum(start.begin(), start.end(), start.begin());
            for (std::size_t i = 0; i < count; ++i)
                sorted[start[(key(entries[i].q) >> shift) & (kBuckets - 1)]++] = entries[i];
            entries.swap(sorted);
        }
        return entries;
    }

    // From entries in sortedByQuantity's order.
    explicit SortedSplits(const std::vector<Entry>& sorted) {
        std::size_t n = 0;
        while (n < sorted.size() && !std::isnan(sorted[n].q))
            ++n;
        for (std::size_t i = n; i < sorted.size(); ++i) {
            const SmallFraction v = sorted[i].value;
            if (!m_anyNan || less(fractionOf(m_nanLargest), fractionOf(v))) m_nanLargest = v;
            if (!m_anyNan || less(fractionOf(v), fractionOf(m_nanSmallest))) m_nanSmallest = v;
            m_anyNan = true;
        }
        m_q.resize(n);
        m_largestUpTo.resize(n);
        m_smallestFrom.resize(n);
        SmallFraction largest, smallest;
        for (std::size_t i = 0; i < n; ++i) {
            m_q[i] = sorted[i].q;
            const SmallFraction v = sorted[i].value;
            if (i == 0 || less(fractionOf(largest), fractionOf(v))) largest = v;
            m_largestUpTo[i] = largest;
        }
        for (std::size_t i = n; i-- > 0;) {
            const SmallFraction v = sorted[i].value;
            if (i + 1 == n || less(fractionOf(v), fractionOf(smallest))) smallest = v;
            m_smallestFrom[i] = smallest;
        }
    }

    // "q ≥ low" over the values.
    Split atLeast(float low) const {
        const std::size_t n = m_q.size();
        const std::size_t first =
            std::isnan(low)
                ? n
                : std::size_t(std::lower_bound(m_q.begin(), m_q.end(), low) - m_q.begin());
        Split split;
        if (first < n) split.add(fractionOf(m_smallestFrom[first]), true);
        if (first > 0) split.add(fractionOf(m_largestUpTo[first - 1]), false);
        if (m_anyNan) split.add(fractionOf(m_nanLargest), false);
        return split;
    }

    // "q ≤ high" over the negated values ("v ≤ t" as "−v ≥ −t", so that a
    // test of either kind is a split of the same shape).
    Split atMost(float high) const {
        const std::size_t n = m_q.size();
        const std::size_t end =
            std::isnan(high)
                ? 0
                : std::size_t(std::upper_bound(m_q.begin(), m_q.end(), high) - m_q.begin());
        Split split;
        if (end > 0) split.add(negated(m_largestUpTo[end - 1]), true);
        if (end < n) split.add(negated(m_smallestFrom[end]), false);
        if (m_anyNan) split.add(negated(m_nanSmallest), false);
        return split;
    }

    // Whether some entry's q lies below `low`.
    bool anyBelow(float low) const { return !m_q.empty() && m_q.front() < low; }

private:
    std::vector<float> m_q; // ascending, NaNs left out
    std::vector<SmallFraction> m_largestUpTo, m_smallestFrom;
    bool m_anyNan = false;
    SmallFraction m_nanLargest, m_nanSmallest;
};

// The families of the HSV derivations.
struct HsvSplits {
    // (max − min) / max with the value max − min over max, for max ≥ 1.
    SortedSplits saturation;
    // The hue of every (a, m) a colour has, side by side (G > B, B > G),
    // with the value s·n over |m| (n = 2a + m; s = −1 for G > B, 1 for B > G).
    SortedSplits hue[2];
    // The hue where G > B and n > 0, with the value −n over m
    // (HsvSkinNearRedFast): the colour R = m + a, G = m, B = 0 has each.
    SortedSplits nearRedHue;
    // The hues of m = 0, n > 0 (the angle 0), which the near-red form requires
    // to pass: their smallest and largest, and whether one is NaN.
    float zeroRowLowest, zeroRowHighest;
    bool zeroRowNan;

    explicit HsvSplits(const HsvQuantities& q)
        : HsvSplits(q, SortedSplits::sortedByQuantity(hueEntries(q, 0))) {}

    // The near-red hues are those of G > B with n > 0 (a value below 0),
    // taken in the order the green side's are sorted in.
    HsvSplits(const HsvQuantities& q, const std::vector<SortedSplits::Entry>& greenSide)
        : saturation(SortedSplits::sortedByQuantity(saturationEntries(q))),
          hue{SortedSplits(greenSide),
              SortedSplits(SortedSplits::sortedByQuantity(hueEntries(q, 1)))},
          nearRedHue(nearRedOf(greenSide)) {
        zeroRowLowest = std::numeric_limits<float>::infinity();
        zeroRowHighest = -zeroRowLowest;
        zeroRowNan = false;
        for (int a = 1; a <= 255; ++a) {
            const float H = q.hue[hueIndex(a, 0)];
            zeroRowNan = zeroRowNan || std::isnan(H);
            zeroRowLowest = std::min(zeroRowLowest, H);
            zeroRowHighest = std::max(zeroRowHighest, H);
        }
    }

    static std::int16_t small(int v) { return std::int16_t(v); }

    static std::vector<SortedSplits::Entry> saturationEntries(const HsvQuantities& q) {
        std::vector<SortedSplits::Entry> entries;
        entries.reserve(std::size_t(kLevels) * (kLevels + 1) / 2);
        for (int max = 1; max < kLevels; ++max)
            for (int min = 0; min <= max; ++min)
                entries.push_back({q.saturation[std::size_t(max * kLevels + min)],
                                   {small(max - min), small(max)}});
        return entries;
    }

    static std::vector<SortedSplits::Entry> hueEntries(const HsvQuantities& q, int side) {
        std::vector<SortedSplits::Entry> entries;
        entries.reserve(std::size_t(kLevels) * kDifferences);
        const int sign = side == 0 ? -1 : 1;
        for (int am = 1; am < kLevels; ++am) {
            const int m = side == 0 ? am : -am;
            // G and B span 255 − |m| values; a = R − G spans what R allows.
            const int aLow = side == 0 ? -255 : -(255 - am);
            const int aHigh = side == 0 ? 255 - am : 255;
            for (int a = aLow; a <= aHigh; ++a)
                entries.push_back({q.hue[hueIndex(a, m)], {small(sign * (2 * a + m)), small(am)}});
        }
        return entries;
    }

    static std::vector<SortedSplits::Entry>
    nearRedOf(const std::vector<SortedSplits::Entry>& greenSide) {
        std::vector<SortedSplits::Entry> entries;
        for (const SortedSplits::Entry& e : greenSide)
            if (e.value.num < 0) entries.push_back(e);
        return entries;
    }
};

const HsvSplits& hsvSplits() {
    static const HsvSplits splits(hsvQuantities());
    return splits;
}

// The verdicts for one set of bounds.
class HsvGeneralTables {
public:
    explicit HsvGeneralTables(RuleBounds bounds)
        : m_hue(std::size_t(kDifferences) * kDifferences), m_box(std::size_t(kLevels) * kLevels) {
        using namespace hsv;
        const HsvQuantities& q = hsvQuantities();
        // hueInside() written out, so the loop compiles to vector compares
        // (a float compared with a double bound, as the literal rule does).
        const double min = bounds[kHueMin], max = bounds[kHueMax];
        const float* hue = q.hue.data();
        std::uint8_t* ok = m_hue.data();
        const std::size_t count = m_hue.size();
        if (min <= max)
            for (std::size_t i = 0; i < count; ++i)
                ok[i] = (hue[i] >= min) & (hue[i] <= max);
        else
            for (std::size_t i = 0; i < count; ++i)
                ok[i] = (hue[i] >= min) | (hue[i] <= max);
        for (int max = 0; max < kLevels; ++max) {
            const float V = q.value[std::size_t(max)];
            if (!(V >= bounds[kValueMin] && V <= bounds[kValueMax])) continue; // stays 0
            for (int min = 0; min <= max; ++min) {
                const float S = q.saturation[std::size_t(max * kLevels + min)];
                m_box[std::size_t(max * kLevels + min)] =
                    S >= bounds[kSaturationMin] && S <= bounds[kSaturationMax];
            }
        }
    }

    bool accepts(int R, int G, int B) const {
        const int max = R > G ? (R > B ? R : B) : (G > B ? G : B);
        const int min = R < G ? (R < B ? R : B) : (G < B ? G : B);
        return m_box[std::size_t(max * kLevels + min)] & m_hue[hueIndex(R - G, G - B)];
    }

private:
    std::vector<std::uint8_t> m_hue;
    std::vector<std::uint8_t> m_box;
};

// The value interval of max and the two saturation tests, as both HSV forms
// take them; false when they do not split exactly (`d` is then not exact).
// Black (S = 0 like every grey, which the split holds) passes the integer
// saturation tests whatever they are, so it is left out by value when its
// saturation is refused.
template <class Derived> bool deriveValueAndSaturation(RuleBounds bounds, Derived& d) {
    using namespace hsv;
    const HsvQuantities& q = hsvQuantities();

    // Value: an interval of max.
    int first = 256, last = -1;
    for (int max = 0; max < kLevels; ++max) {
        const float V = q.value[std::size_t(max)];
        if (!(V >= bounds[kValueMin] && V <= bounds[kValueMax])) continue;
        if (last >= 0 && last != max - 1) return false; // not an interval
        first = std::min(first, max);
        last = max;
    }
    d.valueMin = first;
    d.valueMax = last;

    // Saturation: the fractions (max − min) / max for max ≥ 1, "diff / max ≤
    // threshold" taken as "−diff / max ≥ −threshold".
    const Split low = hsvSplits().saturation.atLeast(atLeastFloat(bounds[kSaturationMin]));
    const Split high = hsvSplits().saturation.atMost(atMostFloat(bounds[kSaturationMax]));
    if (!low.separates() || !high.separates()) return false;
    if (!low.anyAccepted || !high.anyAccepted) d.valueMin = 256; // nothing passes
    const float blackS = q.saturation[0];
    if (!(blackS >= bounds[kSaturationMin] && blackS <= bounds[kSaturationMax]))
        d.valueMin = std::max(d.valueMin, 1);
    const Fraction lowAt = low.anyRejected ? reduced(low.smallestAccepted) : Fraction{0, 1};
    const Fraction highAt = high.anyRejected ? reduced(high.smallestAccepted) : Fraction{-1, 1};
    d.satLowNum = int(lowAt.num);
    d.satLowDen = int(lowAt.den);
    d.satHighNum = int(-highAt.num);
    d.satHighDen = int(highAt.den);
    return true;
}

// The HSV rule, in 16-bit lanes. With n = 2R − G − B and
// m = G − B the hue depends only on the ratio n / |m| and the sign of m: it
// is the angle of the vector (n, √3·m), so for G > B it falls as n / m grows
// and for B > G (the full turn less the angle) it rises with n / |m|; on
// m = 0 it is 0 (n ≥ 0) or π (n < 0). Each hue test ("h ≥ min", "h ≤ max")
// is then, on each side, one test of that ratio against a fraction, found as
// the split of the literal verdicts of every (n, m) a colour has; the two
// combine by "and", or by "or" for a range through 0. Saturation and value
// take their true largest and smallest channels. Where some test does not
// split (rounding that does not follow the ratio), the tables decide.
//
// The saturation products stay below 2^16 (unsigned). A hue test, written as
// s·n / |m| ≥ F = q + rem / den (s = ±1, q = ⌊F⌋, den ≤ 255 since F is the
// ratio of some colour), is den·t ≥ rem·|m| with t = s·n − q·|m|: it holds
// outright for t ≥ 255 (rem < den) and fails for t ≤ −1, so t is held within
// −1 … 255, and |m| where t lies beyond those whatever n is, which keeps
// every product and sum within 16 bits.
struct HsvSkinFast {
    static constexpr std::span<const RuleBound> kBounds = kHsvBounds;
    static constexpr Paint kPaint = Paint::Keep;
    static constexpr bool kSixteenBit = true;

    // One hue test on one side: cn·n + cm·|m| ≥ k.
    struct RatioTest {
        int cn = 0, cm = 0, k = 1;
    };
    // The same in the lanes' terms, for s·n (the sign of cn):
    //   den·clamp(s·n − q·min(|m|, amCap) + 1, 0, 256) ≥ rem·min(|m|, amCap) + den.
    struct LaneTest {
        int q = 0, rem = 0, den = 1, amCap = 255;
    };
    // Past |m| = amCap, t stays at or below −1 (q > 0) or at or above 255 (q < 0).
    static constexpr int kNever = 766, kAlways = -766;
    static LaneTest laneTest(const RatioTest& t) {
        if (t.cn == 0) return t.k <= 0 ? LaneTest{kAlways, 0, 1, 1} : LaneTest{kNever, 0, 1, 1};
        const int den = t.cn < 0 ? -t.cn : t.cn, num = -t.cm; // s·n / |m| ≥ num / den
        const int q = int(floorDiv(num, den));
        int amCap = 255;
        if (q > 0) amCap = std::min(255, (511 + q - 1) / q);
        if (q < 0) amCap = std::min(255, (765 - q - 1) / -q);
        return {q, num - q * den, den, amCap};
    }
    static std::int64_t floorDiv(std::int64_t x, std::int64_t y) {
        return x / y - ((x % y != 0) && ((x < 0) != (y < 0)));
    }

    struct Derived {
        int valueMin = 1, valueMax = 0;
        int satLowNum = 0, satLowDen = 1, satHighNum = 0, satHighDen = 1;
        RatioTest above[2], below[2]; // G > B, B > G: h ≥ min, h ≤ max
        LaneTest aboveLanes[2], belowLanes[2];
        int wrap = 0;               // −1 for a range through 0
        int zeroHue = 0, piHue = 0; // −1 where hue 0, π pass (m = 0)
        bool exact = false;
    };

    // "s·n / d ≥ F" for the smallest accepted F of the split, as a RatioTest.
    static bool ratioTest(const Split& split, int sign, RatioTest& test) {
        if (!split.separates()) return false;
        if (!split.anyAccepted)
            test = {0, 0, 1}; // never
        else if (!split.anyRejected)
            test = {0, 0, 0}; // always
        else {
            const Fraction f = reduced(split.smallestAccepted);
            test = {int(sign * f.den), int(-f.num), 0};
        }
        return true;
    }

    static Derived derive(RuleBounds bounds) {
        using namespace hsv;
        Derived d;
        for (const double bound : bounds)
            if (std::isnan(bound)) return d;
        if (!deriveValueAndSaturation(bounds, d)) return d;
        const HsvQuantities& q = hsvQuantities();

        // Hue, side by side: every (a, m) = (R − G, G − B) a colour has.
        const double min = bounds[kHueMin], max = bounds[kHueMax];
        const float minFloat = atLeastFloat(min), maxFloat = atMostFloat(max);
        for (int side = 0; side < 2; ++side) {
            // h ≥ min, h ≤ max, over the signed ratio: on G > B the hue falls
            // as n / m grows, on B > G it rises.
            const int sign = side == 0 ? -1 : 1;
            const Split atLeast = hsvSplits().hue[side].atLeast(minFloat);
            const Split atMost = hsvSplits().hue[side].atMost(maxFloat);
            if (!ratioTest(atLeast, sign, d.above[side]) ||
                !ratioTest(atMost, -sign, d.below[side]))
                return d;
        }
        for (int side = 0; side < 2; ++side) {
            d.aboveLanes[side] = laneTest(d.above[side]);
            d.belowLanes[side] = laneTest(d.below[side]);
        }
        d.wrap = min <= max ? 0 : -1;
        d.zeroHue = hueInside(0.0f, min, max) ? -1 : 0;
        d.piHue = hueInside(q.hue[hueIndex(-1, 0)], min, max) ? -1 : 0;
        d.exact = true;
        return d;
    }

    static bool passes(const RatioTest& t, int n, int am) { return t.cn * n + t.cm * am >= t.k; }

    static bool one(std::uint8_t r, std::uint8_t g, std::uint8_t b, const Derived& d) {
        const int R = r, G = g, B = b;
        const int max = R > G ? (R > B ? R : B) : (G > B ? G : B);
        const int min = R < G ? (R < B ? R : B) : (G < B ? G : B);
        const int n = 2 * R - G - B, m = G - B, am = m < 0 ? -m : m;
        bool hue;
        if (m == 0) {
            hue = n < 0 ? d.piHue : d.zeroHue;
        } else {
            const int side = m > 0 ? 0 : 1;
            const bool atLeast = passes(d.above[side], n, am),
                       atMost = passes(d.below[side], n, am);
            hue = d.wrap ? atLeast || atMost : atLeast && atMost;
        }
        return hue && max >= d.valueMin && max <= d.valueMax &&
               d.satLowDen * (max - min) >= d.satLowNum * max &&
               d.satHighDen * (max - min) <= d.satHighNum * max;
    }

    static bool literal(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds) {
        return isSkinHsvLiteral(r, g, b, bounds);
    }

    // Where the lanes have no exact form: two tables of verdicts, over (a, m)
    // for the hue and over (max, min) for saturation and value, built from
    // the quantities tabulated once.
    // They are read in the pixels' own channel order.
    template <ChannelOrder O>
    static PixelsRun general(RuleBounds bounds, const Derived&, const PixelKernels&) {
        return [tables = std::make_shared<const HsvGeneralTables>(bounds)](
                   const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i, in += 3, out += 3)
                lanes::paintOne<kPaint>(
                    in, out, tables->accepts(in[lanes::kRed<O>], in[1], in[lanes::kBlue<O>]));
        };
    }
};

// The HSV rule for the bounds skin takes (the defaults among them): a hue
// range within 0 … π/2 and some saturation. With green ≥ blue and
// n = 2R − G − B > 0 the largest channel is max(R, G), the smallest is blue,
// and the hue is the arc-cosine angle itself, which falls as n / m
// (m = G − B) grows. The rule then becomes
//   value:      valueMin ≤ max ≤ valueMax,
//   saturation: satLowDen·(max − B) ≥ satLowNum·max and
//               satHighDen·(max − B) ≤ satHighNum·max,
//   hue:        hueDen·min(n, hueClamp) ≥ hueNum·m,
// each a split of the 8-bit cases found by the literal arithmetic. Every
// product stays below 2^16. Colours with blue above green (hue at least
// 6.2831852 − π), with n ≤ 0 (angle at least π/2) and greys (saturation 0)
// are rejected outright. It does a third less work than the form for any
// bounds (HsvSkinFast), which the preparation takes for other bounds: this
// is what the window's button runs on every camera frame.
struct HsvSkinNearRedFast {
    static constexpr std::span<const RuleBound> kBounds = kHsvBounds;
    static constexpr Paint kPaint = Paint::Keep;
    static constexpr bool kSixteenBit = true;
    static constexpr double kBelowRightAngle = 1.5707963; // below float(π/2)

    struct Derived {
        int valueMin = 1, valueMax = 0;
        int satLowNum = 0, satLowDen = 1, satHighNum = 0, satHighDen = 1;
        int hueNum = 0, hueDen = 1, hueClamp = 0;
        bool exact = false;
    };

    static Derived derive(RuleBounds bounds) {
        using namespace hsv;
        Derived d;
        // (A range through 0 takes colours with blue above green.)
        if (!(bounds[kHueMin] <= bounds[kHueMax] && bounds[kHueMax] < kBelowRightAngle &&
              bounds[kSaturationMin] > 0.0))
            return d;
        if (!deriveValueAndSaturation(bounds, d)) return d;

        // Hue: the ratios n / m over every (n, m) a colour with G ≥ B and
        // n > 0 has. Hue 0 (m = 0) must pass; where every hue then lies at or
        // above the smallest, only the largest splits them.
        const HsvSplits& splits = hsvSplits();
        if (splits.zeroRowNan || !(splits.zeroRowLowest >= bounds[kHueMin]) ||
            !(splits.zeroRowHighest <= bounds[kHueMax]))
            return d;
        if (splits.nearRedHue.anyBelow(atLeastFloat(bounds[kHueMin]))) return d;
        const Split hue = splits.nearRedHue.atMost(atMostFloat(bounds[kHueMax]));
        if (!hue.separates()) return d;
        if (!hue.anyAccepted) d.valueMin = 256;
        const Fraction hueAt = hue.anyAccepted ? simplestBetween(hue) : Fraction{0, 1};
        d.hueNum = int(hueAt.num);
        d.hueDen = int(hueAt.den);
        // Past hueClamp the test holds for every m ≤ 255.
        d.hueClamp = int((hueAt.num * 255 + hueAt.den - 1) / hueAt.den);
        if (d.hueNum * 255 > kWordMax || std::int64_t(d.hueDen) * d.hueClamp > kWordMax) return d;
        d.exact = true;
        return d;
    }

    static bool one(std::uint8_t r, std::uint8_t g, std::uint8_t b, const Derived& d) {
        const int R = r, G = g, B = b;
        const int max = R > G ? R : G;
        const int n = 2 * R - G - B;
        return G >= B && n > 0 && max >= d.valueMin && max <= d.valueMax &&
               d.satLowDen * (max - B) >= d.satLowNum * max &&
               d.satHighDen * (max - B) <= d.satHighNum * max &&
               d.hueDen * std::min(n, d.hueClamp) >= d.hueNum * (G - B);
    }

    // Any other bounds: the form for any bounds.
    template <ChannelOrder O>
    static PixelsRun general(RuleBounds bounds, const Derived&, const PixelKernels& kernels) {
        return colourPixelsFor<HsvSkinFast, O>(bounds, kernels);
    }
};

// ---- CrCb -------------------------------------------------------------------

// 1000·Cr − 128000 = 500R − 419G − 81B and 1000·Cb − 128000 = −169R − 332G
// + 500B are whole numbers for 8-bit channels, so each bound becomes an integer
// bound on them. The lanes compute in 16 bits: with a = R − G and m = G − B,
//   X = 1000·Cr − 128000 = 500a + 81m,  Y = 1000·Cb − 128000 = −169a − 500m − G,
// which reach ±127500 (Y down to −127755). Clamping a, and m, just past where their test can
// still pass (for any other channel), and then each test's own term just past
// where that test holds outright, keeps every sum within 16 bits and every
// verdict as it was; shifting each term by its bound / 500 keeps the sums
// small.
struct CrCbSkinFast {
    static constexpr std::span<const RuleBound> kBounds = kCrCbBounds;
    static constexpr Paint kPaint = Paint::Keep;
    static constexpr bool kSixteenBit = true;

    struct Derived {
        // The exact integer bounds of X and Y, for one().
        int xLow = 1, xHigh = 0, yLow = 1, yHigh = 0;
        // The lanes' numbers.
        int aLow = 0, aHigh = 0, mLow = 0, mHigh = 0;
        int crLowCap = 0, crLowShift = 0, crLowRest = 0;
        int crHighCap = 0, crHighShift = 0, crHighRest = 0;
        int cbLowCap = 0, cbLowShift = 0, cbLowRest = 0;
        int cbHighCap = 0, cbHighShift = 0, cbHighRest = 0;
        int w500 = 500, w81 = 81, w169 = 169; // the lanes' weights
        bool exact = false;
    };

    // The single-precision value the literal rule compares for the whole
    // number k = 1000·value − 128000.
    static float chroma(std::int64_t k) { return static_cast<float>(128.0 + double(k) / 1000.0); }

    // X reaches ±127500, Y −127755 … 127500 (−169·255 − 332·255 below).
    static constexpr std::int64_t kReach = 127755;

    // A k near `bound` as a whole number, held within the reachable range
    // before it is converted (a far bound would not fit an integer).
    static std::int64_t nearK(double bound) {
        return std::int64_t(std::clamp((bound - 128.0) * 1000.0, -kReach - 10.0, kReach + 10.0));
    }
    // The smallest k whose chroma is at least `bound`, and the largest whose
    // chroma is at most `bound`, within the reachable range (and one past).
    static std::int64_t lowestAtLeast(double bound) {
        std::int64_t k = nearK(bound) - 3;
        k = std::clamp<std::int64_t>(k, -kReach - 1, kReach + 1);
        while (k < kReach + 1 && !(chroma(k) >= bound))
            ++k;
        return k;
    }
    static std::int64_t highestAtMost(double bound) {
        std::int64_t k = nearK(bound) + 3;
        k = std::clamp<std::int64_t>(k, -kReach - 1, kReach + 1);
        while (k > -kReach - 1 && !(chroma(k) <= bound))
            --k;
        return k;
    }

    static std::int64_t floorDiv(std::int64_t x, std::int64_t y) {
        return x / y - ((x % y != 0) && ((x < 0) != (y < 0)));
    }
    static std::int64_t ceilDiv(std::int64_t x, std::int64_t y) { return -floorDiv(-x, y); }

    static bool fitsShort(std::int64_t low, std::int64_t high) {
        return low >= kShortMin && high <= kShortMax;
    }

    static Derived derive(RuleBounds bounds) {
        using namespace crcb;
        if (std::isnan(bounds[kCrMin]) || std::isnan(bounds[kCrMax]) ||
            std::isnan(bounds[kCbMin]) || std::isnan(bounds[kCbMax]))
            return {};
        Derived d;
        const std::int64_t xLow = lowestAtLeast(bounds[kCrMin]);
        const std::int64_t xHigh = highestAtMost(bounds[kCrMax]);
        const std::int64_t yLow = lowestAtLeast(bounds[kCbMin]);
        const std::int64_t yHigh = highestAtMost(bounds[kCbMax]);
        d.xLow = int(xLow), d.xHigh = int(xHigh), d.yLow = int(yLow), d.yHigh = int(yHigh);

        // a where X can pass for some m, m where Y can pass for such an a and
        // some G: outside them the lanes hold a and m one step past.
        const std::int64_t aMin = std::max<std::int64_t>(-255, ceilDiv(xLow - 81 * 255, 500));
        const std::int64_t aMax = std::min<std::int64_t>(255, floorDiv(xHigh + 81 * 255, 500));
        if (aMin > aMax) return d;
        const std::int64_t mMin =
            std::max<std::int64_t>(-255, ceilDiv(-169 * aMax - 255 - yHigh, 500));
        const std::int64_t mMax = std::min<std::int64_t>(255, floorDiv(-169 * aMin - yLow, 500));
        if (mMin > mMax) return d;
        const std::int64_t aLow = aMin - 1, aHigh = aMax + 1, mLow = mMin - 1, mHigh = mMax + 1;
        const std::int64_t agLow = 169 * aLow, agHigh = 169 * aHigh + 255; // 169a + G

        // X ≥ xLow holds outright for a ≥ crLowCap, X ≤ xHigh for a ≤
        // crHighCap; 169a + G + 500m ≤ −yLow (Y ≥ yLow) holds outright for
        // m ≤ cbLowCap, and ≥ −yHigh (Y ≤ yHigh) for m ≥ cbHighCap.
        const std::int64_t crLowCap = std::min(aHigh, ceilDiv(xLow - 81 * mLow, 500));
        const std::int64_t crHighCap = std::max(aLow, floorDiv(xHigh - 81 * mHigh, 500));
        const std::int64_t cbLowCap = std::max(mLow, floorDiv(-yLow - agHigh, 500));
        const std::int64_t cbHighCap = std::min(mHigh, ceilDiv(-yHigh - agLow, 500));

        const std::int64_t crLowShift = xLow / 500, crHighShift = xHigh / 500;
        const std::int64_t cbLowShift = -yLow / 500, cbHighShift = -yHigh / 500;
        // Every value the lanes form, low and high ends.
        const bool fits =
            fitsShort(aLow, aHigh) && fitsShort(mLow, mHigh) && fitsShort(81 * mLow, 81 * mHigh) &&
            fitsShort(agLow, agHigh) &&
            fitsShort(500 * (aLow - crLowShift), 500 * (crLowCap - crLowShift)) &&
            fitsShort(500 * (aLow - crLowShift) + 81 * mLow,
                      500 * (crLowCap - crLowShift) + 81 * mHigh) &&
            fitsShort(500 * (crHighCap - crHighShift), 500 * (aHigh - crHighShift)) &&
            fitsShort(500 * (crHighCap - crHighShift) + 81 * mLow,
                      500 * (aHigh - crHighShift) + 81 * mHigh) &&
            fitsShort(500 * (cbLowCap - cbLowShift), 500 * (mHigh - cbLowShift)) &&
            fitsShort(agLow + 500 * (cbLowCap - cbLowShift), agHigh + 500 * (mHigh - cbLowShift)) &&
            fitsShort(500 * (mLow - cbHighShift), 500 * (cbHighCap - cbHighShift)) &&
            fitsShort(agLow + 500 * (mLow - cbHighShift), agHigh + 500 * (cbHighCap - cbHighShift));
        if (!fits) return d;

        d.aLow = int(aLow), d.aHigh = int(aHigh), d.mLow = int(mLow), d.mHigh = int(mHigh);
        d.crLowCap = int(crLowCap), d.crLowShift = int(crLowShift);
        d.crLowRest = int(xLow - 500 * crLowShift);
        d.crHighCap = int(crHighCap), d.crHighShift = int(crHighShift);
        d.crHighRest = int(xHigh - 500 * crHighShift);
        d.cbLowCap = int(cbLowCap), d.cbLowShift = int(cbLowShift);
        d.cbLowRest = int(-yLow - 500 * cbLowShift);
        d.cbHighCap = int(cbHighCap), d.cbHighShift = int(cbHighShift);
        d.cbHighRest = int(-yHigh - 500 * cbHighShift);
        d.exact = true;
        return d;
    }

    static bool one(std::uint8_t r, std::uint8_t g, std::uint8_t b, const Derived& d) {
        const int x = 500 * r - 419 * g - 81 * b;
        const int y = -169 * r - 332 * g + 500 * b;
        return x >= d.xLow && x <= d.xHigh && y >= d.yLow && y <= d.yHigh;
    }

    static bool literal(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds) {
        return isSkinCrCbLiteral(r, g, b, bounds);
    }

    // Any other bounds: the wide form (below).
    template <ChannelOrder O>
    static PixelsRun general(RuleBounds, const Derived& d, const PixelKernels& kernels);
};

// The CrCb rule for any bounds: the integer bounds of X and Y are exact
// whatever the bounds (CrCbSkinFast::derive() finds them before it tries the
// 16-bit lanes), so X and Y formed in 32-bit lanes decide every colour. Its
// lanes take 16-bit channels and form X and Y each by one multiply-add of the
// pairs (R − G, G − B), nearly as fast as the clamped 16-bit form.
struct CrCbSkinWideFast {
    static constexpr std::span<const RuleBound> kBounds = kCrCbBounds;
    static constexpr Paint kPaint = Paint::Keep;
    static constexpr bool kSixteenBit = true;
    using Derived = CrCbSkinFast::Derived;

    static bool one(std::uint8_t r, std::uint8_t g, std::uint8_t b, const Derived& d) {
        return CrCbSkinFast::one(r, g, b, d);
    }
};

} // namespace

} // namespace imaging

#define QUORVANE_BUILD_FILE "imaging/SkinDetectionLanes.inc"
#include "imaging/PixelBuilds.inc"

namespace imaging {

namespace {

template <ChannelOrder O>
PixelsRun CrCbSkinFast::general(RuleBounds, const Derived& d, const PixelKernels& kernels) {
    return [d, kernel = lanes::colourKernel<CrCbSkinWideFast, O>(kernels)](
               const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
        kernel(d, in, out, count);
    };
}

} // namespace

void hsvSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds, const PixelKernels& kernels) {
    runColourRule<HsvSkinNearRedFast>(source, work, bounds, kernels);
}

void hsvSkinTables(const TBitmap& source, TBitmap& work, RuleBounds bounds) {
    fromSource(source, work, [&](const TBitmap& from, TBitmap& to) {
        takeSizeOf(from, to);
        const std::size_t count = std::size_t(from.width()) * std::size_t(from.height());
        hsvSkinTables(from.bits(), to.bits(), count, bounds, ChannelOrder::Bgr);
    });
}

void hsvSkinTables(const std::uint8_t* in, std::uint8_t* out, std::size_t count, RuleBounds bounds,
                   ChannelOrder order) {
    checkBoundCount(bounds, kHsvBounds);
    const PixelsRun run = order == ChannelOrder::Bgr
                              ? HsvSkinFast::general<ChannelOrder::Bgr>(bounds, {}, pixelKernels())
                              : HsvSkinFast::general<ChannelOrder::Rgb>(bounds, {}, pixelKernels());
    run(in, out, count);
}

void crcbSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds,
              const PixelKernels& kernels) {
    runColourRule<CrCbSkinFast>(source, work, bounds, kernels);
}

PreparedRun prepareHsvSkin(RuleBounds bounds, const PixelKernels& kernels) {
    return prepareColourRule<HsvSkinNearRedFast>(bounds, kernels);
}

PreparedRun prepareCrCbSkin(RuleBounds bounds, const PixelKernels& kernels) {
    return prepareColourRule<CrCbSkinFast>(bounds, kernels);
}

} // namespace imaging
