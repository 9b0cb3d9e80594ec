#pragma once
// The drawing context both metafile players drive: the objects selected
// (pen, brush, font), the colours and modes, the window/viewport mapping,
// the world transform, the clip, the path bracket and the saved states, and
// the drawing operations, carried out with QPainter.
//
// A canvas without a painter keeps all the state and draws nothing; the
// players run on one at load time to walk and check every record.

#include "pictures/MetafileRecords.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace gdi {

// Pen styles (the low nibble), end caps and joins of a pen's style word.
inline constexpr std::uint32_t kPenStyleMask = 0x0F, kPenSolid = 0, kPenDash = 1, kPenDot = 2,
                               kPenDashDot = 3, kPenDashDotDot = 4, kPenNull = 5,
                               kPenInsideFrame = 6, kPenUserStyle = 7, kPenAlternate = 8;
inline constexpr std::uint32_t kPenEndCapMask = 0x0F00, kPenEndCapSquare = 0x0100,
                               kPenEndCapFlat = 0x0200;
inline constexpr std::uint32_t kPenJoinMask = 0xF000, kPenJoinBevel = 0x1000,
                               kPenJoinMiter = 0x2000;
inline constexpr std::uint32_t kPenGeometric = 0x00010000;

// Brush styles and hatches.
inline constexpr std::uint32_t kBrushSolid = 0, kBrushNull = 1, kBrushHatched = 2,
                               kBrushPattern = 3, kBrushDibPattern = 5, kBrushDibPatternPt = 6;
inline constexpr std::uint32_t kHatchHorizontal = 0, kHatchVertical = 1, kHatchFDiagonal = 2,
                               kHatchBDiagonal = 3, kHatchCross = 4, kHatchDiagCross = 5;

// Map modes.
inline constexpr int kMapText = 1, kMapLoMetric = 2, kMapHiMetric = 3, kMapLoEnglish = 4,
                     kMapHiEnglish = 5, kMapTwips = 6, kMapIsotropic = 7, kMapAnisotropic = 8;

// Background modes, fill modes, arc directions.
inline constexpr int kBkTransparent = 1, kBkOpaque = 2;
inline constexpr int kFillAlternate = 1, kFillWinding = 2;
inline constexpr int kArcCounterClockwise = 1, kArcClockwise = 2;

// Mixing of pen and brush with what is already there (the binary raster operations).
inline constexpr int kRop2Black = 1, kRop2Not = 6, kRop2XorPen = 7, kRop2MaskPen = 9, kRop2Nop = 11,
                     kRop2CopyPen = 13, kRop2MergePen = 15, kRop2White = 16;

// Text alignment flags.
inline constexpr std::uint32_t kAlignUpdateCp = 1, kAlignRight = 2, kAlignCenter = 6,
                               kAlignHorizontalMask = 6, kAlignBottom = 8, kAlignBaseline = 24,
                               kAlignVerticalMask = 24;
// Text output options.
inline constexpr std::uint32_t kTextOpaque = 2, kTextClipped = 4;

// Ternary raster operations of the bit-block transfers.
inline constexpr std::uint32_t kRopSrcCopy = 0x00CC0020, kRopSrcPaint = 0x00EE0086,
                               kRopSrcAnd = 0x008800C6, kRopSrcInvert = 0x00660046,
                               kRopNotSrcCopy = 0x00330008, kRopPatCopy = 0x00F00021,
                               kRopPatInvert = 0x005A0049, kRopDstInvert = 0x00550009,
                               kRopBlackness = 0x00000042, kRopWhiteness = 0x00FF0062;

// Region combination modes of clip operations.
inline constexpr std::uint32_t kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5;

// The 0x00BBGGRR colour word of both formats as an opaque colour.
inline QColor colourOf(std::uint32_t colorRef) {
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

} // namespace gdi

struct MetaPen {
    std::uint32_t style = gdi::kPenSolid;
    double width = 0; // logical units; 0 is one device pixel
    QColor colour = Qt::black;
    bool cosmetic = false; // always one device pixel wide
};

struct MetaBrush {
    std::uint32_t style = gdi::kBrushSolid;
    QColor colour = Qt::white;
    std::uint32_t hatch = 0;
    QImage pattern; // for pattern brushes
};

struct MetaFont {
    std::int32_t height = 0;     // logical units: < 0 the character height, > 0 the cell height
    std::int32_t escapement = 0; // tenths of a degree, counter-clockwise
    std::int32_t weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    std::uint8_t charset = 0;
    QString face;
};

// One entry of a player's object table.
struct MetaObject {
    enum Kind { None, Pen, Brush, Font, Other } kind = None;
    MetaPen pen;
    MetaBrush brush;
    MetaFont font;
};

class MetafileCanvas {
public:
    // Selects a pen, brush or font from a player's object table; other kinds
    // select nothing.
    void selectObject(const MetaObject& object);

    // painter may be null: the canvas then keeps state and draws nothing.
    // deviceToTarget maps the metafile's device space into the painter's
    // logical space.
    MetafileCanvas(QPainter* painter, const QTransform& deviceToTarget);
    ~MetafileCanvas();
    MetafileCanvas(const MetafileCanvas&) = delete;
    MetafileCanvas& operator=(const MetafileCanvas&) = delete;

    // Whether the canvas draws, or only keeps state.
    bool drawing() const { return m_painter != nullptr; }
    // A canvas that only keeps state notes where things would be drawn: the
    // bounding box, in its device units, of the coordinates of every shape,
    // pixel, text reference point and bitmap; nothing when nothing was drawn.
    std::optional<QRectF> drawnBounds() const { return m_drawn; }
    // Notes a box (logical units) as drawn, for what the players do not hand
    // to the canvas on a canvas that does not draw (bitmaps, text).
    void markDrawn(const QRectF& box);
    // Charges decoding an embedded bitmap of that many pixels against the
    // drawing budget; false when the bitmap should not be decoded.
    bool chargePixels(std::int64_t pixels);
    std::uint8_t fontCharset() const { return m_state.font.charset; }

    // The reference device's resolution, for the metric map modes.
    void setDevicePixelsPerMillimetre(double x, double y);

    // --- state
    void setMapMode(int mode);
    void setWindowOrg(QPointF origin) { m_state.windowOrg = origin; }
    void setWindowExt(QSizeF extent);
    void setViewportOrg(QPointF origin) { m_state.viewportOrg = origin; }
    void setViewportExt(QSizeF extent);
    void offsetWindowOrg(QPointF by) { m_state.windowOrg += by; }
    void offsetViewportOrg(QPointF by) { m_state.viewportOrg += by; }
    void scaleWindowExt(int xNum, int xDenom, int yNum, int yDenom);
    void scaleViewportExt(int xNum, int xDenom, int yNum, int yDenom);
    void setWorldTransform(const QTransform& transform);
    // mode: 1 identity, 2 multiply on the left, 3 on the right, 4 set.
    void modifyWorldTransform(const QTransform& transform, std::uint32_t mode);
    void setBkMode(int mode) { m_state.bkMode = mode; }
    void setBkColour(QColor colour) { m_state.bkColour = colour; }
    void setTextColour(QColor colour) { m_state.textColour = colour; }
    void setTextAlign(std::uint32_t align) { m_state.textAlign = align; }
    void setPolyFillMode(int mode) { m_state.polyFillMode = mode; }
    void setRop2(int rop) { m_state.rop2 = rop; }
    void setArcDirection(int direction) { m_state.arcDirection = direction; }
    void saveState();
    // relative < 0 pops that many states; > 0 goes back to that saved state.
    void restoreState(int which);

    void selectPen(const MetaPen& pen) { m_state.pen = pen; }
    void selectBrush(const MetaBrush& brush) { m_state.brush = brush; }
    void selectFont(const MetaFont& font) { m_state.font = font; }
    // The stock objects (white brush … default GUI font); false for an unknown one.
    bool selectStockObject(std::uint32_t index);

    // --- clip (rectangles in logical units)
    void intersectClipRect(const QRectF& rect);
    void excludeClipRect(const QRectF& rect);
    void offsetClip(QPointF by);
    // rects in device units; mode one of gdi::kRgn*. An empty list with copy
    // removes the clip.
    void selectClipRects(const std::vector<QRectF>& deviceRects, std::uint32_t mode);

    // --- drawing (logical units)
    QPointF currentPosition() const { return m_state.current; }
    void moveTo(QPointF point) { m_state.current = point; }
    void lineTo(QPointF point);
    void polyline(const std::vector<QPointF>& points, bool fromCurrent);
    void polygon(const std::vector<QPointF>& points);
    void polyPolygon(const std::vector<std::vector<QPointF>>& polygons);
    void polyPolyline(const std::vector<std::vector<QPointF>>& lines);
    void polyBezier(const std::vector<QPointF>& points, bool fromCurrent);
    void rectangle(const QRectF& box);
    void roundRect(const QRectF& box, QSizeF corner);
    void ellipse(const QRectF& box);
    enum class ArcKind { Arc, ArcTo, Chord, Pie };
    void arc(ArcKind kind, const QRectF& box, QPointF start, QPointF end);
    void angleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees);
    void setPixel(QPointF point, QColor colour);
    // options: gdi::kTextOpaque / kTextClipped with rect; advances (logical
    // units, one per character) may be empty.
    void textOut(QPointF reference, const QString& text, std::uint32_t options,
                 const std::optional<QRectF>& rect, const std::vector<double>& advances);
    // Draws the source rectangle of the image into the destination (logical
    // units) with a ternary raster operation. constantAlpha < 255 or an image
    // with alpha blends.
    void drawImage(const QRectF& destination, const QImage& image, const QRectF& source,
                   std::uint32_t rop, double opacity = 1);
    // Fills a rectangle with the brush (or black, white, inverted) by a
    // raster operation without a source.
    void patBlt(const QRectF& destination, std::uint32_t rop);

    // --- path bracket
    void beginPath();
    void endPath() { m_inPath = false; }
    void abortPath();
    void closeFigure();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void selectClipPath(std::uint32_t mode);

    // The 8-bit text of a font's character set as Unicode.
    static QString decodeText(const char* bytes, std::size_t count, std::uint8_t charset);

private:
    struct State {
        MetaPen pen;
        MetaBrush brush;
        MetaFont font;
        QColor textColour = Qt::black, bkColour = Qt::white;
        int bkMode = gdi::kBkOpaque;
        std::uint32_t textAlign = 0;
        int polyFillMode = gdi::kFillAlternate;
        int rop2 = gdi::kRop2CopyPen;
        int arcDirection = gdi::kArcCounterClockwise;
        int mapMode = gdi::kMapText;
        QPointF windowOrg, viewportOrg;
        QSizeF windowExt{1, 1}, viewportExt{1, 1};
        QTransform world;
        QPointF current;
        std::optional<QPainterPath> clip; // in the painter's device coordinates
    };

    // Logical units to the painter's device coordinates.
    QTransform transform() const;
    QTransform pageTransform() const;
    bool drawable(const QTransform& t) const;
    // Counts work against the drawing budget; false once it is spent.
    bool charge(std::size_t points);
    // Charges painting the part of a device-space box the painter can reach.
    bool chargeArea(const QRectF& deviceBox);
    // Charges painting a device-space path with or without a fill, with the
    // pen (whose width is in units that penScale takes to device pixels).
    bool chargePath(const QPainterPath& devicePath, bool fill, const QPen& pen, double penScale);
    bool spend(std::size_t units);
    bool spendPainting(double pixels);
    void noteDrawn(const QRectF& deviceBox);
    // Draws a logical-unit path with the current pen and/or brush, or adds it
    // to the path bracket.
    void drawShape(const QPainterPath& path, bool fill, bool stroke);
    void paintDevicePath(const QPainterPath& devicePath, bool fill, bool stroke);
    QPen makePen(const QTransform& t, const QRectF& deviceBounds) const;
    QBrush makeBrush() const;
    void applyRop2();
    void applyClip();
    void combineClip(const QPainterPath& devicePath, std::uint32_t mode);
    QPainterPath arcPath(ArcKind kind, const QRectF& box, QPointF start, QPointF end) const;

    QPainter* m_painter;
    QTransform m_deviceToTarget;
    QTransform m_targetToDevice;             // the painter's own transform at the start
    std::optional<QPainterPath> m_outerClip; // the painter's clip at the start
    double m_pixelsPerMmX = 96 / 25.4, m_pixelsPerMmY = 96 / 25.4;
    State m_state;
    std::vector<State> m_saved;
    bool m_inPath = false;
    QPainterPath m_path; // the path bracket, in the painter's device coordinates
    // What the painter can reach, in its device coordinates: its device, and
    // its clip when it has one.
    QRectF m_visible;
    std::size_t m_budget;
    double m_paintBudget = 0; // in pixels filled
    std::optional<QRectF> m_drawn;
};
