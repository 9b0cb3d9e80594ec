#pragma once
// The bitmap file reader: a .bmp file's bytes to a 24-bit working image.
//
// Standard library only, so it can be fuzzed and benchmarked without Qt.
// Reads the 14-byte file header, the OS/2 1.x core header (12 bytes) and the
// Windows/OS/2 2.x information headers (40, 52, 56, 64, 108, 124 bytes);
// 1, 4, 8, 16, 24 and 32 bits per pixel; colour tables; RLE8 and RLE4; bit
// fields; bottom-up and top-down rows.

#include "imaging/TBitmap.h"

#include <cstdint>
#include <span>

namespace bmp {

// "BM", read as a little-endian 16-bit word.
inline constexpr std::uint16_t kFileType = 0x4D42;

// The file header at the very start of the file.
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
inline constexpr std::uint32_t kJpeg = 4;           // not decoded (meant for printers)
inline constexpr std::uint32_t kPng = 5;            // not decoded (meant for printers)
inline constexpr std::uint32_t kAlphaBitFields = 6; // as kBitFields, with an alpha mask too

// The information header, whatever its on-disk size; fields a smaller header
// lacks keep the values below. The core header's 16-bit sizes are widened.
struct InfoHeader {
    std::uint32_t size = 0;     // one of the k…HeaderSize values
    std::int32_t width = 0;     // columns, > 0
    std::int32_t height = 0;    // rows; negative for rows stored top row first
    std::uint16_t planes = 0;   // colour planes; must be 1
    std::uint16_t bitCount = 0; // bits per pixel: 1, 4, 8, 16, 24 or 32
    std::uint32_t compression = kRgb;
    std::uint32_t imageSize = 0; // bytes of pixel data; may be 0, not trusted
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t colorsUsed = 0; // colour table entries; 0 = 2^bitCount up to 8 bits
    std::uint32_t colorsImportant = 0;
    std::uint32_t redMask = 0;   // channel masks of bit-field pixels (52 bytes and up,
    std::uint32_t greenMask = 0; // or right after a 40-byte header)
    std::uint32_t blueMask = 0;
    std::uint32_t alphaMask = 0; // read, but the working image has no alpha
};

// The largest picture the reader makes, in pixels: the working image's own
// limit, far above any photo. Larger sizes are refused before anything is
// allocated.
inline constexpr std::int64_t kMaxPixels = TBitmap::kMaxPixels;

} // namespace bmp

// Decodes a bitmap file to the working image.
// - 0 bytes: an empty image, no error.
// - 1 to 13 bytes, a file that ends inside its headers, its bit masks or its
//   colour table: EReadError "Stream read error".
// - no "BM", a plane count other than 1, or a header the reader cannot take
//   (unknown header size, bit count or compression, a width ≤ 0, a height of
//   0, a compressed picture stored top row first, more than bmp::kMaxPixels
//   pixels, gaps in a bit mask): EInvalidGraphic "Bitmap image is not valid".
// Pixel data that ends early is read as far as it goes; the rest stays black.
TBitmap readBmp(std::span<const std::uint8_t> bytes);
