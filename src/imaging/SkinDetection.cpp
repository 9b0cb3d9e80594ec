#include "imaging/SkinDetection.h"

#include "imaging/WorkImage.h"

#include <cstring>

// Rows are classified 16 pixels at a time with the compiler's portable
// vector types (no platform headers): the 48 bytes are split into blue, green
// and red, the rule of isSkinHsv() or isSkinCrCb() is evaluated lane by lane
// (16-bit lanes; float lanes for the hue products, see hueHalf(); 32-bit lanes
// for the chroma sums), and each pixel's
// verdict is spread back over its three bytes. The tail of a
// row goes through the scalar rule. An AVX2 clone is chosen at load time
// where the processor has it; the plain clone runs on any x86-64.

// The 32-byte vector types pass only between the functions below, which are
// all forced inline into the row loop (also in unoptimised builds): an AVX2
// clone calling an out-of-line plain-x86-64 helper would pass them in
// different registers. With no call left, the warning about their calling
// convention concerns no real interface.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using U8x16 = std::uint8_t __attribute__((vector_size(16)));
using I8x16 = std::int8_t __attribute__((vector_size(16)));
using I16x8 = std::int16_t __attribute__((vector_size(16)));
using I16x16 = std::int16_t __attribute__((vector_size(32)));
using F32x8 = float __attribute__((vector_size(32)));

constexpr int kBlock = 16;

#define QUORVANE_LANES_INLINE __attribute__((always_inline)) inline

QUORVANE_LANES_INLINE F32x8 lowHalf(I16x16 v)
{
    return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), F32x8);
}
QUORVANE_LANES_INLINE F32x8 highHalf(I16x16 v)
{
    return __builtin_convertvector(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15),
                                   F32x8);
}
QUORVANE_LANES_INLINE I16x16 joined(I16x8 low, I16x8 high)
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// The HSV hue test 174·n² ≥ 23·d on 8 lanes. n² ≤ 510² and d ≤ 2·255² are
// exact in float; the one rounding is that of d · 23/174, a relative 2^-24,
// far inside the gap around 23/174 in which no colour's n²/d lies (see
// SkinDetection.h), so the verdict is the integer one. The all-colours test
// checks it.
QUORVANE_LANES_INLINE I16x8 hueHalf(F32x8 n, F32x8 rg, F32x8 rb, F32x8 gb)
{
    constexpr float kRatio = float(skin::kHueRatioNumerator) / float(skin::kHueRatioDenominator);
    return __builtin_convertvector(n * n >= (rg * rg + rb * gb) * kRatio, I16x8);
}

struct HsvLanes {
    QUORVANE_LANES_INLINE static I16x16 accepts(I16x16 r, I16x16 g, I16x16 b)
    {
        const I16x16 max = r > g ? r : g;
        const I16x16 n = 2 * r - g - b;
        const I16x16 basic =
            (g >= b) & (n > 0) & (max >= 90) & (37 * max <= 100 * b) & (100 * b <= 77 * max);
        const I16x16 rg = r - g, rb = r - b, gb = g - b;
        const I16x16 hue =
            joined(hueHalf(lowHalf(n), lowHalf(rg), lowHalf(rb), lowHalf(gb)),
                   hueHalf(highHalf(n), highHalf(rg), highHalf(rb), highHalf(gb)));
        return basic & hue;
    }
    static bool accepts(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return isSkinHsv(r, g, b); }
};

// 1000·Cr − 128000 and 1000·Cb − 128000 of isSkinCrCb() in 32-bit lanes.
using I32x8 = std::int32_t __attribute__((vector_size(32)));

QUORVANE_LANES_INLINE I32x8 lowWide(I16x16 v)
{
    return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), I32x8);
}
QUORVANE_LANES_INLINE I32x8 highWide(I16x16 v)
{
    return __builtin_convertvector(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15),
                                   I32x8);
}
QUORVANE_LANES_INLINE I16x8 crcbHalf(I32x8 r, I32x8 g, I32x8 b)
{
    const I32x8 cr = 500 * r - 419 * g - 81 * b;
    const I32x8 cb = -169 * r - 332 * g + 500 * b;
    return __builtin_convertvector((cr >= 5000) & (cr <= 45000) & (cb >= -51000) & (cb <= -1000),
                                   I16x8);
}

struct CrCbLanes {
    QUORVANE_LANES_INLINE static I16x16 accepts(I16x16 r, I16x16 g, I16x16 b)
    {
        return joined(crcbHalf(lowWide(r), lowWide(g), lowWide(b)),
                      crcbHalf(highWide(r), highWide(g), highWide(b)));
    }
    static bool accepts(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        return isSkinCrCb(r, g, b);
    }
};

// One row: each output byte is the source byte where the rule accepts the
// pixel and 0xFF (white) where it does not.
template <class Rule>
QUORVANE_LANES_INLINE void skinRow(const std::uint8_t* in, std::uint8_t* out,
                                                   int width)
{
    int x = 0;
    for (; x + kBlock <= width; x += kBlock, in += 3 * kBlock, out += 3 * kBlock) {
        U8x16 a0, a1, a2;
        std::memcpy(&a0, in, 16);
        std::memcpy(&a1, in + 16, 16);
        std::memcpy(&a2, in + 32, 16);
        // Channel c of pixel i is byte 3i + c of the 48: gather each channel
        // from the first two vectors, then complete it from the third.
        const U8x16 b01 = __builtin_shuffle(
            a0, a1, U8x16{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0});
        const U8x16 g01 = __builtin_shuffle(
            a0, a1, U8x16{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0});
        const U8x16 r01 = __builtin_shuffle(
            a0, a1, U8x16{2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0});
        const U8x16 b = __builtin_shuffle(
            b01, a2, U8x16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29});
        const U8x16 g = __builtin_shuffle(
            g01, a2, U8x16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 21, 24, 27, 30});
        const U8x16 r = __builtin_shuffle(
            r01, a2, U8x16{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 19, 22, 25, 28, 31});
        const I16x16 accepted =
            Rule::accepts(__builtin_convertvector(r, I16x16), __builtin_convertvector(g, I16x16),
                          __builtin_convertvector(b, I16x16));
        const U8x16 keep = U8x16(__builtin_convertvector(accepted, I8x16));
        const U8x16 k0 =
            __builtin_shuffle(keep, U8x16{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5});
        const U8x16 k1 =
            __builtin_shuffle(keep, U8x16{5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10});
        const U8x16 k2 = __builtin_shuffle(
            keep, U8x16{10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15});
        const U8x16 o0 = a0 | ~k0;
        const U8x16 o1 = a1 | ~k1;
        const U8x16 o2 = a2 | ~k2;
        std::memcpy(out, &o0, 16);
        std::memcpy(out + 16, &o1, 16);
        std::memcpy(out + 32, &o2, 16);
    }
    for (; x < width; ++x, in += 3, out += 3) {
        const std::uint8_t white = Rule::accepts(in[2], in[1], in[0]) ? 0x00 : 0xFF;
        out[0] = in[0] | white;
        out[1] = in[1] | white;
        out[2] = in[2] | white;
    }
}

template <class Rule>
__attribute__((target_clones("avx2", "default"))) void skinRows(const TBitmap& source,
                                                                TBitmap& work)
{
    for (int y = 0; y < source.height(); ++y)
        skinRow<Rule>(source.row(y), work.row(y), source.width());
}

template <void (*Rows)(const TBitmap&, TBitmap&)>
void skinPass(const TBitmap& source, TBitmap& work)
{
    if (&source == &work) {
        const TBitmap copy = source;
        skinPass<Rows>(copy, work);
        return;
    }
    imaging::takeSizeOf(source, work);
    Rows(source, work);
}

} // namespace

void hsvSkin(const TBitmap& source, TBitmap& work)
{
    skinPass<skinRows<HsvLanes>>(source, work);
}

void crcbSkin(const TBitmap& source, TBitmap& work)
{
    skinPass<skinRows<CrCbLanes>>(source, work);
}
