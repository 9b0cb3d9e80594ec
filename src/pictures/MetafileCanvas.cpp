#include "pictures/MetafileCanvas.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace {

// Drawing must end in bounded time whatever the file says: every operation
// is charged its point count plus a fixed cost, and drawing stops once this
// is spent. Real drawings use a small fraction of it.
constexpr std::size_t kDrawBudget = 8'000'000;
constexpr std::size_t kOperationCost = 16;
// Saved states kept at most; further saves are ignored.
constexpr std::size_t kMaxSavedStates = 1024;
// Widest pen, largest font and longest text drawn, in device pixels and
// characters: beyond these a drawing says nothing more, it only costs time.
constexpr double kMaxPenPixels = 4096;
constexpr double kMaxFontPixels = 4096;
constexpr qsizetype kMaxTextLength = 8192;
// A dashed outline longer than this (device pixels across its bounds) is
// drawn solid: its dashes would be too many to draw in reasonable time.
constexpr double kMaxDashedExtent = 100000;
// Coordinates beyond this many device pixels are absurd; shapes reaching
// that far are not drawn, which keeps the rasteriser's fixed-point maths
// in range.
constexpr double kMaxDeviceCoordinate = 1e8;
// A clip built from more rectangles than this uses their bounding box.
constexpr std::size_t kMaxClipRects = 64;
// Decoding an embedded bitmap costs one unit of the budget per this many pixels.
constexpr std::int64_t kPixelsPerUnit = 8;

bool finiteTransform(const QTransform& t) {
    const double values[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(),
                             t.m23(), t.m31(), t.m32(), t.m33()};
    return std::all_of(std::begin(values), std::end(values),
                       [](double v) { return std::isfinite(v); });
}

bool saneBounds(const QRectF& r) {
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
           std::isfinite(r.bottom()) && std::abs(r.left()) < kMaxDeviceCoordinate &&
           std::abs(r.right()) < kMaxDeviceCoordinate && std::abs(r.top()) < kMaxDeviceCoordinate &&
           std::abs(r.bottom()) < kMaxDeviceCoordinate;
}

// GDI rectangles name two corners; either may come first.
QRectF boxOf(const QRectF& r) {
    return r.normalized();
}

QPainter::CompositionMode compositionForRop(std::uint32_t rop) {
    switch (rop) {
    case gdi::kRopSrcAnd:
        return QPainter::RasterOp_SourceAndDestination;
    case gdi::kRopSrcPaint:
        return QPainter::RasterOp_SourceOrDestination;
    case gdi::kRopSrcInvert:
        return QPainter::RasterOp_SourceXorDestination;
    case gdi::kRopNotSrcCopy:
        return QPainter::RasterOp_NotSource;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

// The parametric angle (degrees, counter-clockwise on screen) at which the
// ray from the ellipse's centre through a point meets the ellipse.
double ellipseAngle(const QRectF& box, QPointF point) {
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    if (rx <= 0 || ry <= 0) return 0;
    return std::atan2(-(point.y() - c.y()) / ry, (point.x() - c.x()) / rx) * 180 / M_PI;
}

} // namespace

MetafileCanvas::MetafileCanvas(QPainter* painter, const QTransform& deviceToTarget)
    : m_painter(painter), m_deviceToTarget(deviceToTarget), m_budget(kDrawBudget) {
    if (!m_painter) return;
    m_painter->save();
    m_targetToDevice = m_painter->worldTransform();
    if (m_painter->hasClipping()) m_outerClip = m_targetToDevice.map(m_painter->clipPath());
    // Metafiles come from a device without smoothing: edges stay hard.
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

MetafileCanvas::~MetafileCanvas() {
    if (m_painter) m_painter->restore();
}

void MetafileCanvas::setDevicePixelsPerMillimetre(double x, double y) {
    if (std::isfinite(x) && x > 0) m_pixelsPerMmX = x;
    if (std::isfinite(y) && y > 0) m_pixelsPerMmY = y;
}

// ---------------------------------------------------------------------------
// State

void MetafileCanvas::setMapMode(int mode) {
    if (mode >= gdi::kMapText && mode <= gdi::kMapAnisotropic) m_state.mapMode = mode;
}

// A zero extent would divide by zero; GDI refuses it and keeps the old one.
void MetafileCanvas::setWindowExt(QSizeF extent) {
    if (extent.width() != 0 && extent.height() != 0) m_state.windowExt = extent;
}

void MetafileCanvas::setViewportExt(QSizeF extent) {
    if (extent.width() != 0 && extent.height() != 0) m_state.viewportExt = extent;
}

void MetafileCanvas::scaleWindowExt(int xNum, int xDenom, int yNum, int yDenom) {
    if (xDenom == 0 || yDenom == 0) return;
    setWindowExt(QSizeF(m_state.windowExt.width() * xNum / xDenom,
                        m_state.windowExt.height() * yNum / yDenom));
}

void MetafileCanvas::scaleViewportExt(int xNum, int xDenom, int yNum, int yDenom) {
    if (xDenom == 0 || yDenom == 0) return;
    setViewportExt(QSizeF(m_state.viewportExt.width() * xNum / xDenom,
                          m_state.viewportExt.height() * yNum / yDenom));
}

void MetafileCanvas::setWorldTransform(const QTransform& transform) {
    if (finiteTransform(transform)) m_state.world = transform;
}

void MetafileCanvas::modifyWorldTransform(const QTransform& transform, std::uint32_t mode) {
    constexpr std::uint32_t kIdentity = 1, kLeftMultiply = 2, kRightMultiply = 3, kSet = 4;
    if (mode == kIdentity) {
        m_state.world = QTransform();
        return;
    }
    if (!finiteTransform(transform)) return;
    // Both formats use row vectors, as QTransform does: "left" applies the
    // new transform first.
    if (mode == kLeftMultiply)
        setWorldTransform(transform * m_state.world);
    else if (mode == kRightMultiply)
        setWorldTransform(m_state.world * transform);
    else if (mode == kSet)
        setWorldTransform(transform);
}

void MetafileCanvas::saveState() {
    if (m_saved.size() < kMaxSavedStates) m_saved.push_back(m_state);
}

void MetafileCanvas::restoreState(int which) {
    // Negative: that many states back from the last one saved; positive:
    // the state saved in that place, counting from 1.
    std::size_t keep;
    if (which < 0) {
        const std::size_t back = static_cast<std::size_t>(-static_cast<long long>(which));
        if (back > m_saved.size()) return;
        keep = m_saved.size() - back;
    } else if (which > 0) {
        if (static_cast<std::size_t>(which) > m_saved.size()) return;
        keep = static_cast<std::size_t>(which) - 1;
    } else {
        return;
    }
    m_state = m_saved[keep];
    m_saved.resize(keep);
    applyClip();
}

bool MetafileCanvas::selectStockObject(std::uint32_t index) {
    enum : std::uint32_t {
        kWhiteBrush = 0,
        kLightGreyBrush,
        kGreyBrush,
        kDarkGreyBrush,
        kBlackBrush,
        kNullBrush,
        kWhitePen,
        kBlackPen,
        kNullPen,
        kOemFixedFont = 10,
        kDefaultGuiFont = 17,
        kDcBrush = 18,
        kDcPen = 19,
        kDefaultPalette = 15
    };
    MetaBrush brush;
    MetaPen pen;
    switch (index) {
    case kWhiteBrush:
        brush.colour = QColor(255, 255, 255);
        selectBrush(brush);
        return true;
    case kLightGreyBrush:
        brush.colour = QColor(192, 192, 192);
        selectBrush(brush);
        return true;
    case kGreyBrush:
        brush.colour = QColor(128, 128, 128);
        selectBrush(brush);
        return true;
    case kDarkGreyBrush:
        brush.colour = QColor(64, 64, 64);
        selectBrush(brush);
        return true;
    case kBlackBrush:
        brush.colour = QColor(0, 0, 0);
        selectBrush(brush);
        return true;
    case kNullBrush:
        brush.style = gdi::kBrushNull;
        selectBrush(brush);
        return true;
    case kDcBrush:
        selectBrush(brush);
        return true;
    case kWhitePen:
        pen.colour = QColor(255, 255, 255);
        selectPen(pen);
        return true;
    case kBlackPen:
    case kDcPen:
        selectPen(pen);
        return true;
    case kNullPen:
        pen.style = gdi::kPenNull;
        selectPen(pen);
        return true;
    case kDefaultPalette:
        return true;
    default:
        if (index >= kOemFixedFont && index <= kDefaultGuiFont) {
            selectFont(MetaFont());
            return true;
        }
        return false;
    }
}

// ---------------------------------------------------------------------------
// Mapping

QTransform MetafileCanvas::pageTransform() const {
    const State& s = m_state;
    double sx = 1, sy = 1;
    // Metric modes have y growing upwards; their unit in millimetres.
    auto metric = [&](double mm) {
        sx = m_pixelsPerMmX * mm;
        sy = -m_pixelsPerMmY * mm;
    };
    switch (s.mapMode) {
    case gdi::kMapLoMetric:
        metric(0.1);
        break;
    case gdi::kMapHiMetric:
        metric(0.01);
        break;
    case gdi::kMapLoEnglish:
        metric(0.254);
        break;
    case gdi::kMapHiEnglish:
        metric(0.0254);
        break;
    case gdi::kMapTwips:
        metric(25.4 / 1440);
        break;
    case gdi::kMapIsotropic:
    case gdi::kMapAnisotropic:
        sx = s.viewportExt.width() / s.windowExt.width();
        sy = s.viewportExt.height() / s.windowExt.height();
        if (s.mapMode == gdi::kMapIsotropic) {
            // Same scale both ways: the smaller one, each keeping its sign.
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default:
        break;
    }
    return QTransform(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx,
                      s.viewportOrg.y() - s.windowOrg.y() * sy);
}

QTransform MetafileCanvas::transform() const {
    return m_state.world * pageTransform() * m_deviceToTarget * m_targetToDevice;
}

bool MetafileCanvas::drawable(const QTransform& t) const {
    return finiteTransform(t) && t.determinant() != 0 && std::isfinite(t.determinant());
}

bool MetafileCanvas::charge(std::size_t points) {
    const std::size_t cost = kOperationCost + points;
    if (cost > m_budget) {
        m_budget = 0;
        return false;
    }
    m_budget -= cost;
    return true;
}

bool MetafileCanvas::chargePixels(std::int64_t pixels) {
    return m_painter && pixels >= 0 && charge(static_cast<std::size_t>(pixels / kPixelsPerUnit));
}

// ---------------------------------------------------------------------------
// Pens, brushes, mixing

QPen MetafileCanvas::makePen(const QTransform& t, const QRectF& deviceBounds) const {
    const MetaPen& p = m_state.pen;
    const std::uint32_t style = p.style & gdi::kPenStyleMask;
    if (style == gdi::kPenNull) return QPen(Qt::NoPen);

    QColor colour = p.colour;
    if (m_state.rop2 == gdi::kRop2Black) colour = Qt::black;
    if (m_state.rop2 == gdi::kRop2White) colour = Qt::white;
    QPen pen(colour);

    // A pen's width is in logical units along x; under one device pixel GDI
    // still draws one pixel.
    const double scale = std::hypot(t.m11(), t.m12());
    const double devicePixels = p.cosmetic ? 0 : std::abs(p.width) * scale;
    if (!(devicePixels >= 1.5)) {
        pen.setCosmetic(true);
        pen.setWidthF(1);
    } else {
        pen.setWidthF(std::min(devicePixels, kMaxPenPixels) / scale);
    }

    const bool longOutline = deviceBounds.width() + deviceBounds.height() > kMaxDashedExtent;
    switch (longOutline ? gdi::kPenSolid : style) {
    case gdi::kPenDash:
        pen.setStyle(Qt::DashLine);
        break;
    case gdi::kPenDot:
    case gdi::kPenAlternate:
        pen.setStyle(Qt::DotLine);
        break;
    case gdi::kPenDashDot:
        pen.setStyle(Qt::DashDotLine);
        break;
    case gdi::kPenDashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }

    switch (p.style & gdi::kPenEndCapMask) {
    case gdi::kPenEndCapSquare:
        pen.setCapStyle(Qt::SquareCap);
        break;
    case gdi::kPenEndCapFlat:
        pen.setCapStyle(Qt::FlatCap);
        break;
    default:
        pen.setCapStyle(Qt::RoundCap);
        break;
    }
    switch (p.style & gdi::kPenJoinMask) {
    case gdi::kPenJoinBevel:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
    case gdi::kPenJoinMiter:
        pen.setJoinStyle(Qt::MiterJoin);
        break;
    default:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    }
    return pen;
}

QBrush MetafileCanvas::makeBrush() const {
    const MetaBrush& b = m_state.brush;
    QColor colour = b.colour;
    if (m_state.rop2 == gdi::kRop2Black) colour = Qt::black;
    if (m_state.rop2 == gdi::kRop2White) colour = Qt::white;
    switch (b.style) {
    case gdi::kBrushNull:
        return QBrush(Qt::NoBrush);
    case gdi::kBrushHatched:
        switch (b.hatch) {
        case gdi::kHatchHorizontal:
            return QBrush(colour, Qt::HorPattern);
        case gdi::kHatchVertical:
            return QBrush(colour, Qt::VerPattern);
        case gdi::kHatchFDiagonal:
            return QBrush(colour, Qt::FDiagPattern);
        case gdi::kHatchBDiagonal:
            return QBrush(colour, Qt::BDiagPattern);
        case gdi::kHatchCross:
            return QBrush(colour, Qt::CrossPattern);
        default:
            return QBrush(colour, Qt::DiagCrossPattern);
        }
    case gdi::kBrushPattern:
    case gdi::kBrushDibPattern:
    case gdi::kBrushDibPatternPt:
        if (!b.pattern.isNull()) return QBrush(b.pattern);
        return QBrush(colour);
    default:
        return QBrush(colour);
    }
}

void MetafileCanvas::applyRop2() {
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (m_state.rop2) {
    case gdi::kRop2Not:
        mode = QPainter::RasterOp_NotDestination;
        break;
    case gdi::kRop2XorPen:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case gdi::kRop2MaskPen:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case gdi::kRop2MergePen:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    default:
        break;
    }
    m_painter->setCompositionMode(mode);
    // Hatches and dashes leave gaps that an opaque background fills.
    m_painter->setBackgroundMode(m_state.bkMode == gdi::kBkOpaque ? Qt::OpaqueMode
                                                                  : Qt::TransparentMode);
    m_painter->setBackground(m_state.bkColour);
}

// ---------------------------------------------------------------------------
// Shapes

void MetafileCanvas::drawShape(const QPainterPath& path, bool fill, bool stroke) {
    const QTransform t = transform();
    if (m_inPath) {
        if (drawable(t) && charge(static_cast<std::size_t>(path.elementCount())))
            m_path.addPath(t.map(path));
        return;
    }
    if (!m_painter || m_state.rop2 == gdi::kRop2Nop || !drawable(t)) return;
    if (!charge(static_cast<std::size_t>(path.elementCount()))) return;
    const QRectF bounds = t.mapRect(path.controlPointRect());
    if (!saneBounds(bounds)) return;

    QPainterPath shape = path;
    shape.setFillRule(m_state.polyFillMode == gdi::kFillWinding ? Qt::WindingFill
                                                                : Qt::OddEvenFill);
    m_painter->setWorldTransform(t);
    applyRop2();
    m_painter->setPen(stroke ? makePen(t, bounds) : QPen(Qt::NoPen));
    m_painter->setBrush(fill ? makeBrush() : QBrush(Qt::NoBrush));
    m_painter->drawPath(shape);
}

void MetafileCanvas::paintDevicePath(const QPainterPath& devicePath, bool fill, bool stroke) {
    const QTransform t = transform();
    if (!m_painter || m_state.rop2 == gdi::kRop2Nop || !drawable(t)) return;
    if (!charge(static_cast<std::size_t>(devicePath.elementCount()))) return;
    const QRectF bounds = devicePath.controlPointRect();
    if (!saneBounds(bounds)) return;

    QPainterPath shape = devicePath;
    shape.setFillRule(m_state.polyFillMode == gdi::kFillWinding ? Qt::WindingFill
                                                                : Qt::OddEvenFill);
    // The path is already in device space; the pen keeps its logical width.
    QPen pen = stroke ? makePen(t, bounds) : QPen(Qt::NoPen);
    if (!pen.isCosmetic()) pen.setWidthF(pen.widthF() * std::hypot(t.m11(), t.m12()));
    m_painter->setWorldTransform(QTransform());
    applyRop2();
    m_painter->setPen(pen);
    m_painter->setBrush(fill ? makeBrush() : QBrush(Qt::NoBrush));
    m_painter->drawPath(shape);
}

void MetafileCanvas::lineTo(QPointF point) {
    QPainterPath path(m_state.current);
    path.lineTo(point);
    m_state.current = point;
    if (m_inPath) {
        // Inside a path bracket the line continues the current figure.
        const QTransform t = transform();
        if (!drawable(t)) return;
        const QPointF to = t.map(point);
        if (m_path.elementCount() == 0) m_path.moveTo(t.map(path.elementAt(0)));
        m_path.lineTo(to);
        return;
    }
    drawShape(path, false, true);
}

void MetafileCanvas::polyline(const std::vector<QPointF>& points, bool fromCurrent) {
    if (points.empty()) return;
    QPainterPath path(fromCurrent ? m_state.current : points.front());
    for (std::size_t i = fromCurrent ? 0 : 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (fromCurrent) {
        m_state.current = points.back();
        if (m_inPath) {
            const QTransform t = transform();
            if (!drawable(t)) return;
            if (m_path.elementCount() == 0) m_path.moveTo(t.map(path.elementAt(0)));
            for (const QPointF& p : points)
                m_path.lineTo(t.map(p));
            return;
        }
    }
    drawShape(path, false, true);
}

void MetafileCanvas::polygon(const std::vector<QPointF>& points) {
    if (points.size() < 2) return;
    QPainterPath path(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    drawShape(path, true, true);
}

void MetafileCanvas::polyPolygon(const std::vector<std::vector<QPointF>>& polygons) {
    QPainterPath path;
    for (const auto& points : polygons) {
        if (points.size() < 2) continue;
        path.moveTo(points.front());
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        path.closeSubpath();
    }
    drawShape(path, true, true);
}

void MetafileCanvas::polyPolyline(const std::vector<std::vector<QPointF>>& lines) {
    QPainterPath path;
    for (const auto& points : lines) {
        if (points.empty()) continue;
        path.moveTo(points.front());
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
    }
    drawShape(path, false, true);
}

void MetafileCanvas::polyBezier(const std::vector<QPointF>& points, bool fromCurrent) {
    // A start point (or the current position), then three points a segment.
    std::size_t first = fromCurrent ? 0 : 1;
    if (points.size() < first + 3) {
        if (fromCurrent && !points.empty()) m_state.current = points.back();
        return;
    }
    const QPointF start = fromCurrent ? m_state.current : points.front();
    QPainterPath path(start);
    std::size_t i = first;
    for (; i + 3 <= points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (fromCurrent) {
        m_state.current = points[i - 1];
        if (m_inPath) {
            const QTransform t = transform();
            if (!drawable(t)) return;
            if (m_path.elementCount() == 0) m_path.moveTo(t.map(start));
            for (std::size_t k = 0; k + 3 <= points.size(); k += 3)
                m_path.cubicTo(t.map(points[k]), t.map(points[k + 1]), t.map(points[k + 2]));
            return;
        }
    }
    drawShape(path, false, true);
}

void MetafileCanvas::rectangle(const QRectF& box) {
    QPainterPath path;
    path.addRect(boxOf(box));
    drawShape(path, true, true);
}

void MetafileCanvas::roundRect(const QRectF& box, QSizeF corner) {
    // The corner size is the whole ellipse that rounds it, not its radii.
    QPainterPath path;
    path.addRoundedRect(boxOf(box), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
    drawShape(path, true, true);
}

void MetafileCanvas::ellipse(const QRectF& box) {
    QPainterPath path;
    path.addEllipse(boxOf(box));
    drawShape(path, true, true);
}

QPainterPath MetafileCanvas::arcPath(ArcKind kind, const QRectF& rawBox, QPointF start,
                                     QPointF end) const {
    const QRectF box = boxOf(rawBox);
    const double a0 = ellipseAngle(box, start);
    const double a1 = ellipseAngle(box, end);
    // Arcs run counter-clockwise on the device by default; a mapping that
    // mirrors the picture turns the logical direction round.
    bool counterClockwise = m_state.arcDirection != gdi::kArcClockwise;
    if (transform().determinant() < 0) counterClockwise = !counterClockwise;
    double sweep;
    if (counterClockwise) {
        sweep = std::fmod(a1 - a0 + 720, 360);
        if (sweep <= 1e-9) sweep = 360;
    } else {
        sweep = -std::fmod(a0 - a1 + 720, 360);
        if (sweep >= -1e-9) sweep = -360;
    }
    QPainterPath path;
    if (kind == ArcKind::Pie) {
        path.moveTo(box.center());
        path.arcTo(box, a0, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, a0);
        if (kind == ArcKind::ArcTo) {
            QPainterPath withLine(m_state.current);
            withLine.lineTo(path.currentPosition());
            withLine.arcTo(box, a0, sweep);
            return withLine;
        }
        path.arcTo(box, a0, sweep);
        if (kind == ArcKind::Chord) path.closeSubpath();
    }
    return path;
}

void MetafileCanvas::arc(ArcKind kind, const QRectF& box, QPointF start, QPointF end) {
    const QPainterPath path = arcPath(kind, box, start, end);
    if (kind == ArcKind::ArcTo) m_state.current = path.currentPosition();
    drawShape(path, kind == ArcKind::Chord || kind == ArcKind::Pie, true);
}

void MetafileCanvas::angleArc(QPointF centre, double radius, double startDegrees,
                              double sweepDegrees) {
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees)) return;
    // Sweeps beyond a full turn draw the same circle again.
    sweepDegrees = std::clamp(sweepDegrees, -720.0, 720.0);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(m_state.current);
    QPainterPath arcOnly;
    arcOnly.arcMoveTo(box, startDegrees);
    path.lineTo(arcOnly.currentPosition());
    path.arcTo(box, startDegrees, sweepDegrees);
    m_state.current = path.currentPosition();
    drawShape(path, false, true);
}

void MetafileCanvas::setPixel(QPointF point, QColor colour) {
    const QTransform t = transform();
    if (!m_painter || m_inPath || !drawable(t) || !charge(1)) return;
    const QPointF at = t.map(point);
    if (!saneBounds(QRectF(at, at))) return;
    m_painter->setWorldTransform(QTransform());
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter->fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), colour);
}

// ---------------------------------------------------------------------------
// Text

QString MetafileCanvas::decodeText(const char* bytes, std::size_t count, std::uint8_t charset) {
    const char* codec = "windows-1252";
    switch (charset) {
    case 128:
        codec = "Shift_JIS";
        break;
    case 129:
        codec = "EUC-KR";
        break;
    case 134:
        codec = "GBK";
        break;
    case 136:
        codec = "Big5";
        break;
    case 161:
        codec = "windows-1253";
        break;
    case 162:
        codec = "windows-1254";
        break;
    case 177:
        codec = "windows-1255";
        break;
    case 178:
        codec = "windows-1256";
        break;
    case 186:
        codec = "windows-1257";
        break;
    case 204:
        codec = "windows-1251";
        break;
    case 238:
        codec = "windows-1250";
        break;
    default:
        break;
    }
    const QByteArrayView view(bytes, static_cast<qsizetype>(count));
    QStringDecoder decoder(codec);
    if (!decoder.isValid()) return QString::fromLatin1(view);
    return decoder.decode(view);
}

void MetafileCanvas::textOut(QPointF reference, const QString& fullText, std::uint32_t options,
                             const std::optional<QRectF>& rect,
                             const std::vector<double>& advances) {
    const QTransform t = transform();
    if (!m_painter || m_inPath || !drawable(t)) return;
    const QString text = fullText.left(kMaxTextLength);
    if (!charge(4 * static_cast<std::size_t>(text.size()))) return;

    const bool updateCp = (m_state.textAlign & gdi::kAlignUpdateCp) != 0;
    const QPointF anchor = t.map(updateCp ? m_state.current : reference);
    if (!saneBounds(QRectF(anchor, anchor))) return;
    const double sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());

    m_painter->save();
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (rect) {
        const QRectF box = t.mapRect(boxOf(*rect));
        if (saneBounds(box)) {
            m_painter->setWorldTransform(QTransform());
            if (options & gdi::kTextOpaque) m_painter->fillRect(box, m_state.bkColour);
            if (options & gdi::kTextClipped) m_painter->setClipRect(box, Qt::IntersectClip);
        }
    }

    const MetaFont& f = m_state.font;
    // Only faces installed here are asked for by name: every unknown name
    // costs the font system a lookup it keeps for good, and a file can name
    // any number of them.
    QFont font(!f.face.isEmpty() && QFontDatabase::hasFamily(f.face)
                   ? f.face
                   : QStringLiteral("Sans Serif"));
    font.setWeight(
        static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    // A negative height is the characters' own height (the em); a positive
    // one the cell, leading included; zero asks for the default size.
    double pixels = f.height == 0 ? 16 : std::abs(static_cast<double>(f.height)) * sy;
    if (f.height > 0) {
        font.setPixelSize(100);
        const QFontMetricsF probe(font);
        const double cell = probe.ascent() + probe.descent();
        if (cell > 0) pixels = pixels * 100 / cell;
    }
    if (!(pixels >= 1) || text.isEmpty()) {
        m_painter->restore();
        return;
    }
    font.setPixelSize(static_cast<int>(std::lround(std::min(pixels, kMaxFontPixels))));
    const QFontMetricsF metrics(font);

    // Advances are logical units along the text's direction.
    double width = 0;
    const bool useAdvances = advances.size() >= static_cast<std::size_t>(text.size());
    if (useAdvances) {
        for (qsizetype i = 0; i < text.size(); ++i)
            width += advances[i] * sx;
    } else {
        width = metrics.horizontalAdvance(text);
    }

    double x = 0;
    switch (m_state.textAlign & gdi::kAlignHorizontalMask) {
    case gdi::kAlignRight:
        x = -width;
        break;
    case gdi::kAlignCenter:
        x = -width / 2;
        break;
    default:
        break;
    }
    double baseline = metrics.ascent();
    switch (m_state.textAlign & gdi::kAlignVerticalMask) {
    case gdi::kAlignBaseline:
        baseline = 0;
        break;
    case gdi::kAlignBottom:
        baseline = -metrics.descent();
        break;
    default:
        break;
    }

    QTransform placement;
    placement.translate(anchor.x(), anchor.y());
    placement.rotate(-f.escapement / 10.0);
    m_painter->setWorldTransform(placement);
    if (m_state.bkMode == gdi::kBkOpaque && !(options & gdi::kTextOpaque))
        m_painter->fillRect(
            QRectF(x, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
            m_state.bkColour);
    m_painter->setFont(font);
    m_painter->setPen(m_state.textColour);
    if (useAdvances) {
        double at = x;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A surrogate pair draws as one character at the first advance.
            qsizetype length = 1;
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                length = 2;
            m_painter->drawText(QPointF(at, baseline), text.mid(i, length));
            for (qsizetype k = 0; k < length; ++k)
                at += advances[i + k] * sx;
            i += length - 1;
        }
    } else {
        m_painter->drawText(QPointF(x, baseline), text);
    }
    m_painter->restore();

    if (updateCp && sx > 0) {
        const double angle = -f.escapement / 10.0 * M_PI / 180;
        const QPointF end = anchor + QPointF(std::cos(angle), std::sin(angle)) * width;
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        if (invertible) m_state.current = back.map(end);
    }
}

// ---------------------------------------------------------------------------
// Bitmaps

void MetafileCanvas::drawImage(const QRectF& destination, const QImage& image, const QRectF& source,
                               std::uint32_t rop, double opacity) {
    const QTransform t = transform();
    if (!m_painter || m_inPath || image.isNull() || !drawable(t) || !charge(64)) return;
    const QRectF deviceBox = t.mapRect(boxOf(destination));
    if (!saneBounds(deviceBox)) return;

    // A negative width or height mirrors the picture.
    QImage picture = image;
    QRectF target = destination;
    QRectF from = source.normalized().intersected(QRectF(image.rect()));
    if (from.isEmpty()) return;
    const bool flipX = target.width() < 0, flipY = target.height() < 0;
    if (flipX || flipY) {
        picture = image.copy(from.toAlignedRect()).mirrored(flipX, flipY);
        from = QRectF(picture.rect());
        target = target.normalized();
    }

    m_painter->setWorldTransform(t);
    m_painter->setCompositionMode(compositionForRop(rop));
    m_painter->setOpacity(std::clamp(opacity, 0.0, 1.0));
    m_painter->drawImage(target, picture, from);
    m_painter->setOpacity(1);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MetafileCanvas::patBlt(const QRectF& destination, std::uint32_t rop) {
    const QTransform t = transform();
    if (!m_painter || m_inPath || !drawable(t) || !charge(4)) return;
    if (!saneBounds(t.mapRect(boxOf(destination)))) return;
    m_painter->setWorldTransform(t);
    QBrush brush = makeBrush();
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rop) {
    case gdi::kRopBlackness:
        brush = QBrush(Qt::black);
        break;
    case gdi::kRopWhiteness:
        brush = QBrush(Qt::white);
        break;
    case gdi::kRopDstInvert:
        brush = QBrush(Qt::black);
        mode = QPainter::RasterOp_NotDestination;
        break;
    case gdi::kRopPatInvert:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    default:
        break;
    }
    m_painter->setCompositionMode(mode);
    m_painter->fillRect(boxOf(destination), brush);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---------------------------------------------------------------------------
// Path bracket

void MetafileCanvas::beginPath() {
    m_inPath = true;
    m_path = QPainterPath();
}

void MetafileCanvas::abortPath() {
    m_inPath = false;
    m_path = QPainterPath();
}

void MetafileCanvas::closeFigure() {
    if (m_inPath) m_path.closeSubpath();
}

void MetafileCanvas::fillPath() {
    m_inPath = false;
    paintDevicePath(m_path, true, false);
    m_path = QPainterPath();
}

void MetafileCanvas::strokePath() {
    m_inPath = false;
    paintDevicePath(m_path, false, true);
    m_path = QPainterPath();
}

void MetafileCanvas::strokeAndFillPath() {
    m_inPath = false;
    paintDevicePath(m_path, true, true);
    m_path = QPainterPath();
}

void MetafileCanvas::selectClipPath(std::uint32_t mode) {
    m_inPath = false;
    combineClip(m_path, mode);
    m_path = QPainterPath();
}

// ---------------------------------------------------------------------------
// Clip

void MetafileCanvas::applyClip() {
    if (!m_painter) return;
    m_painter->setWorldTransform(QTransform());
    if (m_state.clip)
        m_painter->setClipPath(m_outerClip ? m_outerClip->intersected(*m_state.clip)
                                           : *m_state.clip);
    else if (m_outerClip)
        m_painter->setClipPath(*m_outerClip);
    else
        m_painter->setClipping(false);
}

void MetafileCanvas::combineClip(const QPainterPath& devicePath, std::uint32_t mode) {
    const std::size_t complexity = static_cast<std::size_t>(
        devicePath.elementCount() + (m_state.clip ? m_state.clip->elementCount() : 0));
    if (!m_painter || !charge(complexity)) return;
    if (!saneBounds(devicePath.controlPointRect())) return;
    // No clip means everything; "everything" is a rectangle well beyond any
    // device the picture is drawn on.
    QPainterPath all;
    all.addRect(QRectF(-kMaxDeviceCoordinate, -kMaxDeviceCoordinate, 2 * kMaxDeviceCoordinate,
                       2 * kMaxDeviceCoordinate));
    const QPainterPath current = m_state.clip ? *m_state.clip : all;
    switch (mode) {
    case gdi::kRgnAnd:
        m_state.clip = current.intersected(devicePath);
        break;
    case gdi::kRgnOr:
        m_state.clip = current.united(devicePath);
        break;
    case gdi::kRgnXor:
        m_state.clip = current.united(devicePath).subtracted(current.intersected(devicePath));
        break;
    case gdi::kRgnDiff:
        m_state.clip = current.subtracted(devicePath);
        break;
    case gdi::kRgnCopy:
        m_state.clip = devicePath;
        break;
    default:
        return;
    }
    applyClip();
}

void MetafileCanvas::intersectClipRect(const QRectF& rect) {
    const QTransform t = transform();
    if (!m_painter || !drawable(t)) return;
    QPainterPath path;
    path.addRect(boxOf(rect));
    combineClip(t.map(path), gdi::kRgnAnd);
}

void MetafileCanvas::excludeClipRect(const QRectF& rect) {
    const QTransform t = transform();
    if (!m_painter || !drawable(t)) return;
    QPainterPath path;
    path.addRect(boxOf(rect));
    combineClip(t.map(path), gdi::kRgnDiff);
}

void MetafileCanvas::offsetClip(QPointF by) {
    const QTransform t = transform();
    if (!m_painter || !m_state.clip || !drawable(t)) return;
    const QPointF shift = t.map(by) - t.map(QPointF(0, 0));
    if (!saneBounds(QRectF(shift, shift))) return;
    m_state.clip->translate(shift);
    applyClip();
}

void MetafileCanvas::selectClipRects(const std::vector<QRectF>& deviceRects, std::uint32_t mode) {
    if (!m_painter) return;
    if (deviceRects.empty()) {
        // Only "copy" takes an empty region, and it means no clip at all.
        if (mode == gdi::kRgnCopy) {
            m_state.clip.reset();
            applyClip();
        }
        return;
    }
    const QTransform toSurface = m_deviceToTarget * m_targetToDevice;
    if (!charge(deviceRects.size())) return;
    QPainterPath path;
    if (deviceRects.size() > kMaxClipRects) {
        QRectF box;
        for (const QRectF& r : deviceRects)
            box |= r;
        path.addRect(box);
    } else {
        for (const QRectF& r : deviceRects)
            path.addRect(r);
        path = path.simplified();
    }
    combineClip(toSurface.map(path), mode);
}

void MetafileCanvas::selectObject(const MetaObject& object) {
    switch (object.kind) {
    case MetaObject::Pen:
        selectPen(object.pen);
        break;
    case MetaObject::Brush:
        selectBrush(object.brush);
        break;
    case MetaObject::Font:
        selectFont(object.font);
        break;
    case MetaObject::None:
    case MetaObject::Other:
        break;
    }
}
