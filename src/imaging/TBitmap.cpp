/*
 * Sizes a bitmap's zeroed pixel buffer under the pixel cap, and adds to row() the range check it
 * lacks.
 */
#include "imaging/TBitmap.h"

#include "base/Exceptions.h"

#include <stdexcept>
#include <string>

TBitmap::TBitmap(int width, int height) {
    // Widened before multiplying: 65536 × 65536 is 2^32, which would overflow a 32-bit int.
    if (width < 0 || height < 0 || std::int64_t(width) * height > kMaxPixels)
        throw std::length_error("image size " + std::to_string(width) + " x " +
                                std::to_string(height) + " out of range");
    // An image with no pixels is 0 × 0, whichever of its sides was 0.
    if (width == 0 || height == 0) return;
    m_width = width;
    m_height = height;
    m_pixels.assign(std::size_t(width) * std::size_t(height) * kBytesPerPixel, 0);
}

const std::uint8_t* TBitmap::scanLine(int y) const {
    // An empty image has height 0, so even y = 0 raises.
    if (y < 0 || y >= m_height)
        throw EInvalidGraphicOperation(std::string(messages::kScanLineOutOfRange));
    return row(y);
}
