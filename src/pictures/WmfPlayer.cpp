// The Windows metafile player: 16-bit records, each "size in words,
// function, parameters". The player keeps the picture's window mapped onto
// the target; the file's own map mode and viewport are for the device it was
// made on and are not followed.

#include "pictures/MetafileDib.h"
#include "pictures/MetafilePlayer.h"

#include <algorithm>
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
    explicit Params(ByteReader record) : m_r(record) {}
    // The record must be at least as long as its header, because the subtraction is unsigned and
    // would wrap. A 14-byte record holds (14 - 6) / 2 = 4 parameters.
    std::size_t count() const { return (m_r.size() - kRecordHeaderSize) / 2; }
    // Coordinates and sizes are read signed through this operator; counts, indices and flags go
    // through u, so that values above 32767 stay positive.
    std::int16_t operator[](std::size_t i) const { return m_r.i16(at(i)); }
    std::uint16_t u(std::size_t i) const { return m_r.u16(at(i)); }
    // Two words holding one 32-bit value, low word first.
    std::uint32_t u32(std::size_t i) const { return m_r.u32(at(i)); }
    // Turns a parameter index into a byte offset from the start of the record, header included:
    // parameter 3 lies at 6 + 2 * 3 = 12.
    static std::size_t at(std::size_t i) { return kRecordHeaderSize + 2 * i; }
    ByteReader record() const { return m_r; }

private:
    ByteReader m_r;
};

// Rectangles are stored bottom, right, top, left from parameter i on.
QRectF rectFrom(const Params& p, std::size_t i) {
    // The words 40, 30, 20, 10 give the corners (10, 20) and (30, 40). Corners stored the wrong
    // way round are not swapped here, so the width or height can be negative.
    return QRectF(QPointF(p[i + 3], p[i + 2]), QPointF(p[i + 1], p[i]));
}
// Points are stored y, x.
QPointF pointFrom(const Params& p, std::size_t i) {
    return QPointF(p[i + 1], p[i]);
}
// Sizes too: height, width.
QSizeF sizeFrom(const Params& p, std::size_t i) {
    return QSizeF(p[i + 1], p[i]);
}

struct WmfPlayer {
    // The header's object count sets the first size of the table, and each of its slots starts out
    // empty. The parameter hides the member of the same name, hence this-> in the loop.
    WmfPlayer(MetafileCanvas& canvas, std::uint16_t objects) : canvas(canvas), objects(objects) {
        for (std::size_t i = 0; i < this->objects.size(); ++i)
            free.insert(i);
    }
    bool play(ByteReader records);
    void create(MetaObject object);
    void select(std::size_t index);

    MetafileCanvas& canvas;
    std::vector<MetaObject> objects;
    // A slot is listed here exactly while it holds no object: the constructor lists them all,
    // create takes one out and deleteObject puts it back. Slots appended by create are in use at
    // once and so are not listed.
    std::set<std::size_t> free; // empty slots of the table, lowest first
};

// What a record does: false when its parameters cannot be read.
using Handler = bool (*)(WmfPlayer& player, const Params& p, std::uint16_t function);

// play compares the parameter count with minWords before it calls the handler, so a handler may
// read its fixed parameters without a check. Handlers of records with lists, strings or bitmaps
// check the variable part themselves.
struct RecordKind {
    std::uint16_t function;
    std::size_t minWords; // parameter words
    Handler handle;
};

// --- Handlers of more than a line

bool arc(WmfPlayer& player, const Params& p, std::uint16_t function) {
    const auto kind = function == kArc   ? MetafileCanvas::ArcKind::Arc
                      : function == kPie ? MetafileCanvas::ArcKind::Pie
                                         : MetafileCanvas::ArcKind::Chord;
    player.canvas.arc(kind, rectFrom(p, ArcRecord::kRect), pointFrom(p, ArcRecord::kStart),
                      pointFrom(p, ArcRecord::kEnd));
    return true;
}

bool poly(WmfPlayer& player, const Params& p, std::uint16_t function) {
    const std::size_t n = p.u(Poly::kCount);
    // Each point takes two words, so 9 words after the count hold 4 points, and a count of 5 fails
    // the record before anything is reserved or read.
    if (n > (p.count() - Poly::kPoints) / 2) return false;
    std::vector<QPointF> points;
    points.reserve(n);
    // Points in these lists are stored x first, then y, the reverse of what pointFrom reads.
    for (std::size_t i = 0; i < n; ++i)
        points.emplace_back(p[Poly::kPoints + 2 * i], p[Poly::kPoints + 2 * i + 1]);
    if (function == kPolygon)
        player.canvas.polygon(points);
    else
        player.canvas.polyline(points, false);
    return true;
}

bool polyPolygon(WmfPlayer& player, const Params& p, std::uint16_t) {
    const std::size_t polygons = p.u(PolyPolygon::kPolygons);
    // The list of counts has to fit before the loop below may add it up; only then can the points
    // themselves be checked against the rest of the record.
    if (polygons > p.count() - PolyPolygon::kCounts) return false;
    std::size_t total = 0;
    for (std::size_t i = 0; i < polygons; ++i)
        total += p.u(PolyPolygon::kCounts + i);
    std::size_t at = PolyPolygon::kCounts + polygons;
    // Two polygons of 3 and 4 points need 7 * 2 = 14 words after their counts. Checking the sum
    // once lets the loops below read without further tests.
    if (total > (p.count() - at) / 2) return false;
    std::vector<std::vector<QPointF>> groups(polygons);
    // The points of all polygons lie in one run, so at carries on from one group to the next:
    // after a polygon of 3 points it has moved 6 words.
    for (std::size_t i = 0; i < polygons; ++i) {
        const std::size_t n = p.u(PolyPolygon::kCounts + i);
        groups[i].reserve(n);
        for (std::size_t k = 0; k < n; ++k, at += 2)
            groups[i].emplace_back(p[at], p[at + 1]);
    }
    player.canvas.polyPolygon(groups);
    return true;
}

bool deleteObject(WmfPlayer& player, const Params& p, std::uint16_t) {
    const std::size_t index = p.u(ValueRecord::kValue);
    // Deleting a slot that is empty or outside the table changes nothing and does not fail the
    // record. A slot that is emptied becomes available to create again.
    if (index < player.objects.size() && player.objects[index].kind != MetaObject::None) {
        player.objects[index] = MetaObject();
        player.free.insert(index);
    }
    return true;
}

bool createPen(WmfPlayer& player, const Params& p, std::uint16_t) {
    MetaObject o;
    o.kind = MetaObject::Pen;
    o.pen.style = p.u(CreatePenIndirect::kStyle);
    o.pen.width = p[CreatePenIndirect::kWidth];
    o.pen.colour = gdi::colourOf(p.u32(CreatePenIndirect::kColour));
    player.create(o);
    return true;
}

bool createBrush(WmfPlayer& player, const Params& p, std::uint16_t) {
    MetaObject o;
    o.kind = MetaObject::Brush;
    o.brush.style = p.u(CreateBrushIndirect::kStyle);
    o.brush.colour = gdi::colourOf(p.u32(CreateBrushIndirect::kColour));
    o.brush.hatch = p.u(CreateBrushIndirect::kHatch);
    player.create(o);
    return true;
}

bool createDibPatternBrush(WmfPlayer& player, const Params& p, std::uint16_t) {
    MetaObject o;
    o.kind = MetaObject::Brush;
    o.brush.style = gdi::kBrushDibPatternPt;
    o.brush.colour = Qt::black;
    const ByteReader packed = p.record().from(Params::at(DibCreatePatternBrush::kBitmap));
    // The pixels are charged to the canvas before decoding, so a bitmap it refuses is never
    // decoded. The brush is created even without a pattern, because it must take its slot for the
    // later object numbers to stay right.
    if (player.canvas.chargePixels(dib::pixelCount(packed))) {
        if (const auto bitsAt = dib::packedBitsOffset(packed))
            o.brush.pattern = dib::decode(packed, packed.from(*bitsAt));
    }
    player.create(o);
    return true;
}

bool createPatternBrush(WmfPlayer& player, const Params&, std::uint16_t) {
    // A device-dependent bitmap: drawn as a plain grey.
    MetaObject o;
    o.kind = MetaObject::Brush;
    o.brush.colour = QColor(128, 128, 128);
    player.create(o);
    return true;
}

bool createFont(WmfPlayer& player, const Params& p, std::uint16_t) {
    using F = CreateFontIndirect;
    MetaObject o;
    o.kind = MetaObject::Font;
    MetaFont& f = o.font;
    f.height = p[F::kHeight];
    f.escapement = p[F::kEscapement];
    f.weight = p[F::kWeight];
    const ByteReader r = p.record();
    // The flags are single bytes packed into words, so they are read by byte offset from the
    // record and not through the word operators.
    const std::size_t flagsAt = Params::at(F::kFlags);
    f.italic = r.u8(flagsAt + F::kItalic) != 0;
    f.underline = r.u8(flagsAt + F::kUnderline) != 0;
    f.strikeOut = r.u8(flagsAt + F::kStrikeOut) != 0;
    f.charset = r.u8(flagsAt + F::kCharset);
    const std::size_t faceAt = Params::at(F::kFace);
    std::size_t length = 0;
    // The face name ends at a zero byte, at kFaceBytes or at the end of the record, whichever
    // comes first. The has test comes before the read because minWords does not promise a
    // full-length name.
    while (length < F::kFaceBytes && r.has(faceAt + length, 1) && r.u8(faceAt + length) != 0)
        ++length;
    // The character set must already be in f.charset, since it decides how the name's bytes are
    // decoded. An empty name leaves the face at its default.
    if (length)
        f.face = MetafileCanvas::decodeText(
            reinterpret_cast<const char*>(r.bytes().data() + faceAt), length, f.charset);
    player.create(o);
    return true;
}

// Palettes and regions are not drawn, but take their slot in the table.
bool createOther(WmfPlayer& player, const Params&, std::uint16_t) {
    MetaObject o;
    o.kind = MetaObject::Other;
    player.create(o);
    return true;
}

// A rectangle given as x, y, width, height at four parameters stored
// last first: height, width, y, x.
QRectF rectOfSize(const Params& p, std::size_t heightAt) {
    // The words 20, 30, 5, 7 give a rectangle at (7, 5), 30 wide and 20 high. The words are
    // signed, and a negative size is passed on as it stands.
    return QRectF(p[heightAt + 3], p[heightAt + 2], p[heightAt + 1], p[heightAt]);
}

bool blit(WmfPlayer& player, const Params& p, std::uint16_t function) {
    MetafileCanvas& c = player.canvas;
    // A transfer without a bitmap has one word more than its function's
    // high byte says, and paints with the brush.
    const std::size_t plainWords = function >> 8;
    // The count must match exactly: a function of 0x0940 has the high byte 9, so a record with 9
    // parameter words carries no bitmap. The other two functions handled here always need one.
    const bool withoutBitmap =
        (function == kDibBitBlt || function == kDibStretchBlt) && p.count() == plainWords;
    QRectF destination, source;
    std::uint32_t rop = gdi::kRopSrcCopy;
    std::size_t dibAt;
    bool paletteColours = false; // a colour table of palette indices: not drawn
    switch (function) {
    case kDibBitBlt: {
        using B = DibBitBlt;
        rop = p.u32(B::kRop);
        if (withoutBitmap) {
            // Without a bitmap the height, width, y and x lie one word later than in the form that
            // has one, hence the + 1.
            c.patBlt(rectOfSize(p, B::kHeight + 1), rop);
            return true;
        }
        // This record has a single width and height, used for both rectangles, so the transfer
        // itself asks for no scaling; the stretching records store a size for each.
        source = QRectF(p[B::kSourceX], p[B::kSourceY], p[B::kWidth], p[B::kHeight]);
        destination = QRectF(p[B::kDestX], p[B::kDestY], p[B::kWidth], p[B::kHeight]);
        dibAt = B::kBitmap;
        break;
    }
    case kDibStretchBlt: {
        using B = DibStretchBlt;
        rop = p.u32(B::kRop);
        if (withoutBitmap) {
            c.patBlt(rectOfSize(p, B::kDestHeight + 1), rop);
            return true;
        }
        source = rectOfSize(p, B::kSourceHeight);
        destination = rectOfSize(p, B::kDestHeight);
        dibAt = B::kBitmap;
        break;
    }
    case kStretchDib: {
        using B = StretchDib;
        rop = p.u32(B::kRop);
        paletteColours = p.u(B::kUsage) != 0;
        source = rectOfSize(p, B::kSourceHeight);
        destination = rectOfSize(p, B::kDestHeight);
        dibAt = B::kBitmap;
        break;
    }
    // Only kSetDibToDev is left of the functions the table sends here. No raster operation is read
    // for it, so rop keeps its starting value, a plain source copy.
    default: {
        using B = SetDibToDev;
        paletteColours = p.u(B::kUsage) != 0;
        source = QRectF(p[B::kSourceX], p[B::kSourceY], p[B::kWidth], p[B::kHeight]);
        destination = QRectF(p[B::kDestX], p[B::kDestY], p[B::kWidth], p[B::kHeight]);
        dibAt = B::kBitmap;
        break;
    }
    }
    const ByteReader packed = p.record().from(Params::at(dibAt));
    const auto bitsAt = dib::packedBitsOffset(packed);
    // A bitmap whose pixel data cannot be located fails the whole record. This is tested before
    // the drawing check, so a pass that only checks the file finds it too.
    if (!bitsAt) return false;
    // A canvas that does not draw only notes the destination, and the pixels are not decoded. The
    // test comes before the one for palette colours, so a bitmap that will not be drawn still
    // counts towards the drawn bounds.
    if (!c.drawing()) {
        c.markDrawn(destination);
        return true;
    }
    if (paletteColours) return true;
    const ByteReader info = packed.sub(0, *bitsAt);
    // From here on a bitmap that is refused or cannot be decoded is passed over and the record
    // still succeeds, so that the rest of the picture plays.
    if (!c.chargePixels(dib::pixelCount(info))) return true;
    const QImage image = dib::decode(info, packed.from(*bitsAt));
    if (image.isNull()) return true;
    // In a bottom-up bitmap the source y counts from the lowest row, while the decoded image
    // counts from the top. With 100 rows, a source 30 high at y 10 moves to 100 - 10 - 30 = 60.
    if (const auto h = dib::parseHeader(info); h && !h->topDown())
        source.moveTop(h->rows() - source.top() - source.height());
    c.drawImage(destination, image, source, rop);
    return true;
}

bool text(WmfPlayer& player, const Params& p, std::uint16_t function) {
    const ByteReader r = p.record();
    QPointF at;
    std::size_t count, stringWord;
    std::uint32_t options = 0;
    std::optional<QRectF> box;
    if (function == kTextOut) {
        count = p.u(TextOut::kLength);
        stringWord = TextOut::kString;
        // The string fills whole words, so 5 characters take 3. The point comes after it in this
        // record, which makes 3 + 2 = 5 words needed behind the length word.
        const std::size_t words = (count + 1) / 2;
        if (words + 2 > p.count() - 1) return false;
        at = pointFrom(p, stringWord + words);
    } else {
        using T = ExtTextOut;
        at = pointFrom(p, T::kPoint);
        count = p.u(T::kLength);
        options = p.u(T::kOptions);
        stringWord = T::kString;
        // The rectangle is present only when one of these two options is set, and it pushes the
        // string back; without them the string starts at kString.
        if (options & (gdi::kTextOpaque | gdi::kTextClipped)) {
            // Besides covering the reads of the rectangle, this keeps the unsigned subtraction in
            // the string check below from wrapping once stringWord has moved.
            if (p.count() < T::kStringAfterRect) return false;
            // This rectangle alone is stored left, top, right, bottom.
            box = QRectF(QPointF(p[T::kRect], p[T::kRect + 1]),
                         QPointF(p[T::kRect + 2], p[T::kRect + 3]));
            stringWord = T::kStringAfterRect;
        }
        if ((count + 1) / 2 > p.count() - stringWord) return false;
    }
    MetafileCanvas& c = player.canvas;
    if (!c.drawing()) {
        // Text is not measured here: only its reference point is handed over, as a rectangle
        // without size.
        c.markDrawn(QRectF(at, at));
        return true;
    }
    const QString string = MetafileCanvas::decodeText(
        reinterpret_cast<const char*>(r.bytes().data() + Params::at(stringWord)), count,
        c.fontCharset());
    std::vector<double> advances;
    const std::size_t dxWord = stringWord + (count + 1) / 2;
    // The advances are optional. A string of 5 characters starting at word 4 has them from word 7
    // on and needs 7 + 5 = 12 words; with fewer, the list stays empty and the text is drawn all
    // the same.
    if (function == kExtTextOut && p.count() >= dxWord + count) {
        advances.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            advances.push_back(p[dxWord + i]);
    }
    c.textOut(at, string, options, box, advances);
    return true;
}

// --- The table

using V = ValueRecord;
using C = ColourRecord;
using P = PointRecord;
using R = RectRecord;

// One row for each function the player knows; a function without a row is skipped by play. A new
// record needs a row here, and its minWords has to cover every parameter the handler reads without
// a check of its own.
constexpr RecordKind kRecordKinds[] = {
    {kSaveDc, 0,
     [](WmfPlayer& w, const Params&, std::uint16_t) {
         w.canvas.saveState();
         return true;
     }},
    {kRestoreDc, V::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         // The value is passed on signed: in the Windows call a negative number counts back from
         // the latest save, so -1 means the last one.
         w.canvas.restoreState(p[V::kValue]);
         return true;
     }},
    {kSetBkMode, V::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.setBkMode(p[V::kValue]);
         return true;
     }},
    {kSetMapMode, V::kWords, [](WmfPlayer&, const Params&, std::uint16_t) { return true; }},
    {kSetRop2, V::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.setRop2(p[V::kValue]);
         return true;
     }},
    {kSetPolyFillMode, V::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.setPolyFillMode(p[V::kValue]);
         return true;
     }},
    {kSetTextAlign, V::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.setTextAlign(p.u(V::kValue));
         return true;
     }},
    {kSetBkColor, C::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.setBkColour(gdi::colourOf(p.u32(C::kColour)));
         return true;
     }},
    {kSetTextColor, C::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.setTextColour(gdi::colourOf(p.u32(C::kColour)));
         return true;
     }},
    {kSetWindowOrg, P::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.setWindowOrg(pointFrom(p, P::kPoint));
         return true;
     }},
    {kSetWindowExt, P::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.setWindowExt(sizeFrom(p, P::kPoint));
         return true;
     }},
    {kOffsetWindowOrg, P::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.offsetWindowOrg(pointFrom(p, P::kPoint));
         return true;
     }},
    {kScaleWindowExt, ScaleExt::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.scaleWindowExt(p[ScaleExt::kXNum], p[ScaleExt::kXDenom], p[ScaleExt::kYNum],
                                 p[ScaleExt::kYDenom]);
         return true;
     }},
    {kMoveTo, P::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.moveTo(pointFrom(p, P::kPoint));
         return true;
     }},
    {kLineTo, P::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.lineTo(pointFrom(p, P::kPoint));
         return true;
     }},
    {kOffsetClipRgn, P::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.offsetClip(pointFrom(p, P::kPoint));
         return true;
     }},
    {kExcludeClipRect, R::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.excludeClipRect(rectFrom(p, R::kRect));
         return true;
     }},
    {kIntersectClipRect, R::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.intersectClipRect(rectFrom(p, R::kRect));
         return true;
     }},
    {kEllipse, R::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.ellipse(rectFrom(p, R::kRect));
         return true;
     }},
    {kRectangle, R::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.rectangle(rectFrom(p, R::kRect));
         return true;
     }},
    {kRoundRect, RoundRect::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.roundRect(rectFrom(p, RoundRect::kRect),
                            QSizeF(p[RoundRect::kCornerWidth], p[RoundRect::kCornerHeight]));
         return true;
     }},
    {kArc, ArcRecord::kWords, arc},
    {kPie, ArcRecord::kWords, arc},
    {kChord, ArcRecord::kWords, arc},
    {kSetPixel, SetPixel::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         w.canvas.setPixel(pointFrom(p, SetPixel::kPoint), gdi::colourOf(p.u32(SetPixel::kColour)));
         return true;
     }},
    {kPolygon, Poly::kWords, poly},
    {kPolyline, Poly::kWords, poly},
    {kPolyPolygon, PolyPolygon::kWords, polyPolygon},
    {kSelectObject, V::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         // The index refers to the table slot that create filled, which is why every creating
         // record must take a slot, even for objects that are not drawn.
         w.select(p.u(V::kValue));
         return true;
     }},
    {kDeleteObject, V::kWords, deleteObject},
    {kCreatePenIndirect, CreatePenIndirect::kWords, createPen},
    {kCreateBrushIndirect, CreateBrushIndirect::kWords, createBrush},
    {kDibCreatePatternBrush, DibCreatePatternBrush::kWords, createDibPatternBrush},
    {kCreatePatternBrush, 0, createPatternBrush},
    {kCreateFontIndirect, CreateFontIndirect::kWords, createFont},
    {kCreatePalette, 0, createOther},
    {kCreateRegion, 0, createOther},
    {kPatBlt, PatBlt::kWords,
     [](WmfPlayer& w, const Params& p, std::uint16_t) {
         // The height comes straight from kHeight, without the extra word that the bitmap
         // transfers have in their form without a bitmap.
         w.canvas.patBlt(rectOfSize(p, PatBlt::kHeight), p.u32(PatBlt::kRop));
         return true;
     }},
    {kDibBitBlt, DibBitBlt::kWords, blit},
    {kDibStretchBlt, DibStretchBlt::kWords, blit},
    {kStretchDib, StretchDib::kWords, blit},
    {kSetDibToDev, SetDibToDev::kWords, blit},
    {kTextOut, TextOut::kWords, text},
    {kExtTextOut, ExtTextOut::kWords, text},
};

// Returns nullptr for a function that has no row. The search is linear and takes the first match,
// so the order of the rows does not matter as long as no function appears twice.
const RecordKind* recordKind(std::uint16_t function) {
    const auto row =
        std::find_if(std::begin(kRecordKinds), std::end(kRecordKinds),
                     [function](const RecordKind& k) { return k.function == function; });
    return row == std::end(kRecordKinds) ? nullptr : row;
}

// Where a record keeps its function and its size in words.
constexpr metafile::RecordLayout kRecordLayout{
    kRecordHeaderSize, kOffFunction, 2, kOffRecordWords, 2, 2, kEof};

bool WmfPlayer::play(ByteReader records) {
    const metafile::WalkEnd end = metafile::walkRecords(
        records, kRecordLayout, [this](std::uint32_t function, ByteReader record) {
            if (function == kEof) return metafile::Next::Go;
            const Params p(record);
            const RecordKind* kind = recordKind(std::uint16_t(function));
            // The order of the tests matters: the handler runs only when its fixed parameters are
            // present. An unknown function is not an error, but a known one that is too short or
            // unreadable ends the walk as failed.
            if (kind &&
                (p.count() < kind->minWords || !kind->handle(*this, p, std::uint16_t(function))))
                return metafile::Next::Fail;
            return metafile::Next::Go;
        });
    return end != metafile::WalkEnd::Failed;
}

void WmfPlayer::create(MetaObject object) {
    // A new object takes the lowest empty slot.
    if (free.empty()) {
        // A full table drops the object without failing the record.
        if (objects.size() >= kMaxObjects) return;
        objects.push_back(std::move(object));
        return;
    }
    // The file names objects by slot number, so the lowest empty slot must be used. With slots 0
    // and 2 of three in use, the next object becomes 1 and the one after it is appended as 3.
    const std::size_t slot = *free.begin();
    free.erase(free.begin());
    objects[slot] = std::move(object);
}

void WmfPlayer::select(std::size_t index) {
    // An index outside the table leaves the current selection alone. An empty slot is still handed
    // to the canvas, as an object of kind None.
    if (index >= objects.size()) return;
    canvas.selectObject(objects[index]);
}

} // namespace

// Expects the records that follow the file header. Each call builds its own player with an empty
// table, so the check made on reading and every later drawing start from the same state. A count
// of 0 is fine, as the table grows.
bool playWmf(ByteReader records, std::uint16_t objects, MetafileCanvas& canvas) {
    WmfPlayer player(canvas, objects);
    return player.play(records);
}

std::optional<QSizeF> firstWmfWindowExt(ByteReader records) {
    std::optional<QSizeF> extent;
    // The result of the walk is not looked at: a failed walk gives whatever was found before it,
    // at most one extent. Records too short to hold an extent are passed over and the search goes
    // on.
    metafile::walkRecords(records, kRecordLayout,
                          [&extent](std::uint32_t function, ByteReader record) {
                              if (function == kEof) return metafile::Next::Go;
                              const Params p(record);
                              if (function != kSetWindowExt || p.count() < PointRecord::kWords)
                                  return metafile::Next::Go;
                              // The extent is returned as stored, possibly zero or negative;
                              // readMetafile refuses zero and takes the picture's size from the
                              // absolute values.
                              extent = sizeFrom(p, PointRecord::kPoint);
                              return metafile::Next::Stop;
                          });
    return extent;
}
