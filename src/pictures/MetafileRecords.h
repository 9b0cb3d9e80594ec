#pragma once
// The on-disk structures of the two metafile formats: the enhanced metafile
// (EMF, 32-bit records) and the older Windows metafile (WMF, 16-bit records,
// optionally preceded by a "placeable" header). All values are little-endian.

#include "pictures/ByteIo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

// ---------------------------------------------------------------------------
// The record walk of both formats

namespace metafile {

// Where a format's records keep their type and size.
struct RecordLayout {
    std::size_t headerSize; // the type and size fields: no record is shorter
    std::size_t typeOffset; // the type field, of typeBytes bytes (2 or 4)
    std::size_t typeBytes;
    std::size_t sizeOffset;   // the size field, 4 bytes, counting units of sizeUnit bytes
    std::size_t sizeUnit;     // 1 (EMF's bytes) or 2 (WMF's 16-bit words)
    std::size_t sizeMultiple; // every record's size in bytes is a multiple of this
    std::uint32_t endType;    // the record that ends the metafile
};

// What a visitor wants after a record: the next one, to stop there (it has
// what it looked for), or to fail the metafile (a record it cannot play).
enum class Next { Go, Stop, Fail };

// How a walk ended: at the end record (after the visitor saw it), stopped by
// the visitor, failed (by the visitor, or at a record whose header or size
// does not fit the bytes left), or with the bytes used up and no end record.
enum class WalkEnd { EndRecord, Stopped, Failed, OutOfRecords };

// Walks the records of `data` from its start. Each record is checked whole
// before the visitor sees it: its header there, its size at least the header,
// a multiple of the format's unit and within the bytes left. The visitor gets
// the record's type and its bytes (header included), and answers with Next.
template <class Visit>
WalkEnd walkRecords(const ByteReader& data, const RecordLayout& layout, Visit&& visit) {
    std::size_t offset = 0;
    while (offset < data.size()) {
        if (!data.has(offset, layout.headerSize)) return WalkEnd::Failed;
        const std::uint32_t type = layout.typeBytes == 2 ? data.u16(offset + layout.typeOffset)
                                                         : data.u32(offset + layout.typeOffset);
        const std::uint64_t size =
            std::uint64_t{data.u32(offset + layout.sizeOffset)} * layout.sizeUnit;
        if (size < layout.headerSize || size % layout.sizeMultiple != 0 ||
            size > data.size() - offset)
            return WalkEnd::Failed;
        switch (visit(type, data.sub(offset, static_cast<std::size_t>(size)))) {
        case Next::Stop:
            return WalkEnd::Stopped;
        case Next::Fail:
            return WalkEnd::Failed;
        case Next::Go:
            break;
        }
        if (type == layout.endType) return WalkEnd::EndRecord;
        offset += static_cast<std::size_t>(size);
    }
    return WalkEnd::OutOfRecords;
}

} // namespace metafile

// ---------------------------------------------------------------------------
// Enhanced metafile

namespace emf {

// Every record starts with its type and its size in bytes (header included,
// a multiple of 4).
inline constexpr std::size_t kRecordHeaderSize = 8;
inline constexpr std::size_t kOffRecordType = 0, kOffRecordSize = 4;

enum RecordType : std::uint32_t {
    kHeader = 1,
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kSetBrushOrgEx = 13,
    kEof = 14,
    kSetPixelV = 15,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetStretchBltMode = 21,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kOffsetClipRgn = 26,
    kMoveToEx = 27,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleViewportExtEx = 31,
    kScaleWindowExtEx = 32,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kAngleArc = 41,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kLineTo = 54,
    kArcTo = 55,
    kSetArcDirection = 57,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kGdiComment = 70,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kExtCreatePen = 95,
    kAlphaBlend = 114,
};

// EMR_HEADER. Offsets are from the start of the record.
struct Header {
    // Inclusive bounds of what is drawn, in reference-device pixels.
    std::int32_t boundsLeft, boundsTop, boundsRight, boundsBottom;
    // Inclusive picture frame, in 0.01 mm.
    std::int32_t frameLeft, frameTop, frameRight, frameBottom;
    std::uint32_t signature;                           // kSignature, " EMF"
    std::uint32_t bytes;                               // size of the whole metafile as written
    std::uint32_t records;                             // number of records as written
    std::uint16_t handles;                             // size of the object table, entry 0 included
    std::uint32_t descriptionChars, descriptionOffset; // the UTF-16 description
    // The reference device: its size in pixels and in millimetres, and (in
    // later headers) in micrometres, which is the more exact of the two.
    // Some writers put the header's description text where those later
    // fields would be, with the header's size counting it: the micrometres
    // are there only when that text starts after them.
    std::int32_t devicePixelsX, devicePixelsY;
    std::int32_t deviceMillimetresX, deviceMillimetresY;
    std::int32_t deviceMicrometresX = 0, deviceMicrometresY = 0;

    static constexpr std::uint32_t kSignature = 0x464D4520;
    static constexpr std::size_t kMinSize = 88;
    static constexpr std::size_t kSizeWithMicrometres = 108;
    static constexpr std::size_t kOffBounds = 8, kOffFrame = 24, kOffSignature = 40, kOffBytes = 48,
                                 kOffRecords = 52, kOffHandles = 56, kOffDescription = 60,
                                 kOffDevice = 72, kOffMillimetres = 80, kOffMicrometres = 100;
};

// Object handles with the top bit set name the stock objects.
inline constexpr std::uint32_t kStockObjectFlag = 0x80000000;

// The fields of the records the player reads, as offsets from the start of
// the record (its type and size included). kSize is the fixed part: a record
// shorter than that cannot be read. Points are two 32-bit values x, y (two
// 16-bit values in the "16" forms of the poly records); rectangles are
// left, top, right, bottom; colours are 0x00BBGGRR words.

// One 32-bit value: modes, colours, alignment, object handles, saved-state
// numbers, clip-path mode.
struct ValueRecord {
    static constexpr std::size_t kValue = 8, kSize = 12;
};
// One point or size: window and viewport origin and extent, brush origin,
// move-to, line-to, clip offset.
struct PointRecord {
    static constexpr std::size_t kPoint = 8, kSize = 16;
};
// One rectangle: ellipse, rectangle, clip rectangles.
struct RectRecord {
    static constexpr std::size_t kBox = 8, kSize = 24;
};
struct SetPixelV {
    static constexpr std::size_t kPoint = 8, kColour = 16, kSize = 20;
};
// Scales an extent by xNum / xDenom and yNum / yDenom.
struct ScaleExt {
    static constexpr std::size_t kXNum = 8, kXDenom = 12, kYNum = 16, kYDenom = 20, kSize = 24;
};
// Six 32-bit floats m11, m12, m21, m22, dx, dy.
struct SetWorldTransform {
    static constexpr std::size_t kXform = 8, kSize = 32;
};
struct ModifyWorldTransform {
    static constexpr std::size_t kXform = 8, kMode = 32, kSize = 36;
};
// Bounds, point count, points.
struct Poly {
    static constexpr std::size_t kBounds = 8, kCount = 24, kPoints = 28, kSize = 28;
};
// Bounds, polygon count, total point count, each polygon's count, points.
struct PolyPoly {
    static constexpr std::size_t kBounds = 8, kPolygons = 24, kTotal = 28, kCounts = 32, kSize = 32;
};
struct RoundRect {
    static constexpr std::size_t kBox = 8, kCorner = 24, kSize = 32;
};
// Arc, chord, pie, arc-to: the ellipse's box and the rays' end points.
struct ArcRecord {
    static constexpr std::size_t kBox = 8, kStart = 24, kEnd = 32, kSize = 40;
};
// Centre, radius (unsigned), start and sweep angles (floats, degrees).
struct AngleArc {
    static constexpr std::size_t kCentre = 8, kRadius = 16, kStart = 20, kSweep = 24, kSize = 28;
};
// Object handle, style, width (a point, x used), colour.
struct CreatePen {
    static constexpr std::size_t kHandle = 8, kStyle = 12, kWidth = 16, kColour = 24, kSize = 28;
};
// Object handle, a bitmap's place (unused), then style, width, brush style,
// colour, hatch, the number of user dash lengths and the lengths.
struct ExtCreatePen {
    static constexpr std::size_t kHandle = 8, kStyle = 28, kWidth = 32, kBrushStyle = 36,
                                 kColour = 40, kHatch = 44, kDashCount = 48, kDashes = 52,
                                 kSize = 52;
};
struct CreateBrushIndirect {
    static constexpr std::size_t kHandle = 8, kStyle = 12, kColour = 16, kHatch = 20, kSize = 24;
};
// Mono and pattern brushes: handle, colour usage, then the bitmap's header
// and pixels as offset and size pairs within the record.
struct CreateDibBrush {
    static constexpr std::size_t kHandle = 8, kUsage = 12, kInfoOffset = 16, kInfoBytes = 20,
                                 kBitsOffset = 24, kBitsBytes = 28, kSize = 32;
};
// Handle and the font description: heights, angles, weight, four flag
// bytes, four more bytes, then 32 UTF-16 face characters; the longer forms
// add to it.
struct ExtCreateFontIndirectW {
    static constexpr std::size_t kHandle = 8, kHeight = 12, kWidth = 16, kEscapement = 20,
                                 kOrientation = 24, kWeight = 28, kItalic = 32, kUnderline = 33,
                                 kStrikeOut = 34, kCharset = 35, kFace = 40, kFaceChars = 32,
                                 kSize = 104;
};
// Region data size, combination mode, region data: a 32-byte header (its
// size, type, rectangle count, ..., bounds) and the rectangles, in device
// units.
struct ExtSelectClipRgn {
    static constexpr std::size_t kDataBytes = 8, kMode = 12, kData = 16, kSize = 16;
    static constexpr std::size_t kRegionCount = 8, kRegionHeaderSize = 32, kRegionRectSize = 16;
};
// Bit-block transfers: destination x, y, width, height, raster operation
// (for AlphaBlend the blend function's four bytes), source x, y, the
// source's transform and background colour, colour usage, the bitmap's
// header and pixels as offset and size pairs, and for the stretching forms
// the source's width and height.
struct BitBlt {
    static constexpr std::size_t kDest = 24, kRop = 40, kSource = 44, kUsage = 80, kInfo = 84,
                                 kBits = 92, kSourceExtent = 100, kSize = 100, kStretchedSize = 108;
    // The blend function of AlphaBlend, in place of the raster operation.
    static constexpr std::size_t kConstantAlpha = 42, kAlphaFormat = 43;
};
// Destination x, y, source x, y, width, height, the bitmap's header and
// pixels as offset and size pairs, colour usage, raster operation, and
// the destination's width and height.
struct StretchDiBits {
    static constexpr std::size_t kDest = 24, kSource = 32, kInfo = 48, kBits = 56, kUsage = 64,
                                 kRop = 68, kDestExtent = 72, kSize = 80;
};
// As StretchDiBits up to the colour usage, then the first scan line and the
// number of them; the destination is as large as the source.
struct SetDiBitsToDevice {
    static constexpr std::size_t kDest = 24, kSource = 32, kInfo = 48, kBits = 56, kUsage = 64,
                                 kSize = 76;
};
// Bounds, graphics mode, scales, then the text: reference point, character
// count, string offset, options, rectangle, advances offset.
struct ExtTextOut {
    static constexpr std::size_t kReference = 36, kCount = 44, kStringOffset = 48, kOptions = 52,
                                 kRect = 56, kAdvancesOffset = 72, kSize = 76;
    // With this option each character has an x and a y advance.
    static constexpr std::uint32_t kAdvancePairs = 0x2000;
};

// Colour usage of embedded bitmaps: colours themselves, or palette indices.
inline constexpr std::uint32_t kRgbColours = 0;

} // namespace emf

// ---------------------------------------------------------------------------
// Windows metafile

namespace wmf {

// The optional 22-byte header some programs put in front of a metafile: it
// gives the picture's size, which the metafile itself does not.
struct PlaceableHeader {
    std::uint32_t key;                     // kKey
    std::int16_t left, top, right, bottom; // bounding box in logical units
    std::uint16_t unitsPerInch;            // logical units per inch

    static constexpr std::uint32_t kKey = 0x9AC6CDD7;
    static constexpr std::size_t kSize = 22;
    static constexpr std::size_t kOffBox = 6, kOffUnitsPerInch = 14;
};

// The metafile header (META_HEADER), 9 words.
struct Header {
    std::uint16_t type;        // kMemory or kDisk
    std::uint16_t headerWords; // kHeaderWords
    std::uint16_t version;     // 0x0100 or 0x0300
    std::uint32_t sizeWords;   // size of the metafile in 16-bit words, as written
    std::uint16_t objects;     // size of the object table, as written
    std::uint32_t maxRecordWords;

    static constexpr std::uint16_t kMemory = 1, kDisk = 2;
    static constexpr std::uint16_t kHeaderWords = 9;
    static constexpr std::size_t kSize = 18;
    static constexpr std::size_t kOffType = 0, kOffHeaderWords = 2, kOffObjects = 10;
};

// Every record: its size in 16-bit words (header included, at least 3) and
// its function number; parameters follow as 16-bit words. Points and
// rectangles are stored with their last coordinate first (y before x,
// bottom-right before top-left).
inline constexpr std::size_t kRecordHeaderSize = 6;
inline constexpr std::size_t kOffRecordWords = 0, kOffFunction = 4;

enum Function : std::uint16_t {
    kEof = 0x0000,
    kSaveDc = 0x001E,
    kRealizePalette = 0x0035,
    kCreatePalette = 0x00F7,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetRelAbs = 0x0105,
    kSetPolyFillMode = 0x0106,
    kSetStretchBltMode = 0x0107,
    kSetTextCharExtra = 0x0108,
    kRestoreDc = 0x0127,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kDibCreatePatternBrush = 0x0142,
    kDeleteObject = 0x01F0,
    kCreatePatternBrush = 0x01F9,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kOffsetViewportOrg = 0x0211,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kOffsetClipRgn = 0x0220,
    kSelectPalette = 0x0234,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kScaleViewportExt = 0x0412,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kSetPixel = 0x041F,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kEscape = 0x0626,
    kCreateRegion = 0x06FF,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kDibBitBlt = 0x0940,
    kExtTextOut = 0x0A32,
    kDibStretchBlt = 0x0B41,
    kSetDibToDev = 0x0D33,
    kStretchDib = 0x0F43,
};

// The parameters of the records the player reads, as indices of 16-bit
// words after the record header. kWords is the fixed part: a record with
// fewer words cannot be read. Points are stored y, x; rectangles bottom,
// right, top, left; colours as two words, low first.

// One value: modes, alignment, object indices, saved-state numbers.
struct ValueRecord {
    static constexpr std::size_t kValue = 0, kWords = 1;
};
struct ColourRecord {
    static constexpr std::size_t kColour = 0, kWords = 2;
};
// One point or size: window origin and extent, move-to, line-to, offsets.
struct PointRecord {
    static constexpr std::size_t kPoint = 0, kWords = 2;
};
// One rectangle: ellipse, rectangle, clip rectangles.
struct RectRecord {
    static constexpr std::size_t kRect = 0, kWords = 4;
};
// Scales the window extent by xNum / xDenom and yNum / yDenom.
struct ScaleExt {
    static constexpr std::size_t kYDenom = 0, kYNum = 1, kXDenom = 2, kXNum = 3, kWords = 4;
};
struct SetPixel {
    static constexpr std::size_t kColour = 0, kPoint = 2, kWords = 4;
};
// The corner ellipse's height and width, then the rectangle.
struct RoundRect {
    static constexpr std::size_t kCornerHeight = 0, kCornerWidth = 1, kRect = 2, kWords = 6;
};
// Arc, pie, chord: the rays' end points (end first), then the ellipse's box.
struct ArcRecord {
    static constexpr std::size_t kEnd = 0, kStart = 2, kRect = 4, kWords = 8;
};
// Point count, then the points x, y (not swapped).
struct Poly {
    static constexpr std::size_t kCount = 0, kPoints = 1, kWords = 1;
};
// Polygon count, each polygon's point count, then all the points x, y.
struct PolyPolygon {
    static constexpr std::size_t kPolygons = 0, kCounts = 1, kWords = 1;
};
// Style, width as a point (x used), colour.
struct CreatePenIndirect {
    static constexpr std::size_t kStyle = 0, kWidth = 1, kColour = 3, kWords = 5;
};
struct CreateBrushIndirect {
    static constexpr std::size_t kStyle = 0, kColour = 1, kHatch = 3, kWords = 4;
};
// Style and colour usage, then a packed bitmap (header, colours, pixels).
struct DibCreatePatternBrush {
    static constexpr std::size_t kStyle = 0, kUsage = 1, kBitmap = 2, kWords = 2;
};
// Height, width, escapement, orientation, weight, then bytes: italic,
// underline, strike-out, charset, three precisions, pitch; then up to 32
// bytes of face name.
struct CreateFontIndirect {
    static constexpr std::size_t kHeight = 0, kWidth = 1, kEscapement = 2, kOrientation = 3,
                                 kWeight = 4, kFlags = 5, kFace = 9, kWords = 9;
    static constexpr std::size_t kItalic = 0, kUnderline = 1, kStrikeOut = 2, kCharset = 3;
    static constexpr std::size_t kFaceBytes = 32;
};
// Raster operation (two words), height, width, top, left.
struct PatBlt {
    static constexpr std::size_t kRop = 0, kHeight = 2, kWidth = 3, kTop = 4, kLeft = 5, kWords = 6;
};
// Raster operation, source y, x, height, width, destination y, x, bitmap.
// Without a bitmap a reserved word follows the source and everything after
// it moves by one: the record then has exactly the words its function's
// high byte counts.
struct DibBitBlt {
    static constexpr std::size_t kRop = 0, kSourceY = 2, kSourceX = 3, kHeight = 4, kWidth = 5,
                                 kDestY = 6, kDestX = 7, kBitmap = 8, kWords = 8;
};
// Raster operation, source height, width, y, x, destination height, width,
// y, x, bitmap; without a bitmap, as DibBitBlt, one reserved word more.
struct DibStretchBlt {
    static constexpr std::size_t kRop = 0, kSourceHeight = 2, kSourceWidth = 3, kSourceY = 4,
                                 kSourceX = 5, kDestHeight = 6, kDestWidth = 7, kDestY = 8,
                                 kDestX = 9, kBitmap = 10, kWords = 10;
};
// Raster operation, colour usage, source height, width, y, x, destination
// height, width, y, x, bitmap.
struct StretchDib {
    static constexpr std::size_t kRop = 0, kUsage = 2, kSourceHeight = 3, kSourceWidth = 4,
                                 kSourceY = 5, kSourceX = 6, kDestHeight = 7, kDestWidth = 8,
                                 kDestY = 9, kDestX = 10, kBitmap = 11, kWords = 11;
};
// Colour usage, scan count, first scan, source y, x, height, width,
// destination y, x, bitmap.
struct SetDibToDev {
    static constexpr std::size_t kUsage = 0, kScanCount = 1, kStartScan = 2, kSourceY = 3,
                                 kSourceX = 4, kHeight = 5, kWidth = 6, kDestY = 7, kDestX = 8,
                                 kBitmap = 9, kWords = 9;
};
// Length in bytes, the string padded to whole words, then y, x.
struct TextOut {
    static constexpr std::size_t kLength = 0, kString = 1, kWords = 1;
};
// y, x, length, options, [left, top, right, bottom when the options ask
// for a rectangle], the string padded to whole words, [advances].
struct ExtTextOut {
    static constexpr std::size_t kPoint = 0, kLength = 2, kOptions = 3, kRect = 4, kString = 4,
                                 kStringAfterRect = 8, kWords = 4;
};

} // namespace wmf
