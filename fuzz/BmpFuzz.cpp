// Any bytes through the bitmap reader, and through the bitmap codec as a
// packed bitmap (the frame clipboard's form, and icons' and metafiles' without
// the file header): they may be refused with their own errors, but must never
// crash, hang or allocate without bound.
#include "base/Exceptions.h"
#include "pictures/BmpReader.h"
#include "pictures/Dib.h"

#include <cstddef>
#include <cstdint>

namespace {

void touchCorners(const TBitmap& image) {
    // Touch the corners so a short allocation shows.
    if (!image.empty()) {
        volatile ColourWord c =
            image.pixel(0, 0) ^ image.pixel(image.width() - 1, image.height() - 1);
        (void)c;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        touchCorners(readBmp({data, size}));
    } catch (const EReadError&) {
    } catch (const EInvalidGraphic&) {
    }
    if (size > dib::FileHeader::kSize) {
        try {
            touchCorners(
                dib::readPacked({data + dib::FileHeader::kSize, size - dib::FileHeader::kSize}));
        } catch (const ByteReader::Truncated&) {
        } catch (const dib::DecodeError&) {
        }
    }
    return 0;
}
