#pragma once
// The device-independent bitmaps embedded in metafile records: a bitmap
// header, a colour table and the pixel rows, stored apart (EMF) or packed one
// after the other (WMF). Decoded by the bitmap codec (pictures/Dib.h), the same
// as bitmap files and icon images, so one bitmap gives one picture whichever
// way it arrives.

#include "pictures/Dib.h"
#include "pictures/MetafileRecords.h"

#include <QImage>

#include <cstdint>
#include <optional>

namespace dib {

using Header = InfoHeader;

// The header at the start of info (with the masks that follow a 40-byte
// header), or nothing when it is not one. JPEG and PNG bitmaps have a bit
// count of 0.
std::optional<Header> parseHeader(ByteReader info);

// The pixels the header at the start of info claims (0 when it is no header).
std::int64_t pixelCount(ByteReader info);

// Where the pixel rows of a packed bitmap (header, masks, table, rows) begin,
// or nothing when the bytes end before them.
std::optional<std::size_t> packedBitsOffset(ByteReader packed);

// The picture, or a null image when it cannot be decoded or has more than
// limits::kMaxPixels pixels. Uncompressed rows must all be there; a colour
// table is read as far as it goes. JPEG and PNG bitmaps go to Qt's readers of
// those formats only, after their size is checked. keepAlpha keeps the alpha
// of 32-bit pixels (their fourth byte unless a mask says otherwise), as a
// premultiplied image; otherwise the image is opaque.
QImage decode(ByteReader info, ByteReader bits, bool keepAlpha = false);

} // namespace dib
