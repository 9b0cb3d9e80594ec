// The metafile canvas: pens, brushes, stock objects and the mixing of
// what is drawn with what is there.

#include "pictures/MetafileCanvas.h"
#include "pictures/MetafileCanvasShared.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Widest pen drawn, in device pixels: beyond this a drawing says nothing
// more, it only costs time.
constexpr double kMaxPenPixels = 4096;
// A dashed outline longer than this (device pixels across its bounds) is
// drawn solid: its dashes would be too many to draw in reasonable time.
constexpr double kMaxDashedExtent = 100000;

// The objects every device has, selected by number without being created.
// Fonts all stand for the default font; the palette selects nothing.
struct StockObject {
    std::uint32_t index;
    MetaObject::Kind kind;
    std::uint32_t style;    // pen or brush style
    std::uint32_t colorRef; // 0x00BBGGRR
};

constexpr StockObject kStockObjects[] = {
    {0, MetaObject::Brush, gdi::kBrushSolid, 0xFFFFFF},  // white brush
    {1, MetaObject::Brush, gdi::kBrushSolid, 0xC0C0C0},  // light grey brush
    {2, MetaObject::Brush, gdi::kBrushSolid, 0x808080},  // grey brush
    {3, MetaObject::Brush, gdi::kBrushSolid, 0x404040},  // dark grey brush
    {4, MetaObject::Brush, gdi::kBrushSolid, 0x000000},  // black brush
    {5, MetaObject::Brush, gdi::kBrushNull, 0xFFFFFF},   // null brush
    {6, MetaObject::Pen, gdi::kPenSolid, 0xFFFFFF},      // white pen
    {7, MetaObject::Pen, gdi::kPenSolid, 0x000000},      // black pen
    {8, MetaObject::Pen, gdi::kPenNull, 0x000000},       // null pen
    {10, MetaObject::Font, 0, 0},                        // OEM fixed font
    {11, MetaObject::Font, 0, 0},                        // ANSI fixed font
    {12, MetaObject::Font, 0, 0},                        // ANSI variable font
    {13, MetaObject::Font, 0, 0},                        // system font
    {14, MetaObject::Font, 0, 0},                        // device default font
    {15, MetaObject::Other, 0, 0},                       // default palette
    {16, MetaObject::Font, 0, 0},                        // system fixed font
    {17, MetaObject::Font, 0, 0},                        // default GUI font
    {18, MetaObject::Brush, gdi::kBrushSolid, 0xFFFFFF}, // DC brush, as it starts
    {19, MetaObject::Pen, gdi::kPenSolid, 0x000000},     // DC pen, as it starts
};

} // namespace

bool MetafileCanvas::selectStockObject(std::uint32_t index) {
    const auto row = std::find_if(std::begin(kStockObjects), std::end(kStockObjects),
                                  [index](const StockObject& o) { return o.index == index; });
    if (row == std::end(kStockObjects)) return false;
    MetaObject object;
    object.kind = row->kind;
    if (row->kind == MetaObject::Pen) {
        object.pen.style = row->style;
        object.pen.colour = gdi::colourOf(row->colorRef);
    } else if (row->kind == MetaObject::Brush) {
        object.brush.style = row->style;
        object.brush.colour = gdi::colourOf(row->colorRef);
    }
    selectObject(object);
    return true;
}

QPen MetafileCanvas::makePen(const QTransform& t, const QRectF& deviceBounds) const {
    const MetaPen& p = m_state.pen;
    const std::uint32_t style = p.style & gdi::kPenStyleMask;
    if (style == gdi::kPenNull) return QPen(Qt::NoPen);

    QColor colour = p.colour;
    if (m_state.rop2 == gdi::kRop2Black) colour = Qt::black;
    if (m_state.rop2 == gdi::kRop2White) colour = Qt::white;
    QPen pen(colour);

    // A pen's width is in logical units along x; a pen narrower than one
    // device pixel still draws one pixel.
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
