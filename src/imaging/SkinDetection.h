#pragma once
// The two skin detectors: every pixel whose colour lies inside the skin box
// keeps its colour, every other pixel turns white.
//
// The rules are exact integer forms of the detectors' single-precision
// arithmetic (LiteralFilters.h holds that arithmetic as written); the tests
// compare the two over all 2^24 colours.

#include "imaging/TBitmap.h"

#include <cstdint>

namespace skin {

// The HSV rule on integers. A colour with blue above green has a hue of at
// least 6.2831852 − π and never passes. With green ≥ blue and 2R > G + B the
// largest channel is max(R, G) and the smallest is blue, and the tests become:
//
// Value 0.35 … 1: max ≥ 90 (0.35 · 255 = 89.25).
inline constexpr int kValueMinChannel = 90;
// Saturation 0.23 … 0.63, both ends inclusive: 37·max ≤ 100·blue ≤ 77·max.
inline constexpr int kSaturationMinPercent = 37; // 100 − 63
inline constexpr int kSaturationMaxPercent = 77; // 100 − 23
// Hue ≤ 1.388. The arc-cosine angle is the angle of the chroma vector
// (n, √3·m) with n = 2R − G − B and m = G − B, so θ ≤ 1.388 is the straight
// line n ≥ √3·cot(1.388)·m ≈ 0.32018·m. No 8-bit colour has an n/m strictly
// between 81/253 ≈ 0.320158 (rejected) and 65/203 ≈ 0.320197 (accepted by the
// single-precision arithmetic too; the all-colours test checks every colour),
// so the test is 203·n ≥ 65·m. Past n = 82 it holds for every m ≤ 255, so n is clamped to
// 128 first, which keeps both products below 2^15.
inline constexpr int kHueSlopeNumerator = 65;
inline constexpr int kHueSlopeDenominator = 203;
inline constexpr int kHueClamp = 128;

// The CrCb rule on integers: 1000·Cr − 128000 = 500R − 419G − 81B and
// 1000·Cb − 128000 = −169R − 332G + 500B are whole numbers, so the bounds
// become integer bounds with nothing lost.
inline constexpr int kCrRed = 500, kCrGreen = -419, kCrBlue = -81;
inline constexpr int kCbRed = -169, kCbGreen = -332, kCbBlue = 500;
inline constexpr int kCrLow = 5000;    // Cr 133
inline constexpr int kCrHigh = 45000;  // Cr 173
inline constexpr int kCbLow = -51000;  // Cb 77
inline constexpr int kCbHigh = -1000;  // Cb 127

} // namespace skin

inline bool isSkinHsv(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    using namespace skin;
    const int R = r, G = g, B = b;
    const int max = R > G ? R : G;
    const int n = 2 * R - G - B;
    const int nClamped = n < kHueClamp ? n : kHueClamp;
    return (G >= B) & (n > 0) & (max >= kValueMinChannel) &
           (kSaturationMinPercent * max <= 100 * B) & (100 * B <= kSaturationMaxPercent * max) &
           (kHueSlopeDenominator * nClamped >= kHueSlopeNumerator * (G - B));
}

inline bool isSkinCrCb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    using namespace skin;
    const int cr = kCrRed * r + kCrGreen * g + kCrBlue * b;
    const int cb = kCbRed * r + kCbGreen * g + kCbBlue * b;
    return (cr >= kCrLow) & (cr <= kCrHigh) & (cb >= kCbLow) & (cb <= kCbHigh);
}

// `work` becomes the source's size; every pixel holds the source's colour
// where the rule accepts it and white elsewhere. `source` is not changed; an
// empty source gives an empty `work`.
void hsvSkin(const TBitmap& source, TBitmap& work);
void crcbSkin(const TBitmap& source, TBitmap& work);

// The same with a given build of the vector kernels; the two above use the
// one pixelKernels() picks. The tests run every build the processor has.
namespace imaging {
struct PixelKernels;
}
void hsvSkin(const TBitmap& source, TBitmap& work, const imaging::PixelKernels& kernels);
void crcbSkin(const TBitmap& source, TBitmap& work, const imaging::PixelKernels& kernels);
