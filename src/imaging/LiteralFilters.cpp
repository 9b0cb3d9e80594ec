#include "imaging/LiteralFilters.h"

#include "imaging/FilterConstants.h"

#include <cmath>
#include <cstdlib>

// The quantities below are single precision, as the detectors always held
// them; only the arc cosine's radicand and quotient and the chroma sums are
// formed in double. The build keeps -ffp-contract=off and SSE arithmetic, so
// every float operation here rounds once, the way the original did.

bool isSkinHsvLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const float R = r;
    const float G = g;
    const float B = b;
    // Largest and smallest of three by plain comparisons (the same values as
    // std::max/std::min of a list, at a fraction of the cost in the
    // unoptimised, sanitised test build that runs this on every colour).
    const float max = R > G ? (R > B ? R : B) : (G > B ? G : B);
    const float min = R < G ? (R < B ? R : B) : (G < B ? G : B);
    const float V = max / 255.0f;

    float theta = 0.0f;
    if (!(R == G && G == B)) {
        const double dRG = double(R) - double(G);
        const double dRB = double(R) - double(B);
        const double dGB = double(G) - double(B);
        const double radicand = dRG * dRG + dRB * dGB;
        // The radicand is half the sum of the squared channel differences, so it
        // is positive here and the quotient lies in [−1, 1]: no clamping needed.
        theta = static_cast<float>(std::acos((dRG + dRB) / 2.0 / std::sqrt(radicand)));
    }

    float H;
    if (B > G)
        H = static_cast<float>(skin::kFullTurn - double(theta));
    else
        H = theta;

    float S = 0.0f;
    if (max > 0.0f) S = (max - min) / max;

    // Float against double: each test compares the single-precision quantity
    // with the double value of the decimal bound.
    return H >= skin::kHueMin && H <= skin::kHueMax && S >= skin::kSaturationMin &&
           S <= skin::kSaturationMax && V >= skin::kValueMin && V <= skin::kValueMax;
}

bool isSkinCrCbLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const float R = r;
    const float G = g;
    const float B = b;
    // Left to right in double, then rounded to single: a value that is on a
    // bound in decimal terms lands exactly on it.
    const float Cr = static_cast<float>(0.5 * R - 0.419 * G - 0.081 * B + 128.0);
    const float Cb = static_cast<float>(-0.169 * R - 0.332 * G + 0.5 * B + 128.0);
    return Cr >= skin::kCrMin && Cr <= skin::kCrMax && Cb >= skin::kCbMin && Cb <= skin::kCbMax;
}

namespace {

using Rule = bool (*)(std::uint8_t, std::uint8_t, std::uint8_t);

// Both skin detectors: a copy of the source painted white pixel by pixel,
// then every accepted pixel takes the source's colour word again.
void skinLiteral(const TBitmap& source, TBitmap& work, Rule accepts)
{
    if (&source == &work) {
        const TBitmap copy = source;
        skinLiteral(copy, work, accepts);
        return;
    }
    work = source;
    const int width = work.width();
    const int height = work.height();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            work.setPixel(x, y, clWhite);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line = source.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t B = line[3 * x];
            const std::uint8_t G = line[3 * x + 1];
            const std::uint8_t R = line[3 * x + 2];
            if (accepts(R, G, B)) work.setPixel(x, y, static_cast<TColor>(source.pixel(x, y)));
        }
    }
}

} // namespace

void hsvSkinLiteral(const TBitmap& source, TBitmap& work)
{
    skinLiteral(source, work, isSkinHsvLiteral);
}

void crcbSkinLiteral(const TBitmap& source, TBitmap& work)
{
    skinLiteral(source, work, isSkinCrCbLiteral);
}

void blackAndWhiteLiteral(const TBitmap& source, TBitmap& work)
{
    if (&source == &work) {
        const TBitmap copy = source;
        blackAndWhiteLiteral(copy, work);
        return;
    }
    work = source;
    // Column by column, as the command always walked the image.
    for (int x = 0; x < source.width(); ++x)
        for (int y = 0; y < source.height(); ++y) {
            const int red = redOf(source.pixel(x, y));
            work.setPixel(x, y, red < filters::kBlackAndWhiteThreshold ? clBlack : clWhite);
        }
}

void edgeMapLiteral(const TBitmap& source, TBitmap& work)
{
    if (&source == &work) {
        const TBitmap copy = source;
        edgeMapLiteral(copy, work);
        return;
    }
    work = source;
    const int width = source.width();
    const int height = source.height();
    // The computed region: 2 ≤ x ≤ W − 4, 2 ≤ y ≤ H − 4. Everything else is
    // a white frame.
    const auto computed = [&](int x, int y) {
        return x >= filters::kEdgeFrameLeft && x <= width - filters::kEdgeFrameRight &&
               y >= filters::kEdgeFrameTop && y <= height - filters::kEdgeFrameBottom;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!computed(x, y)) work.setPixel(x, y, clWhite);

    const auto red = [&](int x, int y) { return int(redOf(source.pixel(x, y))); };
    for (int y = filters::kEdgeFrameTop; y <= height - filters::kEdgeFrameBottom; ++y)
        for (int x = filters::kEdgeFrameLeft; x <= width - filters::kEdgeFrameRight; ++x) {
            // Central differences around (x + 3, y + 3); at x = W − 4 and
            // y = H − 4 the far read falls outside and sees red 255.
            const int sx = x + filters::kEdgeShift;
            const int sy = y + filters::kEdgeShift;
            const int g = std::abs(red(sx - 1, sy) - red(sx + 1, sy)) +
                          std::abs(red(sx, sy - 1) - red(sx, sy + 1));
            work.setPixel(x, y, g > filters::kEdgeThreshold ? clBlack : clWhite);
        }
}
