// The fitting counts as bytes (CountsBytesHeader): what a cluster's worker
// sends back to the client that sums them.
#include "base/Exceptions.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace imaging {

namespace {

using Header = CountsBytesHeader;

// Lowest byte first whatever the machine's own order, so 0x0102 is stored as 02 01 00 00. The four
// bytes from `at` must already exist: the vector is indexed unchecked and does not grow.
void writeU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// The inverse of writeU32, equally unchecked: readBytes makes sure the whole header is there
// before it calls this.
std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a byte of 0x80 or
    // more moved up by 24 would reach the sign bit.
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(bytes[at + std::size_t(i)]) << (8 * i);
    return value;
}

// Whether cells holding `total` pixels and these cells hold at most
// kMostPixels, `total` becoming their sum; never overflows (every count is
// at least 0).
bool addUpTo(std::int64_t& total, const std::vector<std::int64_t>& cells) {
    for (const std::int64_t c : cells) {
        // Compared by subtraction, since adding first could overflow. With a limit of 10 and a
        // total of 7, a cell of 4 exceeds the 3 left and is refused; `total` then keeps the part
        // summed so far.
        if (c > Header::kMostPixels - total) return false;
        total += c;
    }
    return true;
}

// Three states packed into one header number: 0 for no colour seen, 1 for seen, 2 for many. Counts
// that keep no colours pass the defaults, which are written as zeros.
struct Colours {
    bool seen = false, many = false;
    std::uint32_t first = 0;
};

// Lays out the header, then the whole of `skin`, then the whole of `other`, 8 bytes a cell. The
// buffer is sized from `skin` alone, so `other` must be just as long. With 2 cells, skin lies at
// kSize and kSize + 8, other at kSize + 16 and kSize + 24.
std::vector<std::uint8_t> bytesOf(Header::Kind kind, std::string_view rule,
                                  const std::vector<std::int64_t>& skin,
                                  const std::vector<std::int64_t>& other, int pictures,
                                  const Colours& colours) {
    // The zero fill matters: it pads a short rule name, and readBytes takes the first zero as the
    // name's end.
    std::vector<std::uint8_t> bytes(Header::kSize + 16 * skin.size(), 0);
    std::memcpy(bytes.data(), Header::kMagic.data(), Header::kMagic.size());
    writeU32(bytes, Header::kOffVersion, Header::kVersion);
    writeU32(bytes, Header::kOffKind, kind);
    // A name longer than the field is cut without an error; readBytes cuts the name it expects to
    // the same length, so the two still match.
    std::copy_n(rule.begin(), std::min(rule.size(), Header::kRuleBytes),
                bytes.begin() + Header::kOffRule);
    writeU32(bytes, Header::kOffCells, std::uint32_t(skin.size()));
    writeU32(bytes, Header::kOffPictures, std::uint32_t(pictures));
    writeU32(bytes, Header::kOffColours, colours.many ? 2 : colours.seen ? 1 : 0);
    writeU32(bytes, Header::kOffFirstColour, colours.first);
    std::size_t at = Header::kSize;
    for (const std::vector<std::int64_t>* counts : {&skin, &other})
        for (const std::int64_t c : *counts) {
            for (int i = 0; i < 8; ++i)
                bytes[at + std::size_t(i)] = std::uint8_t(std::uint64_t(c) >> (8 * i));
            at += 8;
        }
    return bytes;
}

// The counts the bytes hold, checked against what the reader expects.
void readBytes(std::span<const std::uint8_t> bytes, Header::Kind kind, std::string_view rule,
               std::size_t cells, std::vector<std::int64_t>& skin, std::vector<std::int64_t>& other,
               int& pictures, Colours& colours) {
    // The length is tested first, because neither the magic's comparison nor the header reads
    // below check bounds.
    if (bytes.size() < Header::kSize ||
        !std::equal(Header::kMagic.begin(), Header::kMagic.end(), bytes.begin()))
        throw EConvertError("the counts are not fitting counts (no QVCOUNT header)");
    const std::uint32_t version = readU32(bytes, Header::kOffVersion);
    if (version != Header::kVersion)
        throw EConvertError("the counts are of version " + std::to_string(version) +
                            "; this program reads version 1");
    const std::uint32_t given = readU32(bytes, Header::kOffKind);
    // A name that fills its field has no zero after it; the find then gives the field's end and
    // the whole field is the name.
    const auto named = bytes.subspan(Header::kOffRule, Header::kRuleBytes);
    const std::string givenRule(named.begin(), std::find(named.begin(), named.end(), 0));
    const auto what = [](std::uint32_t k, const std::string& r) {
        return k == Header::kBox              ? "the box rule " + r + "'s"
               : k == Header::kHistogram      ? std::string("the learned model's")
               : k == Header::kSkinCandidates ? std::string("the skin rule's candidates'")
                                              : "kind " + std::to_string(k);
    };
    // A kind without a rule passes an empty name, so its field must start with a zero byte.
    if (given != kind || givenRule != rule.substr(0, Header::kRuleBytes))
        throw EConvertError("the counts are " + what(given, givenRule) + ", not " +
                            what(kind, std::string(rule)));
    const std::uint32_t givenCells = readU32(bytes, Header::kOffCells);
    // The length must match exactly, so trailing bytes are refused too. This also keeps the cell
    // loop below in bounds, and the vectors are sized from the caller's `cells`, not from a number
    // in the bytes.
    if (givenCells != cells || bytes.size() != Header::kSize + 16 * cells)
        throw EConvertError("the counts hold " + std::to_string(bytes.size()) + " bytes of " +
                            std::to_string(givenCells) + " cells, not the " +
                            std::to_string(Header::kSize + 16 * cells) + " bytes of " +
                            std::to_string(cells));
    const std::uint32_t givenPictures = readU32(bytes, Header::kOffPictures);
    const std::uint32_t seen = readU32(bytes, Header::kOffColours);
    // Checked before the conversion to int below, which a larger picture count would not fit.
    if (givenPictures > std::uint32_t(std::numeric_limits<int>::max()) || seen > 2)
        throw EConvertError("the counts' header is damaged");
    std::size_t at = Header::kSize;
    for (std::vector<std::int64_t>* counts : {&skin, &other}) {
        counts->assign(cells, 0);
        for (std::int64_t& c : *counts) {
            std::uint64_t v = 0;
            for (int i = 0; i < 8; ++i)
                v |= std::uint64_t(bytes[at + std::size_t(i)]) << (8 * i);
            at += 8;
            // A set top bit would turn negative as a signed count, and addUpTo relies on counts of
            // at least 0.
            if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                throw EConvertError("the counts hold a negative count");
            c = std::int64_t(v);
        }
    }
    // One total runs through both vectors, so the limit holds for skin and other together.
    std::int64_t total = 0;
    if (!addUpTo(total, skin) || !addUpTo(total, other))
        throw EConvertError("the counts hold more than 2^52 pixels, more than pictures can have");
    // Set after the last check that can throw; `skin` and `other`, by contrast, may already be
    // overwritten when an error is thrown.
    pictures = int(givenPictures);
    colours.seen = seen >= 1;
    colours.many = seen == 2;
    colours.first = readU32(bytes, Header::kOffFirstColour);
}

} // namespace

// Tests a sum without making it: nothing is changed, so a caller that asks before adding still has
// its counts whole after an error. All four vectors share one total, which also bounds the sum of
// any two matching cells.
void checkCountsSum(const std::vector<std::int64_t>& skin, const std::vector<std::int64_t>& other,
                    int pictures, const std::vector<std::int64_t>& moreSkin,
                    const std::vector<std::int64_t>& moreOther, int morePictures) {
    std::int64_t total = 0;
    if (!addUpTo(total, skin) || !addUpTo(total, other) || !addUpTo(total, moreSkin) ||
        !addUpTo(total, moreOther))
        throw EConvertError("the counts summed would hold more than 2^52 pixels, more than "
                            "pictures can have");
    // Subtracting avoids the int overflow that adding could cause, given that `pictures` is not
    // negative. One below the int maximum leaves room for 1 more picture, so 2 are refused.
    if (morePictures > std::numeric_limits<int>::max() - pictures)
        throw EConvertError("the counts summed would be of more than " +
                            std::to_string(std::numeric_limits<int>::max()) + " pictures");
}

std::vector<std::uint8_t> BoxCounts::bytes() const {
    return bytesOf(Header::kBox, m_rule->command, m_skin, m_other, m_pictures,
                   {m_seenColour, m_manyColours, m_firstColour});
}

// The counts are built from the rule first because their own vector's size is the cell count the
// bytes must have. An error leaves no half-read object behind, as the result is local.
BoxCounts BoxCounts::fromBytes(const PixelRule& rule, std::span<const std::uint8_t> bytes) {
    BoxCounts counts(rule);
    Colours colours;
    readBytes(bytes, Header::kBox, rule.command, counts.m_skin.size(), counts.m_skin,
              counts.m_other, counts.m_pictures, colours);
    counts.m_seenColour = colours.seen;
    counts.m_manyColours = colours.many;
    counts.m_firstColour = colours.first;
    return counts;
}

std::vector<std::uint8_t> HistogramCounts::bytes() const {
    return bytesOf(Header::kHistogram, {}, m_skin, m_other, m_pictures, {});
}

HistogramCounts HistogramCounts::fromBytes(std::span<const std::uint8_t> bytes) {
    HistogramCounts counts;
    Colours colours;
    // The colours are read because readBytes hands them out, then dropped: these counts keep none.
    readBytes(bytes, Header::kHistogram, {}, counts.m_skin.size(), counts.m_skin, counts.m_other,
              counts.m_pictures, colours);
    return counts;
}

// Packs four vectors into the two that bytesOf takes: m_tp then m_fn as skin, m_fp then m_tn as
// other. With 3 candidates, skin cells 0 to 2 are m_tp and 3 to 5 are m_fn.
std::vector<std::uint8_t> SkinCandidateCounts::bytes() const {
    std::vector<std::int64_t> skin(m_tp), other(m_fp);
    skin.insert(skin.end(), m_fn.begin(), m_fn.end());
    other.insert(other.end(), m_tn.begin(), m_tn.end());
    return bytesOf(Header::kSkinCandidates, "skin", skin, other, m_pictures, {});
}

SkinCandidateCounts SkinCandidateCounts::fromBytes(std::size_t candidates,
                                                   std::span<const std::uint8_t> bytes) {
    std::vector<std::int64_t> skin, other;
    int pictures = 0;
    Colours colours;
    // Twice the candidates, for the two halves bytes() joined; bytes made for another number of
    // candidates fail the cell check.
    readBytes(bytes, Header::kSkinCandidates, "skin", 2 * candidates, skin, other, pictures,
              colours);
    SkinCandidateCounts counts(candidates);
    const auto half = std::ptrdiff_t(candidates);
    counts.m_tp.assign(skin.begin(), skin.begin() + half);
    counts.m_fn.assign(skin.begin() + half, skin.end());
    counts.m_fp.assign(other.begin(), other.begin() + half);
    counts.m_tn.assign(other.begin() + half, other.end());
    counts.m_pictures = pictures;
    // Every candidate runs on the same pixels: what it takes and leaves of
    // the skin (and of the rest) is the same total for all.
    for (std::size_t c = 0; c < candidates; ++c) {
        const auto sum = [](std::int64_t a, std::int64_t b) {
            return std::uint64_t(a) + std::uint64_t(b);
        };
        // If the first candidate has 70 and 30, one with 90 and 20 is refused, as 110 is not 100.
        // With no candidates the loop does not run, so element 0 is not touched.
        if (sum(counts.m_tp[c], counts.m_fn[c]) != sum(counts.m_tp[0], counts.m_fn[0]) ||
            sum(counts.m_fp[c], counts.m_tn[c]) != sum(counts.m_fp[0], counts.m_tn[0]))
            throw EConvertError("the counts of candidate " + std::to_string(c) +
                                " are not of the pixels the first candidate counted");
    }
    return counts;
}

} // namespace imaging
