/*
 * Makes zeroed pixel buffers within the size cap, compares two images by their picture bytes
 * alone, and hands out single rows for reading after checking the row number.
 */
#include "imaging/TBitmap.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <stdexcept>
#include <string>

TBitmap::TBitmap(int width, int height) {
    // The product is taken in 64 bits, since 65536 x 65536 would overflow a 32-bit int.
    if (width < 0 || height < 0 || std::int64_t(width) * height > kMaxPixels)
        throw std::length_error("image size " + std::to_string(width) + " x " +
                                std::to_string(height) + " out of range");
    // An image with no pixels is 0 × 0, whichever of its sides was 0.
    if (width == 0 || height == 0) return;
    m_width = width;
    m_height = height;
    m_pixels.assign(std::size_t(width) * std::size_t(height) * kBytesPerPixel + kTailSlack, 0);
}

bool operator==(const TBitmap& a, const TBitmap& b) {
    if (a.m_width != b.m_width || a.m_height != b.m_height ||
        a.m_pixels.size() != b.m_pixels.size())
        return false;
    // An empty image has no slack to take off; 0 − 64 would wrap round in an unsigned size.
    const std::size_t picture = a.m_pixels.empty() ? 0 : a.m_pixels.size() - TBitmap::kTailSlack;
    return std::equal(a.m_pixels.begin(), a.m_pixels.begin() + std::ptrdiff_t(picture),
                      b.m_pixels.begin());
}

const std::uint8_t* TBitmap::scanLine(int y) const {
    if (y < 0 || y >= m_height)
        throw EInvalidGraphicOperation(std::string(messages::kScanLineOutOfRange));
    return row(y);
}
