#pragma once
// The inner loops of the image commands over runs of 3-byte pixels (blue,
// green, red), written once with the compiler's portable vector types and
// built three times: for processors with AVX-512 VBMI (64 pixels a step,
// byte shuffles across the whole register), with AVX2 (16 pixels a step) and
// for any processor (16 pixels a step, whatever the baseline instruction set
// makes of it). pixelKernels() picks the best build the processor runs, once.
//
// Every kernel gives exactly what its scalar rule gives; the tests compare
// the commands with the pixel-by-pixel forms.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

struct PixelKernels {
    // For each of `count` pixels: the pixel itself where the skin rule
    // (isSkinHsv() or isSkinCrCb()) accepts it, white (three 0xFF) elsewhere.
    void (*hsvSkin)(const std::uint8_t* in, std::uint8_t* out, std::size_t count);
    void (*crcbSkin)(const std::uint8_t* in, std::uint8_t* out, std::size_t count);
    // For each of `count` pixels: black where its red is below the
    // black-and-white threshold, white elsewhere.
    void (*blackAndWhite)(const std::uint8_t* in, std::uint8_t* out, std::size_t count);
    // The red byte of each of `count` pixels.
    void (*redOf)(const std::uint8_t* in, std::uint8_t* red, std::size_t count);
    // For each i < count: 0x00 (black) when
    // |middle[i] − middle[i + 2]| + |above[i + 1] − below[i + 1]| exceeds the
    // edge threshold, 0xFF (white) otherwise. Reads middle[0 … count + 1] and
    // above, below [1 … count].
    void (*edgeLevels)(const std::uint8_t* above, const std::uint8_t* middle,
                       const std::uint8_t* below, std::uint8_t* level, std::size_t count);
    // Each of `count` grey levels written as a 3-byte pixel.
    void (*spreadLevels)(const std::uint8_t* level, std::uint8_t* out, std::size_t count);
    // "avx512vbmi", "avx2" or "portable": which build was picked.
    const char* name;
};

// The kernels for this processor, chosen on the first call (thread-safe).
const PixelKernels& pixelKernels();

// Every build this processor can run, the portable one first; the tests
// check each of them, not only the one pixelKernels() picks.
std::vector<const PixelKernels*> runnablePixelKernels();

} // namespace imaging
