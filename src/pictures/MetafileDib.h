#pragma once
// The device-independent bitmaps embedded in metafile records: a bitmap
// header, a colour table and the pixel rows, stored apart (EMF) or packed one
// after the other (WMF).

#include "pictures/MetafileRecords.h"

#include <QImage>

#include <cstdint>
#include <optional>

namespace dib {

// BITMAPCOREHEADER (12 bytes) or BITMAPINFOHEADER and its longer versions
// (40, 52, 56, 108, 124 bytes).
struct Header {
    std::uint32_t headerSize;
    std::int32_t width;
    std::int32_t height;    // negative: rows stored top-down
    std::uint16_t bitCount; // 1, 4, 8, 16, 24 or 32
    std::uint32_t compression;
    std::uint32_t coloursUsed; // 0: all a bit count can address
    // Channel masks of bit-field pixels (kBitFields).
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;

    static constexpr std::uint32_t kCoreSize = 12, kInfoSize = 40, kMasksEnd = 52,
                                   kAlphaMaskEnd = 56;
    static constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4,
                                   kPng = 5;

    int rows() const { return height < 0 ? -height : height; }
    bool topDown() const { return height < 0; }
    // Entries in the colour table.
    std::uint32_t colourCount() const;
    // Bytes of header, masks that follow a 40-byte header, and colour table.
    std::uint64_t infoBytes() const;
};

// Embedded bitmaps larger than this are not drawn: the cap keeps a forged
// size from allocating without bound.
inline constexpr std::int64_t kMaxPixels = 16 * 1024 * 1024;
inline constexpr std::int32_t kMaxSide = 32768;

// The header at the start of info, or nothing when it is not one.
std::optional<Header> parseHeader(ByteView info);

// The pixels the header at the start of info claims (0 when it is no header).
std::int64_t pixelCount(ByteView info);

// Where the pixel rows of a packed bitmap (header, table, rows) begin.
std::optional<std::size_t> packedBitsOffset(ByteView packed);

// The picture, or a null image when it cannot be decoded or is beyond the
// size cap. Colour tables of palette indices (usage 1) are not supported.
// keepAlpha keeps the fourth byte of 32-bit pixels as (premultiplied) alpha.
QImage decode(ByteView info, ByteView bits, bool keepAlpha = false);

} // namespace dib
