// The metafile canvas: the path bracket and the clip.

#include "pictures/MetafileCanvas.h"
#include "pictures/MetafileCanvasShared.h"

#include <QPainter>

using namespace metafile;

namespace {

// A clip built from more rectangles than this uses their bounding box.
constexpr std::size_t kMaxClipRects = 64;

} // namespace

// Starts an empty path and drops one still pending. The path is held in device coordinates, so
// later mapping changes do not move it. endPath only lowers the flag; the path then waits for the
// fill, stroke or clip method that consumes and empties it.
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

// Also ends a bracket that is still open. The path is emptied only after painting, and even if
// nothing could be painted.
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

// The path needs no mapping, since the clip is kept in device coordinates too.
void MetafileCanvas::selectClipPath(std::uint32_t mode) {
    m_inPath = false;
    combineClip(m_path, mode);
    m_path = QPainterPath();
}

// ---------------------------------------------------------------------------
// Clip

void MetafileCanvas::applyClip() {
    if (!m_painter) return;
    // The clips are in device coordinates, and setClipPath would map them through whatever
    // transform the last drawing left.
    m_painter->setWorldTransform(QTransform());
    // The painter's clip is rebuilt from the state each time, so a restored state can widen it
    // again, but never beyond the clip the painter came with.
    if (m_state.clip)
        m_painter->setClipPath(m_outerClip ? m_outerClip->intersected(*m_state.clip)
                                           : *m_state.clip);
    else if (m_outerClip)
        m_painter->setClipPath(*m_outerClip);
    else
        m_painter->setClipping(false);
}

void MetafileCanvas::combineClip(const QPainterPath& devicePath, std::uint32_t mode) {
    // Path operations cost by element count: two rectangles of 5 elements each are charged 16 + 10
    // = 26 units.
    const std::size_t complexity = static_cast<std::size_t>(
        devicePath.elementCount() + (m_state.clip ? m_state.clip->elementCount() : 0));
    if (!m_painter || !charge(complexity)) return;
    if (!saneBounds(devicePath.controlPointRect())) return;
    // No clip means everything; "everything" is a rectangle well beyond any
    // device the picture is drawn on.
    QPainterPath all;
    all.addRect(QRectF(-kMaxDeviceCoordinate, -kMaxDeviceCoordinate, 2 * kMaxDeviceCoordinate,
                       2 * kMaxDeviceCoordinate));
    // With no clip set, excluding a rectangle therefore leaves everything but that rectangle, and
    // "or" still leaves everything.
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
        // An unknown mode keeps the old clip, though its cost is already charged.
        return;
    }
    applyClip();
}

void MetafileCanvas::intersectClipRect(const QRectF& rect) {
    const QTransform t = transform();
    if (!m_painter || !drawable(t)) return;
    QPainterPath path;
    path.addRect(boxOf(rect));
    // Mapping the outline, not its bounding box, keeps a rotated rectangle rotated.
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
    // An offset is a distance, so the translation must cancel out: with scale 2 and translation
    // 100, an offset of 5 gives 110 - 100 = 10.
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
    // The rectangles are already in the metafile's device units, so the world and page transforms
    // are left out.
    const QTransform toSurface = m_deviceToTarget * m_targetToDevice;
    if (!charge(deviceRects.size())) return;
    QPainterPath path;
    // 64 rectangles keep their exact shape; 65 become one box that also covers the gaps between
    // them.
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
    // This charges the budget again, now for the elements of the finished path.
    combineClip(toSurface.map(path), mode);
}
