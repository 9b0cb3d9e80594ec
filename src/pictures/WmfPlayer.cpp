// The Windows metafile player: 16-bit records, each "size in words,
// function, parameters". The player keeps the picture's window mapped onto
// the target; the file's own map mode and viewport are for the device it was
// made on and are not followed.

#include "pictures/MetafileDib.h"
#include "pictures/MetafilePlayer.h"

#include <set>
#include <vector>

using namespace wmf;

namespace {

// The object table may grow past what the header asks for (real files
// understate it), up to what a 16-bit index can name.
constexpr std::size_t kMaxObjects = 65535;

// A record's parameters: 16-bit words after the 6-byte record header.
class Params {
public:
    explicit Params(ByteView record) : m_r(record) {}
    std::size_t count() const { return (m_r.size() - kRecordHeaderSize) / 2; }
    std::int16_t operator[](std::size_t i) const { return m_r.i16(at(i)); }
    std::uint16_t u(std::size_t i) const { return m_r.u16(at(i)); }
    // Two words holding one 32-bit value, low word first.
    std::uint32_t u32(std::size_t i) const { return m_r.u32(at(i)); }
    static std::size_t at(std::size_t i) { return kRecordHeaderSize + 2 * i; }
    ByteView record() const { return m_r; }

private:
    ByteView m_r;
};

// Rectangles are stored bottom, right, top, left from parameter i on.
QRectF rectFrom(const Params& p, std::size_t i) {
    return QRectF(QPointF(p[i + 3], p[i + 2]), QPointF(p[i + 1], p[i]));
}
// Points are stored y, x.
QPointF pointFrom(const Params& p, std::size_t i) {
    return QPointF(p[i + 1], p[i]);
}

// Parameter words the player reads of each function; a record with fewer
// cannot be walked.
std::size_t fixedWords(std::uint16_t function) {
    switch (function) {
    case kRestoreDc:
    case kSetBkMode:
    case kSetMapMode:
    case kSetRop2:
    case kSetPolyFillMode:
    case kSetTextAlign:
    case kSelectObject:
    case kDeleteObject:
        return 1;
    case kSetBkColor:
    case kSetTextColor:
    case kSetWindowOrg:
    case kSetWindowExt:
    case kLineTo:
    case kMoveTo:
    case kOffsetClipRgn:
    case kOffsetWindowOrg:
        return 2;
    case kScaleWindowExt:
    case kExcludeClipRect:
    case kIntersectClipRect:
    case kEllipse:
    case kRectangle:
    case kSetPixel:
    case kCreateBrushIndirect:
        return 4;
    case kCreatePenIndirect:
        return 5;
    case kRoundRect:
    case kPatBlt:
        return 6;
    case kArc:
    case kPie:
    case kChord:
        return 8;
    case kCreateFontIndirect:
        return 9;
    case kPolygon:
    case kPolyline:
    case kPolyPolygon:
    case kTextOut:
        return 1;
    case kExtTextOut:
        return 4;
    case kDibCreatePatternBrush:
        return 2;
    case kDibBitBlt:
        return 8;
    case kDibStretchBlt:
        return 10;
    case kSetDibToDev:
        return 9;
    case kStretchDib:
        return 11;
    default:
        return 0;
    }
}

class WmfPlayer {
public:
    WmfPlayer(MetafileCanvas& canvas, std::uint16_t objects)
        : m_canvas(canvas), m_objects(objects) {
        for (std::size_t i = 0; i < m_objects.size(); ++i)
            m_free.insert(i);
    }
    bool play(ByteView records);

private:
    bool record(std::uint16_t function, const Params& p);
    void create(MetaObject object);
    void select(std::size_t index);
    bool blit(std::uint16_t function, const Params& p);
    bool text(std::uint16_t function, const Params& p);

    MetafileCanvas& m_canvas;
    std::vector<MetaObject> m_objects;
    std::set<std::size_t> m_free; // empty slots of the table, lowest first
};

bool WmfPlayer::play(ByteView records) {
    std::size_t offset = 0;
    while (offset < records.size()) {
        if (!records.has(offset, kRecordHeaderSize)) return false;
        const std::uint64_t bytes = std::uint64_t{records.u32(offset)} * 2;
        const std::uint16_t function = records.u16(offset + 4);
        if (bytes < kRecordHeaderSize || bytes > records.size() - offset) return false;
        if (function == kEof) return true;
        const Params p(records.sub(offset, static_cast<std::size_t>(bytes)));
        if (p.count() < fixedWords(function)) return false;
        if (!record(function, p)) return false;
        offset += static_cast<std::size_t>(bytes);
    }
    return true;
}

void WmfPlayer::create(MetaObject object) {
    // A new object takes the lowest empty slot.
    if (m_free.empty()) {
        if (m_objects.size() >= kMaxObjects) return;
        m_objects.push_back(std::move(object));
        return;
    }
    const std::size_t slot = *m_free.begin();
    m_free.erase(m_free.begin());
    m_objects[slot] = std::move(object);
}

void WmfPlayer::select(std::size_t index) {
    if (index >= m_objects.size()) return;
    m_canvas.selectObject(m_objects[index]);
}

bool WmfPlayer::record(std::uint16_t function, const Params& p) {
    MetafileCanvas& c = m_canvas;
    switch (function) {
    case kSaveDc:
        c.saveState();
        return true;
    case kRestoreDc:
        c.restoreState(p[0]);
        return true;
    case kSetBkMode:
        c.setBkMode(p[0]);
        return true;
    case kSetRop2:
        c.setRop2(p[0]);
        return true;
    case kSetPolyFillMode:
        c.setPolyFillMode(p[0]);
        return true;
    case kSetTextAlign:
        c.setTextAlign(p.u(0));
        return true;
    case kSetBkColor:
        c.setBkColour(gdi::colourOf(p.u32(0)));
        return true;
    case kSetTextColor:
        c.setTextColour(gdi::colourOf(p.u32(0)));
        return true;
    case kSetWindowOrg:
        c.setWindowOrg(pointFrom(p, 0));
        return true;
    case kSetWindowExt:
        c.setWindowExt(QSizeF(p[1], p[0]));
        return true;
    case kOffsetWindowOrg:
        c.offsetWindowOrg(pointFrom(p, 0));
        return true;
    case kScaleWindowExt:
        c.scaleWindowExt(p[3], p[2], p[1], p[0]);
        return true;
    case kMoveTo:
        c.moveTo(pointFrom(p, 0));
        return true;
    case kLineTo:
        c.lineTo(pointFrom(p, 0));
        return true;
    case kOffsetClipRgn:
        c.offsetClip(pointFrom(p, 0));
        return true;
    case kExcludeClipRect:
        c.excludeClipRect(rectFrom(p, 0));
        return true;
    case kIntersectClipRect:
        c.intersectClipRect(rectFrom(p, 0));
        return true;
    case kEllipse:
        c.ellipse(rectFrom(p, 0));
        return true;
    case kRectangle:
        c.rectangle(rectFrom(p, 0));
        return true;
    case kRoundRect:
        c.roundRect(rectFrom(p, 2), QSizeF(p[1], p[0]));
        return true;
    case kArc:
    case kPie:
    case kChord: {
        const auto kind = function == kArc   ? MetafileCanvas::ArcKind::Arc
                          : function == kPie ? MetafileCanvas::ArcKind::Pie
                                             : MetafileCanvas::ArcKind::Chord;
        c.arc(kind, rectFrom(p, 4), pointFrom(p, 2), pointFrom(p, 0));
        return true;
    }
    case kSetPixel:
        c.setPixel(pointFrom(p, 2), gdi::colourOf(p.u32(0)));
        return true;
    case kPolygon:
    case kPolyline: {
        const std::size_t n = p.u(0);
        if (n > (p.count() - 1) / 2) return false;
        std::vector<QPointF> points;
        points.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            points.emplace_back(p[1 + 2 * i], p[2 + 2 * i]);
        if (function == kPolygon)
            c.polygon(points);
        else
            c.polyline(points, false);
        return true;
    }
    case kPolyPolygon: {
        // Polygon count, each polygon's point count, then all the points.
        const std::size_t polygons = p.u(0);
        if (polygons > p.count() - 1) return false;
        std::size_t total = 0;
        for (std::size_t i = 0; i < polygons; ++i)
            total += p.u(1 + i);
        std::size_t at = 1 + polygons;
        if (total > (p.count() - at) / 2) return false;
        std::vector<std::vector<QPointF>> groups(polygons);
        for (std::size_t i = 0; i < polygons; ++i) {
            groups[i].reserve(p.u(1 + i));
            for (std::size_t k = 0; k < p.u(1 + i); ++k, at += 2)
                groups[i].emplace_back(p[at], p[at + 1]);
        }
        c.polyPolygon(groups);
        return true;
    }
    case kSelectObject:
        select(p.u(0));
        return true;
    case kDeleteObject:
        if (p.u(0) < m_objects.size() && m_objects[p.u(0)].kind != MetaObject::None) {
            m_objects[p.u(0)] = MetaObject();
            m_free.insert(p.u(0));
        }
        return true;
    case kCreatePenIndirect: {
        // Style, width as a point (x used), colour.
        MetaObject o;
        o.kind = MetaObject::Pen;
        o.pen.style = p.u(0);
        o.pen.width = p[1];
        o.pen.colour = gdi::colourOf(p.u32(3));
        create(o);
        return true;
    }
    case kCreateBrushIndirect: {
        MetaObject o;
        o.kind = MetaObject::Brush;
        o.brush.style = p.u(0);
        o.brush.colour = gdi::colourOf(p.u32(1));
        o.brush.hatch = p.u(3);
        create(o);
        return true;
    }
    case kDibCreatePatternBrush: {
        // Style and colour usage, then a packed bitmap.
        MetaObject o;
        o.kind = MetaObject::Brush;
        o.brush.style = gdi::kBrushDibPatternPt;
        o.brush.colour = Qt::black;
        const ByteView packed = p.record().from(Params::at(2));
        if (c.chargePixels(dib::pixelCount(packed))) {
            if (const auto bitsAt = dib::packedBitsOffset(packed))
                o.brush.pattern = dib::decode(packed, packed.from(*bitsAt));
        }
        create(o);
        return true;
    }
    case kCreatePatternBrush: {
        // A device-dependent bitmap: drawn as a plain grey.
        MetaObject o;
        o.kind = MetaObject::Brush;
        o.brush.colour = QColor(128, 128, 128);
        create(o);
        return true;
    }
    case kCreateFontIndirect: {
        // Height, width, escapement, orientation, weight, then bytes: italic,
        // underline, strike-out, charset, three precisions, pitch; then the face.
        MetaObject o;
        o.kind = MetaObject::Font;
        MetaFont& f = o.font;
        f.height = p[0];
        f.escapement = p[2];
        f.weight = p[4];
        const ByteView r = p.record();
        const std::size_t bytesAt = Params::at(5);
        f.italic = r.u8(bytesAt) != 0;
        f.underline = r.u8(bytesAt + 1) != 0;
        f.strikeOut = r.u8(bytesAt + 2) != 0;
        f.charset = r.u8(bytesAt + 3);
        constexpr std::size_t kFaceBytes = 32;
        const std::size_t faceAt = Params::at(9);
        std::size_t length = 0;
        while (length < kFaceBytes && r.has(faceAt + length, 1) && r.u8(faceAt + length) != 0)
            ++length;
        if (length)
            f.face = MetafileCanvas::decodeText(
                reinterpret_cast<const char*>(r.bytes().data() + faceAt), length, f.charset);
        create(o);
        return true;
    }
    case kCreatePalette:
    case kCreateRegion: {
        MetaObject o;
        o.kind = MetaObject::Other;
        create(o);
        return true;
    }
    case kPatBlt:
        // Raster operation, height, width, top, left.
        c.patBlt(QRectF(p[5], p[4], p[3], p[2]), p.u32(0));
        return true;
    case kDibBitBlt:
    case kDibStretchBlt:
    case kStretchDib:
    case kSetDibToDev:
        return blit(function, p);
    case kTextOut:
    case kExtTextOut:
        return text(function, p);
    default:
        return true; // a record the player does not draw
    }
}

bool WmfPlayer::blit(std::uint16_t function, const Params& p) {
    // A transfer without a bitmap has one word more than its function's
    // high byte says, and paints with the brush.
    const std::size_t plainWords = function >> 8;
    const bool withoutBitmap =
        (function == kDibBitBlt || function == kDibStretchBlt) && p.count() == plainWords;
    QRectF destination, source;
    std::uint32_t rop = gdi::kRopSrcCopy;
    std::size_t dibAt;
    bool paletteColours = false; // a colour table of palette indices: not drawn
    switch (function) {
    case kDibBitBlt:
        // rop, y src, x src, [reserved], height, width, y dest, x dest
        rop = p.u32(0);
        if (withoutBitmap) {
            m_canvas.patBlt(QRectF(p[8], p[7], p[6], p[5]), rop);
            return true;
        }
        source = QRectF(p[3], p[2], p[5], p[4]);
        destination = QRectF(p[7], p[6], p[5], p[4]);
        dibAt = 8;
        break;
    case kDibStretchBlt:
        // rop, src height, src width, y src, x src, [reserved], dest
        // height, dest width, y dest, x dest
        rop = p.u32(0);
        if (withoutBitmap) {
            m_canvas.patBlt(QRectF(p[10], p[9], p[8], p[7]), rop);
            return true;
        }
        source = QRectF(p[5], p[4], p[3], p[2]);
        destination = QRectF(p[9], p[8], p[7], p[6]);
        dibAt = 10;
        break;
    case kStretchDib:
        // rop, usage, src height, src width, y src, x src, dest height,
        // dest width, y dest, x dest
        rop = p.u32(0);
        paletteColours = p.u(2) != 0;
        source = QRectF(p[6], p[5], p[4], p[3]);
        destination = QRectF(p[10], p[9], p[8], p[7]);
        dibAt = 11;
        break;
    default:
        // usage, scan count, start scan, y src, x src, height, width, y
        // dest, x dest
        paletteColours = p.u(0) != 0;
        source = QRectF(p[4], p[3], p[6], p[5]);
        destination = QRectF(p[8], p[7], p[6], p[5]);
        dibAt = 9;
        break;
    }
    const ByteView packed = p.record().from(Params::at(dibAt));
    const auto bitsAt = dib::packedBitsOffset(packed);
    if (!bitsAt) return false;
    if (!m_canvas.drawing() || paletteColours) return true;
    const ByteView info = packed.sub(0, *bitsAt);
    if (!m_canvas.chargePixels(dib::pixelCount(info))) return true;
    const QImage image = dib::decode(info, packed.from(*bitsAt));
    if (image.isNull()) return true;
    if (const auto h = dib::parseHeader(info); h && !h->topDown())
        source.moveTop(h->rows() - source.top() - source.height());
    m_canvas.drawImage(destination, image, source, rop);
    return true;
}

bool WmfPlayer::text(std::uint16_t function, const Params& p) {
    const ByteView r = p.record();
    QPointF at;
    std::size_t count, stringWord;
    std::uint32_t options = 0;
    std::optional<QRectF> box;
    if (function == kTextOut) {
        // Length, the string padded to whole words, y, x.
        count = p.u(0);
        stringWord = 1;
        const std::size_t words = (count + 1) / 2;
        if (words + 2 > p.count() - 1) return false;
        at = pointFrom(p, 1 + words);
    } else {
        // y, x, length, options, [left, top, right, bottom], string, advances.
        at = pointFrom(p, 0);
        count = p.u(2);
        options = p.u(3);
        stringWord = 4;
        if (options & (gdi::kTextOpaque | gdi::kTextClipped)) {
            if (p.count() < 8) return false;
            box = QRectF(QPointF(p[4], p[5]), QPointF(p[6], p[7]));
            stringWord = 8;
        }
        if ((count + 1) / 2 > p.count() - stringWord) return false;
    }
    if (!m_canvas.drawing()) return true;
    const QString string = MetafileCanvas::decodeText(
        reinterpret_cast<const char*>(r.bytes().data() + Params::at(stringWord)), count,
        m_canvas.fontCharset());
    std::vector<double> advances;
    const std::size_t dxWord = stringWord + (count + 1) / 2;
    if (function == kExtTextOut && p.count() >= dxWord + count) {
        advances.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            advances.push_back(p[dxWord + i]);
    }
    m_canvas.textOut(at, string, options, box, advances);
    return true;
}

} // namespace

bool playWmf(ByteView records, std::uint16_t objects, MetafileCanvas& canvas) {
    WmfPlayer player(canvas, objects);
    return player.play(records);
}

std::optional<QSizeF> firstWmfWindowExt(ByteView records) {
    std::size_t offset = 0;
    while (records.has(offset, kRecordHeaderSize)) {
        const std::uint64_t bytes = std::uint64_t{records.u32(offset)} * 2;
        const std::uint16_t function = records.u16(offset + 4);
        if (bytes < kRecordHeaderSize || bytes > records.size() - offset || function == kEof)
            return std::nullopt;
        if (function == kSetWindowExt && bytes >= kRecordHeaderSize + 4)
            return QSizeF(records.i16(offset + 8), records.i16(offset + 6));
        offset += static_cast<std::size_t>(bytes);
    }
    return std::nullopt;
}
