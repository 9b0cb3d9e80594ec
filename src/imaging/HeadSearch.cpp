#include "imaging/HeadSearch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Sixteen placements side by side, one byte each: GCC's vector extension, so
// the pixel work needs no platform header.
constexpr int kLanes = 16;
using Lanes = std::uint8_t __attribute__((vector_size(kLanes)));

// The search first bounds the counts of whole groups of placements from
// coarse maps of the edges, and counts exactly only where a group might beat
// the best: groups of kFine placements, kLanes of them at once, inside groups
// of kCoarse placements, kLanes of them at once.
constexpr int kFine = 8;
constexpr int kCoarse = 64;
constexpr int kFineSpan = kLanes * kFine;     // 128 placements
constexpr int kCoarseSpan = kLanes * kCoarse; // 1024 placements

// Points added between two checks whether a block can still beat the best.
constexpr int kPointsPerCheck = 16;

// A byte lane holds at most 255: counts are moved into 32-bit totals before.
constexpr int kMaxLaneAdds = 255;

// Room around each edge row, so that blocks that start before the first
// placement (aligned to a group) or run past the last one read inside it.
// (Bounds of groups past the row's end read the planes' own tail.)
constexpr std::ptrdiff_t kPadLeft = kCoarse;
constexpr std::ptrdiff_t kPadRight = kLanes;

// The smallest black count whose score beats `bestScore`:
// black × 1000 / n > bestScore ⇔ black × 1000 ≥ (bestScore + 1) × n.
std::int64_t blackToBeat(std::int32_t bestScore, std::int32_t n) {
    return ((std::int64_t(bestScore) + 1) * n + 999) / 1000;
}

Lanes loadLanes(const std::uint8_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A coarse map of one edge row: at padded position s, 1 when any of the
// `group` pixels from s on is black. It is stored as `group` planes by
// position modulo `group`, so that the marks of kLanes neighbouring groups
// lie side by side: position s is at plane s % group, index s / group.
struct CoarseLayout {
    std::ptrdiff_t group = 1;
    std::ptrdiff_t planeLength = 0;
    std::ptrdiff_t rowSize() const { return group * planeLength; }
    std::ptrdiff_t at(std::ptrdiff_t s) const { return s % group * planeLength + s / group; }
};

// The black pixels of the work image as 0/1 bytes, over the size of the
// source image (the placement bounds): where the work image is smaller,
// nothing is black, as a read outside it is not black. Beside each row, its
// two coarse maps.
//
// Rows are converted when a placement first needs them; a pump may change
// both images, so after one every row is converted again.
class EdgeRows {
public:
    EdgeRows(const TBitmap& source, const TBitmap& work) : m_source(source), m_work(work) {
        imagesMayHaveChanged();
    }

    void imagesMayHaveChanged() {
        ++m_epoch;
        if (m_source.width() == m_width && m_source.height() == m_height) return;
        m_width = m_source.width();
        m_height = m_source.height();
        // Whole coarse groups per row, for the doubling passes below.
        m_stride = (kPadLeft + m_width + kPadRight + kCoarse - 1) / kCoarse * kCoarse;
        m_fine = {kFine, m_stride / kFine + kLanes + 1};
        m_coarse = {kCoarse, m_stride / kCoarse + kLanes + 1};
        m_bytes.assign(std::size_t(m_stride) * std::size_t(m_height), 0);
        m_fineMarks.assign(std::size_t(m_fine.rowSize()) * std::size_t(m_height), 0);
        m_coarseMarks.assign(std::size_t(m_coarse.rowSize()) * std::size_t(m_height), 0);
        m_rowEpoch.assign(std::size_t(m_height), 0);
    }

    std::ptrdiff_t stride() const { return m_stride; }
    const CoarseLayout& fine() const { return m_fine; }
    const CoarseLayout& coarse() const { return m_coarse; }
    // Pixel (0, y) of the edge rows.
    const std::uint8_t* row(std::int32_t y) const {
        return m_bytes.data() + y * m_stride + kPadLeft;
    }
    const std::uint8_t* fineRow(std::int32_t y) const {
        return m_fineMarks.data() + y * m_fine.rowSize();
    }
    const std::uint8_t* coarseRow(std::int32_t y) const {
        return m_coarseMarks.data() + y * m_coarse.rowSize();
    }

    // Rows y0 … y1 must lie within the source image.
    void prepareRows(std::int32_t y0, std::int32_t y1) {
        for (std::int32_t y = y0; y <= y1; ++y) {
            if (m_rowEpoch[std::size_t(y)] == m_epoch) continue;
            m_rowEpoch[std::size_t(y)] = m_epoch;
            prepareRow(y);
        }
    }

private:
    void prepareRow(std::int32_t y) {
        std::uint8_t* out = m_bytes.data() + y * m_stride;
        std::fill(out, out + m_stride, std::uint8_t(0));
        const std::int32_t inside = y < m_work.height() ? std::min(m_width, m_work.width()) : 0;
        if (inside > 0) {
            const std::uint8_t* in = m_work.row(y);
            for (std::int32_t x = 0; x < inside; ++x, in += TBitmap::kBytesPerPixel)
                out[kPadLeft + x] = (in[0] | in[1] | in[2]) == 0;
        }
        // Whether any pixel of the window from s on is black, doubling the
        // window (1, 2, 4, … pixels) sixteen positions at a time; the window
        // reads zeros past the row.
        m_window.assign(std::size_t(m_stride + kCoarse + kLanes), 0);
        std::copy(out, out + m_stride, m_window.begin());
        for (std::ptrdiff_t width = 1; width < kCoarse; width *= 2) {
            for (std::ptrdiff_t s = 0; s < m_stride; s += kLanes) {
                const Lanes merged =
                    loadLanes(m_window.data() + s) | loadLanes(m_window.data() + s + width);
                std::memcpy(m_window.data() + s, &merged, sizeof merged);
            }
            if (width * 2 == kFine) scatter(m_fine, m_fineMarks.data() + y * m_fine.rowSize());
        }
        scatter(m_coarse, m_coarseMarks.data() + y * m_coarse.rowSize());
    }

    void scatter(const CoarseLayout& layout, std::uint8_t* marks) const {
        for (std::ptrdiff_t m = 0; m < m_stride / layout.group; ++m)
            for (std::ptrdiff_t plane = 0; plane < layout.group; ++plane)
                marks[plane * layout.planeLength + m] =
                    m_window[std::size_t(m * layout.group + plane)];
    }

    const TBitmap& m_source;
    const TBitmap& m_work;
    std::int32_t m_width = -1;
    std::int32_t m_height = -1;
    std::ptrdiff_t m_stride = 0;
    CoarseLayout m_fine, m_coarse;
    std::uint32_t m_epoch = 0;
    std::vector<std::uint8_t> m_bytes, m_fineMarks, m_coarseMarks, m_window;
    std::vector<std::uint32_t> m_rowEpoch;
};

// The points an outline's score reads, as offsets into the edge rows and
// their coarse maps. They are visited spread around the ring (every eighth
// point, then the ones between), so the first checks already see the whole
// outline and a block far from any ring of edges is left early.
class OutlinePoints {
public:
    explicit OutlinePoints(const EllipticalOutline& o) {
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
    std::int32_t size() const { return std::int32_t(m_dx.size()); }
    // The bounds count in bytes, so they serve outlines of up to 255 reads.
    bool hasBounds() const { return size() <= kMaxLaneAdds; }

    void setGeometry(const EdgeRows& edges) {
        if (edges.stride() == m_stride) return;
        m_stride = edges.stride();
        m_offsets.resize(m_dx.size());
        for (std::size_t k = 0; k < m_dx.size(); ++k)
            m_offsets[k] = std::ptrdiff_t(m_dy[k]) * m_stride + m_dx[k];
        layoutOffsets(edges.fine(), m_fineOffsets);
        layoutOffsets(edges.coarse(), m_coarseOffsets);
    }
    const std::ptrdiff_t* offsets() const { return m_offsets.data(); }
    const std::ptrdiff_t* fineOffsets() const { return m_fineOffsets.data(); }
    const std::ptrdiff_t* coarseOffsets() const { return m_coarseOffsets.data(); }

private:
    // A group start g·group (padded) moved by dx lies in plane dx mod group,
    // at index g + floor(dx / group); kPadLeft is a multiple of every group.
    void layoutOffsets(const CoarseLayout& layout, std::vector<std::ptrdiff_t>& offsets) const {
        offsets.resize(m_dx.size());
        for (std::size_t k = 0; k < m_dx.size(); ++k) {
            const std::ptrdiff_t plane = ((m_dx[k] % layout.group) + layout.group) % layout.group;
            const std::ptrdiff_t shift = (m_dx[k] - plane) / layout.group;
            offsets[k] =
                std::ptrdiff_t(m_dy[k]) * layout.rowSize() + plane * layout.planeLength + shift;
        }
    }

    std::vector<std::int32_t> m_dx, m_dy;
    std::vector<std::ptrdiff_t> m_offsets, m_fineOffsets, m_coarseOffsets;
    std::ptrdiff_t m_stride = -1;
    bool m_withinAxes = true;
};

bool anyLaneAtLeast(Lanes counts, std::int64_t need) {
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
                std::int64_t target, std::uint32_t counts[kLanes]) {
    Lanes acc{};
    std::uint32_t totals[kLanes] = {};
    bool spilled = false;
    std::int32_t laneAdds = 0;
    for (std::int32_t k = 0; k < points;) {
        const std::int32_t end = std::min(points, k + kPointsPerCheck);
        if (laneAdds + (end - k) > kMaxLaneAdds) {
            for (int l = 0; l < kLanes; ++l)
                totals[l] += acc[l];
            acc = Lanes{};
            laneAdds = 0;
            spilled = true;
        }
        laneAdds += end - k;
#pragma GCC unroll 4
        for (; k < end; ++k)
            acc += loadLanes(centre + offsets[k]);
        const std::int64_t need = target - (points - k);
        if (need <= 0) continue;
        if (!spilled) {
            if (!anyLaneAtLeast(acc, need)) return false;
        } else {
            std::int64_t most = 0;
            for (int l = 0; l < kLanes; ++l)
                most = std::max<std::int64_t>(most, totals[l] + acc[l]);
            if (most < need) return false;
        }
    }
    for (int l = 0; l < kLanes; ++l)
        counts[l] = totals[l] + acc[l];
    return true;
}

// Upper bounds of the black counts of kLanes neighbouring groups: each point
// adds 1 where any pixel it falls on across its group is black.
Lanes groupBounds(const std::uint8_t* groupStart, const std::ptrdiff_t* offsets,
                  std::int32_t points) {
    Lanes acc{};
#pragma GCC unroll 4
    for (std::int32_t k = 0; k < points; ++k)
        acc += loadLanes(groupStart + offsets[k]);
    return acc;
}

// Rounds x down to the start of its group (groups start at multiples of
// `group` in padded coordinates).
std::int32_t groupStartOf(std::int32_t x, std::int32_t group) {
    return std::int32_t((x + kPadLeft) / group * group - kPadLeft);
}

// The search itself, a row of placements at a time between pumps.
class FastSearch {
public:
    FastSearch(const TBitmap& source, const TBitmap& work, BestMatch& best,
               HeadSearchObserver& observer, const PlacementCount& count)
        : m_source(source), m_work(work), m_edges(source, work), m_best(best), m_observer(observer),
          m_count(count) {}

    // Returns false when the observer asked to stop.
    bool searchOutline(const EllipticalOutline& o, std::int32_t index, std::int32_t radius) {
        m_n = o.stepCount;
        m_index = index;
        m_radius = radius;
        m_outline = &o;
        OutlinePoints points(o);
        m_target = blackToBeat(m_bestScore, m_n);
        for (std::int32_t y = o.b; y <= m_source.height() - o.b - 1; ++y) {
            std::int32_t x = o.a;
            // Between two pumps nothing can change the images, so a span of
            // placements is scored at once; a pump that runs ends the span,
            // and the bounds and edges are read again after it.
            m_rowsReady = false;
            while (x <= m_source.width() - o.a - 1) {
                const std::int32_t last = m_source.width() - o.a - 1;
                std::int32_t next;
                if (!points.withinAxes()) {
                    next = literalBlock(x, std::min(last, x + kLanes - 1), y);
                } else {
                    if (!m_rowsReady) {
                        m_edges.prepareRows(y - o.b, y + o.b);
                        points.setGeometry(m_edges);
                        m_rowsReady = true;
                    }
                    next = points.hasBounds() ? coarseSpan(points, x, last, y)
                                              : fineSpan(points, x, last, y, false);
                }
                if (next < 0) return false;
                x = next;
            }
        }
        return true;
    }

    void finish() {
        if (m_placed) m_observer.placementScored(m_lastX, m_lastY, m_lastRadius, m_bestScore);
    }
    std::int32_t bestScore() const { return m_bestScore; }

private:
    // Placements x … min(last, end of the kCoarseSpan from x's coarse group)
    // of row y. Each returns the next x, or −1 to stop.
    std::int32_t coarseSpan(const OutlinePoints& points, std::int32_t x, std::int32_t last,
                            std::int32_t y) {
        const std::int32_t start = groupStartOf(x, kCoarse);
        const std::int32_t end = std::min(last, start + kCoarseSpan - 1);
        const Lanes bounds = groupBounds(m_edges.coarseRow(y) + (start + kPadLeft) / kCoarse,
                                         points.coarseOffsets(), points.size());
        // Two coarse groups make one fine span.
        for (int pair = 0; pair < kLanes / 2; ++pair) {
            const std::int32_t pairStart = start + pair * kFineSpan;
            if (pairStart > end) break;
            const std::int32_t pairEnd = std::min(end, pairStart + kFineSpan - 1);
            const std::int32_t from = std::max(x, pairStart);
            if (from > pairEnd) continue;
            const bool mayBeat = std::max(bounds[2 * pair], bounds[2 * pair + 1]) >= m_target;
            const std::int32_t next = mayBeat ? fineSpan(points, from, pairEnd, y, true)
                                              : walk(from, pairEnd, y, nullptr, 0);
            if (next != pairEnd + 1) return next; // a pump ran, or stop
        }
        return end + 1;
    }

    std::int32_t fineSpan(const OutlinePoints& points, std::int32_t x, std::int32_t last,
                          std::int32_t y, bool bounded) {
        const std::int32_t start = groupStartOf(x, kFine);
        const std::int32_t end = std::min(last, start + kFineSpan - 1);
        Lanes bounds{};
        if (bounded) {
            bounds = groupBounds(m_edges.fineRow(y) + (start + kPadLeft) / kFine,
                                 points.fineOffsets(), points.size());
        }
        for (std::int32_t blockStart = start; blockStart <= end; blockStart += kLanes) {
            const std::int32_t blockEnd = std::min(end, blockStart + kLanes - 1);
            const int group = (blockStart - start) / kFine;
            std::uint32_t counts[kLanes];
            bool mayBeat = !bounded || std::max(bounds[group], bounds[group + 1]) >= m_target;
            if (mayBeat) {
                mayBeat = countBlock(m_edges.row(y) + blockStart, points.offsets(), points.size(),
                                     m_target, counts);
            }
            const std::int32_t next =
                walk(std::max(x, blockStart), blockEnd, y, mayBeat ? counts : nullptr, blockStart);
            if (next != blockEnd + 1) return next;
        }
        return end + 1;
    }

    std::int32_t literalBlock(std::int32_t x, std::int32_t end, std::int32_t y) {
        std::uint32_t counts[kLanes];
        for (std::int32_t xx = x; xx <= end; ++xx)
            counts[xx - x] = std::uint32_t(m_count(*m_outline, xx, y));
        return walk(x, end, y, counts, x);
    }

    // Takes placements x0 … x1 of row y in order, with their counts (null
    // when none of them can beat the best), counts[0] being that of
    // `countsFrom`. Returns the next x: x1 + 1, or the one after a pump that
    // ran, or −1 when the observer asks to stop.
    std::int32_t walk(std::int32_t x0, std::int32_t x1, std::int32_t y, const std::uint32_t* counts,
                      std::int32_t countsFrom) {
        if (x0 > x1) return x1 + 1;
        m_placed = true;
        m_lastY = y;
        m_lastRadius = m_radius;
        // Only a count that reaches the target can beat the best, and only a
        // placement whose x is a multiple of 10 can pump: the others are
        // passed over.
        std::int32_t pumpAt = (x0 + 9) / 10 * 10;
        std::int32_t xx = x0;
        while (true) {
            const std::int32_t stop = std::min(x1, pumpAt);
            if (counts) {
                for (; xx <= stop; ++xx) {
                    if (counts[xx - countsFrom] < m_target) continue;
                    // The placement may beat the best: its score is taken
                    // as the literal search takes every score.
                    const std::int32_t score = placementScore(m_count(*m_outline, xx, y), m_n);
                    if (score <= m_bestScore) continue;
                    m_best = {xx, y, m_index};
                    m_bestScore = score;
                    m_target = blackToBeat(m_bestScore, m_n);
                }
            }
            xx = stop + 1;
            if (stop != pumpAt) break;
            if (m_observer.messagesDue()) {
                m_lastX = pumpAt;
                m_observer.placementScored(pumpAt, y, m_radius, m_bestScore);
                m_observer.letMessagesRun();
                if (m_observer.stopRequested()) return -1;
                m_edges.imagesMayHaveChanged();
                m_rowsReady = false;
                return pumpAt + 1;
            }
            pumpAt += 10;
        }
        m_lastX = x1;
        return x1 + 1;
    }

    const TBitmap& m_source;
    const TBitmap& m_work;
    EdgeRows m_edges;
    BestMatch& m_best;
    HeadSearchObserver& m_observer;
    const PlacementCount& m_count;
    const EllipticalOutline* m_outline = nullptr;
    bool m_rowsReady = false;
    std::int32_t m_bestScore = 0;
    std::int64_t m_target = 1;
    std::int32_t m_n = 1;
    std::int32_t m_index = 0;
    std::int32_t m_radius = 0;
    bool m_placed = false;
    std::int32_t m_lastX = 0, m_lastY = 0, m_lastRadius = 0;
};

} // namespace

std::int32_t searchForHead(const TBitmap& source, const TBitmap& work,
                           std::span<const EllipticalOutline> family, std::int32_t minRadius,
                           BestMatch& best, HeadSearchObserver& observer,
                           const PlacementCount& count) {
    const PlacementCount onWork = [&work](const EllipticalOutline& o, std::int32_t cx,
                                          std::int32_t cy) { return perimGrad(work, o, cx, cy); };
    FastSearch search(source, work, best, observer, count ? count : onWork);
    for (std::size_t i = 0; i < family.size(); ++i) {
        if (!search.searchOutline(family[i], std::int32_t(i), std::int32_t(i) + minRadius))
            return search.bestScore();
    }
    search.finish();
    return search.bestScore();
}
