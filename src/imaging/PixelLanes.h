#pragma once
// The vector side of the per-pixel rules: lane helpers over runs of 3-byte
// pixels (blue, green, red), written once with the compiler's portable vector
// types, and the loop that runs a rule's fast form over an image in every
// build of PixelKernels.h.
//
// Every helper here is forced inline and carries no target of its own: it is
// compiled as part of the build function that calls it (a function with the
// target attribute of one instruction set), so one text serves every build.
// No vector crosses a real call, so the compilers' notes that such a call
// would change the calling convention concern no real interface: they are
// off in every file that includes this one (the files that write lanes).

#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/WorkImage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <algorithm>
#include <utility>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__x86_64__) || defined(__i386__)
#define QUORVANE_X86_BUILDS 1
#else
#define QUORVANE_X86_BUILDS 0
#endif

#define QUORVANE_LANES inline __attribute__((always_inline))

namespace imaging::lanes {

template <int L>
struct Lanes {
    typedef std::uint8_t U8 __attribute__((vector_size(L)));
    typedef std::int8_t I8 __attribute__((vector_size(L)));
    typedef std::uint16_t U16 __attribute__((vector_size(2 * L)));
    typedef std::int16_t I16 __attribute__((vector_size(2 * L)));
};
template <int L>
using U8 = typename Lanes<L>::U8;
template <int L>
using I8 = typename Lanes<L>::I8;
template <int L>
using U16 = typename Lanes<L>::U16;
template <int L>
using I16 = typename Lanes<L>::I16;

template <int L>
QUORVANE_LANES U8<L> load(const std::uint8_t* p)
{
    U8<L> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <int L>
QUORVANE_LANES void store(std::uint8_t* p, U8<L> v)
{
    std::memcpy(p, &v, sizeof v);
}

// Every lane v.
template <class V>
QUORVANE_LANES V splat(int v)
{
    using Element = std::remove_cvref_t<decltype(V{}[0])>;
    return V{} + Element(v);
}
template <class V>
QUORVANE_LANES V atLeast(V v, V low)
{
    return v < low ? low : v;
}
template <class V>
QUORVANE_LANES V atMost(V v, V high)
{
    return v > high ? high : v;
}

// 0xFF in the byte lanes where a comparison of wider lanes held, 0 elsewhere.
template <int L, class Mask>
QUORVANE_LANES U8<L> narrowed(Mask mask)
{
    return U8<L>(__builtin_convertvector(mask, I8<L>));
}

// Lanes Offset … Offset + Out − 1 of the concatenation of a and b.
template <int Out, int Offset, int L, int... I>
QUORVANE_LANES U8<Out> slice(U8<L> a, U8<L> b, std::integer_sequence<int, I...>)
{
    return __builtin_shufflevector(a, b, (Offset + I)...);
}
template <int L>
QUORVANE_LANES U8<L / 2> lowHalf(U8<L> v)
{
    return slice<L / 2, 0, L>(v, v, std::make_integer_sequence<int, L / 2>{});
}
template <int L>
QUORVANE_LANES U8<L / 2> highHalf(U8<L> v)
{
    return slice<L / 2, L / 2, L>(v, v, std::make_integer_sequence<int, L / 2>{});
}
template <int L>
QUORVANE_LANES U8<2 * L> joined(U8<L> low, U8<L> high)
{
    return slice<2 * L, 0, L>(low, high, std::make_integer_sequence<int, 2 * L>{});
}

// Channel C (0 blue, 1 green, 2 red) of the N pixels held in a0, a1, a2:
// byte 3i + C of the three vectors end to end. The first shuffle gathers what
// lies in a0 and a1, the second completes it from a2.
template <int C, int N, int... I>
QUORVANE_LANES U8<N> channel(U8<N> a0, U8<N> a1, U8<N> a2, std::integer_sequence<int, I...>)
{
    const U8<N> first = __builtin_shufflevector(a0, a1, (3 * I + C < 2 * N ? 3 * I + C : 0)...);
    return __builtin_shufflevector(first, a2, (3 * I + C < 2 * N ? I : 3 * I + C - N)...);
}
template <int C, int N>
QUORVANE_LANES U8<N> channel(U8<N> a0, U8<N> a1, U8<N> a2)
{
    return channel<C, N>(a0, a1, a2, std::make_integer_sequence<int, N>{});
}

// Part K (0, 1, 2) of the 3·N bytes that repeat each pixel's byte of m
// three times.
template <int K, int N, int... I>
QUORVANE_LANES U8<N> spread(U8<N> m, std::integer_sequence<int, I...>)
{
    return __builtin_shufflevector(m, m, ((K * N + I) / 3)...);
}
template <int K, int N>
QUORVANE_LANES U8<N> spread(U8<N> m)
{
    return spread<K, N>(m, std::make_integer_sequence<int, N>{});
}
template <int N>
QUORVANE_LANES void storeSpread(std::uint8_t* out, U8<N> m)
{
    store<N>(out, spread<0, N>(m));
    store<N>(out + N, spread<1, N>(m));
    store<N>(out + 2 * N, spread<2, N>(m));
}

// The rule on L lanes, in pieces of W lanes (a register's worth of the
// rule's own lane width): 0xFF where accepted.
template <class Fast, int L, int W>
QUORVANE_LANES U8<L> classify(U8<L> r, U8<L> g, U8<L> b, const typename Fast::Derived& d)
{
    if constexpr (L <= W) {
        return Fast::template lanes<L>(r, g, b, d);
    } else {
        return joined<L / 2>(
            classify<Fast, L / 2, W>(lowHalf<L>(r), lowHalf<L>(g), lowHalf<L>(b), d),
            classify<Fast, L / 2, W>(highHalf<L>(r), highHalf<L>(g), highHalf<L>(b), d));
    }
}

// What a colour rule writes for one pixel: Paint::Keep keeps an accepted
// pixel and paints the others white; Paint::Black paints an accepted pixel
// black and the others white.
template <Paint P>
QUORVANE_LANES void paintOne(const std::uint8_t* in, std::uint8_t* out, bool accepted)
{
    if constexpr (P == Paint::Keep) {
        const std::uint8_t white = accepted ? 0x00 : 0xFF;
        out[0] = in[0] | white;
        out[1] = in[1] | white;
        out[2] = in[2] | white;
    } else {
        out[0] = out[1] = out[2] = accepted ? 0x00 : 0xFF;
    }
}

// The fast form over `count` pixels, N a step; the pixels after the last
// whole step, and all of them when N is 0, by the one-pixel form.
//
// Whole-image work: the rows of an image follow one another without padding
// and every pixel is decided on its own colour, so the image is one run.
template <class Fast, int N, int Words>
QUORVANE_LANES void colourPixels(const typename Fast::Derived& derived, const std::uint8_t* in,
                                 std::uint8_t* out, std::size_t count)
{
    // A copy the stores cannot alias: its numbers stay in registers.
    const typename Fast::Derived d = derived;
    std::size_t i = 0;
    if constexpr (N > 0) {
        constexpr int kWidth = Fast::kSixteenBit ? Words : N;
        for (; i + N <= count; i += N, in += 3 * N, out += 3 * N) {
            const U8<N> a0 = load<N>(in), a1 = load<N>(in + N), a2 = load<N>(in + 2 * N);
            const U8<N> accepted = classify<Fast, N, kWidth>(
                channel<2, N>(a0, a1, a2), channel<1, N>(a0, a1, a2), channel<0, N>(a0, a1, a2), d);
            if constexpr (Fast::kPaint == Paint::Keep) {
                store<N>(out, a0 | ~spread<0, N>(accepted));
                store<N>(out + N, a1 | ~spread<1, N>(accepted));
                store<N>(out + 2 * N, a2 | ~spread<2, N>(accepted));
            } else {
                storeSpread<N>(out, ~accepted);
            }
        }
    }
    for (; i < count; ++i, in += 3, out += 3)
        paintOne<Fast::kPaint>(in, out, Fast::one(in[2], in[1], in[0], d));
}

template <class Fast>
using ColourKernel = void (*)(const typename Fast::Derived&, const std::uint8_t*, std::uint8_t*,
                              std::size_t);

// One function per build; the target attribute makes each the code of its
// instruction set, the inlined helpers included.
template <class Fast>
void colourPixelsScalar(const typename Fast::Derived& d, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t count)
{
    colourPixels<Fast, 0, 0>(d, in, out, count);
}
template <class Fast>
void colourPixelsPortable(const typename Fast::Derived& d, const std::uint8_t* in,
                          std::uint8_t* out, std::size_t count)
{
    colourPixels<Fast, 16, 16>(d, in, out, count);
}
#if QUORVANE_X86_BUILDS
template <class Fast>
__attribute__((target("avx2"))) void colourPixelsAvx2(const typename Fast::Derived& d,
                                                      const std::uint8_t* in, std::uint8_t* out,
                                                      std::size_t count)
{
    // Byte shuffles stay within 16-byte halves: 16 pixels a step (three
    // 16-byte vectors); the 16-bit arithmetic fills 256-bit registers.
    colourPixels<Fast, 16, 16>(d, in, out, count);
}
template <class Fast>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
colourPixelsAvx512Vbmi(const typename Fast::Derived& d, const std::uint8_t* in, std::uint8_t* out,
                       std::size_t count)
{
    // A byte shuffle takes any of 128 bytes of two registers: 64 pixels a
    // step, each channel gathered with two shuffles.
    colourPixels<Fast, 64, 32>(d, in, out, count);
}
#endif

template <class Fast>
ColourKernel<Fast> colourKernel(const PixelKernels& build)
{
    switch (build.isa) {
    case KernelIsa::Scalar:
        return colourPixelsScalar<Fast>;
#if QUORVANE_X86_BUILDS
    case KernelIsa::Avx2:
        return colourPixelsAvx2<Fast>;
    case KernelIsa::Avx512Vbmi:
        return colourPixelsAvx512Vbmi<Fast>;
#endif
    default:
        return colourPixelsPortable<Fast>;
    }
}

} // namespace imaging::lanes

namespace imaging {

// The numbers a fast form derives from the bounds. The defaults' are worked
// out once (deriving may take a millisecond); other bounds at every call.
template <class Fast>
typename Fast::Derived derivedFor(RuleBounds bounds)
{
    static const std::vector<double> kDefaults = defaultsOf(Fast::kBounds);
    static const typename Fast::Derived kDefault = Fast::derive(kDefaults);
    if (std::equal(bounds.begin(), bounds.end(), kDefaults.begin(), kDefaults.end()))
        return kDefault;
    return Fast::derive(bounds);
}

// The whole command of a colour rule's fast form: `work` takes the source's
// size, and each pixel is decided by the rule with the given bounds.
//
// A fast form describes itself by:
//   kBounds       its bounds (names and defaults, in the order of `bounds`),
//   kPaint        what an accepted pixel becomes,
//   kSixteenBit   whether its lanes compute in 16-bit words (else in bytes),
//   Derived       the numbers it derives from the bounds, with `exact`: false
//                 where it has no exact integer form for them,
//   derive()      the bounds to Derived,
//   lanes<L>()    L colours at once: 0xFF where accepted,
//   one()         one colour, exactly as the lanes decide it,
//   literal()     the literal colour rule, taken where `exact` is false.
template <class Fast>
void runColourRule(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                   const PixelKernels& kernels)
{
    checkBoundCount(bounds, Fast::kBounds);
    fromSource(source, work, [&](const TBitmap& from, TBitmap& to) {
        takeSizeOf(from, to);
        if (from.empty()) return;
        const std::size_t count = std::size_t(from.width()) * std::size_t(from.height());
        const typename Fast::Derived derived = derivedFor<Fast>(bounds);
        if (derived.exact) {
            lanes::colourKernel<Fast>(kernels)(derived, from.bits(), to.bits(), count);
            return;
        }
        const std::uint8_t* in = from.bits();
        std::uint8_t* out = to.bits();
        for (std::size_t i = 0; i < count; ++i, in += 3, out += 3)
            lanes::paintOne<Fast::kPaint>(in, out, Fast::literal(in[2], in[1], in[0], bounds));
    });
}

} // namespace imaging

