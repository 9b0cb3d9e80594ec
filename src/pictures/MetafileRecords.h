#pragma once
// The on-disk structures of the two metafile formats: the enhanced metafile
// (EMF, 32-bit records) and the older Windows metafile (WMF, 16-bit records,
// optionally preceded by a "placeable" header). All values are little-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

// Little-endian reads from a run of bytes. A read past the end yields 0: the
// players check every size before they read, this only keeps a missed check
// from reading outside the file.
class ByteView {
public:
    ByteView() = default;
    explicit ByteView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t size() const { return m_bytes.size(); }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    bool has(std::size_t offset, std::size_t count) const {
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }
    // The bytes [offset, offset + count), or an empty view when they are not all there.
    ByteView sub(std::size_t offset, std::size_t count) const {
        return has(offset, count) ? ByteView(m_bytes.subspan(offset, count)) : ByteView();
    }
    // The bytes from offset to the end, or an empty view.
    ByteView from(std::size_t offset) const {
        return offset <= m_bytes.size() ? ByteView(m_bytes.subspan(offset)) : ByteView();
    }

    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? m_bytes[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const {
        if (!has(offset, 2)) return 0;
        return static_cast<std::uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
    }
    std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const {
        if (!has(offset, 4)) return 0;
        return static_cast<std::uint32_t>(m_bytes[offset]) |
               (static_cast<std::uint32_t>(m_bytes[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(m_bytes[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(m_bytes[offset + 3]) << 24);
    }
    std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    float f32(std::size_t offset) const {
        const std::uint32_t bits = u32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

// ---------------------------------------------------------------------------
// Enhanced metafile

namespace emf {

// Every record starts with its type and its size in bytes (header included,
// a multiple of 4).
inline constexpr std::size_t kRecordHeaderSize = 8;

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
    // Some writers put the description where those later fields would be,
    // with the header's size counting it: the micrometres are there only
    // when the description starts after them.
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
};

// Every record: its size in 16-bit words (header included, at least 3) and
// its function number; parameters follow as 16-bit words. Points and
// rectangles are stored with their last coordinate first (y before x,
// bottom-right before top-left).
inline constexpr std::size_t kRecordHeaderSize = 6;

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

} // namespace wmf
