#include "imaging/HeadTracker.h"

#include "imaging/HeadDetection.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

bool isReduction(int factor) {
    return factor >= 1 && factor <= kMaxReduction && std::has_single_bit(unsigned(factor));
}

void checkReduction(int factor, const char* what) {
    if (!isReduction(factor))
        throw std::invalid_argument(std::string(what) + " " + std::to_string(factor) +
                                    " is not a power of two from 1 to " +
                                    std::to_string(kMaxReduction));
}

// ceil(size / factor), at least 1: a reduction never takes a side to 0.
std::int64_t reducedSide(std::int64_t size, int factor) {
    return std::max<std::int64_t>(1, (size + factor - 1) / factor);
}

// A full-size radius in the reduced picture: rounded to nearest (halves up),
// at least 1, and small enough that the full-size outline can be built.
std::int32_t reducedRadius(std::int32_t radius, int factor) {
    const std::int64_t rounded = (2 * std::int64_t(radius) + factor) / (2 * factor);
    return std::int32_t(std::clamp<std::int64_t>(rounded, 1, kMaxRadius / factor));
}

HeadSearchPlan autoPlan(int height) {
    // Heads from a tenth to half of the reduced height h: a head is
    // 2 × verticalSemiAxis(r) ≈ 2.4 r tall, so r runs from ceil(h / 24) to
    // floor(h / 4.8), at most as large as the full picture can draw. Each
    // halving shrinks that range; a picture still too tall at kMaxReduction
    // (half a million rows) searches its largest radii.
    for (int factor = 1;; factor *= 2) {
        const std::int64_t h = reducedSide(height, factor);
        const std::int64_t largest =
            std::min<std::int64_t>(std::max<std::int64_t>(1, 5 * h / 24), kMaxRadius / factor);
        std::int64_t smallest = std::min<std::int64_t>((h + 23) / 24, largest);
        if (largest - smallest + 1 <= kOutlineCapacity || factor == kMaxReduction) {
            smallest = std::max<std::int64_t>(smallest, largest - (kOutlineCapacity - 1));
            return {factor, std::int32_t(smallest), std::int32_t(largest)};
        }
    }
}

// Sixteen bytes of a row at once, widened to 16 bits in 16-byte vectors:
// GCC's vector extension, so the sums need no platform header, and no vector
// wider than the baseline's registers, which GCC would keep on the stack.
constexpr std::size_t kLanes = 16;
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Words = std::uint16_t __attribute__((vector_size(16)));
static_assert(kMaxReduction * 255 <= 0xFFFF, "a row sum must fit 16 bits");

Words lowWords(Bytes b) {
    return __builtin_convertvector(__builtin_shufflevector(b, b, 0, 1, 2, 3, 4, 5, 6, 7), Words);
}
Words highWords(Bytes b) {
    return __builtin_convertvector(__builtin_shufflevector(b, b, 8, 9, 10, 11, 12, 13, 14, 15),
                                   Words);
}

// sums[i] = the sum of byte i of rows firstRow … firstRow + rows − 1. Each
// run of 16 bytes is summed down the rows in registers and stored once.
void sumRows(const TBitmap& source, int firstRow, int rows, std::uint16_t* sums) {
    const std::size_t stride = source.stride();
    const std::uint8_t* first = source.row(firstRow);
    std::size_t i = 0;
    for (; i + kLanes <= stride; i += kLanes) {
        Words low = {}, high = {};
        for (int r = 0; r < rows; ++r) {
            Bytes bytes;
            std::memcpy(&bytes, first + std::size_t(r) * stride + i, kLanes);
            low += lowWords(bytes);
            high += highWords(bytes);
        }
        std::memcpy(sums + i, &low, sizeof low);
        std::memcpy(sums + i + kLanes / 2, &high, sizeof high);
    }
    for (; i < stride; ++i) {
        std::uint16_t total = 0;
        for (int r = 0; r < rows; ++r)
            total = std::uint16_t(total + first[std::size_t(r) * stride + i]);
        sums[i] = total;
    }
}

} // namespace

HeadSearchPlan planHeadSearch(int width, int height, std::int32_t minRadius, std::int32_t maxRadius,
                              int reduction) {
    if (reduction == kAutoReduction) {
        if (width <= 0 || height <= 0) return {1, 1, 1};
        return autoPlan(height);
    }
    checkReduction(reduction, "A reduction of");
    if (reduction == 1) {
        checkRadiusRange(minRadius, maxRadius);
        return {1, minRadius, maxRadius};
    }
    if (minRadius > maxRadius) {
        const std::int32_t smallest = reducedRadius(minRadius, reduction);
        return {reduction, smallest, smallest - 1};
    }
    // The radii themselves are refused as given, so a range fails alike at
    // every reduction; only the count is the reduced picture's.
    if (minRadius <= 0) throw EInvalidOp();
    checkRadiusRange(maxRadius, maxRadius);
    const HeadSearchPlan plan{reduction, reducedRadius(minRadius, reduction),
                              reducedRadius(maxRadius, reduction)};
    checkRadiusRange(plan.minRadius, plan.maxRadius);
    return plan;
}

void reducePicture(const TBitmap& source, TBitmap& reduced, int factor) {
    std::vector<std::uint16_t> rowSums;
    reducePicture(source, reduced, factor, rowSums);
}

void reducePicture(const TBitmap& source, TBitmap& reduced, int factor,
                   std::vector<std::uint16_t>& rowSums) {
    checkReduction(factor, "A reduction factor of");
    if (factor == 1) {
        if (&reduced != &source) reduced = source;
        return;
    }
    if (&reduced == &source) {
        const TBitmap copy = source;
        reducePicture(copy, reduced, factor, rowSums);
        return;
    }
    const int width = source.width();
    const int height = source.height();
    if (source.empty()) {
        reduced = TBitmap();
        return;
    }
    const int outWidth = int(reducedSide(width, factor));
    const int outHeight = int(reducedSide(height, factor));
    if (reduced.width() != outWidth || reduced.height() != outHeight)
        reduced = TBitmap(outWidth, outHeight);

    rowSums.resize(source.stride());
    std::uint16_t* sums = rowSums.data();
    const int fullBlocks = width / factor;                    // blocks of factor columns
    const int shift = 2 * std::countr_zero(unsigned(factor)); // log2(factor²)
    const std::uint32_t half = std::uint32_t(1) << (shift - 1);

    for (int outY = 0; outY < outHeight; ++outY) {
        const int firstRow = outY * factor;
        const int rows = std::min(factor, height - firstRow);
        sumRows(source, firstRow, rows, sums);

        // Then the sums of each block's columns, and their rounded means.
        std::uint8_t* out = reduced.row(outY);
        const std::uint16_t* block = sums;
        if (rows == factor) {
            for (int x = 0; x < fullBlocks; ++x, block += 3 * factor, out += 3) {
                std::uint32_t b = 0, g = 0, r = 0;
                for (int k = 0; k < 3 * factor; k += 3) {
                    b += block[k];
                    g += block[k + 1];
                    r += block[k + 2];
                }
                out[0] = std::uint8_t((b + half) >> shift);
                out[1] = std::uint8_t((g + half) >> shift);
                out[2] = std::uint8_t((r + half) >> shift);
            }
        }
        // The blocks that lack rows or columns: a mean over the pixels they have.
        for (int x = rows == factor ? fullBlocks : 0; x < outWidth; ++x) {
            const int columns = std::min(factor, width - x * factor);
            const std::uint32_t count = std::uint32_t(rows * columns);
            std::uint32_t channel[3] = {0, 0, 0};
            block = sums + std::size_t(3) * std::size_t(x) * std::size_t(factor);
            for (int k = 0; k < 3 * columns; ++k)
                channel[k % 3] += block[k];
            std::uint8_t* pixel = reduced.row(outY) + 3 * std::size_t(x);
            for (int c = 0; c < 3; ++c)
                pixel[c] = std::uint8_t((channel[c] + count / 2) / count);
        }
    }
}
