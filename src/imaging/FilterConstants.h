#pragma once
// The fixed numbers of the skin rules, the threshold and the edge map, shared
// by the fast forms and the pixel-by-pixel reference forms.

namespace skin {

// HSV box. The bounds are the double values of these decimals; the detector's
// single-precision quantities are compared with them as they are.
inline constexpr double kHueMin = 0.0;
inline constexpr double kHueMax = 1.388;
inline constexpr double kSaturationMin = 0.23;
inline constexpr double kSaturationMax = 0.63;
inline constexpr double kValueMin = 0.35;
inline constexpr double kValueMax = 1.0;
// A hue below the blue–green diagonal is measured from this full turn. It is
// twice 3.1415926, not 2π; no accepted colour depends on the difference.
inline constexpr double kFullTurn = 6.2831852;

// CrCb box, inclusive.
inline constexpr double kCrMin = 133.0;
inline constexpr double kCrMax = 173.0;
inline constexpr double kCbMin = 77.0;
inline constexpr double kCbMax = 127.0;

} // namespace skin

namespace filters {

// Red below this is black, red at or above it white.
inline constexpr int kBlackAndWhiteThreshold = 160;

// An edge pixel has a sum of red central differences above this.
inline constexpr int kEdgeThreshold = 85;
// The map at (x, y) looks at the cross around source pixel (x + 3, y + 3).
inline constexpr int kEdgeShift = 3;
// The computed region is kEdgeFrameLeft ≤ x ≤ W − kEdgeFrameRight and
// kEdgeFrameTop ≤ y ≤ H − kEdgeFrameBottom; the rest is a white frame.
inline constexpr int kEdgeFrameLeft = 2;
inline constexpr int kEdgeFrameTop = 2;
inline constexpr int kEdgeFrameRight = 4;
inline constexpr int kEdgeFrameBottom = 4;

} // namespace filters
