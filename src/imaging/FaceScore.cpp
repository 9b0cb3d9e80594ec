// The face score: made to find real heads, at any size, on grey and colour
// pictures. A placement is the face: an ellipse of half-width a and
// half-height 1.2 a on one level of the pyramid (HeadPyramid.h), from the
// brow to the chin. Around it lies the head's outline, sought on an ellipse
// 1.3 times as large whose centre is half a face height higher (the hair
// widens the head and raises its top; see kHeadScale). Its score, per mille:
//
//   edge part   32 points at equal steps around the head's outline; a point
//               is aligned where the picture has a strong edge running along
//               the outline: the gradient's component along the outline's
//               normal is at least edgeStep × the picture's mean gradient
//               (measured at the finest level searched, so a large head on a
//               coarse level is held to the same step as a small one on a fine
//               level), and the gradient is within acos(alignment) of the
//               normal. aligned = the share of aligned points; evenness = the
//               share of the eight sectors of four points with an aligned
//               point, so that a straight line or a corner, which covers one
//               side, is worth less than a closed outline of the same length;
//               direction = aligned points / strong points: strong edges that
//               cross the outline (texture, a chair's struts, a monitor's
//               corner) are not a head's outline, and lower it.
//               steps = the share of the aligned points where the edge is a
//               step, its gradient falling to half within two pixels on one
//               side (a ramp of shading, a vignette or a lamp's glow, runs
//               along any ellipse centred on it and never ends); an outline
//               counts in full from half of its points steps, and less below.
//               edge = aligned × (1 + evenness) / 2 × direction
//                      × min(1, 2 × steps). Shares of points, not sums, so
//               neither small nor large ellipses win by size.
//   face part   eight brightness relations of a frontal face, read inside the
//               head's outline: the forehead brighter than each eye, the bridge
//               of the nose brighter than each eye, each cheek brighter than the
//               eye above it and than the mouth; and two likenesses: the eyes
//               alike, the cheeks alike (a face is symmetric, a shadow or an
//               object's side seldom is). A relation counts from 0 at a margin
//               of a tenth of the grey levels' spread inside (plus one level),
//               so that noise on a flat region holds none, plus twice the
//               chance difference of two regions of their sizes (spread ×
//               sqrt(1/n1 + 1/n2)), so that the few-pixel regions of a small
//               ellipse must show more contrast than a large face's, to 1 at
//               half the spread above that; a likeness from 1 for equal means
//               to 0 half the spread apart. face = their mean. The eyes are
//               taken on one of three lines from a quarter of the outline's
//               half-height above its centre to a twelfth below, whichever
//               holds most. Regions are read at the finest level, whose
//               rectangles follow them most closely.
//   skin part   on a colourful picture: the skin rule's share of the face
//               against a ring just outside the head's outline (to 1.3 times
//               its semi-axes; the hair and ears between are no skin);
//               skin = clamp(2 × (inside − around), 0, 1): skin inside and
//               none around, as on a face before a background, is 1.
//   total       the weighted mean of the three, the skin weighing w = colour
//               × skinWeight, where colour is 0 for a grey picture and 1 for a
//               colourful one, so on grey pictures (whose pixels no skin rule
//               accepts) it steps aside, and on colour pictures it counts for
//               a face or against it:
//               total = (edge + faceWeight × face + w × skin)
//                       / (1 + faceWeight + w).
//
// The search first looks at the edge part alone, from every other outline
// point, on every other row of centres and every other radius of a level; it
// climbs from the best of those with the whole score. A single placement and
// a search score with one routine, so they agree to the last bit.

#include "imaging/FaceStage.h"
#include "imaging/HeadPyramid.h"
#include "imaging/HeadScoreRows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace imaging {

namespace {

using namespace facescore;

// The directions an outline's normal is sorted into: 16 over half a turn (an
// edge's gradient and its opposite run the same way), 11.25° apart, so a
// point's normal is within 5.6° of its direction.
constexpr int kDirections = 16;

int directionOf(float nx, float ny) {
    double angle = std::atan2(double(ny), double(nx));
    if (angle < 0) angle += std::numbers::pi;
    return int(std::lround(angle / (std::numbers::pi / kDirections))) % kDirections;
}

// std::lround, inline: the nearest whole number, halves away from zero (the
// hot loops round rectangle corners by the thousand; the library call costs).
inline std::int32_t nearest(double v) {
    return v >= 0 ? std::int32_t(v + 0.5) : -std::int32_t(-v + 0.5);
}

constexpr int kSectors = 8;
constexpr int kPerSector = kOutlineSamples / kSectors;
// The quick look reads every other point of the outline.
constexpr int kScreenPointStep = 2;
// The eye lines tried, in half-heights below the centre of the head's
// outline: where the eyes sit in it varies with the hair's volume and the
// head's tilt, from a quarter above its centre to a twelfth below.
constexpr double kEyeLines[] = {-3.0 / 12, -1.0 / 12, 1.0 / 12};

// The regions of a face the brightness relations compare, as a rectangle in
// the face's semi-axes: u0 … u1 across from its centre, v0 … v1 down from the
// eye line.
struct FaceRegion {
    double u0, u1, v0, v1;
};
namespace face {
constexpr FaceRegion kLeftEye{-0.667, -0.167, -0.083, 0.083};
constexpr FaceRegion kRightEye{0.167, 0.667, -0.083, 0.083};
constexpr FaceRegion kBridge{-0.167, 0.167, -0.083, 0.083};
constexpr FaceRegion kForehead{-0.5, 0.5, -0.5, -0.167};
constexpr FaceRegion kLeftCheek{-0.667, -0.167, 0.25, 0.583};
constexpr FaceRegion kRightCheek{0.167, 0.667, 0.25, 0.583};
constexpr FaceRegion kMouth{-0.333, 0.333, 0.5, 0.667};
} // namespace face
// How much brighter a region must be, in grey spreads inside, and in levels.
constexpr double kRelationMargin = 0.1;
constexpr double kRelationFloor = 1.0;
constexpr double kFullContrast = 0.5;
constexpr double kSymmetryWeight = 1.0;
// A relation holds only beyond what chance gives two regions of that size: the
// difference of two means of n1 and n2 pixels of a texture of spread s varies
// by s · sqrt(1/n1 + 1/n2), and a relation must clear kChanceMargin times
// that. Small placements, whose regions are a few pixels, are held to more
// contrast than large ones: on a textured background the few-pixel means of a
// small ellipse fall into a face's order by chance far more often.
constexpr double kChanceMargin = 2.0;
// An edge is a step, not a ramp: its gradient along the outline's normal falls
// below kStepFall of its own within kStepReach pixels on one side at least. A
// smooth shading (a lamp's glow on a wall, a vignette) has strong gradients
// running along any ellipse centred on it, and none of them ends.
constexpr float kStepReach = 2.0f;
constexpr float kStepFall = 0.5f;
// The share of an outline's aligned points that must be steps for the outline
// to count in full; below it the edge part falls in proportion.
constexpr double kLeastSteps = 0.5;
// The ring around an ellipse that the skin inside is set against.
constexpr double kRingScale = 1.3;
// An answer is the face: the ellipse from the brow to the chin. The outline a
// head shows is larger and higher: the hair adds to the top and the sides,
// while the jaw narrows below. It is sought on an ellipse kHeadScale times the
// face's semi-axes whose centre lies kHeadLift face half-heights above the
// face's centre, which puts the head outline's centre about at the eyes, as
// it lies on the office pictures' heads, and the answer's centre between the
// eyes and the mouth.
constexpr double kHeadScale = 1.3;
constexpr double kHeadLift = 0.5;

// The head sizes are the head outline's, the pyramid's radii the face's.
HeadSizes faceSizes(HeadSizes sizes) {
    return {sizes.smallest / kHeadScale, sizes.largest / kHeadScale};
}

// The hot loops, built for AVX2 beside the baseline and picked by the
// processor when the program loads. Not under the thread sanitizer: the
// loader runs the picking before the sanitizer's runtime is set up, and the
// instrumented picker crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QUORVANE_HOT __attribute__((target_clones("avx2", "default")))
#else
#define QUORVANE_HOT
#endif

// Sets bit k of each pixel that is an edge along direction k: the gradient's
// component along the direction is at least `strong`, and at least
// sqrt(aligned2) times the gradient's length. All directions in one pass over
// the level: the directions are unrolled inside, the pixels run in vector
// lanes. A component is never longer than the gradient, so a block of pixels
// whose gradients are all shorter than `strong` (most of a picture) is no
// edge along any direction and is written as such without the directions;
// the bound keeps a margin far beyond the floats' rounding.
QUORVANE_HOT void markDirections(const std::int16_t* gx, const std::int16_t* gy, std::uint16_t* map,
                                 std::size_t count, const std::array<float, kDirections>& ux,
                                 const std::array<float, kDirections>& uy, float strong,
                                 float aligned2) {
    constexpr std::size_t kBlock = 16;
    const float weak2 = 0.999f * strong * strong;
    for (std::size_t i0 = 0; i0 < count; i0 += kBlock) {
        const std::size_t n = std::min(kBlock, count - i0);
        if (n == kBlock) {
            int any = 0;
            for (std::size_t i = i0; i < i0 + kBlock; ++i) {
                const float fx = gx[i], fy = gy[i];
                any |= int(fx * fx + fy * fy >= weak2);
            }
            if (!any) {
                std::fill_n(map + i0, kBlock, std::uint16_t(0));
                continue;
            }
        }
        for (std::size_t i = i0; i < i0 + n; ++i) {
            const float fx = gx[i], fy = gy[i];
            const float least = aligned2 * (fx * fx + fy * fy);
            unsigned bits = 0;
            for (int k = 0; k < kDirections; ++k) {
                const float along = std::fabs(fx * ux[std::size_t(k)] + fy * uy[std::size_t(k)]);
                bits |= unsigned(int(along >= strong) & int(along * along >= least)) << k;
            }
            map[i] = std::uint16_t(bits);
        }
    }
}

// Adds to each centre's count the bit of direction d of its outline point.
QUORVANE_HOT void addPoint(const std::uint16_t* edges, int d, std::uint8_t* counts, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j)
        counts[j] = std::uint8_t(counts[j] + ((edges[j] >> d) & 1));
}

class FacePicture : public HeadPyramid {
public:
    FacePicture(const TBitmap& picture, const HeadSettings& settings,
                std::span<const double> numbers, HeadSizes sizes, const PyramidFrame& whole = {})
        : HeadPyramid(picture, faceSizes(sizes), pixelRule(settings.skinRule), settings.skinBounds,
                      std::size(kFaceScoreParts), {kHeadScale, kHeadLift}, whole),
          m_settings(settings), m_sizes(sizes),
          m_frameHeight(std::max(whole.height > 0 ? whole.height : picture.height(), 1)),
          m_numbers(numbers.begin(), numbers.end()) {
        markEdges();
    }

    std::int32_t score(const Placement& at, std::span<double> parts) const override {
        std::int32_t total = 0;
        evaluate(at.level, at.radius, at.y, at.x, {&total, 1}, parts, true);
        return total;
    }

    // The quick look: the edge part alone, from every other point.
    void screen(int level, int radius, std::int32_t y, std::int32_t x0,
                std::span<std::int32_t> out) const override {
        evaluate(level, radius, y, x0, out, {}, false);
    }
    bool screenIsScore() const override { return false; }
    int screenStride() const override { return 2; }

    HeadRegion prepareWindow(const TBitmap& frame, const HeadWindow& window, bool wholeFrame,
                             std::unique_ptr<HeadPicture> kept) const override;

    // The whole frame only, into the buffers kept; near a head the part of
    // the frame is prepared by prepareWindow.
    bool prepareAgain(const TBitmap& frame, const HeadWindow& window) override {
        if (frame.width() != width() || frame.height() != height()) return false;
        if (window.xMin != INT32_MIN || window.xMax != INT32_MAX || window.yMin != INT32_MIN ||
            window.yMax != INT32_MAX || window.radiusMin != 0 || window.radiusMax != INT32_MAX)
            return false;
        rebuild(frame);
        markEdges();
        return true;
    }

    // The learned stage's opinion of a candidate: its decision reaches
    // `stage`.
    bool accepts(const Placement& at) const override {
        std::array<double, kParts> parts{};
        std::int32_t total = 0;
        evaluate(at.level, at.radius, at.y, at.x, {&total, 1}, parts, true);
        return parts[kDecision] >= m_numbers[kStage];
    }

private:
    // Each level's edges by direction and each radius' outline directions,
    // into the buffers kept.
    void markEdges() {
        // In Sobel units: 8 per grey level and pixel.
        m_strong = float(m_numbers[kEdgeStep] * 8 * std::max(meanGradient(), 1.0));
        const float aligned = float(m_numbers[kAlignment]);
        std::array<float, kDirections> ux{}, uy{};
        for (int d = 0; d < kDirections; ++d) {
            ux[std::size_t(d)] = float(std::cos(d * std::numbers::pi / kDirections));
            uy[std::size_t(d)] = float(std::sin(d * std::numbers::pi / kDirections));
        }
        m_edges.resize(levels().size());
        m_directions.resize(levels().size());
        for (std::size_t l = 0; l < levels().size(); ++l) {
            const PyramidLevel& d = data(int(l));
            std::vector<std::uint16_t>& map = m_edges[l];
            map.resize(d.gx.size()); // none for a level a part is not searched at
            markDirections(d.gx.data(), d.gy.data(), map.data(), map.size(), ux, uy, m_strong,
                           aligned * aligned);
            std::vector<std::array<std::uint8_t, kOutlineSamples>>& directions = m_directions[l];
            directions.clear();
            for (const auto& outline : d.outlines) {
                std::array<std::uint8_t, kOutlineSamples> direction{};
                for (std::size_t i = 0; i < direction.size(); ++i)
                    direction[i] = std::uint8_t(directionOf(outline[i].nx, outline[i].ny));
                directions.push_back(direction);
            }
        }
    }

    // Scores the centres (x0 + j, y), j < out.size(), of radius k of level l:
    // every outline point adds a run of the edge map to each centre's counts,
    // so the work runs along rows of memory. `whole` false: the quick look.
    void evaluate(int l, int k, std::int32_t y, std::int32_t x0, std::span<std::int32_t> out,
                  std::span<double> parts, bool whole) const;
    // How far a face's brightness pattern holds for an ellipse of semi-axes
    // a, b at (cx, cy), all in the finest level's pixels: the mean of the
    // eight brightness relations and the two likenesses, each graded 0 … 1
    // (the likenesses weighing kSymmetryWeight), on the eye line where they
    // hold most; that line goes to `eyeLine`.
    double faceRelations(double cx, double cy, double a, double b, double& eyeLine) const;
    // The grey levels of a rectangle of the finest level: their mean and the
    // pixels counted.
    struct Region {
        double mean;
        double area;
    };
    Region regionOf(double x0, double y0, double x1, double y1) const;
    // Whether the gradient along the normal (nx, ny) at pixel (x, y) of level
    // l falls off within kStepReach pixels on at least one side.
    bool isStep(int l, std::int32_t x, std::int32_t y, float nx, float ny) const;
    struct Skin {
        double inside = 0, around = 0;
    };
    Skin skinShares(int l, std::int32_t cx, std::int32_t cy, double a, double b) const;
    // The spread of the grey levels over the face's rectangle (0.7 a × 0.8 b
    // around its centre, finest level) and its mean less that of the band
    // around it out to twice its sides, in spreads (plus one level).
    void contrastOf(double cx, double cy, double a, double b, double& spread, double& ring) const;

    HeadSettings m_settings;
    HeadSizes m_sizes;
    double m_frameHeight = 1; // the whole frame's, of which sizes are shares
    std::vector<double> m_numbers;
    float m_strong = 0; // the least gradient along the normal of an edge, Sobel units
    // Per level: bit d of a pixel set where it is an edge along direction d.
    std::vector<std::vector<std::uint16_t>> m_edges;
    // Per level and radius: the direction of each outline point's normal.
    std::vector<std::vector<std::array<std::uint8_t, kOutlineSamples>>> m_directions;
    // A part of a frame: its pixels, kept for the next part prepared into it.
    TBitmap m_pixels;
};

// How far a placement of half-width r reads from its centre, in shares of r:
// the skin ring around the head outline reaches highest (1.3 × 1.3 × 1.2 above
// a centre lifted by 0.6) and widest (1.3 × 1.3), the head outline and the
// ring below (1.3 × 1.3 × 1.2 less the lift).
constexpr double kReachUp = kRingScale * kHeadScale * kHeadAspect + kHeadLift * kHeadAspect;
constexpr double kReachDown = kRingScale * kHeadScale * kHeadAspect - kHeadLift * kHeadAspect;
constexpr double kReachSide = kRingScale * kHeadScale;
// Beyond that, level pixels for the gradient (1), the step test (kStepReach)
// and the rounding of rectangles and outline points.
constexpr int kReachPixels = 6;
// A window whose part of the frame is larger than this share is prepared as
// the whole frame: a part saves little then.
constexpr double kLargestPart = 0.6;

HeadRegion FacePicture::prepareWindow(const TBitmap& frame, const HeadWindow& window,
                                      bool wholeFrame, std::unique_ptr<HeadPicture> kept) const {
    if (frame.width() != width() || frame.height() != height() || levels().empty()) return {};
    if (window.xMin == INT32_MIN || window.xMax == INT32_MAX || window.yMin == INT32_MIN ||
        window.yMax == INT32_MAX)
        return {};
    // The largest radius searched in the window, and the coarsest level that
    // searches one of its radii.
    std::int32_t largest = 0;
    int coarsest = 1;
    for (const HeadLevel& level : levels())
        for (const std::int32_t r : level.radii) {
            const std::int64_t full = std::int64_t(r) * level.reduction;
            if (full < window.radiusMin || full > window.radiusMax) continue;
            largest = std::max(largest, std::int32_t(full));
            coarsest = std::max(coarsest, level.reduction);
        }
    if (largest == 0) return {};
    // The window's centres in picture pixels (answers lie kShift up and left
    // of them), widened by what their placements read, cut at multiples of
    // the largest reduction so that every level's pixels are the frame's.
    const int step = levels().back().reduction;
    const double slack = double(kReachPixels) * coarsest;
    auto down = [&](double v) {
        return std::clamp(std::int32_t(std::floor(v / step)) * step, 0, std::int32_t(INT32_MAX));
    };
    auto up = [&](double v, std::int32_t limit) {
        return std::min(std::int32_t(std::ceil(v / step)) * step, limit);
    };
    const double x0 = double(window.xMin) + edges::kShift - kReachSide * largest - slack;
    const double x1 = double(window.xMax) + edges::kShift + kReachSide * largest + slack + 1;
    const double y0 = double(window.yMin) + edges::kShift - kReachUp * largest - slack;
    const double y1 = double(window.yMax) + edges::kShift + kReachDown * largest + slack + 1;
    if (x1 <= 0 || y1 <= 0 || x0 >= width() || y0 >= height()) return {};
    const std::int32_t left = down(std::max(x0, 0.0)), top = down(std::max(y0, 0.0));
    const std::int32_t right = up(x1, width()), bottom = up(y1, height());
    if (right <= left || bottom <= top ||
        double(right - left) * (bottom - top) > kLargestPart * double(width()) * height())
        return {};
    PyramidFrame whole;
    whole.height = height();
    whole.hasStatistics = true;
    whole.meanGradient = meanGradient();
    whole.colourWeight = colourWeight();
    HeadRegion region;
    if (wholeFrame) {
        region.picture =
            std::make_unique<FacePicture>(frame, m_settings, m_numbers, m_sizes, whole);
        return region;
    }
    // What the search of the window reads: only the levels of its radii.
    whole.radiusMin = window.radiusMin;
    whole.radiusMax = window.radiusMax;
    // Into the part an earlier call made for this picture, where there is one.
    auto* into = dynamic_cast<FacePicture*>(kept.get());
    if (into && (into->m_settings.skinRule != m_settings.skinRule ||
                 into->m_settings.skinBounds != m_settings.skinBounds ||
                 into->m_numbers != m_numbers || into->m_sizes.smallest != m_sizes.smallest ||
                 into->m_sizes.largest != m_sizes.largest || into->m_frameHeight != height()))
        into = nullptr;
    TBitmap fresh;
    TBitmap& part = into ? into->m_pixels : fresh;
    if (part.width() != right - left || part.height() != bottom - top)
        part = TBitmap(right - left, bottom - top);
    for (std::int32_t y = top; y < bottom; ++y)
        std::copy_n(frame.row(y) + 3 * std::size_t(left), 3 * std::size_t(right - left),
                    part.row(y - top));
    if (into) {
        into->rebuild(part, whole);
        into->markEdges();
        region.picture = std::move(kept);
    } else {
        region.picture = std::make_unique<FacePicture>(part, m_settings, m_numbers, m_sizes, whole);
    }
    region.dx = left;
    region.dy = top;
    return region;
}

bool FacePicture::isStep(int l, std::int32_t x, std::int32_t y, float nx, float ny) const {
    const HeadLevel& level = levels()[std::size_t(l)];
    const PyramidLevel& d = data(l);
    const std::int32_t dx = nearest(kStepReach * nx);
    const std::int32_t dy = nearest(kStepReach * ny);
    auto along = [&](std::int32_t px, std::int32_t py) {
        px = std::clamp(px, 0, level.width - 1);
        py = std::clamp(py, 0, level.height - 1);
        const std::size_t at = std::size_t(py) * std::size_t(level.width) + std::size_t(px);
        return std::fabs(d.gx[at] * nx + d.gy[at] * ny);
    };
    const float here = along(x, y);
    return std::min(along(x - dx, y - dy), along(x + dx, y + dy)) < kStepFall * here;
}

FacePicture::Region FacePicture::regionOf(double x0, double y0, double x1, double y1) const {
    const std::int32_t ix0 = nearest(x0);
    const std::int32_t iy0 = nearest(y0);
    const std::int32_t ix1 = std::max(ix0 + 1, nearest(x1));
    const std::int32_t iy1 = std::max(iy0 + 1, nearest(y1));
    Region r;
    r.area = double(ix1 - ix0) * (iy1 - iy0);
    r.mean = double(greySum(0, ix0, iy0, ix1, iy1)) / r.area;
    return r;
}

double FacePicture::faceRelations(double cx, double cy, double a, double b, double& eyeLine) const {
    // The spread of the grey levels over the inside sets the margin.
    const std::int32_t x0 = nearest(cx - 0.7 * a);
    const std::int32_t x1 = nearest(cx + 0.7 * a) + 1;
    const std::int32_t y0 = nearest(cy - 0.8 * b);
    const std::int32_t y1 = nearest(cy + 0.8 * b) + 1;
    const double area = double(x1 - x0) * (y1 - y0);
    const double mean = greySum(0, x0, y0, x1, y1) / area;
    const double square = double(squareSum(0, x0, y0, x1, y1)) / area;
    const double spread = std::sqrt(std::max(square - mean * mean, 0.0));
    const double margin = kRelationMargin * spread + kRelationFloor;
    // A face region with its eye line at e semi-axes below the centre
    // (e + v adds the negative v exactly as subtracting its size would).
    auto region = [&](const FaceRegion& r, double e) {
        return regionOf(cx + r.u0 * a, cy + (e + r.v0) * b, cx + r.u1 * a, cy + (e + r.v1) * b);
    };
    const double full = kFullContrast * spread + kRelationFloor;
    double best = -1;
    for (const double e : kEyeLines) {
        const Region leftEye = region(face::kLeftEye, e);
        const Region rightEye = region(face::kRightEye, e);
        const Region bridge = region(face::kBridge, e);
        const Region forehead = region(face::kForehead, e);
        const Region leftCheek = region(face::kLeftCheek, e);
        const Region rightCheek = region(face::kRightCheek, e);
        const Region mouth = region(face::kMouth, e);
        // How far a region is brighter, 0 at the margin, 1 at a full
        // contrast above it.
        auto brighter = [&](const Region& r1, const Region& r2) {
            const double chance = kChanceMargin * spread * std::sqrt(1 / r1.area + 1 / r2.area);
            return std::clamp((r1.mean - r2.mean - margin - chance) / full, 0.0, 1.0);
        };
        // How alike two regions are, 1 the same, 0 a full contrast apart.
        auto alike = [&](const Region& r1, const Region& r2) {
            return std::clamp(1 - std::fabs(r1.mean - r2.mean) / full, 0.0, 1.0);
        };
        const double held =
            brighter(forehead, leftEye) + brighter(forehead, rightEye) + brighter(bridge, leftEye) +
            brighter(bridge, rightEye) + brighter(leftCheek, leftEye) +
            brighter(rightCheek, rightEye) + brighter(leftCheek, mouth) +
            brighter(rightCheek, mouth) +
            kSymmetryWeight * (alike(leftEye, rightEye) + alike(leftCheek, rightCheek));
        if (held > best) {
            best = held;
            eyeLine = e;
        }
    }
    return best / (8 + 2 * kSymmetryWeight);
}

// The skin rule's share of an ellipse's inside and of the ring around it, from
// horizontal bands: four bands of half the half-height each, as wide as the
// ellipse at their middle.
FacePicture::Skin FacePicture::skinShares(int l, std::int32_t cx, std::int32_t cy, double a,
                                          double b) const {
    struct Share {
        double count = 0, area = 0;
    };
    const HeadLevel& level = levels()[std::size_t(l)];
    // An ellipse centred dy below the face's centre, as bands clipped to the
    // level: the area counts only the pixels the sums hold.
    auto ellipse = [&](double dy, double sa, double sb) {
        Share s;
        for (int j = 0; j < 4; ++j) {
            const double top = -sb + j * sb / 2;
            const double mid = top + sb / 4;
            const double half = sa * std::sqrt(1 - (mid / sb) * (mid / sb));
            const std::int32_t x0 = std::max(0, cx - nearest(half));
            const std::int32_t x1 = std::min(level.width, cx + nearest(half) + 1);
            const std::int32_t y0 = std::max(0, cy + nearest(dy + top));
            const std::int32_t y1 = std::min(level.height, cy + nearest(dy + top + sb / 2));
            if (x1 <= x0 || y1 <= y0) continue;
            s.count += skinSum(l, x0, y0, x1, y1);
            s.area += double(x1 - x0) * (y1 - y0);
        }
        return s;
    };
    // The face inside; around it, a ring just outside the head's outline:
    // the hair and ears between the face and that outline are no skin, and
    // would hold a face to more than its own skin.
    const Share in = ellipse(0, a, b);
    const double lift = kHeadLift * b;
    const Share head = ellipse(-lift, kHeadScale * a, kHeadScale * b);
    const Share outer = ellipse(-lift, kRingScale * kHeadScale * a, kRingScale * kHeadScale * b);
    Skin skin;
    skin.inside = in.area > 0 ? in.count / in.area : 0;
    const double ring = outer.area - head.area;
    skin.around = ring > 0 ? std::max(0.0, outer.count - head.count) / ring : 0;
    return skin;
}

void FacePicture::contrastOf(double cx, double cy, double a, double b, double& spread,
                             double& ring) const {
    const HeadLevel& finest = levels().front();
    // A rectangle clipped to the finest level: its sums and pixels.
    struct Sums {
        double grey = 0, square = 0, area = 0;
    };
    auto sums = [&](double hx, double hy) {
        const std::int32_t x0 = std::clamp(nearest(cx - hx), 0, finest.width);
        const std::int32_t x1 = std::clamp(nearest(cx + hx) + 1, x0, finest.width);
        const std::int32_t y0 = std::clamp(nearest(cy - hy), 0, finest.height);
        const std::int32_t y1 = std::clamp(nearest(cy + hy) + 1, y0, finest.height);
        Sums s;
        s.grey = greySum(0, x0, y0, x1, y1);
        s.square = double(squareSum(0, x0, y0, x1, y1));
        s.area = double(x1 - x0) * (y1 - y0);
        return s;
    };
    const Sums in = sums(0.7 * a, 0.8 * b);
    const Sums out = sums(1.4 * a, 1.6 * b);
    spread = 0;
    ring = 0;
    if (in.area <= 0) return;
    const double mean = in.grey / in.area;
    spread = std::sqrt(std::max(in.square / in.area - mean * mean, 0.0));
    const double band = out.area - in.area;
    if (band > 0) ring = (mean - (out.grey - in.grey) / band) / (spread + 1);
}

void FacePicture::evaluate(int l, int k, std::int32_t y, std::int32_t x0,
                           std::span<std::int32_t> out, std::span<double> parts, bool whole) const {
    const HeadLevel& level = levels()[std::size_t(l)];
    const std::size_t n = out.size();
    const std::size_t w = std::size_t(level.width);
    const std::vector<std::uint16_t>& edges = m_edges[std::size_t(l)];
    const auto& samples = data(l).outlines[std::size_t(k)];
    const auto& directions = m_directions[std::size_t(l)][std::size_t(k)];

    const int step = whole ? 1 : kScreenPointStep;
    // The quick look's counts by sector and centre: on the stack for a row
    // of up to kRowOnStack centres (a search asks for rows by the thousand).
    constexpr std::size_t kRowOnStack = 256;
    std::array<std::uint8_t, kSectors * kRowOnStack> onStack;
    std::vector<std::uint8_t> onHeap;
    std::uint8_t* sectors = nullptr;
    if (!whole) {
        if (n > kRowOnStack) onHeap.resize(kSectors * n);
        sectors = n > kRowOnStack ? onHeap.data() : onStack.data();
        std::fill_n(sectors, kSectors * n, std::uint8_t(0));
    }
    for (int i = 0; !whole && i < kOutlineSamples; i += step) {
        const OutlineSample& s = samples[std::size_t(i)];
        addPoint(edges.data() + std::size_t(y + s.dy) * w + std::size_t(x0 + s.dx),
                 directions[std::size_t(i)], sectors + std::size_t(i / kPerSector) * n, n);
    }

    const double a = level.radii[std::size_t(k)];
    const double b = verticalOf(level.radii[std::size_t(k)]);
    const double colour = colourWeight();
    const double faceWeight = m_numbers[kFaceWeight];
    const double blend = colour * m_numbers[kSkinWeight];
    for (std::size_t j = 0; j < n; ++j) {
        int on = 0, even = 0, steps = 0;
        for (int s = 0; s < kSectors; ++s) {
            int c = 0;
            if (whole) {
                for (int i = s * kPerSector; i < (s + 1) * kPerSector; ++i) {
                    const OutlineSample& p = samples[std::size_t(i)];
                    const std::int32_t px = x0 + std::int32_t(j) + p.dx, py = y + p.dy;
                    const int bit = (edges[std::size_t(py) * w + std::size_t(px)] >>
                                     directions[std::size_t(i)]) &
                                    1;
                    c += bit;
                    if (bit) steps += isStep(l, px, py, p.nx, p.ny);
                }
            } else {
                c = sectors[std::size_t(s) * n + j];
            }
            on += c;
            even += c > 0;
        }
        const double aligned = double(on * step) / kOutlineSamples;
        const double evenness = double(even) / kSectors;
        const double edge = aligned * (1 + evenness) / 2;
        if (!whole) {
            out[j] = std::int32_t(edge * 1000);
            continue;
        }
        const std::int32_t cx = x0 + std::int32_t(j);
        int strong = 0;
        for (const OutlineSample& s : samples) {
            const std::size_t at = std::size_t(y + s.dy) * w + std::size_t(cx + s.dx);
            const float gx = data(l).gx[at], gy = data(l).gy[at];
            strong += gx * gx + gy * gy >= m_strong * m_strong;
        }
        const double direction = strong > 0 ? double(on) / strong : 0.0;
        // A head's outline is a step for the most part; shading is ramps
        // all round.
        const double stepShare = on > 0 ? double(steps) / on : 0.0;
        const double stepped = std::min(1.0, stepShare / kLeastSteps);
        // Strong edges that cross the outline count against it.
        const double outline = edge * direction * stepped;
        // The finest level's coordinates of this level's centre and axes.
        const double scale = double(level.reduction) / levels().front().reduction;
        // The face's brightness pattern is read in the head outline's frame.
        double eyeLine = 0;
        const double face =
            faceRelations((cx + 0.5) * scale - 0.5, (y - kHeadLift * b + 0.5) * scale - 0.5,
                          kHeadScale * a * scale, kHeadScale * b * scale, eyeLine);
        eyeLine = eyeLine * kHeadScale - kHeadLift;
        const Skin shares = colour > 0 ? skinShares(l, cx, y, a, b) : Skin{};
        const double skin = std::clamp(2 * (shares.inside - shares.around), 0.0, 1.0);
        // The skin is one more piece of evidence beside the outline and the
        // face, weighed by how colourful the picture is: skin inside and none
        // around raises a colour picture's score, none lowers it.
        const double total =
            (outline + faceWeight * face + blend * skin) / (1 + faceWeight + blend);
        const std::int32_t score = std::int32_t(std::clamp(total, 0.0, 1.0) * 1000);
        out[j] = score;
        if (!parts.empty()) {
            parts[kStrong] = double(strong) / kOutlineSamples;
            parts[kAligned] = aligned;
            parts[kEvenness] = evenness;
            parts[kDirection] = direction;
            parts[kEdgePart] = outline;
            parts[kFacePart] = face;
            parts[kEyeLine] = eyeLine;
            parts[kSkinInside] = shares.inside;
            parts[kSkinAround] = shares.around;
            parts[kColour] = colour;
            parts[kSkinPart] = skin;
            parts[kSteps] = stepShare;
            // The learned stage's three measures of its own, and its
            // decision with each feature's share.
            parts[kSize] = a * level.reduction / m_frameHeight;
            double spread = 0, ring = 0;
            contrastOf((cx + 0.5) * scale - 0.5, (y + 0.5) * scale - 0.5, a * scale, b * scale,
                       spread, ring);
            parts[kContrast] = spread / 64;
            parts[kRing] = ring;
            const FaceFeatures features = faceFeatures(score, parts);
            parts[kDecision] = faceDecision(m_numbers, features, parts.subspan(kFirstShare));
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
