#include "imaging/SkinDetection.h"

#include <cmath>

// The quantities below are single precision; only the arc cosine's radicand
// and quotient and the chroma sums are formed in double. The results depend on
// every rounding, so the build compiles this file with -ffp-contract=off and
// without -ffast-math: every operation rounds once, as written (GCC's default
// for C++ would fuse a product and a sum into one rounding).

namespace imaging {

float hsvValue(float max) {
    return max / 255.0f;
}

float hsvSaturation(float max, float min) {
    return max > 0.0f ? (max - min) / max : 0.0f;
}

float hsvAngle(float R, float G, float B) {
    if (R == G && G == B) return 0.0f;
    const double dRG = double(R) - double(G);
    const double dRB = double(R) - double(B);
    const double dGB = double(G) - double(B);
    const double radicand = dRG * dRG + dRB * dGB;
    // The radicand is half the sum of the squared channel differences, so it
    // is positive here and the quotient lies in [−1, 1]: no clamping needed.
    return static_cast<float>(std::acos((dRG + dRB) / 2.0 / std::sqrt(radicand)));
}

float hsvHue(float R, float G, float B) {
    const float theta = hsvAngle(R, G, B);
    if (B > G) return static_cast<float>(hsv::kFullTurn - double(theta));
    return theta;
}

bool hueInside(float H, double min, double max) {
    // Float against double: the single-precision hue with the double bounds.
    if (min <= max) return H >= min && H <= max;
    return H >= min || H <= max;
}

float crOf(float R, float G, float B) {
    // Left to right in double, then rounded to single: a value that is on a
    // bound in decimal terms lands exactly on it.
    return static_cast<float>(0.5 * R - 0.419 * G - 0.081 * B + 128.0);
}

float cbOf(float R, float G, float B) {
    return static_cast<float>(-0.169 * R - 0.332 * G + 0.5 * B + 128.0);
}

bool isSkinHsvLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds) {
    using namespace hsv;
    const float R = r;
    const float G = g;
    const float B = b;
    // Largest and smallest of three by plain comparisons (the same values as
    // std::max/std::min of a list, at a fraction of the cost in the
    // unoptimised, sanitised test build that runs this on every colour).
    const float max = R > G ? (R > B ? R : B) : (G > B ? G : B);
    const float min = R < G ? (R < B ? R : B) : (G < B ? G : B);
    const float V = hsvValue(max);
    const float H = hsvHue(R, G, B);
    const float S = hsvSaturation(max, min);

    // Float against double: each test compares the single-precision quantity
    // with the double value of the bound.
    return hueInside(H, bounds[kHueMin], bounds[kHueMax]) && S >= bounds[kSaturationMin] &&
           S <= bounds[kSaturationMax] && V >= bounds[kValueMin] && V <= bounds[kValueMax];
}

bool isSkinCrCbLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds) {
    using namespace crcb;
    const float Cr = crOf(r, g, b);
    const float Cb = cbOf(r, g, b);
    return Cr >= bounds[kCrMin] && Cr <= bounds[kCrMax] && Cb >= bounds[kCbMin] &&
           Cb <= bounds[kCbMax];
}

void hsvSkinLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds) {
    keepAcceptedLiteral(source, work, isSkinHsvLiteral, bounds);
}

void crcbSkinLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds) {
    keepAcceptedLiteral(source, work, isSkinCrCbLiteral, bounds);
}

} // namespace imaging
