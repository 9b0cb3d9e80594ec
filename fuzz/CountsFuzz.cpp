// Any bytes as fitting counts (what a cluster's worker sends the client), of
// a box rule or of the learned model: refused with a message saying what is
// wrong, or read; counts that were read are the same bytes again, two of
// them add up (or are refused as too large to add), and the sum is fitted or
// refused with a message, never overflowing.
//
// The input: a byte choosing the counts (hsv, crcb, the model's), a byte
// choosing the form, then either the counts as they are (added to
// themselves), or a header followed by changes to the counts of two such
// files, each 13 bytes: which file and half, the cell, the count.
#include "base/Exceptions.h"
#include "imaging/PixelRules.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t readLittle(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

// The two files of the changes form: the header, counts of `cells` cells
// (all 0) and the changes.
void expand(const std::uint8_t* data, std::size_t size, std::size_t cells, Bytes& a, Bytes& b) {
    using Header = imaging::CountsBytesHeader;
    a.assign(Header::kSize + 16 * cells, 0);
    std::memcpy(a.data(), data, std::min(size, Header::kSize));
    b = a;
    for (std::size_t at = Header::kSize; at + 13 <= size; at += 13) {
        Bytes& file = data[at] & 1 ? b : a;
        const std::size_t half = data[at] & 2 ? cells : 0;
        const std::size_t cell = std::size_t(readLittle(data + at + 1, 4)) % cells;
        std::memcpy(file.data() + Header::kSize + 8 * (half + cell), data + at + 5, 8);
    }
}

template <class Counts, class Read, class Fit>
void exercise(const Bytes& a, const Bytes& b, Read read, Fit fit) {
    std::optional<Counts> first, second;
    try {
        first.emplace(read(a));
        second.emplace(read(b));
    } catch (const EConvertError&) {
    }
    // Read again from its own bytes, the same counts (the learned model's
    // counts keep nothing of the header but the picture count).
    const auto same = [&](const Counts& counts) {
        const Counts again = read(counts.bytes());
        return again.skin() == counts.skin() && again.other() == counts.other() &&
               again.pictures() == counts.pictures();
    };
    if (first && !same(*first)) std::abort();
    if (!first || !second) return;
    if (!same(*second)) std::abort();
    try {
        first->add(*second);
    } catch (const EConvertError&) {
        return;
    }
    try {
        fit(*first);
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int kind = data[0] % 3;
    const bool changes = data[1] & 1;
    data += 2;
    size -= 2;
    const imaging::FitObjective objective;
    if (kind == 2) {
        Bytes a, b;
        if (changes)
            expand(data, size, std::size_t(imaging::kLookupCells), a, b);
        else
            a = b = Bytes(data, data + size);
        exercise<imaging::HistogramCounts>(
            a, b, [](const Bytes& bytes) { return imaging::HistogramCounts::fromBytes(bytes); },
            [&](const imaging::HistogramCounts& counts) {
                imaging::fitHistogram(counts, imaging::HistogramSpace::YCrCb, 32, objective);
            });
        return 0;
    }
    const imaging::PixelRule& rule = imaging::pixelRule(kind == 0 ? "hsv" : "crcb");
    Bytes a, b;
    if (changes)
        expand(data, size, imaging::BoxCounts(rule).skin().size(), a, b);
    else
        a = b = Bytes(data, data + size);
    exercise<imaging::BoxCounts>(
        a, b, [&](const Bytes& bytes) { return imaging::BoxCounts::fromBytes(rule, bytes); },
        [&](const imaging::BoxCounts& counts) {
            // The HSV box's search takes seconds over its two million cells
            // whatever they hold: its sums are checked, its search is not run.
            if (kind == 0)
                (void)(counts.skinPixels() + counts.otherPixels());
            else
                imaging::fitBox(counts, objective);
        });
    return 0;
}
