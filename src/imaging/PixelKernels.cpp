#include "imaging/PixelKernels.h"

#include "imaging/FilterConstants.h"
#include "imaging/SkinDetection.h"

#include <cstring>
#include <utility>

// The kernels pass vectors of up to 64 bytes between forced-inline helpers of
// one build; no such vector crosses a real call, so the compilers' notes that
// such a call would change the calling convention concern no real interface.
#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__x86_64__) || defined(__i386__)
#define QUORVANE_X86_BUILDS 1
#else
#define QUORVANE_X86_BUILDS 0
#endif

// Compiles everything up to QUORVANE_END_TARGET for the named instruction set.
#if defined(__clang__)
#define QUORVANE_BEGIN_TARGET(isa) \
    _Pragma(QUORVANE_STRING(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define QUORVANE_END_TARGET _Pragma("clang attribute pop")
#else
#define QUORVANE_BEGIN_TARGET(isa) \
    _Pragma("GCC push_options") _Pragma(QUORVANE_STRING(GCC target(isa)))
#define QUORVANE_END_TARGET _Pragma("GCC pop_options")
#endif
#define QUORVANE_STRING(x) #x

#define QUORVANE_KERNEL_TABLE(buildName)                                                  \
    const PixelKernels kKernels = {hsvSkinPixels, crcbSkinPixels, blackAndWhitePixels, \
                                   redPixels,     edgeLevels,     spreadLevels,        \
                                   buildName}

namespace imaging {

// Any processor: 16 pixels a step in whatever the baseline offers.
namespace portable {
constexpr int kStep = 16;
constexpr int kWordLanes = 16;
#include "imaging/PixelKernelsBody.inc"
QUORVANE_KERNEL_TABLE("portable");
} // namespace portable

#if QUORVANE_X86_BUILDS

// AVX2: byte shuffles stay within 16-byte halves, so 16 pixels a step (three
// 16-byte vectors); the arithmetic fills 256-bit registers.
QUORVANE_BEGIN_TARGET("avx2")
namespace avx2 {
constexpr int kStep = 16;
constexpr int kWordLanes = 16;
#include "imaging/PixelKernelsBody.inc"
QUORVANE_KERNEL_TABLE("avx2");
} // namespace avx2
QUORVANE_END_TARGET

// AVX-512 with VBMI: a byte shuffle takes any of 128 bytes of two registers,
// so 64 pixels a step, each channel gathered with two shuffles.
QUORVANE_BEGIN_TARGET("avx512f,avx512bw,avx512vbmi")
namespace avx512vbmi {
constexpr int kStep = 64;
constexpr int kWordLanes = 32;
#include "imaging/PixelKernelsBody.inc"
QUORVANE_KERNEL_TABLE("avx512vbmi");
} // namespace avx512vbmi
QUORVANE_END_TARGET

#endif

namespace {

const PixelKernels& choose()
{
#if QUORVANE_X86_BUILDS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        return avx512vbmi::kKernels;
    if (__builtin_cpu_supports("avx2")) return avx2::kKernels;
#endif
    return portable::kKernels;
}

} // namespace

const PixelKernels& pixelKernels()
{
    static const PixelKernels& chosen = choose();
    return chosen;
}

std::vector<const PixelKernels*> runnablePixelKernels()
{
    std::vector<const PixelKernels*> builds{&portable::kKernels};
#if QUORVANE_X86_BUILDS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) builds.push_back(&avx2::kKernels);
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        builds.push_back(&avx512vbmi::kKernels);
#endif
    return builds;
}

} // namespace imaging
