/*
 * Collects the pixel kernels of each build into tables of function pointers and picks the table
 * the running processor can use. The one-pixel loops here fill the scalar table whole, while the
 * vector versions come from the lane text included through PixelBuilds.inc. The tables are
 * constants handed out by reference or pointer, so they stay valid while the program runs.
 */
#include "imaging/PixelKernels.h"

#include "imaging/PixelLanes.h"

namespace imaging::lanes {

// The edge levels one pixel at a time: the scalar build, and every build's
// last pixels.
void edgeLevelsOneByOne(const std::uint8_t* above, const std::uint8_t* middle,
                        const std::uint8_t* below, std::uint8_t* level, std::size_t count,
                        int threshold) {
    for (std::size_t i = 0; i < count; ++i) {
        // The bytes widen to int, so a difference may be negative and the sum can reach 510
        // without wrapping. Middle 10 and 200 with above 50 and below 20 give 190 + 30 = 220:
        // black at threshold 219, white at 220.
        const int dx = middle[i] - middle[i + 2];
        const int dy = above[i + 1] - below[i + 1];
        const int g = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
        level[i] = g > threshold ? 0x00 : 0xFF;
    }
}

namespace scalar {

void redOf(const std::uint8_t* in, std::uint8_t* red, std::size_t count) {
    // A pixel's bytes lie blue, green, red, so red is the third.
    for (std::size_t i = 0; i < count; ++i, in += 3)
        *red++ = in[2];
}

void spreadLevels(const std::uint8_t* level, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, out += 3)
        out[0] = out[1] = out[2] = level[i];
}

} // namespace scalar

} // namespace imaging::lanes

#define QUORVANE_BUILD_FILE "imaging/EdgeMapLanes.inc"
#include "imaging/PixelBuilds.inc"

namespace imaging {

namespace {

using namespace lanes;

const PixelKernels kScalar = {KernelIsa::Scalar, "scalar", scalar::redOf, edgeLevelsOneByOne,
                              scalar::spreadLevels};
const PixelKernels kPortable = {KernelIsa::Portable, "portable", portable::redOf,
                                portable::edgeLevels, portable::spreadLevels};
#if QUORVANE_X86_BUILDS
const PixelKernels kAvx2 = {KernelIsa::Avx2, "avx2", avx2::redOf, avx2::edgeLevels,
                            avx2::spreadLevels};
const PixelKernels kAvx512Vbmi = {KernelIsa::Avx512Vbmi, "avx512vbmi", avx512vbmi::redOf,
                                  avx512vbmi::edgeLevels, avx512vbmi::spreadLevels};
#endif

const PixelKernels& choose() {
#if QUORVANE_X86_BUILDS
    __builtin_cpu_init();
    // Widest first: a processor with AVX-512 also reports AVX2, so the opposite order would never
    // reach this build. VBMI and BW are separate feature bits, hence both tests.
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        return kAvx512Vbmi;
    if (__builtin_cpu_supports("avx2")) return kAvx2;
#endif
    return kPortable;
}

} // namespace

const PixelKernels& pixelKernels() {
    static const PixelKernels& chosen = choose();
    return chosen;
}

std::vector<const PixelKernels*> runnablePixelKernels() {
    std::vector<const PixelKernels*> builds{&kPortable};
#if QUORVANE_X86_BUILDS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) builds.push_back(&kAvx2);
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        builds.push_back(&kAvx512Vbmi);
#endif
    return builds;
}

const PixelKernels& scalarPixelKernels() {
    return kScalar;
}

} // namespace imaging
