#pragma once
// The bitmap file reader: a .bmp file's bytes to a 24-bit working image.
//
// Standard library only, so it can be fuzzed and benchmarked without Qt. The
// file header is read here; the information header, colour table and pixel
// rows are the bitmap codec's (pictures/Dib.h), shared with icons, metafiles
// and the frame clipboard.

#include "imaging/TBitmap.h"
#include "pictures/Dib.h"

#include <cstdint>
#include <functional>
#include <span>

// The codec's names for the structures of a bitmap file.
namespace bmp = dib;

// Decodes a bitmap file to the working image.
// - 0 bytes: an empty image, no error.
// - 1 to 13 bytes, a file that ends inside its headers, its bit masks or its
//   colour table: EReadError "Stream read error".
// - no "BM", a plane count other than 1, or a header the reader cannot take
//   (unknown header size, bit count or compression, a width ≤ 0, a height of
//   0, a compressed picture stored top row first, more than limits::kMaxPixels
//   pixels, gaps in a bit mask): EInvalidGraphic "Bitmap image is not valid".
// Pixel data that ends early is read as far as it goes; the rest stays black.
TBitmap readBmp(std::span<const std::uint8_t> bytes);

// Fills `into` with the file's bytes from `offset` on; returns how many it
// read (fewer only where the file ends).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;

// The same picture from a file of `size` bytes read in pieces: the pixel rows
// of an uncompressed bitmap go from the file into the image a few megabytes
// at a time, so a large file is never whole in memory beside its picture.
// Gives what readBmp of the whole file gives, errors included.
// `pieceBytes`: how much pixel data is read at a time.
TBitmap readBmp(std::uint64_t size, const ReadAt& read, std::uint64_t pieceBytes = 4 << 20);
