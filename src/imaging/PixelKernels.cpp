#include "imaging/PixelKernels.h"

#include "imaging/PixelLanes.h"

namespace imaging {

namespace {

using namespace lanes;

// The edge map's kernels over N pixels a step (N 0: one at a time).
template <int N>
QUORVANE_LANES void redPixels(const std::uint8_t* in, std::uint8_t* red, std::size_t count)
{
    std::size_t i = 0;
    if constexpr (N > 0) {
        for (; i + N <= count; i += N, in += 3 * N, red += N)
            store<N>(red, channel<2, N>(load<N>(in), load<N>(in + N), load<N>(in + 2 * N)));
    }
    for (; i < count; ++i, in += 3) *red++ = in[2];
}

template <int N>
QUORVANE_LANES U8<N> absoluteDifference(U8<N> a, U8<N> b)
{
    return a > b ? a - b : b - a;
}

template <int N>
QUORVANE_LANES void edgeLevelsOf(const std::uint8_t* above, const std::uint8_t* middle,
                                 const std::uint8_t* below, std::uint8_t* level, std::size_t count,
                                 int threshold)
{
    std::size_t i = 0;
    // The sum is taken in bytes, held at 255 where it overflows: exact for
    // a threshold below 255, since anything past 255 is past it too.
    if constexpr (N > 0) {
        if (threshold >= 0 && threshold < 255) {
            const U8<N> limit = U8<N>{} + std::uint8_t(threshold);
            for (; i + N <= count; i += N) {
                const U8<N> dx = absoluteDifference<N>(load<N>(middle + i), load<N>(middle + i + 2));
                const U8<N> dy = absoluteDifference<N>(load<N>(above + i + 1), load<N>(below + i + 1));
                U8<N> sum = dx + dy;
                sum |= U8<N>(sum < dx);
                store<N>(level + i, U8<N>(sum <= limit));
            }
        }
    }
    for (; i < count; ++i) {
        const int dx = middle[i] - middle[i + 2];
        const int dy = above[i + 1] - below[i + 1];
        const int g = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
        level[i] = g > threshold ? 0x00 : 0xFF;
    }
}

template <int N>
QUORVANE_LANES void spreadLevelsOf(const std::uint8_t* level, std::uint8_t* out, std::size_t count)
{
    std::size_t i = 0;
    if constexpr (N > 0) {
        for (; i + N <= count; i += N, out += 3 * N) storeSpread<N>(out, load<N>(level + i));
    }
    for (; i < count; ++i, out += 3) out[0] = out[1] = out[2] = level[i];
}

// One table per build: the same text, each function with its build's target.
#define QUORVANE_EDGE_KERNELS(prefix, attributes, N)                                              \
    attributes void prefix##Red(const std::uint8_t* in, std::uint8_t* red, std::size_t count)   \
    {                                                                                             \
        redPixels<N>(in, red, count);                                                             \
    }                                                                                             \
    attributes void prefix##Levels(const std::uint8_t* above, const std::uint8_t* middle,        \
                                   const std::uint8_t* below, std::uint8_t* level,                \
                                   std::size_t count, int threshold)                              \
    {                                                                                             \
        edgeLevelsOf<N>(above, middle, below, level, count, threshold);                           \
    }                                                                                             \
    attributes void prefix##Spread(const std::uint8_t* level, std::uint8_t* out, std::size_t count) \
    {                                                                                             \
        spreadLevelsOf<N>(level, out, count);                                                     \
    }

QUORVANE_EDGE_KERNELS(scalar, , 0)
QUORVANE_EDGE_KERNELS(portable, , 16)
#if QUORVANE_X86_BUILDS
QUORVANE_EDGE_KERNELS(avx2, __attribute__((target("avx2"))), 16)
QUORVANE_EDGE_KERNELS(avx512vbmi, __attribute__((target("avx512f,avx512bw,avx512vbmi"))), 64)
#endif
#undef QUORVANE_EDGE_KERNELS

const PixelKernels kScalar = {KernelIsa::Scalar, "scalar", scalarRed, scalarLevels, scalarSpread};
const PixelKernels kPortable = {KernelIsa::Portable, "portable", portableRed, portableLevels,
                                portableSpread};
#if QUORVANE_X86_BUILDS
const PixelKernels kAvx2 = {KernelIsa::Avx2, "avx2", avx2Red, avx2Levels, avx2Spread};
const PixelKernels kAvx512Vbmi = {KernelIsa::Avx512Vbmi, "avx512vbmi", avx512vbmiRed,
                                  avx512vbmiLevels, avx512vbmiSpread};
#endif

const PixelKernels& choose()
{
#if QUORVANE_X86_BUILDS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        return kAvx512Vbmi;
    if (__builtin_cpu_supports("avx2")) return kAvx2;
#endif
    return kPortable;
}

} // namespace

const PixelKernels& pixelKernels()
{
    static const PixelKernels& chosen = choose();
    return chosen;
}

std::vector<const PixelKernels*> runnablePixelKernels()
{
    std::vector<const PixelKernels*> builds{&kPortable};
#if QUORVANE_X86_BUILDS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) builds.push_back(&kAvx2);
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        builds.push_back(&kAvx512Vbmi);
#endif
    return builds;
}

const PixelKernels& scalarPixelKernels() { return kScalar; }

} // namespace imaging
