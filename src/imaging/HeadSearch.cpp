#include "imaging/HeadSearch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

std::int32_t perimGrad(const TBitmap& work, const EllipticalOutline& outline, std::int32_t cx,
                       std::int32_t cy)
{
    std::int32_t black = 0;
    std::int32_t x = cx + outline.steps[0].dx;
    std::int32_t y = cy + outline.steps[0].dy;
    // stepCount − 1 reads: the move by the last step reaches the last point,
    // which is never read.
    for (std::int32_t k = 1; k < outline.stepCount; ++k) {
        if (work.pixel(x, y) == 0) ++black;
        x += outline.steps[k].dx;
        y += outline.steps[k].dy;
    }
    return black;
}

std::int32_t searchForHeadLiteral(const TBitmap& source, const TBitmap& work,
                                  std::span<const EllipticalOutline> family,
                                  std::int32_t minRadius, BestMatch& best,
                                  HeadSearchObserver& observer)
{
    std::int32_t bestScore = 0;
    for (std::size_t i = 0; i < family.size(); ++i) {
        const EllipticalOutline& o = family[i];
        const std::int32_t n = o.stepCount;
        const std::int32_t radius = std::int32_t(i) + minRadius;
        // The bounds follow the source image's size, which a pump may change.
        for (std::int32_t y = o.b; y <= source.height() - o.b - 1; ++y) {
            for (std::int32_t x = o.a; x <= source.width() - o.a - 1; ++x) {
                const std::int32_t score = placementScore(perimGrad(work, o, x, y), n);
                if (score > bestScore) {
                    best = {x, y, std::int32_t(i)};
                    bestScore = score;
                }
                observer.placementScored(x, y, radius, bestScore);
                if (x % 10 == 0 && observer.messagesDue()) {
                    observer.letMessagesRun();
                    if (observer.stopRequested()) return bestScore;
                }
            }
        }
    }
    return bestScore;
}

namespace {

// Sixteen placements side by side, one byte each: GCC's vector extension, so
// the pixel work needs no platform header.
constexpr int kLanes = 16;
using Lanes = std::uint8_t __attribute__((vector_size(kLanes)));

// Points added between two checks whether a block can still beat the best.
constexpr int kPointsPerCheck = 16;

// A byte lane holds at most 255: counts are moved into 32-bit totals before.
constexpr int kMaxLaneAdds = 255;

// The smallest black count whose score beats `bestScore`:
// black × 1000 / n > bestScore ⇔ black × 1000 ≥ (bestScore + 1) × n.
std::int64_t blackToBeat(std::int32_t bestScore, std::int32_t n)
{
    return ((std::int64_t(bestScore) + 1) * n + 999) / 1000;
}

// The black pixels of the work image as 0/1 bytes, over the size of the
// source image (the placement bounds): where the work image is smaller,
// nothing is black, as a read outside it is not black. Rows are converted
// when a placement first needs them; a pump may change both images, so after
// one every row is converted again. Each row is padded, so that a block of
// placements that runs past the last one still reads inside the buffer.
class EdgeRows {
public:
    EdgeRows(const TBitmap& source, const TBitmap& work) : m_source(source), m_work(work)
    {
        imagesMayHaveChanged();
    }

    void imagesMayHaveChanged()
    {
        ++m_epoch;
        if (m_source.width() == m_width && m_source.height() == m_height) return;
        m_width = m_source.width();
        m_height = m_source.height();
        m_stride = std::ptrdiff_t(m_width) + kLanes;
        m_bytes.assign(std::size_t(m_stride) * std::size_t(m_height), 0);
        m_rowEpoch.assign(std::size_t(m_height), 0);
    }

    std::ptrdiff_t stride() const { return m_stride; }
    const std::uint8_t* row(std::int32_t y) const { return m_bytes.data() + y * m_stride; }

    // Rows y0 … y1 must lie within the source image.
    void prepareRows(std::int32_t y0, std::int32_t y1)
    {
        for (std::int32_t y = y0; y <= y1; ++y) {
            if (m_rowEpoch[std::size_t(y)] == m_epoch) continue;
            m_rowEpoch[std::size_t(y)] = m_epoch;
            std::uint8_t* out = m_bytes.data() + y * m_stride;
            const std::int32_t inside = y < m_work.height() ? std::min(m_width, m_work.width()) : 0;
            if (inside > 0) {
                const std::uint8_t* in = m_work.row(y);
                for (std::int32_t x = 0; x < inside; ++x, in += TBitmap::kBytesPerPixel)
                    out[x] = (in[0] | in[1] | in[2]) == 0;
            }
            std::fill(out + std::max(inside, 0), out + m_stride, std::uint8_t(0));
        }
    }

private:
    const TBitmap& m_source;
    const TBitmap& m_work;
    std::int32_t m_width = -1;
    std::int32_t m_height = -1;
    std::ptrdiff_t m_stride = 0;
    std::uint32_t m_epoch = 0;
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint32_t> m_rowEpoch;
};

// The points an outline's score reads, as offsets into the edge rows. They
// are visited spread around the ring (every eighth point, then the ones
// between), so the first checks already see the whole outline and a block
// far from any ring of edges is left early.
class OutlinePoints {
public:
    explicit OutlinePoints(const EllipticalOutline& o)
    {
        const std::int32_t reads = o.stepCount - 1;
        std::vector<std::int32_t> xs, ys;
        std::int32_t x = 0, y = 0;
        for (std::int32_t k = 0; k < reads; ++k) {
            x += o.steps[k].dx;
            y += o.steps[k].dy;
            xs.push_back(x);
            ys.push_back(y);
            // Every point of a built outline lies within a columns and b rows
            // of its centre, which is what the placement bounds rely on.
            m_withinAxes = m_withinAxes && x >= -o.a && x <= o.a && y >= -o.b && y <= o.b;
        }
        constexpr std::int32_t kSpread = 8;
        for (std::int32_t phase = 0; phase < kSpread; ++phase) {
            for (std::int32_t k = phase; k < reads; k += kSpread) {
                m_dx.push_back(xs[std::size_t(k)]);
                m_dy.push_back(ys[std::size_t(k)]);
            }
        }
    }

    bool withinAxes() const { return m_withinAxes; }
    std::size_t size() const { return m_dx.size(); }

    const std::ptrdiff_t* offsets(std::ptrdiff_t stride)
    {
        if (stride != m_stride || m_offsets.size() != m_dx.size()) {
            m_stride = stride;
            m_offsets.resize(m_dx.size());
            for (std::size_t k = 0; k < m_dx.size(); ++k)
                m_offsets[k] = std::ptrdiff_t(m_dy[k]) * stride + m_dx[k];
        }
        return m_offsets.data();
    }

private:
    std::vector<std::int32_t> m_dx, m_dy;
    std::vector<std::ptrdiff_t> m_offsets;
    std::ptrdiff_t m_stride = -1;
    bool m_withinAxes = true;
};

bool anyLaneAtLeast(Lanes counts, std::int64_t need)
{
    if (need > kMaxLaneAdds) return false;
    const Lanes reached = counts >= Lanes{} + std::uint8_t(need);
    std::uint64_t halves[2];
    std::memcpy(halves, &reached, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The black counts of kLanes neighbouring placements, the first centred at
// `centre`. Returns false, with the counts left undefined, as soon as no
// placement of the block can reach `target` any more.
bool countBlock(const std::uint8_t* centre, const std::ptrdiff_t* offsets, std::int32_t points,
                std::int64_t target, std::uint32_t counts[kLanes])
{
    Lanes acc{};
    std::uint32_t totals[kLanes] = {};
    bool spilled = false;
    std::int32_t laneAdds = 0;
    for (std::int32_t k = 0; k < points;) {
        const std::int32_t end = std::min(points, k + kPointsPerCheck);
        if (laneAdds + (end - k) > kMaxLaneAdds) {
            for (int l = 0; l < kLanes; ++l) totals[l] += acc[l];
            acc = Lanes{};
            laneAdds = 0;
            spilled = true;
        }
        laneAdds += end - k;
        for (; k < end; ++k) {
            Lanes pixels;
            std::memcpy(&pixels, centre + offsets[k], sizeof pixels);
            acc += pixels;
        }
        const std::int64_t need = target - (points - k);
        if (need <= 0) continue;
        if (!spilled) {
            if (!anyLaneAtLeast(acc, need)) return false;
        } else {
            std::int64_t most = 0;
            for (int l = 0; l < kLanes; ++l) most = std::max<std::int64_t>(most, totals[l] + acc[l]);
            if (most < need) return false;
        }
    }
    for (int l = 0; l < kLanes; ++l) counts[l] = totals[l] + acc[l];
    return true;
}

} // namespace

std::int32_t searchForHead(const TBitmap& source, const TBitmap& work,
                           std::span<const EllipticalOutline> family, std::int32_t minRadius,
                           BestMatch& best, HeadSearchObserver& observer)
{
    EdgeRows edges(source, work);
    std::int32_t bestScore = 0;
    bool placed = false;
    std::int32_t lastX = 0, lastY = 0, lastRadius = 0;

    for (std::size_t i = 0; i < family.size(); ++i) {
        const EllipticalOutline& o = family[i];
        const std::int32_t n = o.stepCount;
        const std::int32_t radius = std::int32_t(i) + minRadius;
        OutlinePoints points(o);
        std::int64_t target = blackToBeat(bestScore, n);

        for (std::int32_t y = o.b; y <= source.height() - o.b - 1; ++y) {
            std::int32_t x = o.a;
            // Between two pumps nothing can change the images, so a block of
            // placements is scored at once; a pump that runs ends the block,
            // and the bounds and edges are read again after it.
            while (x <= source.width() - o.a - 1) {
                const std::int32_t lastInRow = source.width() - o.a - 1;
                const std::int32_t blockEnd = std::min(lastInRow, x + kLanes - 1);
                std::uint32_t counts[kLanes];
                bool mayBeat;
                if (points.withinAxes()) {
                    edges.prepareRows(y - o.b, y + o.b);
                    mayBeat = countBlock(edges.row(y) + x, points.offsets(edges.stride()),
                                         std::int32_t(points.size()), target, counts);
                } else {
                    for (std::int32_t xx = x; xx <= blockEnd; ++xx)
                        counts[xx - x] = std::uint32_t(perimGrad(work, o, xx, y));
                    mayBeat = true;
                }

                std::int32_t next = blockEnd + 1;
                for (std::int32_t xx = x; xx <= blockEnd; ++xx) {
                    if (mayBeat) {
                        const std::int32_t score = placementScore(std::int32_t(counts[xx - x]), n);
                        if (score > bestScore) {
                            best = {xx, y, std::int32_t(i)};
                            bestScore = score;
                            target = blackToBeat(bestScore, n);
                        }
                    }
                    placed = true;
                    lastX = xx;
                    lastY = y;
                    lastRadius = radius;
                    if (xx % 10 == 0 && observer.messagesDue()) {
                        observer.placementScored(xx, y, radius, bestScore);
                        observer.letMessagesRun();
                        if (observer.stopRequested()) return bestScore;
                        edges.imagesMayHaveChanged();
                        next = xx + 1;
                        break;
                    }
                }
                x = next;
            }
        }
    }
    if (placed) observer.placementScored(lastX, lastY, lastRadius, bestScore);
    return bestScore;
}

void displayEllipse(TBitmap& source, TBitmap& work, std::span<const EllipticalOutline> family,
                    const BestMatch& best)
{
    // The edge at (x, y) of the work image belongs to the source pixel
    // (x + 3, y + 3): the ring in the source lies over the edges it scored on.
    constexpr std::int32_t kEdgeShift = 3;
    for (std::int64_t k : {std::int64_t(best.bestIndex), std::int64_t(best.bestIndex) + 1}) {
        if (k < 0 || k >= std::int64_t(family.size())) continue;
        const EllipticalOutline& o = family[std::size_t(k)];
        std::int32_t x = best.bestX;
        std::int32_t y = best.bestY;
        for (std::int32_t s = 0; s < o.stepCount; ++s) {
            x += o.steps[s].dx;
            y += o.steps[s].dy;
            source.setPixel(x + kEdgeShift, y + kEdgeShift, clRed);
            work.setPixel(x, y, clRed);
        }
    }
}

void checkRadiusRange(std::int32_t minRadius, std::int32_t maxRadius)
{
    const std::int64_t last = std::int64_t(maxRadius) - minRadius;
    if (last < 0) return; // an empty range builds nothing, so nothing can fail
    // Radius 0 divides 0 by 0 in its outline's build; below 0 is refused alike.
    if (minRadius <= 0) throw EInvalidOp();
    if (last >= kOutlineCapacity) {
        throw ERadiusRangeError(formatMessage(
            messages::kTooManyRadii, {std::to_string(minRadius), std::to_string(maxRadius),
                                      std::to_string(last + 1)}));
    }
    if (maxRadius > kMaxRadius) {
        throw ERadiusRangeError(formatMessage(
            messages::kRadiusTooLarge, {std::to_string(maxRadius), std::to_string(kMaxRadius)}));
    }
}

namespace {

// Releases the outlines a detection built, however it ends.
class BuiltFamily {
public:
    ~BuiltFamily()
    {
        for (std::int32_t k = 0; k < m_count; ++k) freeOutline(outlines[k]);
    }
    void build(std::int32_t minRadius, std::int32_t count)
    {
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t radius = minRadius + k;
            makeEllipticalOutline(outlines[k], radius, verticalSemiAxis(radius));
            m_count = k + 1;
        }
    }
    std::span<const EllipticalOutline> family() const
    {
        return {outlines, std::size_t(m_count)};
    }

private:
    std::int32_t m_count = 0;
};

} // namespace

HeadDetection detectHead(TBitmap& source, TBitmap& work, std::int32_t minRadius,
                         std::int32_t maxRadius, const EdgeMapStep& edgeMap,
                         HeadSearchObserver& observer, BestMatch& best)
{
    checkRadiusRange(minRadius, maxRadius);
    const std::int64_t last = std::int64_t(maxRadius) - minRadius;

    BuiltFamily built;
    built.build(minRadius, last < 0 ? 0 : std::int32_t(last) + 1);

    HeadDetection result;
    observer.labelsReset();
    observer.letMessagesRun();
    if (observer.stopRequested()) return {.stopped = true};

    best = BestMatch{};
    edgeMap(source, work);
    observer.letMessagesRun();
    if (observer.stopRequested()) return {.stopped = true};

    result.score = searchForHead(source, work, built.family(), minRadius, best, observer);
    if (observer.stopRequested()) return {.stopped = true};
    displayEllipse(source, work, built.family(), best);
    observer.imagesDrawn();

    result.x = best.bestX;
    result.y = best.bestY;
    result.radius = best.bestIndex + minRadius;
    observer.resultFound(result.x, result.y, result.radius);
    return result;
}
