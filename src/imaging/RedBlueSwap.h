#pragma once
// The one swap between the two channel orders of 3-byte pixels: RGB to BGR
// and back is the same exchange of each pixel's first and third byte.

#include <cstddef>
#include <cstdint>

namespace imaging {

// Red and blue of `count` pixels swapped, from `in` to `out`, which may be
// the same pixels (in place) but must not overlap them otherwise. Writes
// exactly the 3 × count bytes of `out`, with the widest byte shuffle this
// processor has (chosen once, thread-safe).
void swapRedBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t count);

} // namespace imaging
