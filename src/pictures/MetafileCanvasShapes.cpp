// The metafile canvas: lines, polygons, curves, rectangles, ellipses, arcs
// and single pixels.

#include "pictures/MetafileCanvas.h"
#include "pictures/MetafileCanvasShared.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace metafile;

namespace {

// The parametric angle (degrees, counter-clockwise on screen) at which the
// ray from the ellipse's centre through a point meets the ellipse.
double ellipseAngle(const QRectF& box, QPointF point) {
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    if (rx <= 0 || ry <= 0) return 0;
    return std::atan2(-(point.y() - c.y()) / ry, (point.x() - c.x()) / rx) * 180 / M_PI;
}

} // namespace

void MetafileCanvas::drawShape(const QPainterPath& path, bool fill, bool stroke) {
    const QTransform t = transform();
    if (m_inPath) {
        if (drawable(t) && charge(static_cast<std::size_t>(path.elementCount())))
            m_path.addPath(t.map(path));
        return;
    }
    if (!m_painter) {
        if (drawable(t)) noteDrawn(t.mapRect(path.controlPointRect()));
        return;
    }
    if (m_state.rop2 == gdi::kRop2Nop || !drawable(t)) return;
    if (!charge(static_cast<std::size_t>(path.elementCount()))) return;
    const QRectF bounds = t.mapRect(path.controlPointRect());
    if (!saneBounds(bounds)) return;
    const QPen pen = stroke ? makePen(t, bounds) : QPen(Qt::NoPen);
    if (!chargePath(t.map(path), fill, pen, std::hypot(t.m11(), t.m12()))) return;

    QPainterPath shape = path;
    shape.setFillRule(m_state.polyFillMode == gdi::kFillWinding ? Qt::WindingFill
                                                                : Qt::OddEvenFill);
    m_painter->setWorldTransform(t);
    applyRop2();
    m_painter->setPen(pen);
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
    if (!chargePath(devicePath, fill, pen, 1)) return;
    m_painter->setWorldTransform(QTransform());
    applyRop2();
    m_painter->setPen(pen);
    m_painter->setBrush(fill ? makeBrush() : QBrush(Qt::NoBrush));
    m_painter->drawPath(shape);
}

// What the rasteriser's work on a path costs, in pixels filled. A fill
// covers at most the pixels of its box; on every row it also steps through
// the edges crossing that row, once for each of them (each row sorts its
// crossings), so many long edges over the same rows cost far more than
// their area: up to edges × rows stepped. A wide pen is filled as an outline
// with both sides of every edge. A thin pen steps along its lines pixel by
// pixel, each pixel a span of its own.
bool MetafileCanvas::chargePath(const QPainterPath& devicePath, bool fill, const QPen& pen,
                                double penScale) {
    constexpr double kEdgeStepCost = 8;
    constexpr double kThinLinePixelCost = 64;
    const bool stroked = pen.style() != Qt::NoPen;
    const bool thin = stroked && pen.isCosmetic();
    const double width = !stroked ? 0 : thin ? pen.widthF() : pen.widthF() * penScale;
    // A pen reaches past the outline, up to its whole width at a mitred corner.
    const double reach = width + 1;

    double edges = 0, rows = 0, thinLength = 0;
    const auto edge = [&](QPointF a, QPointF b) {
        const QRectF box = QRectF(a, b).normalized().adjusted(-reach, -reach, reach, reach);
        const QRectF seen = box & m_visible;
        if (seen.isEmpty()) return;
        edges += 1;
        rows += seen.height();
        if (thin) thinLength += std::hypot(seen.width(), seen.height());
    };
    QPointF start, previous;
    bool open = false;
    for (int i = 0; i < devicePath.elementCount(); ++i) {
        const QPainterPath::Element e = devicePath.elementAt(i);
        if (e.isMoveTo()) {
            if (fill && open) edge(previous, start);
            start = e;
            open = true;
        } else {
            edge(previous, e);
        }
        previous = e;
    }
    if (fill && open) edge(previous, start);

    double cost = 0;
    if (fill || (stroked && !thin)) {
        const QRectF box = devicePath.controlPointRect().adjusted(-reach, -reach, reach, reach);
        const QRectF seen = box & m_visible;
        if (!seen.isEmpty()) cost += seen.width() * seen.height();
    }
    if (fill) cost += kEdgeStepCost * edges * rows;
    if (stroked && !thin) cost += kEdgeStepCost * 4 * edges * rows;
    if (thin) cost += kThinLinePixelCost * thinLength;
    return spendPainting(cost);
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
    if (!m_painter) {
        if (drawable(t)) noteDrawn(QRectF(t.map(point), t.map(point)));
        return;
    }
    if (m_inPath || !drawable(t) || !charge(1)) return;
    const QPointF at = t.map(point);
    if (!saneBounds(QRectF(at, at))) return;
    m_painter->setWorldTransform(QTransform());
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter->fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), colour);
}
