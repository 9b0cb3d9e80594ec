#pragma once
// A picture prepared for heads of any size: a pyramid of reduced copies
// (each level half the previous one's sides), the radii each level searches,
// and what a head score reads there: the grey levels, their gradient, sums
// over rectangles of the grey levels and of the skin rule's verdicts, and
// points around each ellipse with the outline's normal there.
//
// Every level searches the same few radii of its own pixels (kLevelRadii),
// so a head of any size is scored at about the same detail, and each level
// costs a quarter of the one before: the whole pyramid costs about a third
// more than its finest level, whatever the size of the heads.

#include "imaging/HeadScores.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace imaging {

// The radii every level searches, in its own pixels: level f (reduction f)
// searches picture radii 8f … 15f, so the levels 1, 2, 4, … meet without a
// gap, and neighbouring radii differ by an eighth at most.
inline constexpr std::array<std::int32_t, 8> kLevelRadii = {8, 9, 10, 11, 12, 13, 14, 15};
// A picture too small for radius 8 searches down to this radius.
inline constexpr std::int32_t kSmallestRadius = 4;

// The points at which a score looks at an ellipse's outline: kOutlineSamples
// points at equal steps of the angle parameter, clockwise from the top, each
// with its offset from the centre (rounded to pixels) and the outline's unit
// normal there (pointing out).
inline constexpr int kOutlineSamples = 32;
struct OutlineSample {
    std::int32_t dx;
    std::int32_t dy;
    float nx;
    float ny;
};

// The outline a score reads around a placement, relative to the placement's
// ellipse: its semi-axes `scale` times the placement's, its centre `lift`
// placement half-heights above the placement's centre. The default is the
// placement's ellipse itself. The face score places its answer on the face and
// reads the head's outline, larger and higher, around it.
struct OutlineFrame {
    double scale = 1.0;
    double lift = 0.0;
};

// The head sizes a pyramid covers, as shares of the picture's height: a head
// of radius r is 2 · verticalSemiAxis(r) ≈ 2.4 r tall.
struct HeadSizes {
    double smallest = 0.1;
    double largest = 0.75;
};

// The frame a pyramid is a part of, for a pyramid prepared from a part of a
// frame: the frame's height, of which the head sizes are shares, and the
// frame's own detail and colour (meanGradient(), colourWeight()), which set
// what a score calls an edge and how much the skin counts. The default: the
// picture is the whole frame.
struct PyramidFrame {
    std::int32_t height = 0; // 0: the picture's own
    bool hasStatistics = false;
    double meanGradient = 0;
    double colourWeight = 0;
    // The radii (picture pixels) a part is searched at, inclusive. A level
    // that searches none of them keeps its radii but not what a placement
    // reads there (its gradient and skin, and its grey sums above the finest
    // level, whose grey sums and squares every placement reads): a search
    // near a head reads no such level.
    std::int32_t radiusMin = 0;
    std::int32_t radiusMax = INT32_MAX;
};

// One level's data. Pixels row-major, width × height; sums are
// (width + 1) × (height + 1) with a zero first row and column.
struct PyramidLevel {
    std::vector<std::uint8_t> grey;
    // The Sobel gradient (8 × grey levels per pixel), the border pixels
    // repeated outwards.
    std::vector<std::int16_t> gx;
    std::vector<std::int16_t> gy;
    std::vector<std::uint32_t> greySums;   // sum of grey over [0, x) × [0, y)
    std::vector<std::uint64_t> squareSums; // sum of grey² likewise; the finest level only
    std::vector<std::uint32_t> skinSums;   // skin pixels likewise; empty for a grey picture
    // The outline samples of each radius of the level (in the pyramid's
    // outline frame), as offsets from the placement's centre.
    std::vector<std::array<OutlineSample, kOutlineSamples>> outlines;
};

class HeadPyramid : public HeadPicture {
public:
    // The skin rule is asked only when the picture has colour (colourWeight()
    // above 0): a grey picture's pixels are never skin, and the rule's
    // verdicts would cost time to say so.
    // A placement's centres keep both its ellipse and the outline read around
    // it (`frame`) inside the level; a radius without any such centre is left
    // out.
    // A part of a frame (`whole`) keeps the whole frame's levels and radii:
    // cut at multiples of the frame pyramid's largest reduction, its level
    // pixels are the frame's, moved by the cut.
    HeadPyramid(const TBitmap& picture, HeadSizes sizes, const PixelRule& skinRule,
                std::span<const double> skinBounds, std::size_t partCount, OutlineFrame frame = {},
                const PyramidFrame& whole = {});

    const PyramidLevel& data(int level) const { return m_data[std::size_t(level)]; }

    // The picture's own detail: the mean length of the gradient over the
    // finest level, in grey levels per pixel.
    double meanGradient() const { return m_meanGradient; }

    // How colourful the picture is, 0 … 1: 0 for a grey picture, 1 from a
    // mean chroma (largest less smallest channel) of kColourfulChroma up.
    double colourWeight() const { return m_colourWeight; }
    static constexpr double kGreyChroma = 4.0;       // at or below: grey (JPEG noise)
    static constexpr double kColourfulChroma = 24.0; // at or above: full weight

    // Sums over the rectangle [x0, x1) × [y0, y1) of a level, clipped to it;
    // 0 from a level that keeps no such sums (squares are kept for the finest
    // level only, skin for a colourful picture only).
    std::uint32_t greySum(int level, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                          std::int32_t y1) const;
    std::uint64_t squareSum(int level, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                            std::int32_t y1) const;
    std::uint32_t skinSum(int level, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                          std::int32_t y1) const;

    // The vertical semi-axis of an ellipse of half-width `radius` as the
    // pyramid scores it (the outline drawn rounds it down: verticalSemiAxis).
    static double verticalOf(std::int32_t radius) { return kHeadAspect * radius; }

    std::size_t partCount() const override { return m_partCount; }

protected:
    // Makes this pyramid another picture's (of any size), in the buffers it
    // holds: the same levels and data as a pyramid made from it anew.
    void rebuild(const TBitmap& picture, const PyramidFrame& whole = {});

private:
    void build(const TBitmap& picture, const PyramidFrame& whole);
    template <class Sum>
    Sum clippedSum(int level, std::vector<Sum> PyramidLevel::*sums, std::int32_t x0,
                   std::int32_t y0, std::int32_t x1, std::int32_t y1) const;

    HeadSizes m_sizes;
    const PixelRule* m_skinRule;
    std::vector<double> m_skinBounds;
    OutlineFrame m_frame;
    std::vector<PyramidLevel> m_data;
    // Kept from picture to picture: the grey levels being halved, the
    // reduced colour picture and the reduction's row sums.
    std::vector<std::uint8_t> m_grey, m_halved;
    TBitmap m_colour;
    std::vector<std::uint16_t> m_rowSums;
    double m_colourWeight = 0;
    double m_meanGradient = 0;
    std::size_t m_partCount;
};

// The head sizes a row's numbers give (keys "minHead" and "maxHead"), or the
// defaults for a row without them.
HeadSizes headSizesOf(const HeadScoreRow& row, std::span<const double> numbers);

// A head score that needs nothing prepared beyond the pyramid: one function
// of the pyramid, a placement and the row's numbers, which writes the parts
// and returns the score per mille. `preparePyramid<f>` is the row's prepare
// function; the search scores every placement with f.
using PlacementScore = std::int32_t (*)(const HeadPyramid& pyramid, const Placement& at,
                                        std::span<const double> numbers, std::span<double> parts);

template <PlacementScore scoreOf> class PyramidScore : public HeadPyramid {
public:
    PyramidScore(const HeadScoreRow& row, const TBitmap& picture, const HeadSettings& settings,
                 std::span<const double> numbers)
        : HeadPyramid(picture, headSizesOf(row, numbers), pixelRule(settings.skinRule),
                      settings.skinBounds, row.parts.size()),
          m_numbers(numbers.begin(), numbers.end()) {}
    std::int32_t score(const Placement& at, std::span<double> parts) const override {
        return scoreOf(*this, at, m_numbers, parts);
    }

private:
    std::vector<double> m_numbers;
};

template <PlacementScore scoreOf>
std::unique_ptr<HeadPicture> preparePyramid(const HeadScoreRow& row, const TBitmap& picture,
                                            const HeadSettings& settings,
                                            std::span<const double> numbers) {
    return std::make_unique<PyramidScore<scoreOf>>(row, picture, settings, numbers);
}

} // namespace imaging
