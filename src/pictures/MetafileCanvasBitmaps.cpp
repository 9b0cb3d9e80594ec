// The metafile canvas: bitmaps and the raster operations of bit-block
// transfers.

#include "pictures/MetafileCanvas.h"
#include "pictures/MetafileCanvasShared.h"

#include <QPainter>

#include <algorithm>

using namespace metafile;

namespace {

// Paints bitmaps and source-less rectangle fills straight through QPainter, with the raster
// operation code turned into a composition mode. Both drawing methods build the logical-to-device
// transform and must pass the drawing and painting budgets before they touch the painter. They
// replace its world transform and leave it so, but put the composition mode back to source-over,
// which later drawing would otherwise inherit.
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
    // Plain copy and unlisted codes blend, so image alpha and opacity take effect.
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

void MetafileCanvas::drawImage(const QRectF& destination, const QImage& image, const QRectF& source,
                               std::uint32_t rop, double opacity) {
    const QTransform t = transform();
    if (!m_painter || m_inPath || image.isNull() || !drawable(t) || !charge(64)) return;
    const QRectF deviceBox = t.mapRect(boxOf(destination));
    if (!saneBounds(deviceBox) || !chargeArea(deviceBox)) return;

    // A negative width or height mirrors the picture.
    QImage picture = image;
    QRectF target = destination;
    QRectF from = source.normalized().intersected(QRectF(image.rect()));
    if (from.isEmpty()) return;
    const bool flipX = target.width() < 0, flipY = target.height() < 0;
    if (flipX || flipY) {
        // Only the source part is copied, widened to whole pixels: x 10.5 to 14.5 becomes 10 to
        // 15. The copy has its own coordinates, so the source rectangle must then cover all of it.
        picture = image.copy(from.toAlignedRect()).mirrored(flipX, flipY);
        from = QRectF(picture.rect());
        // Width -40 at x 100 becomes width 40 at x 60.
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
    // Bounds are noted even inside a path bracket and cost no budget.
    if (!m_painter) {
        markDrawn(destination);
        return;
    }
    if (m_inPath || !drawable(t) || !charge(4)) return;
    const QRectF deviceBox = t.mapRect(boxOf(destination));
    if (!saneBounds(deviceBox) || !chargeArea(deviceBox)) return;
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
        // The colour is ignored here, but a solid brush is needed: a null or hatched one would
        // leave pixels uninverted.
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
