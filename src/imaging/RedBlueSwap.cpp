#include "imaging/RedBlueSwap.h"

#if defined(__x86_64__) || defined(__i386__)
#define QUORVANE_X86_SWAPS 1
#include <immintrin.h>
#else
#define QUORVANE_X86_SWAPS 0
#endif

namespace imaging {

namespace {

void swapOneByOne(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) {
        const std::uint8_t red = in[0], green = in[1], blue = in[2];
        out[0] = blue;
        out[1] = green;
        out[2] = red;
    }
}

#if QUORVANE_X86_SWAPS

// Four pixels (12 bytes) at a time with one byte shuffle, reading and writing
// 16 bytes: the 4 bytes past the group are written back unchanged and then
// swapped by the next group (which is why the swap may work in place), and the
// last pixels, where 16 bytes would pass the end, go one by one.
__attribute__((target("ssse3"))) void swapShuffled(const std::uint8_t* in, std::uint8_t* out,
                                                   std::size_t count) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    std::size_t i = 0;
    for (; i * 3 + 16 <= count * 3; i += 4) {
        const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 3), _mm_shuffle_epi8(group, order));
    }
    swapOneByOne(in + i * 3, out + i * 3, count - i);
}

// The same eight pixels (24 bytes) at a time: two groups of four in the two
// halves of one register, both read before either is written, one shuffle for
// both.
__attribute__((target("avx2"))) void swapWide(const std::uint8_t* in, std::uint8_t* out,
                                              std::size_t count) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15, 2,
                                           1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    std::size_t i = 0;
    for (; i * 3 + 28 <= count * 3; i += 8) {
        const __m256i groups =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + i * 3 + 12),
                                reinterpret_cast<const __m128i*>(in + i * 3));
        const __m256i swapped = _mm256_shuffle_epi8(groups, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 3), _mm256_castsi256_si128(swapped));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 3 + 12),
                         _mm256_extracti128_si256(swapped, 1));
    }
    swapShuffled(in + i * 3, out + i * 3, count - i);
}

#endif

using Swap = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

Swap chooseSwap() {
#if QUORVANE_X86_SWAPS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return swapWide;
    if (__builtin_cpu_supports("ssse3")) return swapShuffled;
#endif
    return swapOneByOne;
}

} // namespace

void swapRedBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    static const Swap chosen = chooseSwap();
    chosen(in, out, count);
}

} // namespace imaging
