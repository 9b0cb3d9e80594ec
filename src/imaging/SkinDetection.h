#pragma once
// The two skin detectors: every pixel whose colour lies inside the skin box
// keeps its colour, every other pixel turns white.
//
// The rules are exact integer forms of the detectors' single-precision
// arithmetic (LiteralFilters.h holds that arithmetic as written); the tests
// compare the two over all 2^24 colours.

#include "imaging/TBitmap.h"

#include <algorithm>
#include <cstdint>

namespace skin {

// The hue test θ ≤ 1.388 is cos θ ≥ cos 1.388, i.e. n² ≥ 4·cos²(1.388)·d with
// n = 2R − G − B > 0 and d = (R − G)² + (R − B)(G − B). For 8-bit channels no
// n²/d lies between 0.132153 and 0.132184, and 23/174 falls in that gap, so
// the integer test 174·n² ≥ 23·d decides every colour as the arc cosine does.
inline constexpr int kHueRatioNumerator = 23;
inline constexpr int kHueRatioDenominator = 174;

} // namespace skin

// The HSV rule on integers. A colour with blue above green has a hue of at
// least 6.2831852 − π and never passes; with green ≥ blue and 2R > G + B the
// largest channel is max(R, G) and the smallest is blue, and the remaining
// tests become: max ≥ 90 (value 0.35 … 1) and 37·max ≤ 100·blue ≤ 77·max
// (saturation 0.23 … 0.63, both ends inclusive).
inline bool isSkinHsv(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const int R = r, G = g, B = b;
    const int max = std::max(R, G);
    const int n = 2 * R - G - B;
    const int d = (R - G) * (R - G) + (R - B) * (G - B);
    return (G >= B) & (n > 0) & (max >= 90) & (37 * max <= 100 * B) & (100 * B <= 77 * max) &
           (skin::kHueRatioDenominator * n * n >= skin::kHueRatioNumerator * d);
}

// The CrCb rule on integers: 1000·Cr − 128000 = 500R − 419G − 81B and
// 1000·Cb − 128000 = −169R − 332G + 500B are whole numbers, so the bounds
// become integer bounds with nothing lost.
inline bool isSkinCrCb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const int R = r, G = g, B = b;
    const int cr = 500 * R - 419 * G - 81 * B;
    const int cb = -169 * R - 332 * G + 500 * B;
    return (cr >= 5000) & (cr <= 45000) & (cb >= -51000) & (cb <= -1000);
}

// `work` becomes the source's size; every pixel holds the source's colour
// where the rule accepts it and white elsewhere. `source` is not changed; an
// empty source gives an empty `work`.
void hsvSkin(const TBitmap& source, TBitmap& work);
void crcbSkin(const TBitmap& source, TBitmap& work);
