// Any bytes through the bitmap reader: it may refuse them with its own
// errors, but must never crash, hang or allocate without bound.
#include "base/Exceptions.h"
#include "pictures/BmpReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const TBitmap image = readBmp({data, size});
        // Touch the corners so a short allocation shows.
        if (!image.empty()) {
            volatile ColourWord c =
                image.pixel(0, 0) ^ image.pixel(image.width() - 1, image.height() - 1);
            (void)c;
        }
    } catch (const EReadError&) {
    } catch (const EInvalidGraphic&) {
    }
    return 0;
}
