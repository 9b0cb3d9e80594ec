#pragma once
// The builds of the vector kernels. The inner loops of the image commands are
// written once with the compiler's portable vector types (PixelLanes.h) and
// built for three instruction sets: AVX-512 with VBMI (64 pixels a step, byte
// shuffles across the whole register), AVX2 (16 pixels a step) and any
// processor (16 pixels a step, whatever the baseline makes of it). A fourth,
// scalar build decides every pixel by the rule's one-pixel form alone, so the
// tests can hold that form to the literal rule on every colour too.
// pixelKernels() picks the best build the processor runs, once.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

enum class KernelIsa { Scalar, Portable, Avx2, Avx512Vbmi };

struct PixelKernels {
    KernelIsa isa;
    // "scalar", "portable", "avx2" or "avx512vbmi".
    const char* name;
    // The red byte of each of `count` pixels.
    void (*redOf)(const std::uint8_t* in, std::uint8_t* red, std::size_t count);
    // For each i < count: 0x00 (black) when
    // |middle[i] − middle[i + 2]| + |above[i + 1] − below[i + 1]| exceeds
    // `threshold`, 0xFF (white) otherwise. Reads middle[0 … count + 1] and
    // above, below [1 … count].
    void (*edgeLevels)(const std::uint8_t* above, const std::uint8_t* middle,
                       const std::uint8_t* below, std::uint8_t* level, std::size_t count,
                       int threshold);
    // Each of `count` grey levels written as a 3-byte pixel.
    void (*spreadLevels)(const std::uint8_t* level, std::uint8_t* out, std::size_t count);
};

// The kernels for this processor, chosen on the first call (thread-safe).
const PixelKernels& pixelKernels();

// Every vector build this processor can run, the portable one first; the
// tests check each of them, not only the one pixelKernels() picks.
std::vector<const PixelKernels*> runnablePixelKernels();

// The build that takes every pixel on its own, by the rule's one-pixel form.
const PixelKernels& scalarPixelKernels();

} // namespace imaging
