// The enhanced metafile player: 32-bit records, each "type, size, fields".

#include "pictures/MetafileDib.h"
#include "pictures/MetafilePlayer.h"

#include <vector>

using namespace emf;

namespace {

// Object handles beyond this are ignored: a real drawing uses a few dozen,
// and the table grows only as far as the largest handle used.
constexpr std::uint32_t kMaxObjects = 65536;

// Sizes of the fixed parts of the records the player reads, header included.
std::size_t fixedSize(std::uint32_t type) {
    switch (type) {
    case kPolyBezier:
    case kPolygon:
    case kPolyline:
    case kPolyBezierTo:
    case kPolylineTo:
    case kPolyBezier16:
    case kPolygon16:
    case kPolyline16:
    case kPolyBezierTo16:
    case kPolylineTo16:
        return 28; // bounds, point count
    case kPolyPolyline:
    case kPolyPolygon:
    case kPolyPolyline16:
    case kPolyPolygon16:
        return 32; // bounds, polygon count, point count
    case kSetWindowExtEx:
    case kSetWindowOrgEx:
    case kSetViewportExtEx:
    case kSetViewportOrgEx:
    case kSetBrushOrgEx:
    case kMoveToEx:
    case kLineTo:
    case kOffsetClipRgn:
        return 16;
    case kSetMapMode:
    case kSetBkMode:
    case kSetPolyFillMode:
    case kSetRop2:
    case kSetStretchBltMode:
    case kSetTextAlign:
    case kSetTextColor:
    case kSetBkColor:
    case kRestoreDc:
    case kSelectObject:
    case kDeleteObject:
    case kSetArcDirection:
    case kSelectClipPath:
        return 12;
    case kSetPixelV:
        return 20;
    case kExcludeClipRect:
    case kIntersectClipRect:
    case kEllipse:
    case kRectangle:
        return 24;
    case kScaleViewportExtEx:
    case kScaleWindowExtEx:
        return 24;
    case kSetWorldTransform:
        return 32;
    case kModifyWorldTransform:
        return 36;
    case kCreatePen:
        return 28;
    case kCreateBrushIndirect:
        return 24;
    case kAngleArc:
        return 28;
    case kRoundRect:
        return 32;
    case kArc:
    case kChord:
    case kPie:
    case kArcTo:
        return 40;
    case kExtSelectClipRgn:
        return 16;
    case kBitBlt:
        return 100;
    case kStretchBlt:
    case kAlphaBlend:
        return 108;
    case kSetDiBitsToDevice:
        return 76;
    case kStretchDiBits:
        return 80;
    case kExtCreateFontIndirectW:
        return 104; // handle and the 92-byte font description
    case kExtTextOutA:
    case kExtTextOutW:
        return 76;
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt:
        return 32;
    case kExtCreatePen:
        return 52;
    default:
        return kRecordHeaderSize;
    }
}

QPointF pointAt(ByteView r, std::size_t at) {
    return QPointF(r.i32(at), r.i32(at + 4));
}
QRectF rectAt(ByteView r, std::size_t at) {
    return QRectF(QPointF(r.i32(at), r.i32(at + 4)), QPointF(r.i32(at + 8), r.i32(at + 12)));
}
QTransform xformAt(ByteView r, std::size_t at) {
    return QTransform(r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16),
                      r.f32(at + 20));
}

// count points of 8 bytes (two 32-bit values) or 4 bytes (two 16-bit values)
// from offset at; nothing when the record is too short for them.
std::optional<std::vector<QPointF>> readPoints(ByteView r, std::size_t at, std::uint64_t count,
                                               bool small) {
    const std::size_t size = small ? 4 : 8;
    if (at > r.size() || count > (r.size() - at) / size) return std::nullopt;
    std::vector<QPointF> points;
    points.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = at + i * size;
        points.emplace_back(small ? r.i16(p) : r.i32(p), small ? r.i16(p + 2) : r.i32(p + 4));
    }
    return points;
}

// The groups of a poly-polygon record: polygon count, point count, the
// count of each polygon, then all points.
std::optional<std::vector<std::vector<QPointF>>> readPolyPoints(ByteView r, bool small) {
    const std::uint32_t polygons = r.u32(24);
    const std::uint32_t total = r.u32(28);
    constexpr std::size_t kCountsAt = 32;
    if (polygons > (r.size() - kCountsAt) / 4) return std::nullopt;
    const std::size_t pointsAt = kCountsAt + std::size_t{polygons} * 4;
    auto points = readPoints(r, pointsAt, total, small);
    if (!points) return std::nullopt;
    std::vector<std::vector<QPointF>> groups;
    groups.reserve(polygons);
    std::uint64_t next = 0;
    for (std::uint32_t i = 0; i < polygons; ++i) {
        const std::uint32_t n = r.u32(kCountsAt + 4 * std::size_t{i});
        if (n > total - next) return std::nullopt;
        groups.emplace_back(points->begin() + static_cast<std::ptrdiff_t>(next),
                            points->begin() + static_cast<std::ptrdiff_t>(next + n));
        next += n;
    }
    return groups;
}

// A part of the record named by an offset and a size: present only when it
// lies inside the record. A zero size is an empty part.
std::optional<ByteView> partAt(ByteView r, std::uint32_t offset, std::uint32_t size) {
    if (size == 0) return ByteView();
    if (!r.has(offset, size)) return std::nullopt;
    return r.sub(offset, size);
}

class EmfPlayer {
public:
    explicit EmfPlayer(MetafileCanvas& canvas) : m_canvas(canvas) {}
    bool play(ByteView data);

private:
    bool record(std::uint32_t type, ByteView r);
    void store(std::uint32_t index, MetaObject object);
    void select(std::uint32_t index);
    bool blit(std::uint32_t type, ByteView r);
    bool text(ByteView r, bool wide);

    MetafileCanvas& m_canvas;
    std::vector<MetaObject> m_objects;
};

bool EmfPlayer::play(ByteView data) {
    std::size_t offset = 0;
    bool first = true;
    while (offset < data.size()) {
        if (!data.has(offset, kRecordHeaderSize)) return false;
        const std::uint32_t type = data.u32(offset);
        const std::uint32_t size = data.u32(offset + 4);
        if (size < kRecordHeaderSize || size % 4 != 0 || !data.has(offset, size)) return false;
        const ByteView r = data.sub(offset, size);
        if (first && type != kHeader) return false;
        first = false;
        if (type == kEof) return true;
        if (size < fixedSize(type)) return false;
        if (!record(type, r)) return false;
        offset += size;
    }
    return !first;
}

void EmfPlayer::store(std::uint32_t index, MetaObject object) {
    // Handle 0 is the metafile itself.
    if (index == 0 || index >= kMaxObjects) return;
    if (index >= m_objects.size()) m_objects.resize(index + 1);
    m_objects[index] = std::move(object);
}

void EmfPlayer::select(std::uint32_t index) {
    if (index & kStockObjectFlag) {
        m_canvas.selectStockObject(index & ~kStockObjectFlag);
        return;
    }
    if (index >= m_objects.size()) return;
    m_canvas.selectObject(m_objects[index]);
}

bool EmfPlayer::record(std::uint32_t type, ByteView r) {
    MetafileCanvas& c = m_canvas;
    switch (type) {
    case kPolyBezier:
    case kPolygon:
    case kPolyline:
    case kPolyBezierTo:
    case kPolylineTo:
    case kPolyBezier16:
    case kPolygon16:
    case kPolyline16:
    case kPolyBezierTo16:
    case kPolylineTo16: {
        const bool small = type >= kPolyBezier16;
        const auto points = readPoints(r, 28, r.u32(24), small);
        if (!points) return false;
        switch (small ? type - kPolyBezier16 + kPolyBezier : type) {
        case kPolyBezier:
            c.polyBezier(*points, false);
            break;
        case kPolygon:
            c.polygon(*points);
            break;
        case kPolyline:
            c.polyline(*points, false);
            break;
        case kPolyBezierTo:
            c.polyBezier(*points, true);
            break;
        default:
            c.polyline(*points, true);
            break;
        }
        return true;
    }
    case kPolyPolyline:
    case kPolyPolygon:
    case kPolyPolyline16:
    case kPolyPolygon16: {
        const bool small = type == kPolyPolyline16 || type == kPolyPolygon16;
        const auto groups = readPolyPoints(r, small);
        if (!groups) return false;
        if (type == kPolyPolygon || type == kPolyPolygon16)
            c.polyPolygon(*groups);
        else
            c.polyPolyline(*groups);
        return true;
    }
    case kSetWindowExtEx:
        c.setWindowExt(QSizeF(r.i32(8), r.i32(12)));
        return true;
    case kSetWindowOrgEx:
        c.setWindowOrg(pointAt(r, 8));
        return true;
    case kSetViewportExtEx:
        c.setViewportExt(QSizeF(r.i32(8), r.i32(12)));
        return true;
    case kSetViewportOrgEx:
        c.setViewportOrg(pointAt(r, 8));
        return true;
    case kScaleWindowExtEx:
        c.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
        return true;
    case kScaleViewportExtEx:
        c.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
        return true;
    case kSetMapMode:
        c.setMapMode(r.i32(8));
        return true;
    case kSetBkMode:
        c.setBkMode(r.i32(8));
        return true;
    case kSetPolyFillMode:
        c.setPolyFillMode(r.i32(8));
        return true;
    case kSetRop2:
        c.setRop2(r.i32(8));
        return true;
    case kSetTextAlign:
        c.setTextAlign(r.u32(8));
        return true;
    case kSetTextColor:
        c.setTextColour(gdi::colourOf(r.u32(8)));
        return true;
    case kSetBkColor:
        c.setBkColour(gdi::colourOf(r.u32(8)));
        return true;
    case kSetArcDirection:
        c.setArcDirection(r.i32(8));
        return true;
    case kMoveToEx:
        c.moveTo(pointAt(r, 8));
        return true;
    case kLineTo:
        c.lineTo(pointAt(r, 8));
        return true;
    case kSetPixelV:
        c.setPixel(pointAt(r, 8), gdi::colourOf(r.u32(16)));
        return true;
    case kOffsetClipRgn:
        c.offsetClip(pointAt(r, 8));
        return true;
    case kExcludeClipRect:
        c.excludeClipRect(rectAt(r, 8));
        return true;
    case kIntersectClipRect:
        c.intersectClipRect(rectAt(r, 8));
        return true;
    case kSaveDc:
        c.saveState();
        return true;
    case kRestoreDc:
        c.restoreState(r.i32(8));
        return true;
    case kSetWorldTransform:
        c.setWorldTransform(xformAt(r, 8));
        return true;
    case kModifyWorldTransform:
        c.modifyWorldTransform(xformAt(r, 8), r.u32(32));
        return true;
    case kSelectObject:
        select(r.u32(8));
        return true;
    case kDeleteObject:
        if (r.u32(8) < m_objects.size()) m_objects[r.u32(8)] = MetaObject();
        return true;
    case kCreatePen: {
        MetaObject o;
        o.kind = MetaObject::Pen;
        o.pen.style = r.u32(12);
        o.pen.width = r.i32(16);
        o.pen.colour = gdi::colourOf(r.u32(24));
        store(r.u32(8), o);
        return true;
    }
    case kExtCreatePen: {
        // Style, width, brush style, colour, hatch, then the user's dash
        // lengths, which must fit in the record.
        const std::uint32_t dashes = r.u32(48);
        if (dashes > (r.size() - 52) / 4) return false;
        MetaObject o;
        o.kind = MetaObject::Pen;
        o.pen.style = r.u32(28);
        o.pen.width = r.u32(32);
        o.pen.colour = gdi::colourOf(r.u32(40));
        o.pen.cosmetic = !(o.pen.style & gdi::kPenGeometric);
        if (r.u32(36) == gdi::kBrushNull) o.pen.style = gdi::kPenNull;
        store(r.u32(8), o);
        return true;
    }
    case kCreateBrushIndirect: {
        MetaObject o;
        o.kind = MetaObject::Brush;
        o.brush.style = r.u32(12);
        o.brush.colour = gdi::colourOf(r.u32(16));
        o.brush.hatch = r.u32(20);
        store(r.u32(8), o);
        return true;
    }
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt: {
        const auto info = partAt(r, r.u32(16), r.u32(20));
        const auto bits = partAt(r, r.u32(24), r.u32(28));
        if (!info || !bits) return false;
        MetaObject o;
        o.kind = MetaObject::Brush;
        o.brush.style = gdi::kBrushDibPatternPt;
        o.brush.colour = Qt::black;
        // Patterns are small; decoding waits for drawing.
        if (c.chargePixels(dib::pixelCount(*info))) o.brush.pattern = dib::decode(*info, *bits);
        store(r.u32(8), o);
        return true;
    }
    case kExtCreateFontIndirectW: {
        MetaObject o;
        o.kind = MetaObject::Font;
        MetaFont& f = o.font;
        f.height = r.i32(12);
        f.escapement = r.i32(20);
        f.weight = r.i32(28);
        f.italic = r.u8(32) != 0;
        f.underline = r.u8(33) != 0;
        f.strikeOut = r.u8(34) != 0;
        f.charset = r.u8(35);
        constexpr std::size_t kFaceAt = 40, kFaceChars = 32;
        for (std::size_t i = 0; i < kFaceChars; ++i) {
            const char16_t ch = r.u16(kFaceAt + 2 * i);
            if (ch == 0) break;
            f.face.append(QChar(ch));
        }
        store(r.u32(8), o);
        return true;
    }
    case kEllipse:
        c.ellipse(rectAt(r, 8));
        return true;
    case kRectangle:
        c.rectangle(rectAt(r, 8));
        return true;
    case kRoundRect:
        c.roundRect(rectAt(r, 8), QSizeF(r.i32(24), r.i32(28)));
        return true;
    case kArc:
    case kChord:
    case kPie:
    case kArcTo: {
        const auto kind = type == kArc     ? MetafileCanvas::ArcKind::Arc
                          : type == kChord ? MetafileCanvas::ArcKind::Chord
                          : type == kPie   ? MetafileCanvas::ArcKind::Pie
                                           : MetafileCanvas::ArcKind::ArcTo;
        c.arc(kind, rectAt(r, 8), pointAt(r, 24), pointAt(r, 32));
        return true;
    }
    case kAngleArc:
        c.angleArc(pointAt(r, 8), r.u32(16), r.f32(20), r.f32(24));
        return true;
    case kBeginPath:
        c.beginPath();
        return true;
    case kEndPath:
        c.endPath();
        return true;
    case kCloseFigure:
        c.closeFigure();
        return true;
    case kFillPath:
        c.fillPath();
        return true;
    case kStrokePath:
        c.strokePath();
        return true;
    case kStrokeAndFillPath:
        c.strokeAndFillPath();
        return true;
    case kAbortPath:
        c.abortPath();
        return true;
    case kSelectClipPath:
        c.selectClipPath(r.u32(8));
        return true;
    case kExtSelectClipRgn: {
        // Region data: a 32-byte header (size, type, rectangle count, ...,
        // bounds) and the rectangles, in device units.
        const std::uint32_t bytes = r.u32(8);
        const std::uint32_t mode = r.u32(12);
        constexpr std::size_t kDataAt = 16, kRegionHeader = 32;
        if (bytes > r.size() - kDataAt) return false;
        std::vector<QRectF> rects;
        if (bytes >= kRegionHeader) {
            const std::uint32_t count = r.u32(kDataAt + 8);
            if (count > (bytes - kRegionHeader) / 16) return false;
            rects.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i)
                rects.push_back(rectAt(r, kDataAt + kRegionHeader + 16 * std::size_t{i}));
        }
        c.selectClipRects(rects, mode);
        return true;
    }
    case kBitBlt:
    case kStretchBlt:
    case kAlphaBlend:
    case kStretchDiBits:
    case kSetDiBitsToDevice:
        return blit(type, r);
    case kExtTextOutA:
        return text(r, false);
    case kExtTextOutW:
        return text(r, true);
    default:
        return true; // a record the player does not draw
    }
}

bool EmfPlayer::blit(std::uint32_t type, ByteView r) {
    std::size_t infoAt, bitsAt, usageAt;
    switch (type) {
    case kStretchDiBits:
    case kSetDiBitsToDevice:
        infoAt = 48;
        bitsAt = 56;
        usageAt = 64;
        break;
    default:
        infoAt = 84;
        bitsAt = 92;
        usageAt = 80;
        break;
    }
    const auto info = partAt(r, r.u32(infoAt), r.u32(infoAt + 4));
    const auto bits = partAt(r, r.u32(bitsAt), r.u32(bitsAt + 4));
    if (!info || !bits) return false;
    if (!m_canvas.drawing()) return true;

    constexpr std::uint32_t kRgbColours = 0;
    QRectF destination, source;
    std::uint32_t rop = gdi::kRopSrcCopy;
    double opacity = 1;
    bool keepAlpha = false;
    if (type == kStretchDiBits || type == kSetDiBitsToDevice) {
        const double width = r.i32(type == kStretchDiBits ? 72 : 40);
        const double height = r.i32(type == kStretchDiBits ? 76 : 44);
        destination = QRectF(r.i32(24), r.i32(28), width, height);
        source = QRectF(r.i32(32), r.i32(36), r.i32(40), r.i32(44));
        if (type == kStretchDiBits) rop = r.u32(68);
    } else {
        destination = QRectF(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
        const bool stretched = type != kBitBlt;
        source = QRectF(r.i32(44), r.i32(48), stretched ? r.i32(100) : r.i32(32),
                        stretched ? r.i32(104) : r.i32(36));
        if (type == kAlphaBlend) {
            // The blend function: operation, flags, constant alpha, format.
            constexpr std::uint8_t kSourceAlpha = 1;
            opacity = r.u8(42) / 255.0;
            keepAlpha = r.u8(43) == kSourceAlpha;
        } else {
            rop = r.u32(40);
        }
        // Without a source bitmap the transfer paints with the brush.
        if (info->size() == 0) {
            m_canvas.patBlt(destination, rop);
            return true;
        }
    }
    if (r.u32(usageAt) != kRgbColours) return true; // palette indices: not drawn
    if (!m_canvas.chargePixels(dib::pixelCount(*info))) return true;
    const QImage image = dib::decode(*info, *bits, keepAlpha);
    if (image.isNull()) return true;
    // Rows of a bottom-up bitmap count from the bottom.
    if (const auto h = dib::parseHeader(*info); h && !h->topDown())
        source.moveTop(h->rows() - source.top() - source.height());
    m_canvas.drawImage(destination, image, source, rop, opacity);
    return true;
}

bool EmfPlayer::text(ByteView r, bool wide) {
    // Reference point, character count, string offset, options, rectangle,
    // advances offset.
    const std::uint32_t count = r.u32(44);
    const std::uint32_t stringAt = r.u32(48);
    const std::uint32_t options = r.u32(52);
    const std::uint32_t dxAt = r.u32(72);
    const std::uint64_t bytes = std::uint64_t{count} * (wide ? 2 : 1);
    if (count > 0 && (bytes > r.size() || !r.has(stringAt, static_cast<std::size_t>(bytes))))
        return false;
    if (!m_canvas.drawing()) return true;

    QString string;
    if (wide) {
        string.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            string.append(QChar(r.u16(stringAt + 2 * i)));
    } else if (count > 0) {
        string =
            MetafileCanvas::decodeText(reinterpret_cast<const char*>(r.bytes().data() + stringAt),
                                       count, m_canvas.fontCharset());
    }
    // With this option each character has an x and a y advance.
    constexpr std::uint32_t kAdvancePairs = 0x2000;
    const std::size_t step = (options & kAdvancePairs) ? 8 : 4;
    std::vector<double> advances;
    if (dxAt != 0 && count > 0 && count <= (r.size() / step) && r.has(dxAt, count * step)) {
        advances.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            advances.push_back(r.i32(dxAt + step * i));
    }
    std::optional<QRectF> box;
    if (options & (gdi::kTextOpaque | gdi::kTextClipped)) box = rectAt(r, 56);
    m_canvas.textOut(pointAt(r, 36), string, options, box, advances);
    return true;
}

} // namespace

std::optional<emf::Header> parseEmfHeader(ByteView data) {
    if (!data.has(0, Header::kMinSize) || data.u32(0) != kHeader) return std::nullopt;
    const std::uint32_t size = data.u32(4);
    if (size < Header::kMinSize || !data.has(0, size)) return std::nullopt;
    Header h{};
    h.boundsLeft = data.i32(Header::kOffBounds);
    h.boundsTop = data.i32(Header::kOffBounds + 4);
    h.boundsRight = data.i32(Header::kOffBounds + 8);
    h.boundsBottom = data.i32(Header::kOffBounds + 12);
    h.frameLeft = data.i32(Header::kOffFrame);
    h.frameTop = data.i32(Header::kOffFrame + 4);
    h.frameRight = data.i32(Header::kOffFrame + 8);
    h.frameBottom = data.i32(Header::kOffFrame + 12);
    h.signature = data.u32(Header::kOffSignature);
    h.bytes = data.u32(Header::kOffBytes);
    h.records = data.u32(Header::kOffRecords);
    h.handles = data.u16(Header::kOffHandles);
    h.devicePixelsX = data.i32(Header::kOffDevice);
    h.devicePixelsY = data.i32(Header::kOffDevice + 4);
    h.deviceMillimetresX = data.i32(Header::kOffMillimetres);
    h.deviceMillimetresY = data.i32(Header::kOffMillimetres + 4);
    h.descriptionChars = data.u32(Header::kOffDescription);
    h.descriptionOffset = data.u32(Header::kOffDescription + 4);
    if (size >= Header::kSizeWithMicrometres &&
        (h.descriptionChars == 0 || h.descriptionOffset >= Header::kSizeWithMicrometres)) {
        h.deviceMicrometresX = data.i32(Header::kOffMicrometres);
        h.deviceMicrometresY = data.i32(Header::kOffMicrometres + 4);
    }
    if (h.signature != Header::kSignature) return std::nullopt;
    return h;
}

bool playEmf(ByteView data, MetafileCanvas& canvas) {
    EmfPlayer player(canvas);
    return player.play(data);
}
