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
