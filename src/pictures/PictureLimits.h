#pragma once
// How large a picture may be, whichever way it arrives: a bitmap file, an
// icon entry, a bitmap inside a metafile, a metafile's own canvas, or a PNG,
// JPEG or PPM file. A file may claim any size in a few bytes; these caps
// bound what reading or drawing it can cost, and every reader checks them
// before it allocates.

#include "imaging/TBitmap.h"

#include <cstdint>
#include <string>

namespace limits {

// Pixels in any one picture: the working image's own cap (8192 × 8192).
inline constexpr std::int64_t kMaxPixels = TBitmap::kMaxPixels;

// True when a width × height picture fits the cap (both sides ≥ 0).
constexpr bool fits(std::int64_t width, std::int64_t height) {
    return width >= 0 && height >= 0 && (width == 0 || height <= kMaxPixels / width);
}

// The message for a picture refused for its size alone.
inline std::string tooLargeMessage(std::int64_t width, std::int64_t height) {
    return "Picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is more than the limit of " + std::to_string(kMaxPixels) + " pixels";
}

} // namespace limits
