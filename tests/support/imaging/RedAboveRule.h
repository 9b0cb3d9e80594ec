#pragma once
// A per-pixel rule defined in the tests only, added the way any rule is: its
// literal form, its fast form (with its lanes) and its row. It keeps the pixels whose red is
// above a level (200 by default) and paints the rest white. The tests run it
// through the all-colours check and the command line. The same rule without
// lanes (kRedAboveScalar) shows that a rule needs none to run.

#include "imaging/PixelLanes.h"
#include "imaging/PixelRules.h"

#include <cstdint>

namespace testrules {

// Keeps the pixels whose red is above the level. Its literal form:
inline bool isRedAboveLiteral(std::uint8_t r, std::uint8_t, std::uint8_t,
                              imaging::RuleBounds bounds) {
    return r > bounds[0];
}

inline void redAboveLiteral(const TBitmap& source, TBitmap& work, imaging::RuleBounds bounds) {
    imaging::keepAcceptedLiteral(source, work, isRedAboveLiteral, bounds);
}

inline constexpr imaging::RuleBound kRedAboveBounds[] = {
    {"level", 200.0, "red above this is kept", 0.0, 255.0, 0, {}}};

// Its fast form: a byte comparison with the largest red that is not kept
// (its lanes in RedAboveLanes.inc).
struct RedAboveFast {
    static constexpr std::span<const imaging::RuleBound> kBounds = kRedAboveBounds;
    static constexpr imaging::Paint kPaint = imaging::Paint::Keep;
    static constexpr bool kSixteenBit = false;
    struct Derived {
        std::uint8_t lastRejected = 0;
        bool exact = false;
    };
    static Derived derive(imaging::RuleBounds bounds) {
        int last = -1;
        while (last < 255 && !isRedAboveLiteral(std::uint8_t(last + 1), 0, 0, bounds))
            ++last;
        if (last < 0 || last == 255) return {}; // all or nothing kept: the literal runs
        return {std::uint8_t(last), true};
    }
    static bool one(std::uint8_t r, std::uint8_t, std::uint8_t, const Derived& d) {
        return r > d.lastRejected;
    }
    static bool literal(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        imaging::RuleBounds bounds) {
        return isRedAboveLiteral(r, g, b, bounds);
    }
};

} // namespace testrules

#define QUORVANE_BUILD_FILE "support/imaging/RedAboveLanes.inc"
#include "imaging/PixelBuilds.inc"

namespace testrules {

inline void redAbove(const TBitmap& source, TBitmap& work, imaging::RuleBounds bounds,
                     const imaging::PixelKernels& kernels) {
    imaging::runColourRule<RedAboveFast>(source, work, bounds, kernels);
}

inline imaging::PreparedRun prepareRedAbove(imaging::RuleBounds bounds,
                                            const imaging::PixelKernels& kernels) {
    return imaging::prepareColourRule<RedAboveFast>(bounds, kernels);
}

// The same fast form without lanes: its one() in every build.
struct RedAboveScalarFast : RedAboveFast {
    static constexpr bool kScalarOnly = true;
};

inline void redAboveScalar(const TBitmap& source, TBitmap& work, imaging::RuleBounds bounds,
                           const imaging::PixelKernels& kernels) {
    imaging::runColourRule<RedAboveScalarFast>(source, work, bounds, kernels);
}

inline constexpr imaging::PixelRule kRedAboveScalar = {
    "RedAboveWithoutLanes", "red-scalar",      "red above 200 kept, without lanes",
    kRedAboveBounds,        isRedAboveLiteral, imaging::Paint::Keep,
    redAboveLiteral,        redAboveScalar};

// Its row.
inline constexpr imaging::PixelRule kRedAbove = {"RedAbove",
                                                 "red",
                                                 "red above 200 kept, the rest white",
                                                 kRedAboveBounds,
                                                 isRedAboveLiteral,
                                                 imaging::Paint::Keep,
                                                 redAboveLiteral,
                                                 redAbove,
                                                 prepareRedAbove};

} // namespace testrules
