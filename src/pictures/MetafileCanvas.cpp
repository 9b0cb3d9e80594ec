// The metafile canvas: construction, the drawing budget, the state and
// the mapping from logical units to the painter's device.

#include "pictures/MetafileCanvas.h"
#include "pictures/MetafileCanvasShared.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace metafile;

namespace {

// Drawing must end in bounded time whatever the file says. Every operation
// is charged its point count plus a fixed cost against one budget, and what
// it paints against another, in pixels filled (the painters estimate their
// rasteriser's work in that unit); drawing stops once either is spent. The
// painting budget is an allowance plus kCoverings paintings of the whole
// visible canvas: it grows with the picture drawn, never with what the file
// claims. Real drawings use a small fraction of both.
constexpr std::size_t kDrawBudget = 8'000'000;
constexpr std::size_t kOperationCost = 16;
constexpr double kPaintAllowance = 1 << 26;
constexpr double kCoverings = 16;
// Saved states kept at most; further saves are ignored.
constexpr std::size_t kMaxSavedStates = 1024;
// Decoding an embedded bitmap costs one unit of the budget per this many pixels.
constexpr std::int64_t kPixelsPerUnit = 8;

bool finiteTransform(const QTransform& t) {
    const double values[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(),
                             t.m23(), t.m31(), t.m32(), t.m33()};
    return std::all_of(std::begin(values), std::end(values),
                       [](double v) { return std::isfinite(v); });
}

} // namespace

MetafileCanvas::MetafileCanvas(QPainter* painter, const QTransform& deviceToTarget)
    : m_painter(painter), m_deviceToTarget(deviceToTarget), m_budget(kDrawBudget) {
    if (!m_painter) return;
    m_painter->save();
    m_targetToDevice = m_painter->worldTransform();
    if (m_painter->hasClipping()) m_outerClip = m_targetToDevice.map(m_painter->clipPath());
    if (const QPaintDevice* device = m_painter->device())
        m_visible = QRectF(0, 0, device->width(), device->height());
    if (m_outerClip) m_visible &= m_outerClip->boundingRect();
    m_paintBudget = kPaintAllowance + m_visible.width() * m_visible.height() * kCoverings;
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

// A zero extent would divide by zero: it is refused, and the old one stays.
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

bool MetafileCanvas::spend(std::size_t units) {
    if (units > m_budget) {
        m_budget = 0;
        return false;
    }
    m_budget -= units;
    return true;
}

bool MetafileCanvas::charge(std::size_t points) {
    return spend(kOperationCost + points);
}

bool MetafileCanvas::spendPainting(double pixels) {
    // Once either budget is spent, nothing more is drawn.
    if (!(pixels <= m_paintBudget)) {
        m_paintBudget = 0;
        m_budget = 0;
        return false;
    }
    m_paintBudget -= pixels;
    return true;
}

bool MetafileCanvas::chargeArea(const QRectF& deviceBox) {
    const QRectF painted = deviceBox.normalized() & m_visible;
    return spendPainting(painted.isEmpty() ? 0 : painted.width() * painted.height());
}

void MetafileCanvas::noteDrawn(const QRectF& deviceBox) {
    if (m_painter || !saneBounds(deviceBox)) return;
    // A line or a single pixel has no area but still counts: QRectF's own
    // union would drop it.
    const QRectF box = deviceBox.normalized();
    if (!m_drawn) {
        m_drawn = box;
        return;
    }
    m_drawn =
        QRectF(QPointF(std::min(m_drawn->left(), box.left()), std::min(m_drawn->top(), box.top())),
               QPointF(std::max(m_drawn->right(), box.right()),
                       std::max(m_drawn->bottom(), box.bottom())));
}

void MetafileCanvas::markDrawn(const QRectF& box) {
    const QTransform t = transform();
    if (!m_painter && drawable(t)) noteDrawn(t.mapRect(boxOf(box)));
}

bool MetafileCanvas::chargePixels(std::int64_t pixels) {
    return m_painter && pixels >= 0 && charge(static_cast<std::size_t>(pixels / kPixelsPerUnit));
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
