#include "imaging/EllipticalOutline.h"

#include "base/Exceptions.h"

#include <cfloat>
#include <cmath>
#include <utility>

// The outline geometry is defined in the x87 extended format: a 64-bit
// significand, rounding to nearest. Plain doubles give other points (the
// 29 × 29 outline would get (20, −21) where it must have (20, −20)).
static_assert(LDBL_MANT_DIG == 64, "the outline geometry needs the 80-bit extended format");

EllipticalOutline::EllipticalOutline(EllipticalOutline&& other) noexcept
    : stepCount(std::exchange(other.stepCount, 0)), steps(std::move(other.steps)), a(other.a),
      b(other.b) {}

EllipticalOutline& EllipticalOutline::operator=(EllipticalOutline&& other) noexcept {
    if (this != &other) {
        stepCount = std::exchange(other.stepCount, 0);
        steps = std::move(other.steps);
        a = other.a;
        b = other.b;
    }
    return *this;
}

namespace {

using Extended = long double;

// A square root as the geometry takes it: the argument rounded to a double
// first, the root then taken and rounded in the extended format.
Extended rootOf(Extended value) {
    return std::sqrt(static_cast<Extended>(static_cast<double>(value)));
}

// Every conversion to an integer truncates toward zero.
std::int32_t truncated(Extended value) {
    return static_cast<std::int32_t>(value);
}

// trunc(m · √(1 − (t/d)²)), evaluated step by step in the extended format.
std::int32_t runCoordinate(std::int32_t m, std::int32_t t, std::int32_t d) {
    const Extended q = Extended(t) / Extended(d);
    const Extended u = Extended(1) - q * q;
    return truncated(rootOf(u) * Extended(m));
}

class ChainWriter {
public:
    explicit ChainWriter(OutlineStep* steps) : m_steps(steps) {}

    // Each step is the move from the previous point, in 16-bit arithmetic
    // (modulo 2^16); the first step is the first point itself.
    void add(std::int32_t x, std::int32_t y) {
        m_steps[m_count++] = {static_cast<std::int16_t>(x - m_x),
                              static_cast<std::int16_t>(y - m_y)};
        m_x = x;
        m_y = y;
    }
    std::int32_t count() const { return m_count; }

private:
    OutlineStep* m_steps;
    std::int32_t m_count = 0;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
};

} // namespace

void makeEllipticalOutline(EllipticalOutline& outline, std::int32_t a, std::int32_t b) {
    // A zero semi-axis divides 0 by 0 (in i or j, or in a run), which the
    // processor reports as an invalid operation. Axes outside the 16-bit
    // steps are refused alike, before the record is touched.
    if (a < 1 || b < 1 || a > kMaxSemiAxis || b > kMaxSemiAxis) throw EInvalidOp();

    // The point where the ellipse has slope ±1 is (a²/r, b²/r); within it the
    // chain advances one column per point, beyond it one row per point.
    const std::int32_t aa = a * a;
    const std::int32_t bb = b * b;
    const Extended r = rootOf(Extended(aa + bb));
    const std::int32_t i = truncated(Extended(aa) / r);
    const std::int32_t j = truncated(Extended(bb) / r);
    const std::int32_t stepCount = 4 * i + 4 * j + 4;

    auto steps = std::make_unique_for_overwrite<OutlineStep[]>(std::size_t(stepCount));
    ChainWriter chain(steps.get());
    chain.add(0, -b);
    for (std::int32_t x = 1; x <= i; ++x)
        chain.add(x, runCoordinate(-b, x, a));
    for (std::int32_t y = -j; y <= j; ++y)
        chain.add(runCoordinate(a, y, b), y);
    for (std::int32_t x = i; x >= -i; --x)
        chain.add(x, runCoordinate(b, x, a));
    for (std::int32_t y = j; y >= -j; --y)
        chain.add(runCoordinate(-a, y, b), y);
    for (std::int32_t x = -i; x <= -1; ++x)
        chain.add(x, runCoordinate(-b, x, a));

    outline.stepCount = chain.count();
    outline.steps = std::move(steps);
    outline.a = a;
    outline.b = b;
}

void freeOutline(EllipticalOutline& outline) {
    outline.stepCount = 0;
    outline.steps.reset();
}

std::int32_t verticalSemiAxis(std::int32_t radius) {
    // The radius converts exactly and the product is formed in the extended
    // format, where it is exact for every radius the search accepts.
    return truncated(Extended(radius) * Extended(kHeadAspect));
}
