#pragma once
// The device-independent bitmap: the one decoder and writer behind every way a
// bitmap arrives — .bmp files, bitmap images inside icons, bitmaps inside
// metafile records, and the frame clipboard. Standard library only, so it can
// be fuzzed and benchmarked without Qt.
//
// A bitmap is an information header (the OS/2 1.x core header of 12 bytes, or
// the Windows/OS/2 2.x headers of 40, 52, 56, 64, 108 or 124 bytes), the
// channel masks of bit-field pixels when a 40-byte header is followed by
// them, a colour table, and the pixel rows: 1, 4, 8, 16, 24 or 32 bits per
// pixel, uncompressed or run-length coded (RLE8, RLE4), bottom-up or top-down.

#include "imaging/TBitmap.h"
#include "pictures/ByteIo.h"
#include "pictures/PictureLimits.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <vector>

namespace dib {

// "BM", read as a little-endian 16-bit word.
inline constexpr std::uint16_t kFileType = 0x4D42;

// The file header in front of a .bmp file (not present in icons, metafiles or
// the frame clipboard).
struct FileHeader {
    static constexpr std::size_t kSize = 14;
    std::uint16_t type = 0;     // kFileType
    std::uint32_t fileSize = 0; // often wrong in real files; not used
    std::uint16_t reserved1 = 0;
    std::uint16_t reserved2 = 0;
    std::uint32_t pixelOffset = 0; // from the start of the file to the pixel data
};

// The information header sizes that exist in the wild.
inline constexpr std::uint32_t kCoreHeaderSize = 12; // OS/2 1.x: 16-bit sizes, 3-byte palette
inline constexpr std::uint32_t kInfoHeaderSize = 40; // Windows 3.x
inline constexpr std::uint32_t kV2HeaderSize = 52;   // + red, green, blue masks
inline constexpr std::uint32_t kV3HeaderSize = 56;   // + alpha mask
inline constexpr std::uint32_t kOs2V2HeaderSize =
    64; // OS/2 2.x: the Windows 3.x fields + 24 of its own
inline constexpr std::uint32_t kV4HeaderSize = 108; // + colour space and gamma
inline constexpr std::uint32_t kV5HeaderSize = 124; // + rendering intent and ICC profile

// Compression codes.
inline constexpr std::uint32_t kRgb = 0;            // uncompressed
inline constexpr std::uint32_t kRle8 = 1;           // run-length, 8 bits per pixel
inline constexpr std::uint32_t kRle4 = 2;           // run-length, 4 bits per pixel
inline constexpr std::uint32_t kBitFields = 3;      // uncompressed 16/32 bits with channel masks
inline constexpr std::uint32_t kJpeg = 4;           // a JPEG stream (printers, some metafiles)
inline constexpr std::uint32_t kPng = 5;            // a PNG stream (printers, some metafiles)
inline constexpr std::uint32_t kAlphaBitFields = 6; // as kBitFields, with an alpha mask too

// Bytes of one colour table entry: blue, green, red (and a reserved byte
// after all but the core header).
inline constexpr std::size_t kCoreEntrySize = 3;
inline constexpr std::size_t kEntrySize = 4;

// Entries a colour table can index: 2^8.
inline constexpr std::size_t kMaxIndexed = 256;

// The largest picture decoded, in pixels: the one cap of every picture.
inline constexpr std::int64_t kMaxPixels = limits::kMaxPixels;

// The information header, whatever its on-disk size; fields a smaller header
// lacks keep the values below. The core header's 16-bit sizes are widened.
struct InfoHeader {
    std::uint32_t size = 0;     // one of the k…HeaderSize values
    std::int32_t width = 0;     // columns, > 0
    std::int32_t height = 0;    // rows; negative for rows stored top row first
    std::uint16_t planes = 0;   // colour planes; must be 1
    std::uint16_t bitCount = 0; // bits per pixel: 1, 4, 8, 16, 24 or 32 (0 for JPEG, PNG)
    std::uint32_t compression = kRgb;
    std::uint32_t imageSize = 0; // bytes of pixel data; may be 0, not trusted
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t colorsUsed = 0; // colour table entries; 0 = 2^bitCount up to 8 bits
    std::uint32_t colorsImportant = 0;
    std::uint32_t redMask = 0;   // channel masks of bit-field pixels (in headers of 52
    std::uint32_t greenMask = 0; // bytes and up, or right after a 40-byte header)
    std::uint32_t blueMask = 0;
    std::uint32_t alphaMask = 0; // only kept where the caller asks for alpha

    int rows() const { return height < 0 ? -height : height; }
    bool topDown() const { return height < 0; }
    bool bitFields() const { return compression == kBitFields || compression == kAlphaBitFields; }
    bool runLength() const { return compression == kRle8 || compression == kRle4; }
    bool core() const { return size == kCoreHeaderSize; }
    // Colour table entries stored after the headers.
    std::uint64_t tableEntries() const;
    std::size_t entrySize() const { return core() ? kCoreEntrySize : kEntrySize; }
};

// Why bytes are not a bitmap the decoder can take. (Bytes that end inside a
// structure raise ByteReader::Truncated.)
class DecodeError : public std::exception {
public:
    enum class Cause {
        Invalid,  // a header the decoder cannot take
        TooLarge, // more pixels than kMaxPixels
    };
    explicit DecodeError(Cause cause) : m_cause(cause) {}
    // TooLarge with the size the header claims, for the cap's message.
    DecodeError(std::int64_t width, std::int64_t height)
        : m_cause(Cause::TooLarge), m_width(width), m_height(height) {}
    Cause cause() const { return m_cause; }
    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }
    const char* what() const noexcept override {
        return m_cause == Cause::Invalid ? "invalid bitmap" : "bitmap too large";
    }

private:
    Cause m_cause;
    std::int64_t m_width = 0, m_height = 0;
};

FileHeader readFileHeader(ByteReader& in);

// Reads an information header of any known size; an unknown size raises
// DecodeError Invalid. Leaves `in` after the header.
InfoHeader readInfoHeader(ByteReader& in);

// After a 40-byte header with bit fields, reads the masks that follow it (the
// alpha mask too for kAlphaBitFields); larger headers hold them already.
// Without bit fields, sets the masks a plain 16- or 32-bit bitmap implies
// (5-5-5 and 8-8-8).
void readMasks(ByteReader& in, InfoHeader& header);

// Refuses what the decoder cannot take, before anything is allocated: planes
// other than 1, a bit count or compression it does not decode (JPEG and PNG
// included), a width ≤ 0, a height of 0, run-length data stored top row
// first, bit-field masks with gaps (all DecodeError Invalid; read the masks
// first), more than kMaxPixels
// pixels (DecodeError TooLarge).
void validate(const InfoHeader& header);

struct Bgr {
    std::uint8_t b = 0, g = 0, r = 0;
    friend bool operator==(const Bgr&, const Bgr&) = default;
};

// The colours pixel indices name; indices past the file's table read black.
using ColourTable = std::array<Bgr, kMaxIndexed>;

// Reads the colour table: header.tableEntries() entries, of which those
// 2^bitCount can index are kept and the rest skipped. Raises
// ByteReader::Truncated when the bytes end inside it, unless `partial` asks
// for the entries that are there (the rest then read black).
ColourTable readColourTable(ByteReader& in, const InfoHeader& header, bool partial = false);

// Bytes of one stored uncompressed row: padded to whole 32-bit words.
std::uint64_t rowBytes(std::int64_t width, int bitCount);

// Where decoded pixels go: rows top row first, `stride` bytes apart.
struct Target {
    enum class Layout {
        Bgr24, // blue, green, red: the working image, QImage::Format_BGR888
        Bgra32 // blue, green, red, alpha: QImage::Format_(A)RGB32 on little-endian machines
    };
    std::uint8_t* bits = nullptr;
    std::size_t stride = 0;
    Layout layout = Layout::Bgr24;
    // Bgra32 only: the alpha byte comes from 32-bit pixels (their alpha mask,
    // else their fourth byte); otherwise it is 255.
    bool alpha = false;
};

// Decodes `data`, the pixel data of a validated header, into a target of
// header.width × header.rows() pixels. Data that ends early is read as far as
// it goes; pixels it does not reach, and pixels run-length data skips, keep
// what the target held. Bit-field channels are scaled to 0 … 255 with
// rounding, so a 5-bit 31 and a 6-bit 63 both become 255.
void decodePixels(const InfoHeader& header, const ColourTable& table,
                  std::span<const std::uint8_t> data, const Target& target);

// A packed bitmap — information header, masks, colour table, then the rows —
// as the frame clipboard holds it: as a working image. Raises
// ByteReader::Truncated or DecodeError.
TBitmap readPacked(std::span<const std::uint8_t> bytes);

// The 40-byte header of a bottom-up 24-bit bitmap of the given size.
InfoHeader header24(int width, int height);
void writeFileHeader(ByteWriter& out, const FileHeader& header);
// Writes the header in the 40-byte form.
void writeInfoHeader(ByteWriter& out, const InfoHeader& header);

// The image as a packed bitmap: 40-byte header and bottom-up 24-bit rows.
// `out` is replaced (its capacity is kept for the next image).
void pack(const TBitmap& image, std::vector<std::uint8_t>& out);

// The image as a .bmp file of 24-bit rows, handed to `write` piece by piece
// (the headers, then each stored row) so that a large image is never copied
// whole. Stops at the first piece `write` refuses; false then.
bool writeBmp(const TBitmap& image,
              const std::function<bool(std::span<const std::uint8_t>)>& write);

// The same for a picture of width × height held elsewhere: `row` fills the
// blue, green, red bytes of row y (0 at the top) into a buffer of width × 3
// bytes and more (the padding stays 0), one row at a time, bottom row first.
bool writeBmp(int width, int height, const std::function<void(int y, std::uint8_t* bgr)>& row,
              const std::function<bool(std::span<const std::uint8_t>)>& write);

} // namespace dib
