#pragma once
// What the parts of the metafile canvas share: the bound on coordinates and
// the rectangle helpers. Only the canvas's own files include this.

#include <QRectF>

#include <cmath>

namespace metafile {

// Coordinates beyond this many device pixels are absurd; shapes reaching
// that far are not drawn, which keeps the rasteriser's fixed-point maths
// in range.
inline constexpr double kMaxDeviceCoordinate = 1e8;

inline bool saneBounds(const QRectF& r) {
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
           std::isfinite(r.bottom()) && std::abs(r.left()) < kMaxDeviceCoordinate &&
           std::abs(r.right()) < kMaxDeviceCoordinate && std::abs(r.top()) < kMaxDeviceCoordinate &&
           std::abs(r.bottom()) < kMaxDeviceCoordinate;
}

// GDI rectangles name two corners; either may come first.
inline QRectF boxOf(const QRectF& r) {
    return r.normalized();
}

} // namespace metafile
