// The face score: made to find real heads, at any size, on grey and colour
// pictures. See HeadScoreRows.h for its numbers and parts.

#include "imaging/HeadPyramid.h"
#include "imaging/HeadScoreRows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace imaging {

namespace {

using namespace facescore;

// The directions an outline's normal is sorted into: 16 over half a turn (an
// edge's gradient and its opposite run the same way), 11.25° apart.
constexpr int kDirections = 16;

int directionOf(float nx, float ny) {
    double angle = std::atan2(double(ny), double(nx));
    if (angle < 0) angle += std::numbers::pi;
    const int d = int(std::lround(angle / (std::numbers::pi / kDirections)));
    return d % kDirections;
}

constexpr int kSectors = 8;
constexpr int kPerSector = kOutlineSamples / kSectors;

// Scores a row of centres at once: every sample point of the outline adds a
// run of the edge map to each centre's counts, so the work runs along rows of
// memory; score() is the same routine for a row of one, so a search and a
// single placement agree to the last bit.
class FacePicture : public HeadPyramid {
public:
    FacePicture(const TBitmap& picture, const HeadSettings& settings,
                std::span<const double> numbers, HeadSizes sizes)
        : HeadPyramid(picture, sizes, pixelRule(settings.skinRule), settings.skinBounds,
                      std::size(kFaceScoreParts)),
          m_numbers(numbers.begin(), numbers.end()) {
        if (levels().empty()) return;
        // An edge is strong against the picture's own detail: its mean
        // gradient at the finest level searched, the same for every level, so
        // a coarse level's sharper view of a large head is not divided away.
        const float strong =
            float(numbers[kEdgeStep]) * std::max(data(0).meanMagnitude, 1.0f);
        const float aligned = float(numbers[kAlignment]);
        float ux[kDirections], uy[kDirections];
        for (int d = 0; d < kDirections; ++d) {
            ux[d] = float(std::cos(d * std::numbers::pi / kDirections));
            uy[d] = float(std::sin(d * std::numbers::pi / kDirections));
        }
        for (std::size_t l = 0; l < levels().size(); ++l) {
            const PyramidLevel& d = data(int(l));
            std::vector<std::uint16_t> map(d.gx.size(), 0);
            for (std::size_t i = 0; i < map.size(); ++i) {
                if (d.magnitude[i] < strong) continue;
                std::uint16_t bits = 0;
                for (int k = 0; k < kDirections; ++k) {
                    const float along = std::fabs(d.gx[i] * ux[k] + d.gy[i] * uy[k]);
                    if (along >= strong && along >= aligned * d.magnitude[i])
                        bits = std::uint16_t(bits | 1u << k);
                }
                map[i] = bits;
            }
            m_edges.push_back(std::move(map));
            std::vector<std::array<std::uint8_t, kOutlineSamples>> dirs;
            for (const auto& outline : d.outlines) {
                std::array<std::uint8_t, kOutlineSamples> dir{};
                for (int i = 0; i < kOutlineSamples; ++i)
                    dir[std::size_t(i)] = std::uint8_t(directionOf(
                        outline[std::size_t(i)].nx, outline[std::size_t(i)].ny));
                dirs.push_back(dir);
            }
            m_directions.push_back(std::move(dirs));
        }
    }

    std::int32_t score(const Placement& at, std::span<double> parts) const override {
        std::int32_t total = 0;
        evaluate(at.level, at.radius, at.y, at.x, {&total, 1}, parts);
        return total;
    }

    void screen(int level, int radius, std::int32_t y, std::int32_t x0,
                std::span<std::int32_t> out) const override {
        evaluate(level, radius, y, x0, out, {});
    }

private:
    void evaluate(int l, int k, std::int32_t y, std::int32_t x0, std::span<std::int32_t> out,
                  std::span<double> parts) const;

    std::vector<double> m_numbers;
    // Per level: bit d of a pixel set where it is a strong edge running along
    // direction d's normal.
    std::vector<std::vector<std::uint16_t>> m_edges;
    // Per level and radius: the direction of each sample's normal.
    std::vector<std::vector<std::array<std::uint8_t, kOutlineSamples>>> m_directions;
};

// The skin rule's share of an ellipse's inside, from horizontal bands: four
// bands of half its height each, as wide as the ellipse at their middle.
struct Share {
    double count = 0;
    double area = 0;
};

Share ellipseSkin(const HeadPyramid& p, int l, std::int32_t cx, std::int32_t cy, double a,
                  double b) {
    Share s;
    for (int j = 0; j < 4; ++j) {
        const double top = -b + j * b / 2;
        const double mid = top + b / 4;
        const double half = a * std::sqrt(1 - (mid / b) * (mid / b));
        const std::int32_t x0 = cx - std::int32_t(std::lround(half));
        const std::int32_t x1 = cx + std::int32_t(std::lround(half)) + 1;
        const std::int32_t y0 = cy + std::int32_t(std::lround(top));
        const std::int32_t y1 = cy + std::int32_t(std::lround(top + b / 2));
        s.count += p.skinSum(l, x0, y0, x1, y1);
        s.area += double(std::max(0, x1 - x0)) * std::max(0, y1 - y0);
    }
    return s;
}

void FacePicture::evaluate(int l, int k, std::int32_t y, std::int32_t x0,
                           std::span<std::int32_t> out, std::span<double> parts) const {
    const HeadLevel& level = levels()[std::size_t(l)];
    const std::size_t n = out.size();
    const std::size_t w = std::size_t(level.width);
    const std::vector<std::uint16_t>& edges = m_edges[std::size_t(l)];
    const auto& samples = data(l).outlines[std::size_t(k)];
    const auto& dirs = m_directions[std::size_t(l)][std::size_t(k)];

    std::vector<std::uint8_t> sectors(std::size_t(kSectors) * n, 0);
    for (int i = 0; i < kOutlineSamples; ++i) {
        const OutlineSample& s = samples[std::size_t(i)];
        const std::uint16_t* e =
            edges.data() + std::size_t(y + s.dy) * w + std::size_t(x0 + s.dx);
        const int d = dirs[std::size_t(i)];
        std::uint8_t* sector = sectors.data() + std::size_t(i / kPerSector) * n;
        for (std::size_t j = 0; j < n; ++j)
            sector[j] = std::uint8_t(sector[j] + ((e[j] >> d) & 1));
    }

    const double evenWeight = m_numbers[kD1];
    const double colour = colourWeight();
    const double skinWeight = m_numbers[kSkinWeight];
    const double a = level.radii[std::size_t(k)];
    const double b = verticalOf(level.radii[std::size_t(k)]);
    for (std::size_t j = 0; j < n; ++j) {
        int on = 0, even = 0;
        for (int s = 0; s < kSectors; ++s) {
            const int c = sectors[std::size_t(s) * n + j];
            on += c;
            even += c > 0;
        }
        const double aligned = double(on) / kOutlineSamples;
        const double evenness = double(even) / kSectors;
        const double edge = aligned * ((1 - evenWeight) + evenWeight * evenness);

        double inside = 0, around = 0, skin = 0;
        if (colour > 0) {
            const std::int32_t cx = x0 + std::int32_t(j);
            const Share in = ellipseSkin(*this, l, cx, y, a, b);
            const Share outer = ellipseSkin(*this, l, cx, y, 1.3 * a, 1.3 * b);
            inside = in.area > 0 ? in.count / in.area : 0;
            const double ringArea = outer.area - in.area;
            around = ringArea > 0 ? std::max(0.0, outer.count - in.count) / ringArea : 0;
            skin = std::max(0.0, inside - around);
        }
        const double blend = colour * skinWeight;
        const double total = edge * ((1 - blend) + blend * skin);
        out[j] = std::int32_t(std::clamp(total, 0.0, 1.0) * 1000);
        if (!parts.empty()) {
            const PyramidLevel& d = data(l);
            const float strongLevel =
                float(m_numbers[kEdgeStep]) * std::max(data(0).meanMagnitude, 1.0f);
            int strong = 0;
            for (const OutlineSample& s : samples)
                strong += d.magnitude[std::size_t(y + s.dy) * w +
                                      std::size_t(x0 + std::int32_t(j) + s.dx)] >= strongLevel;
            parts[kStrong] = double(strong) / kOutlineSamples;
            parts[kAligned] = aligned;
            parts[kEvenness] = evenness;
            parts[kDirection] = strong > 0 ? double(on) / strong : 0.0;
            parts[kSkinInside] = inside;
            parts[kSkinAround] = around;
            parts[kColour] = colour;
            parts[kEdgePart] = edge;
            parts[kSkinPart] = skin;
        }
    }
}

} // namespace

std::unique_ptr<HeadPicture> prepareFaceScore(const HeadScoreRow& row, const TBitmap& picture,
                                              const HeadSettings& settings,
                                              std::span<const double> numbers) {
    return std::make_unique<FacePicture>(picture, settings, numbers, headSizesOf(row, numbers));
}

} // namespace imaging
