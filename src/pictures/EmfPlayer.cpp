// The enhanced metafile player: 32-bit records, each "type, size, fields".
// One table says, for every record type the player reads, the size its
// fields need and what it does; records of other types are skipped.

#include "pictures/MetafileDib.h"
#include "pictures/MetafilePlayer.h"

#include <algorithm>
#include <vector>

using namespace emf;

namespace {

// Object handles beyond this are ignored: a real drawing uses a few dozen,
// and the table grows only as far as the largest handle used.
constexpr std::uint32_t kMaxObjects = 65536;

// Two signed 32-bit values at the offset, x then y. No bounds are tested here: for fields at fixed
// offsets, play has compared the record with the row's minSize first.
QPointF pointAt(ByteReader r, std::size_t at) {
    return QPointF(r.i32(at), r.i32(at + 4));
}
// The same eight bytes as pointAt, taken as width and height. Negative values pass through
// unchanged.
QSizeF sizeAt(ByteReader r, std::size_t at) {
    return QSizeF(r.i32(at), r.i32(at + 4));
}
// x, y, width, height.
QRectF rectOfSize(ByteReader r, std::size_t at) {
    return QRectF(pointAt(r, at), sizeAt(r, at + 8));
}
// Left, top, right, bottom: the last pair is a corner, not an extent. The values 10, 20, 110, 70
// give a rectangle of 100 × 50 here, while rectOfSize would make it 110 × 70. Swapped corners are
// not put in order, so the width or height may come out negative.
QRectF rectAt(ByteReader r, std::size_t at) {
    return QRectF(QPointF(r.i32(at), r.i32(at + 4)), QPointF(r.i32(at + 8), r.i32(at + 12)));
}
// Six floats in the order of the metafile's transform, which is also the order QTransform takes
// them: the 2 × 2 part row by row, then the horizontal and vertical shift.
QTransform xformAt(ByteReader r, std::size_t at) {
    return QTransform(r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16),
                      r.f32(at + 20));
}

// count points of 8 bytes (two 32-bit values) or 4 bytes (two 16-bit values)
// from offset at; nothing when the record is too short for them.
std::optional<std::vector<QPointF>> readPoints(ByteReader r, std::size_t at, std::uint64_t count,
                                               bool small) {
    // Bytes per point, and so the step between points in the loop below.
    const std::size_t size = small ? 4 : 8;
    // The first test keeps the subtraction from wrapping, and dividing the room left avoids a
    // product that could overflow. With 100 bytes and points from offset 28, 72 bytes remain: up
    // to 18 small points or 9 large ones.
    if (at > r.size() || count > (r.size() - at) / size) return std::nullopt;
    std::vector<QPointF> points;
    // The count has been checked against the record by now, so a forged count cannot ask for more
    // memory than the record's own length justifies.
    points.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = at + i * size;
        // y follows x directly, so it lies 2 bytes on for small points and 4 bytes on for large
        // ones.
        points.emplace_back(small ? r.i16(p) : r.i32(p), small ? r.i16(p + 2) : r.i32(p + 4));
    }
    return points;
}

// The groups of a poly-polygon record: polygon count, point count, the
// count of each polygon, then all points.
std::optional<std::vector<std::vector<QPointF>>> readPolyPoints(ByteReader r, bool small) {
    const std::uint32_t polygons = r.u32(PolyPoly::kPolygons);
    const std::uint32_t total = r.u32(PolyPoly::kTotal);
    // The list of counts must fit before it is used to find where the points start. The
    // subtraction needs a record that reaches kCounts, which is why the size test in play has to
    // come before this call.
    if (polygons > (r.size() - PolyPoly::kCounts) / 4) return std::nullopt;
    const std::size_t pointsAt = PolyPoly::kCounts + std::size_t{polygons} * 4;
    // All points are read as one run and split afterwards, so the bounds of the points are tested
    // once, against the total.
    auto points = readPoints(r, pointsAt, total, small);
    if (!points) return std::nullopt;
    std::vector<std::vector<QPointF>> groups;
    groups.reserve(polygons);
    // Index of the first point not yet given to a group. It never exceeds total, which keeps total
    // - next below from wrapping.
    std::uint64_t next = 0;
    for (std::uint32_t i = 0; i < polygons; ++i) {
        const std::uint32_t n = r.u32(PolyPoly::kCounts + 4 * std::size_t{i});
        // Counts that add up to more than the total make the record unreadable. With a total of 7
        // and counts 3, 4, 1, next goes 0, 3, 7 and the third count fails because 1 > 0. Counts
        // that add up to less are accepted, and the points left over are not used.
        if (n > total - next) return std::nullopt;
        groups.emplace_back(points->begin() + static_cast<std::ptrdiff_t>(next),
                            points->begin() + static_cast<std::ptrdiff_t>(next + n));
        next += n;
    }
    return groups;
}

// A part of the record named by an offset and a size: present only when it
// lies inside the record. A zero size is an empty part.
std::optional<ByteReader> partAt(ByteReader r, std::size_t pairAt) {
    // The offset and size lie side by side in the record, offset first.
    const std::uint32_t offset = r.u32(pairAt), size = r.u32(pairAt + 4);
    // Callers must tell this empty reader from nullopt: empty means the record has no such part,
    // nullopt that it names bytes outside itself. bitBlt relies on the difference to recognise a
    // transfer without a source bitmap. The offset is not looked at in this case.
    if (size == 0) return ByteReader();
    if (!r.has(offset, size)) return std::nullopt;
    return r.sub(offset, size);
}

// The state of one playback. Handlers draw through the canvas and keep created objects here, so
// that later records can name them by handle. The canvas is borrowed and must outlive the player.
struct EmfPlayer {
    MetafileCanvas& canvas;
    // Indexed by handle. Slot 0 is never filled by store, and slots that were skipped or deleted
    // hold a default MetaObject.
    std::vector<MetaObject> objects;

    bool play(ByteReader data);
    void store(std::uint32_t index, MetaObject object);
    void select(std::uint32_t index);
};

// What a record does: false when its fields cannot be read.
using Handler = bool (*)(EmfPlayer& player, ByteReader record, std::uint32_t type);

// One row of the table. play compares the record's size with minSize before it calls handle, so a
// handler may read its fixed fields at once; parts whose length or place the record itself states
// are for the handler to check.
struct RecordKind {
    std::uint32_t type;
    std::size_t minSize; // header included
    Handler handle;
};

// --- Handlers of more than a line

bool poly(EmfPlayer& player, ByteReader r, std::uint32_t type) {
    // Works because the format numbers the five 16-bit forms after all the 32-bit ones.
    const bool small = type >= kPolyBezier16;
    const auto points = readPoints(r, Poly::kPoints, r.u32(Poly::kCount), small);
    if (!points) return false;
    MetafileCanvas& c = player.canvas;
    // The 16-bit forms run in the same order as the 32-bit ones, so a shift maps one onto the
    // other. kPolyline16 is 87, and 87 - 85 + 2 gives 4, which is kPolyline. The boolean passed to
    // the canvas marks the forms that continue from the current position.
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
    // This is kPolylineTo: the table sends no other remaining type here.
    default:
        c.polyline(*points, true);
        break;
    }
    return true;
}

bool polyPoly(EmfPlayer& player, ByteReader r, std::uint32_t type) {
    // These two types are named outright; the shift used in poly plays no part here.
    const bool small = type == kPolyPolyline16 || type == kPolyPolygon16;
    const auto groups = readPolyPoints(r, small);
    if (!groups) return false;
    if (type == kPolyPolygon || type == kPolyPolygon16)
        player.canvas.polyPolygon(*groups);
    else
        player.canvas.polyPolyline(*groups);
    return true;
}

bool createPen(EmfPlayer& player, ByteReader r, std::uint32_t) {
    MetaObject o;
    o.kind = MetaObject::Pen;
    o.pen.style = r.u32(CreatePen::kStyle);
    o.pen.width = r.i32(CreatePen::kWidth);
    o.pen.colour = gdi::colourOf(r.u32(CreatePen::kColour));
    player.store(r.u32(CreatePen::kHandle), o);
    return true;
}

bool extCreatePen(EmfPlayer& player, ByteReader r, std::uint32_t) {
    // The user's dash lengths must fit in the record.
    const std::uint32_t dashes = r.u32(ExtCreatePen::kDashCount);
    // Comparing with the room left, divided by four, avoids overflow for a huge count. The dash
    // lengths are checked but not copied into the pen.
    if (dashes > (r.size() - ExtCreatePen::kDashes) / 4) return false;
    MetaObject o;
    o.kind = MetaObject::Pen;
    o.pen.style = r.u32(ExtCreatePen::kStyle);
    o.pen.width = r.u32(ExtCreatePen::kWidth);
    o.pen.colour = gdi::colourOf(r.u32(ExtCreatePen::kColour));
    // Must be worked out before the next line, which may replace the whole style and with it the
    // geometric bit.
    o.pen.cosmetic = !(o.pen.style & gdi::kPenGeometric);
    // A pen whose brush is the null brush paints nothing, so it becomes a null pen whatever line
    // style it asked for.
    if (r.u32(ExtCreatePen::kBrushStyle) == gdi::kBrushNull) o.pen.style = gdi::kPenNull;
    player.store(r.u32(ExtCreatePen::kHandle), o);
    return true;
}

bool createBrush(EmfPlayer& player, ByteReader r, std::uint32_t) {
    MetaObject o;
    o.kind = MetaObject::Brush;
    o.brush.style = r.u32(CreateBrushIndirect::kStyle);
    o.brush.colour = gdi::colourOf(r.u32(CreateBrushIndirect::kColour));
    o.brush.hatch = r.u32(CreateBrushIndirect::kHatch);
    player.store(r.u32(CreateBrushIndirect::kHandle), o);
    return true;
}

// Serves both the monochrome and the device-independent pattern brush records, which share one
// layout.
bool createDibBrush(EmfPlayer& player, ByteReader r, std::uint32_t) {
    const auto info = partAt(r, CreateDibBrush::kInfoOffset);
    const auto bits = partAt(r, CreateDibBrush::kBitsOffset);
    // Fails just for parts outside the record. A bitmap refused by the pixel charge is no failure:
    // the brush is still stored under its handle, with its pattern left at the default, so later
    // selections find a brush there.
    if (!info || !bits) return false;
    MetaObject o;
    o.kind = MetaObject::Brush;
    o.brush.style = gdi::kBrushDibPatternPt;
    o.brush.colour = Qt::black;
    // Patterns are small; decoding waits for drawing.
    if (player.canvas.chargePixels(dib::pixelCount(*info)))
        o.brush.pattern = dib::decode(*info, *bits);
    player.store(r.u32(CreateDibBrush::kHandle), o);
    return true;
}

bool createFont(EmfPlayer& player, ByteReader r, std::uint32_t) {
    using F = ExtCreateFontIndirectW;
    MetaObject o;
    o.kind = MetaObject::Font;
    // A reference into o, so what is set through it is stored along with o at the end.
    MetaFont& f = o.font;
    // The sign is kept because it has a meaning in GDI: a negative height measures the characters,
    // a positive one the whole cell.
    f.height = r.i32(F::kHeight);
    f.escapement = r.i32(F::kEscapement);
    f.weight = r.i32(F::kWeight);
    f.italic = r.u8(F::kItalic) != 0;
    f.underline = r.u8(F::kUnderline) != 0;
    f.strikeOut = r.u8(F::kStrikeOut) != 0;
    f.charset = r.u8(F::kCharset);
    // A name that fills the field has no terminator, so the field's length bounds the loop as well
    // as the zero.
    for (std::size_t i = 0; i < F::kFaceChars; ++i) {
        const char16_t ch = r.u16(F::kFace + 2 * i);
        if (ch == 0) break;
        f.face.append(QChar(ch));
    }
    player.store(r.u32(F::kHandle), o);
    return true;
}

bool arc(EmfPlayer& player, ByteReader r, std::uint32_t type) {
    // The last choice stands for kArcTo, the one other type the table routes here. A new arc type
    // needs its own branch.
    const auto kind = type == kArc     ? MetafileCanvas::ArcKind::Arc
                      : type == kChord ? MetafileCanvas::ArcKind::Chord
                      : type == kPie   ? MetafileCanvas::ArcKind::Pie
                                       : MetafileCanvas::ArcKind::ArcTo;
    player.canvas.arc(kind, rectAt(r, ArcRecord::kBox), pointAt(r, ArcRecord::kStart),
                      pointAt(r, ArcRecord::kEnd));
    return true;
}

bool selectClipRegion(EmfPlayer& player, ByteReader r, std::uint32_t) {
    using E = ExtSelectClipRgn;
    const std::uint32_t bytes = r.u32(E::kDataBytes);
    // The data must lie inside the record before the region header in it is read; the rectangle
    // count is then checked against the data, not against the whole record.
    if (bytes > r.size() - E::kData) return false;
    std::vector<QRectF> rects;
    // Data too short for a region header leaves the list empty, and the canvas still gets the
    // mode. In GDI, a copy without a region is how clipping is reset.
    if (bytes >= E::kRegionHeaderSize) {
        const std::uint32_t count = r.u32(E::kData + E::kRegionCount);
        // Keeps both the reserve and the reads inside the data. With a 32-byte region header and
        // 16-byte rectangles, 64 bytes of data hold at most (64 - 32) / 16 = 2.
        if (count > (bytes - E::kRegionHeaderSize) / E::kRegionRectSize) return false;
        rects.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            rects.push_back(
                rectAt(r, E::kData + E::kRegionHeaderSize + E::kRegionRectSize * std::size_t{i}));
    }
    player.canvas.selectClipRects(rects, r.u32(E::kMode));
    return true;
}

// Draws an embedded bitmap that has been found inside its record.
bool drawBitmap(MetafileCanvas& c, ByteReader info, ByteReader bits, std::uint32_t usage,
                const QRectF& destination, QRectF source, std::uint32_t rop, double opacity = 1,
                bool keepAlpha = false) {
    // From here on a bitmap that cannot be drawn is passed over with true, since false would end
    // the whole playback in play.
    if (usage != kRgbColours) return true; // palette indices: not drawn
    // The charge comes before decoding, so a bitmap the canvas refuses costs no decoding work or
    // image memory.
    if (!c.chargePixels(dib::pixelCount(info))) return true;
    const QImage image = dib::decode(info, bits, keepAlpha);
    if (image.isNull()) return true;
    // Rows of a bottom-up bitmap count from the bottom.
    if (const auto h = dib::parseHeader(info); h && !h->topDown())
        source.moveTop(h->rows() - source.top() - source.height());
    // The source now counts rows from the top of the decoded image. In a bottom-up bitmap of 100
    // rows, a source with top 10 and height 20 has moved to top 100 - 10 - 20 = 70; its height is
    // unchanged.
    c.drawImage(destination, image, source, rop, opacity);
    return true;
}

// BitBlt, StretchBlt, AlphaBlend.
bool bitBlt(EmfPlayer& player, ByteReader r, std::uint32_t type) {
    const auto info = partAt(r, BitBlt::kInfo);
    const auto bits = partAt(r, BitBlt::kBits);
    // Tested before asking whether the canvas is drawing, so a malformed record fails the playback
    // either way.
    if (!info || !bits) return false;
    MetafileCanvas& c = player.canvas;
    if (!c.drawing()) return true;
    const QRectF destination = rectOfSize(r, BitBlt::kDest);
    // A plain BitBlt copies one to one and its shorter record ends before the source extent, so
    // the source borrows the destination's width and height. The other two types carry their own,
    // and their table rows demand the longer size.
    const std::size_t extentAt = type == kBitBlt ? BitBlt::kDest + 8 : BitBlt::kSourceExtent;
    const QRectF source(pointAt(r, BitBlt::kSource), sizeAt(r, extentAt));
    std::uint32_t rop = gdi::kRopSrcCopy;
    double opacity = 1;
    bool keepAlpha = false;
    // An alpha blend record carries blend settings in place of a raster operation, so the
    // operation stays a plain copy. A constant alpha of 128 gives an opacity of about 0.5. The
    // bitmap's own alpha is kept just when the format byte says the source has it.
    if (type == kAlphaBlend) {
        constexpr std::uint8_t kSourceAlpha = 1;
        opacity = r.u8(BitBlt::kConstantAlpha) / 255.0;
        keepAlpha = r.u8(BitBlt::kAlphaFormat) == kSourceAlpha;
    } else {
        rop = r.u32(BitBlt::kRop);
    }
    // Without a source bitmap the transfer paints with the brush.
    if (info->size() == 0) {
        // An empty info part comes from partAt when the record gives it a size of zero. This has
        // to be settled before drawBitmap, which expects a header to read.
        c.patBlt(destination, rop);
        return true;
    }
    return drawBitmap(c, *info, *bits, r.u32(BitBlt::kUsage), destination, source, rop, opacity,
                      keepAlpha);
}

bool stretchDiBits(EmfPlayer& player, ByteReader r, std::uint32_t) {
    using S = StretchDiBits;
    const auto info = partAt(r, S::kInfo);
    const auto bits = partAt(r, S::kBits);
    if (!info || !bits) return false;
    if (!player.canvas.drawing()) return true;
    // This record keeps the destination's position and extent in separate places, while the
    // source's four values lie together.
    return drawBitmap(player.canvas, *info, *bits, r.u32(S::kUsage),
                      QRectF(pointAt(r, S::kDest), sizeAt(r, S::kDestExtent)),
                      rectOfSize(r, S::kSource), r.u32(S::kRop));
}

bool setDiBitsToDevice(EmfPlayer& player, ByteReader r, std::uint32_t) {
    using S = SetDiBitsToDevice;
    const auto info = partAt(r, S::kInfo);
    const auto bits = partAt(r, S::kBits);
    if (!info || !bits) return false;
    if (!player.canvas.drawing()) return true;
    // The record has one extent for both sides: the destination takes the source's size, so
    // nothing is scaled.
    const QRectF source = rectOfSize(r, S::kSource);
    return drawBitmap(player.canvas, *info, *bits, r.u32(S::kUsage),
                      QRectF(pointAt(r, S::kDest), source.size()), source, gdi::kRopSrcCopy);
}

bool text(EmfPlayer& player, ByteReader r, std::uint32_t type) {
    using T = ExtTextOut;
    const bool wide = type == kExtTextOutW;
    const std::uint32_t count = r.u32(T::kCount);
    const std::uint32_t stringAt = r.u32(T::kStringOffset);
    const std::uint32_t options = r.u32(T::kOptions);
    const std::uint32_t dxAt = r.u32(T::kAdvancesOffset);
    // Widened to 64 bits because the doubling can overflow 32: a wide count of 0x80000001 would
    // wrap to 2 bytes and pass the check below.
    const std::uint64_t bytes = std::uint64_t{count} * (wide ? 2 : 1);
    // The comparison with the record size goes first so that narrowing to size_t loses nothing.
    // With a count of 0 the string offset is not examined and may hold anything.
    if (count > 0 && (bytes > r.size() || !r.has(stringAt, static_cast<std::size_t>(bytes))))
        return false;
    MetafileCanvas& c = player.canvas;
    if (!c.drawing()) return true;

    QString string;
    if (wide) {
        string.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            string.append(QChar(r.u16(stringAt + 2 * i)));
    } else if (count > 0) {
        // Narrow text has no encoding of its own: it is read in the character set of the canvas's
        // current font, so it depends on the font selected by earlier records.
        string = MetafileCanvas::decodeText(
            reinterpret_cast<const char*>(r.bytes().data() + stringAt), count, c.fontCharset());
    }
    // With pairs, a vertical advance follows each horizontal one. The loop then steps 8 bytes and
    // takes the first value of each pair.
    const std::size_t step = (options & T::kAdvancePairs) ? 8 : 4;
    std::vector<double> advances;
    // Unlike a bad string, unusable advances do not fail the record: the text goes out with an
    // empty list. Testing the count against size / step first keeps count * step from overflowing.
    if (dxAt != 0 && count > 0 && count <= (r.size() / step) && r.has(dxAt, count * step)) {
        advances.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            advances.push_back(r.i32(dxAt + step * i));
    }
    std::optional<QRectF> box;
    // The rectangle is handed on just when an option uses it; otherwise the canvas gets no box. A
    // record without characters still reaches textOut, with its box if it has one.
    if (options & (gdi::kTextOpaque | gdi::kTextClipped)) box = rectAt(r, T::kRect);
    c.textOut(pointAt(r, T::kReference), string, options, box, advances);
    return true;
}

// --- The table

using V = ValueRecord;
using P = PointRecord;
using R = RectRecord;

// Row order does not matter, but a type must appear once, since the first match wins. Rows whose
// handler just returns true still have their size checked, unlike types that are not listed. The
// sizes come from the record layouts and must cover the fixed fields the handler reads.
constexpr RecordKind kRecordKinds[] = {
    {kPolyBezier, Poly::kSize, poly},
    {kPolygon, Poly::kSize, poly},
    {kPolyline, Poly::kSize, poly},
    {kPolyBezierTo, Poly::kSize, poly},
    {kPolylineTo, Poly::kSize, poly},
    {kPolyBezier16, Poly::kSize, poly},
    {kPolygon16, Poly::kSize, poly},
    {kPolyline16, Poly::kSize, poly},
    {kPolyBezierTo16, Poly::kSize, poly},
    {kPolylineTo16, Poly::kSize, poly},
    {kPolyPolyline, PolyPoly::kSize, polyPoly},
    {kPolyPolygon, PolyPoly::kSize, polyPoly},
    {kPolyPolyline16, PolyPoly::kSize, polyPoly},
    {kPolyPolygon16, PolyPoly::kSize, polyPoly},
    {kSetWindowExtEx, P::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setWindowExt(sizeAt(r, P::kPoint));
         return true;
     }},
    {kSetWindowOrgEx, P::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setWindowOrg(pointAt(r, P::kPoint));
         return true;
     }},
    {kSetViewportExtEx, P::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setViewportExt(sizeAt(r, P::kPoint));
         return true;
     }},
    {kSetViewportOrgEx, P::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setViewportOrg(pointAt(r, P::kPoint));
         return true;
     }},
    {kScaleWindowExtEx, ScaleExt::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.scaleWindowExt(r.i32(ScaleExt::kXNum), r.i32(ScaleExt::kXDenom),
                                 r.i32(ScaleExt::kYNum), r.i32(ScaleExt::kYDenom));
         return true;
     }},
    {kScaleViewportExtEx, ScaleExt::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.scaleViewportExt(r.i32(ScaleExt::kXNum), r.i32(ScaleExt::kXDenom),
                                   r.i32(ScaleExt::kYNum), r.i32(ScaleExt::kYDenom));
         return true;
     }},
    {kSetBrushOrgEx, P::kSize, [](EmfPlayer&, ByteReader, std::uint32_t) { return true; }},
    {kSetMapMode, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setMapMode(r.i32(V::kValue));
         return true;
     }},
    {kSetBkMode, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setBkMode(r.i32(V::kValue));
         return true;
     }},
    {kSetPolyFillMode, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setPolyFillMode(r.i32(V::kValue));
         return true;
     }},
    {kSetRop2, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setRop2(r.i32(V::kValue));
         return true;
     }},
    {kSetStretchBltMode, V::kSize, [](EmfPlayer&, ByteReader, std::uint32_t) { return true; }},
    {kSetTextAlign, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setTextAlign(r.u32(V::kValue));
         return true;
     }},
    {kSetTextColor, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setTextColour(gdi::colourOf(r.u32(V::kValue)));
         return true;
     }},
    {kSetBkColor, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setBkColour(gdi::colourOf(r.u32(V::kValue)));
         return true;
     }},
    {kSetArcDirection, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setArcDirection(r.i32(V::kValue));
         return true;
     }},
    {kMoveToEx, P::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.moveTo(pointAt(r, P::kPoint));
         return true;
     }},
    {kLineTo, P::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.lineTo(pointAt(r, P::kPoint));
         return true;
     }},
    {kSetPixelV, SetPixelV::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setPixel(pointAt(r, SetPixelV::kPoint), gdi::colourOf(r.u32(SetPixelV::kColour)));
         return true;
     }},
    {kOffsetClipRgn, P::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         // The two values are a distance to move by, not a position.
         p.canvas.offsetClip(pointAt(r, P::kPoint));
         return true;
     }},
    {kExcludeClipRect, R::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.excludeClipRect(rectAt(r, R::kBox));
         return true;
     }},
    {kIntersectClipRect, R::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.intersectClipRect(rectAt(r, R::kBox));
         return true;
     }},
    {kSaveDc, kRecordHeaderSize,
     [](EmfPlayer& p, ByteReader, std::uint32_t) {
         p.canvas.saveState();
         return true;
     }},
    {kRestoreDc, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         // Signed on purpose: in GDI a negative value counts back from the latest saved state, so
         // -1 means the most recent one.
         p.canvas.restoreState(r.i32(V::kValue));
         return true;
     }},
    {kSetWorldTransform, SetWorldTransform::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.setWorldTransform(xformAt(r, SetWorldTransform::kXform));
         return true;
     }},
    {kModifyWorldTransform, ModifyWorldTransform::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         // Unlike the record above, which sets the transform outright, this one combines it with
         // the current transform in the way the mode names.
         p.canvas.modifyWorldTransform(xformAt(r, ModifyWorldTransform::kXform),
                                       r.u32(ModifyWorldTransform::kMode));
         return true;
     }},
    {kSelectObject, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.select(r.u32(V::kValue));
         return true;
     }},
    {kDeleteObject, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         // The slot is cleared, not erased, because erasing would shift all later handles. Handles
         // past the table are ignored; that covers stock objects too, whose top bit puts them far
         // beyond kMaxObjects.
         if (r.u32(V::kValue) < p.objects.size()) p.objects[r.u32(V::kValue)] = MetaObject();
         return true;
     }},
    {kCreatePen, CreatePen::kSize, createPen},
    {kExtCreatePen, ExtCreatePen::kSize, extCreatePen},
    {kCreateBrushIndirect, CreateBrushIndirect::kSize, createBrush},
    {kCreateMonoBrush, CreateDibBrush::kSize, createDibBrush},
    {kCreateDibPatternBrushPt, CreateDibBrush::kSize, createDibBrush},
    {kExtCreateFontIndirectW, ExtCreateFontIndirectW::kSize, createFont},
    {kEllipse, R::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.ellipse(rectAt(r, R::kBox));
         return true;
     }},
    {kRectangle, R::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.rectangle(rectAt(r, R::kBox));
         return true;
     }},
    {kRoundRect, RoundRect::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         // The corner is an extent, width and height of the rounding ellipse, hence sizeAt.
         p.canvas.roundRect(rectAt(r, RoundRect::kBox), sizeAt(r, RoundRect::kCorner));
         return true;
     }},
    {kArc, ArcRecord::kSize, arc},
    {kChord, ArcRecord::kSize, arc},
    {kPie, ArcRecord::kSize, arc},
    {kArcTo, ArcRecord::kSize, arc},
    {kAngleArc, AngleArc::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         // Given by centre, radius and two float angles, where the arc records above use a box and
         // two points.
         p.canvas.angleArc(pointAt(r, AngleArc::kCentre), r.u32(AngleArc::kRadius),
                           r.f32(AngleArc::kStart), r.f32(AngleArc::kSweep));
         return true;
     }},
    {kBeginPath, kRecordHeaderSize,
     [](EmfPlayer& p, ByteReader, std::uint32_t) {
         p.canvas.beginPath();
         return true;
     }},
    {kEndPath, kRecordHeaderSize,
     [](EmfPlayer& p, ByteReader, std::uint32_t) {
         p.canvas.endPath();
         return true;
     }},
    {kCloseFigure, kRecordHeaderSize,
     [](EmfPlayer& p, ByteReader, std::uint32_t) {
         p.canvas.closeFigure();
         return true;
     }},
    {kFillPath, kRecordHeaderSize,
     [](EmfPlayer& p, ByteReader, std::uint32_t) {
         p.canvas.fillPath();
         return true;
     }},
    {kStrokePath, kRecordHeaderSize,
     [](EmfPlayer& p, ByteReader, std::uint32_t) {
         p.canvas.strokePath();
         return true;
     }},
    {kStrokeAndFillPath, kRecordHeaderSize,
     [](EmfPlayer& p, ByteReader, std::uint32_t) {
         p.canvas.strokeAndFillPath();
         return true;
     }},
    {kAbortPath, kRecordHeaderSize,
     [](EmfPlayer& p, ByteReader, std::uint32_t) {
         p.canvas.abortPath();
         return true;
     }},
    {kSelectClipPath, V::kSize,
     [](EmfPlayer& p, ByteReader r, std::uint32_t) {
         p.canvas.selectClipPath(r.u32(V::kValue));
         return true;
     }},
    {kExtSelectClipRgn, ExtSelectClipRgn::kSize, selectClipRegion},
    {kBitBlt, BitBlt::kSize, bitBlt},
    {kStretchBlt, BitBlt::kStretchedSize, bitBlt},
    {kAlphaBlend, BitBlt::kStretchedSize, bitBlt},
    {kStretchDiBits, StretchDiBits::kSize, stretchDiBits},
    {kSetDiBitsToDevice, SetDiBitsToDevice::kSize, setDiBitsToDevice},
    {kExtTextOutA, ExtTextOut::kSize, text},
    {kExtTextOutW, ExtTextOut::kSize, text},
};

// A linear search of the table. The pointer leads into constant static data, so it stays valid;
// null tells play to skip the record.
const RecordKind* recordKind(std::uint32_t type) {
    const auto row = std::find_if(std::begin(kRecordKinds), std::end(kRecordKinds),
                                  [type](const RecordKind& k) { return k.type == type; });
    return row == std::end(kRecordKinds) ? nullptr : row;
}

// Where a record keeps its type and its size in bytes.
constexpr metafile::RecordLayout kRecordLayout{
    kRecordHeaderSize, kOffRecordType, 4, kOffRecordSize, 1, 4, kEof};

// Runs the records in file order, each handler acting on the state earlier ones left. A failure
// ends playback but does not undo the canvas calls already made.
bool EmfPlayer::play(ByteReader data) {
    bool first = true;
    const metafile::WalkEnd end = metafile::walkRecords(
        data, kRecordLayout, [this, &first](std::uint32_t type, ByteReader r) {
            // The header comes first, and only then the end record.
            if (first && type != kHeader) return metafile::Next::Fail;
            // Captured by reference, so it also tells the code after the walk whether a header was
            // seen. The header has no table row and its fields are not read here.
            first = false;
            if (type == kEof) return metafile::Next::Go;
            const RecordKind* kind = recordKind(type);
            // The size test must stand before the call: it is what entitles handlers to read their
            // fixed fields. Unlisted types fall through to Go.
            if (kind && (r.size() < kind->minSize || !kind->handle(*this, r, type)))
                return metafile::Next::Fail;
            return metafile::Next::Go;
        });
    if (end == metafile::WalkEnd::Failed) return false;
    // A metafile without its end record still counts as played if a header was seen; data in which
    // no record was found does not.
    return end == metafile::WalkEnd::EndRecord || !first;
}

// Puts a created object under the handle its record gives, replacing what was there. It does not
// select it. A handle out of range drops the object without failing the record.
void EmfPlayer::store(std::uint32_t index, MetaObject object) {
    // Handle 0 is the metafile itself.
    if (index == 0 || index >= kMaxObjects) return;
    // Growing to handle 5 makes six slots, with default objects in the gaps. The limit above keeps
    // index + 1 from wrapping. A resize may move the objects, so references into the table do not
    // outlast it.
    if (index >= objects.size()) objects.resize(index + 1);
    objects[index] = std::move(object);
}

void EmfPlayer::select(std::uint32_t index) {
    // The flag marks one of the system's ready-made objects, which need no create record:
    // 0x80000005 selects stock object 5. It must be tested first, as such a value is no index into
    // the table.
    if (index & kStockObjectFlag) {
        canvas.selectStockObject(index & ~kStockObjectFlag);
        return;
    }
    // A handle past the table changes nothing. One inside it that was deleted or never created
    // passes a default MetaObject to the canvas.
    if (index >= objects.size()) return;
    canvas.selectObject(objects[index]);
}

} // namespace

std::optional<emf::Header> parseEmfHeader(ByteReader data) {
    // The length test comes first, so the type is read only from data long enough for the smallest
    // header.
    if (!data.has(0, Header::kMinSize) || data.u32(kOffRecordType) != kHeader) return std::nullopt;
    const std::uint32_t size = data.u32(kOffRecordSize);
    // The header's own size must cover the fixed fields and lie inside the data, because the
    // optional fields below are judged by it.
    if (size < Header::kMinSize || !data.has(0, size)) return std::nullopt;
    // Starts from zeros, so the micrometre sizes stay 0 when the header does not carry them.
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
    // The counts are reported as stored. Playback does not use them: it walks the data itself and
    // grows its table by the handles it meets.
    h.records = data.u32(Header::kOffRecords);
    h.handles = data.u16(Header::kOffHandles);
    h.devicePixelsX = data.i32(Header::kOffDevice);
    h.devicePixelsY = data.i32(Header::kOffDevice + 4);
    h.deviceMillimetresX = data.i32(Header::kOffMillimetres);
    h.deviceMillimetresY = data.i32(Header::kOffMillimetres + 4);
    h.descriptionChars = data.u32(Header::kOffDescription);
    h.descriptionOffset = data.u32(Header::kOffDescription + 4);
    // Size alone cannot show that the micrometre fields exist, since the description text may fill
    // the same bytes. An 88-byte header with 20 bytes of text is 108 bytes long, but its
    // description starts at 88, so those bytes are text and are not read as sizes.
    if (size >= Header::kSizeWithMicrometres &&
        (h.descriptionChars == 0 || h.descriptionOffset >= Header::kSizeWithMicrometres)) {
        h.deviceMicrometresX = data.i32(Header::kOffMicrometres);
        h.deviceMicrometresY = data.i32(Header::kOffMicrometres + 4);
    }
    if (h.signature != Header::kSignature) return std::nullopt;
    return h;
}

// Plays independently of parseEmfHeader: it asks for a header record first but does not look at
// the signature, bounds or frame. A caller that needs those parses the header separately.
bool playEmf(ByteReader data, MetafileCanvas& canvas) {
    // The object table starts empty and goes with the player, so handles never carry over from one
    // playback to the next.
    EmfPlayer player{canvas, {}};
    return player.play(data);
}
