#pragma once
// The vector side of the per-pixel rules: how a rule's fast form is run over
// an image in every build of PixelKernels.h.
//
// The lanes (L colours at once, in the compiler's portable vector types) must
// be compiled under each build's target, helpers included, or the compiler
// splits the vectors into what the baseline processor has before it ever sees
// the build's instructions. So the vector code is text that a file includes
// once per build: PixelLanesBody.inc holds the helpers and the loop, and a
// rule's own lanes live in a file of their own (SkinDetectionLanes.inc …),
// which the rule's fast form includes through PixelBuilds.inc:
//
//   #define QUORVANE_BUILD_FILE "imaging/SkinDetectionLanes.inc"
//   #include "imaging/PixelBuilds.inc"
//
// The vectors pass only between forced-inline functions of one build and
// never cross a real call, so the compilers' notes that such a call would
// change the calling convention concern no real interface: they are off in
// every file that includes this one (the files that write lanes).

#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/RedBlueSwap.h"
#include "imaging/WorkImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__x86_64__) || defined(__i386__)
#define QUORVANE_X86_BUILDS 1
#else
#define QUORVANE_X86_BUILDS 0
#endif

#if QUORVANE_X86_BUILDS
#include <immintrin.h>
#endif

#define QUORVANE_LANES inline __attribute__((always_inline))

namespace imaging::lanes {

template <int L> struct Lanes {
    typedef std::uint8_t U8 __attribute__((vector_size(L)));
    typedef std::int8_t I8 __attribute__((vector_size(L)));
    typedef std::uint16_t U16 __attribute__((vector_size(2 * L)));
    typedef std::int16_t I16 __attribute__((vector_size(2 * L)));
    typedef std::int32_t I32 __attribute__((vector_size(4 * L)));
};
template <int L> using U8 = typename Lanes<L>::U8;
template <int L> using I8 = typename Lanes<L>::I8;
template <int L> using U16 = typename Lanes<L>::U16;
template <int L> using I16 = typename Lanes<L>::I16;
template <int L> using I32 = typename Lanes<L>::I32;

// What a colour rule writes for one pixel: Paint::Keep keeps an accepted
// pixel and paints the others white; Paint::Black paints an accepted pixel
// black and the others white.
template <Paint P>
QUORVANE_LANES void paintOne(const std::uint8_t* in, std::uint8_t* out, bool accepted) {
    if constexpr (P == Paint::Keep) {
        const std::uint8_t white = accepted ? 0x00 : 0xFF;
        out[0] = in[0] | white;
        out[1] = in[1] | white;
        out[2] = in[2] | white;
    } else {
        out[0] = out[1] = out[2] = accepted ? 0x00 : 0xFF;
    }
}

template <class Fast>
using ColourKernel = void (*)(const typename Fast::Derived&, const std::uint8_t*, std::uint8_t*,
                              std::size_t);

// Where red and blue lie in a pixel of the order: the kernels of both orders
// are one text, which reads channel kRed<O> as red and kBlue<O> as blue.
template <ChannelOrder O> inline constexpr int kRed = O == ChannelOrder::Bgr ? 2 : 0;
template <ChannelOrder O> inline constexpr int kBlue = 2 - kRed<O>;

// Every pixel on its own, by the one-pixel form: the scalar build.
template <class Fast, ChannelOrder O = ChannelOrder::Bgr>
void colourPixelsScalar(const typename Fast::Derived& derived, const std::uint8_t* in,
                        std::uint8_t* out, std::size_t count) {
    const typename Fast::Derived d = derived;
    for (std::size_t i = 0; i < count; ++i, in += 3, out += 3)
        paintOne<Fast::kPaint>(in, out, Fast::one(in[kRed<O>], in[1], in[kBlue<O>], d));
}

// The rule's kernel in the given build and channel order (defined by
// PixelBuilds.inc).
template <class Fast, ChannelOrder O = ChannelOrder::Bgr>
ColourKernel<Fast> colourKernel(const PixelKernels& build);

// A run of the blue-green-red order over pixels of the other: a chunk at a
// time (small enough to stay in the first-level cache) swapped into a buffer
// of its own, decided, and swapped back in place. What a rule runs in RGB
// order where its lanes do not take the bounds exactly and its general form
// is written for the working image's order alone.
inline PixelsRun swappedRun(PixelsRun bgr) {
    return [bgr = std::move(bgr)](const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
        constexpr std::size_t kChunk = 1024;
        std::uint8_t swapped[3 * kChunk];
        for (std::size_t done = 0; done < count; done += kChunk) {
            const std::size_t n = std::min(kChunk, count - done);
            swapRedBlue(in + 3 * done, swapped, n);
            bgr(swapped, out + 3 * done, n);
            swapRedBlue(out + 3 * done, out + 3 * done, n);
        }
    };
}

} // namespace imaging::lanes

namespace imaging {

// The numbers a fast form derives from the bounds. The defaults' are worked
// out once; other bounds at every call (the skin rules' in about a
// microsecond, from tables built once for the process).
template <class Fast> typename Fast::Derived derivedFor(RuleBounds bounds) {
    static const std::vector<double> kDefaults = defaultsOf(Fast::kBounds);
    static const typename Fast::Derived kDefault = Fast::derive(kDefaults);
    if (std::equal(bounds.begin(), bounds.end(), kDefaults.begin(), kDefaults.end()))
        return kDefault;
    return Fast::derive(bounds);
}

// A colour rule's fast form over the pixels, its numbers worked out for these
// bounds: its lanes where they are exact for them, else its general() or the
// literal rule. A form's general() may hand other bounds on to another form.
//
// A fast form describes itself by:
//   kBounds       its bounds (names and defaults, in the order of `bounds`),
//   kPaint        what an accepted pixel becomes,
//   kSixteenBit   whether its lanes compute in 16-bit words (else in bytes),
//                 taking 16-bit channels and giving 16-bit masks,
//   Derived       the numbers it derives from the bounds, with `exact`: false
//                 where it has no exact integer form for them,
//   derive()      the bounds to Derived,
//   lanes<L>()    L colours at once: 0xFF where accepted,
//   one()         one colour, exactly as the lanes decide it,
//   general<O>()  optional: for bounds where `exact` is false, a PixelsRun
//                 exact for them over pixels in channel order O, (bounds,
//                 derived, kernels); a general() without the order is
//                 written for the working image's order alone,
//   literal()     the literal colour rule, taken where `exact` is false and
//                 there is no general() (not needed with one),
//   kScalarOnly   optional, true for a form without lanes: one() then runs
//                 pixel by pixel in every build (kSixteenBit is not needed),
//                 so a rule can start without vector code and gain its lanes
//                 later with its row unchanged.
template <class Fast> constexpr bool kHasLanes = !requires {
    requires Fast::kScalarOnly;
};

// The same for pixels in either channel order, with the numbers derived. In
// RGB order (O) the lanes, the one-pixel form, the general forms that take
// the order and the literal rule read the channels where that order has
// them, so RGB pixels cost what the working image's do; only a general()
// written for one order runs on pixels swapped a chunk at a time
// (swappedRun).
template <class Fast, ChannelOrder O = ChannelOrder::Bgr>
PixelsRun colourPixelsFor(RuleBounds bounds, const typename Fast::Derived& derived,
                          const PixelKernels& kernels) {
    if (derived.exact) {
        if constexpr (kHasLanes<Fast>) {
            return [derived, kernel = lanes::colourKernel<Fast, O>(kernels)](
                       const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
                kernel(derived, in, out, count);
            };
        } else {
            return [derived](const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
                lanes::colourPixelsScalar<Fast, O>(derived, in, out, count);
            };
        }
    } else if constexpr (requires { Fast::template general<O>(bounds, derived, kernels); }) {
        return Fast::template general<O>(bounds, derived, kernels);
    } else if constexpr (O == ChannelOrder::Rgb &&
                         requires { Fast::general(bounds, derived, kernels); }) {
        return lanes::swappedRun(colourPixelsFor<Fast>(bounds, derived, kernels));
    } else if constexpr (requires { Fast::general(bounds, derived, kernels); }) {
        return Fast::general(bounds, derived, kernels);
    } else {
        return [values = std::vector<double>(bounds.begin(), bounds.end())](
                   const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i, in += 3, out += 3)
                lanes::paintOne<Fast::kPaint>(
                    in, out, Fast::literal(in[lanes::kRed<O>], in[1], in[lanes::kBlue<O>], values));
        };
    }
}

template <class Fast, ChannelOrder O = ChannelOrder::Bgr>
PixelsRun colourPixelsFor(RuleBounds bounds, const PixelKernels& kernels) {
    checkBoundCount(bounds, Fast::kBounds);
    return colourPixelsFor<Fast, O>(bounds, derivedFor<Fast>(bounds), kernels);
}

// A colour rule's pixels run as a whole command: `work` takes the source's
// size and each of its pixels is the run's answer for the source's pixel. A
// colour rule reads each pixel alone, so the image is one run of all its
// pixels (rows follow each other without a gap).
inline void runOverImage(const PixelsRun& pixels, const TBitmap& source, TBitmap& work) {
    fromSource(source, work, [&](const TBitmap& from, TBitmap& to) {
        takeSizeOf(from, to);
        if (from.empty()) return;
        pixels(from.bits(), to.bits(), std::size_t(from.width()) * std::size_t(from.height()));
    });
}

// The whole command of a colour rule's fast form with its numbers worked out
// for these bounds: `work` takes the source's size, and each pixel is decided
// by the rule with the given bounds; and the same over pixels in either
// channel order.
template <class Fast>
PreparedRun prepareColourRule(RuleBounds bounds, const PixelKernels& kernels) {
    checkBoundCount(bounds, Fast::kBounds);
    const typename Fast::Derived derived = derivedFor<Fast>(bounds);
    PreparedRun prepared;
    prepared.pixels[std::size_t(ChannelOrder::Bgr)] =
        colourPixelsFor<Fast>(bounds, derived, kernels);
    prepared.pixels[std::size_t(ChannelOrder::Rgb)] =
        colourPixelsFor<Fast, ChannelOrder::Rgb>(bounds, derived, kernels);
    prepared.image = [pixels = prepared.pixels[std::size_t(ChannelOrder::Bgr)]](
                         const TBitmap& source, TBitmap& work) {
        runOverImage(pixels, source, work);
    };
    return prepared;
}

// The same, worked out for this one call (the working image's order only).
template <class Fast>
void runColourRule(const TBitmap& source, TBitmap& work, RuleBounds bounds,
                   const PixelKernels& kernels) {
    runOverImage(colourPixelsFor<Fast>(bounds, kernels), source, work);
}

} // namespace imaging
