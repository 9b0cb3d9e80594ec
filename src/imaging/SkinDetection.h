#pragma once
// The two skin detectors: every pixel whose colour lies inside the skin box
// keeps its colour, every other pixel turns white. Each has its literal form
// (SkinDetectionLiteral.cpp: the single-precision arithmetic as written) and
// its fast form (SkinDetection.cpp: exact integer forms of that arithmetic,
// derived from the bounds); the tests compare the two over all 2^24 colours.

#include "imaging/PixelRules.h"

#include <cstddef>
#include <cstdint>

namespace imaging {

// The HSV box. The bounds are doubles; the detector's single-precision
// quantities are compared with them as they are.
namespace hsv {
enum Bound { kHueMin, kHueMax, kSaturationMin, kSaturationMax, kValueMin, kValueMax };
// A hue below the blue–green diagonal is measured from this full turn. It is
// twice 3.1415926, not 2π; no accepted colour depends on the difference.
inline constexpr double kFullTurn = 6.2831852;
} // namespace hsv
// The hue is the arc-cosine angle, 0 … π, or the full turn less it when blue
// exceeds green, π … 6.2831852: its slider spans 0 … 6.284 so that its ends
// take every colour. A smallest hue above the largest is a range through 0
// (red lies on both sides of it): h ≥ min or h ≤ max.
inline constexpr double kHueHighest = 6.284;
inline constexpr RuleBound kHsvBounds[] = {
    {"hue-min", 0.0, "smallest hue, radians (the HSI arc-cosine angle)", 0.0, kHueHighest, 3,
     "hue"},
    {"hue-max", 1.388, "largest hue, radians", 0.0, kHueHighest, 3, "hue"},
    {"saturation-min", 0.23, "smallest saturation (max − min) / max", 0.0, 1.0, 3, "saturation"},
    {"saturation-max", 0.63, "largest saturation", 0.0, 1.0, 3, "saturation"},
    {"value-min", 0.35, "smallest value max / 255", 0.0, 1.0, 3, "value"},
    {"value-max", 1.0, "largest value", 0.0, 1.0, 3, "value"},
};

// The CrCb box, inclusive.
namespace crcb {
enum Bound { kCrMin, kCrMax, kCbMin, kCbMax };
}
// Cr and Cb of 8-bit channels lie in 0.5 … 255.5 (0.245 … 255.5 for Cb), so
// sliders of 0 … 256 take every colour at their ends.
inline constexpr double kChromaHighest = 256.0;
inline constexpr RuleBound kCrCbBounds[] = {
    {"cr-min", 133.0, "smallest Cr = 0.5 R − 0.419 G − 0.081 B + 128", 0.0, kChromaHighest, 0,
     "cr"},
    {"cr-max", 173.0, "largest Cr", 0.0, kChromaHighest, 0, "cr"},
    {"cb-min", 77.0, "smallest Cb = −0.169 R − 0.332 G + 0.5 B + 128", 0.0, kChromaHighest, 0,
     "cb"},
    {"cb-max", 127.0, "largest Cb", 0.0, kChromaHighest, 0, "cb"},
};

// The single-precision quantities of the HSV rule, as the literal rule forms
// them: value max / 255; saturation (max − min) / max with the
// difference formed first (0 for max 0); the arc-cosine angle of the colour
// around the grey axis (0 for a grey).
float hsvValue(float max);
float hsvSaturation(float max, float min);
float hsvAngle(float r, float g, float b);
// The hue the rule compares: the angle, or the full turn less it when blue
// exceeds green.
float hsvHue(float r, float g, float b);
// Cr and Cb as the CrCb rule forms them (single precision).
float crOf(float r, float g, float b);
float cbOf(float r, float g, float b);
// The hue test: min ≤ h ≤ max, or for min > max the range through 0.
bool hueInside(float h, double min, double max);

// The literal forms (SkinDetectionLiteral.cpp).
bool isSkinHsvLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds);
bool isSkinCrCbLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b, RuleBounds bounds);
void hsvSkinLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds);
void crcbSkinLiteral(const TBitmap& source, TBitmap& work, RuleBounds bounds);

// The fast forms (SkinDetection.cpp), with the given build of the kernels.
void hsvSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds, const PixelKernels& kernels);
void crcbSkin(const TBitmap& source, TBitmap& work, RuleBounds bounds, const PixelKernels& kernels);
PreparedRun prepareHsvSkin(RuleBounds bounds, const PixelKernels& kernels);
PreparedRun prepareCrCbSkin(RuleBounds bounds, const PixelKernels& kernels);

// The HSV rule through tables of verdicts built from the bounds: what the fast
// form runs for bounds that none of its lanes takes exactly. Any bounds.
void hsvSkinTables(const TBitmap& source, TBitmap& work, RuleBounds bounds);
// The same over `count` pixels laid end to end in `order`.
void hsvSkinTables(const std::uint8_t* in, std::uint8_t* out, std::size_t count, RuleBounds bounds,
                   ChannelOrder order);

} // namespace imaging
