/*
 * Turns the faces a network finds in a picture into scored ellipses, and answers the head search
 * from that stored list instead of running the network again. prepareNetworkScore borrows a
 * network from the row's model and prepareNetworkPicture runs it; headOf converts the faces, and
 * the NetworkHeadPicture built from them files the heads by radius. score, screen and bestOfAll
 * read those lists, landscapeScore the confidence map. The heads must arrive best first, since
 * bestOfAll takes the front one.
 */
#include "detectors/NetworkHeads.h"

#include "detectors/NetworkModel.h"

#include "imaging/EllipticalOutline.h"
#include "imaging/Filters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace detectors {

using imaging::HeadAnswer;
using imaging::HeadLevel;
using imaging::Placement;

namespace {
// A radius far beyond any picture's: boxes of a damaged network's output stop here.
constexpr std::int32_t kMostRadius = 1 << 20;
} // namespace

NetworkHead headOf(const NetworkFace& face) {
    NetworkHead head;
    head.face = face;
    const double cx = face.x + face.width / 2.0;
    const double cy = face.y + face.height / 2.0;
    head.x = std::int32_t(std::lround(cx)) - imaging::edges::kShift;
    head.y = std::int32_t(std::lround(cy)) - imaging::edges::kShift;
    // The smallest whole radius whose outline, its half-height rounded down
    // as drawn, still holds the box's corners.
    const double hw = std::max(0.0, face.width / 2.0), hh = std::max(0.0, face.height / 2.0);
    // The formula takes the half-height as exactly 1.2 × r; rounded down, it can leave the corners
    // outside, so the loop below steps on. A 16 × 27 box has half-sides 8 and 13.5: hypot(8,
    // 11.25) ≈ 13.8 starts at 14, whose half-height 16 gives 0.33 + 0.71 > 1; at 15 the
    // half-height 18 gives 0.28 + 0.56, which holds. The cap comes before the cast because a
    // double too large for int32 has no defined conversion.
    std::int32_t r = std::max<std::int32_t>(
        1, std::int32_t(std::min(std::ceil(std::hypot(hw, hh / 1.2)), double(kMostRadius))));
    // The corner (hw, hh) lies within the ellipse when this sum is at most 1; by symmetry one
    // corner answers for all four.
    auto holds = [&](std::int32_t radius) {
        const double b = ::verticalSemiAxis(radius);
        return hw * hw / (double(radius) * radius) + hh * hh / (b * b) <= 1.0;
    };
    while (r < kMostRadius && !holds(r))
        ++r;
    head.radius = r;
    head.score =
        std::clamp<std::int32_t>(std::int32_t(std::lround(face.confidence * 1000.0)), 0, 1000);
    for (std::size_t i = 0; i < head.landmarks.size(); ++i)
        head.landmarks[i] = face.landmarks[i];
    return head;
}

std::vector<NetworkHead> networkHeads(FaceNetwork& network, const TBitmap& picture,
                                      std::int32_t minScore, int top) {
    // The confidence that rounds to minScore per mille is kept with it.
    const float least = std::max(0.0f, (float(minScore) - 0.5f) / 1000.0f);
    // With minScore 600, `least` is 0.5995, the lowest confidence that rounds to 600.
    std::vector<NetworkHead> heads;
    for (const NetworkFace& f : network.faces(picture, {least, top})) {
        NetworkHead h = headOf(f);
        // Float rounding at that bound can still give a score one too low, so the rounded score
        // decides.
        if (h.score >= minScore) heads.push_back(h);
    }
    return heads;
}

NetworkHeadPicture::NetworkHeadPicture(std::int32_t width, std::int32_t height,
                                       std::vector<NetworkHead> heads, FaceConfidenceMap map)
    : HeadPicture(width, height), m_heads(std::move(heads)), m_map(std::move(map)) {
    // m_levels and m_byRadius stay empty here, which the methods below take as no placement. It
    // also keeps the clamps from an upper bound below the lower one.
    if (m_heads.empty() || width <= 0 || height <= 0) return;
    // A box's centre lies in the picture, but rounding may take it onto the
    // pixel past its edge.
    for (NetworkHead& h : m_heads) {
        // In a picture 640 wide, a centre at 639.6 rounds to 640 and is brought back to 639, both
        // less kShift.
        h.x = std::clamp(h.x, -imaging::edges::kShift, width - 1 - imaging::edges::kShift);
        h.y = std::clamp(h.y, -imaging::edges::kShift, height - 1 - imaging::edges::kShift);
    }
    // One level in picture pixels: level pixel c is the answer's c − kShift.
    HeadLevel level;
    level.reduction = 1;
    level.offset = 0;
    level.width = width;
    level.height = height;
    for (const NetworkHead& h : m_heads)
        level.radii.push_back(h.radius);
    std::sort(level.radii.begin(), level.radii.end());
    // A placement names its radius by its index in this list, so a radius may stand in it once:
    // heads of radii 43, 20, 43 give {20, 43}, and m_byRadius becomes {{1}, {0, 2}}.
    level.radii.erase(std::unique(level.radii.begin(), level.radii.end()), level.radii.end());
    // Every centre of the picture: a box's centre lies in it.
    level.centres.assign(level.radii.size(), {0, width - 1, 0, height - 1});
    m_byRadius.resize(level.radii.size());
    // Filing in the order of m_heads lets at() meet the better of two heads with equal centre and
    // radius first.
    for (std::size_t i = 0; i < m_heads.size(); ++i) {
        const auto k = std::lower_bound(level.radii.begin(), level.radii.end(), m_heads[i].radius) -
                       level.radii.begin();
        m_byRadius[std::size_t(k)].push_back(i);
    }
    m_levels.push_back(std::move(level));
}

// The pointer leads into m_heads, which stays unchanged after construction, so it is good for as
// long as this picture lives.
const NetworkHead* NetworkHeadPicture::at(const Placement& p) const {
    if (p.level != 0 || m_levels.empty() || p.radius < 0 ||
        std::size_t(p.radius) >= m_byRadius.size())
        return nullptr;
    const HeadLevel& level = m_levels.front();
    for (const std::size_t i : m_byRadius[std::size_t(p.radius)]) {
        const NetworkHead& h = m_heads[i];
        if (level.toPicture(p.x) == h.x && level.toPicture(p.y) == h.y) return &h;
    }
    return nullptr;
}

std::int32_t NetworkHeadPicture::score(const Placement& p, std::span<double> parts) const {
    std::fill(parts.begin(), parts.end(), 0.0);
    const NetworkHead* h = at(p);
    if (!h) return 0;
    // A shorter span keeps its zeros and still gets the score. The landmark loop relies on
    // kRightEyeX to kMouthLeftY standing in the order of the landmark array.
    if (parts.size() >= networkscore::kParts) {
        parts[networkscore::kConfidence] = h->face.confidence;
        for (std::size_t i = 0; i < h->landmarks.size(); ++i)
            parts[networkscore::kRightEyeX + i] = h->landmarks[i];
        parts[networkscore::kBoxWidth] = h->face.width;
        parts[networkscore::kBoxHeight] = h->face.height;
        parts[networkscore::kClassScore] = h->face.classScore;
        parts[networkscore::kObjectness] = h->face.objectness;
    }
    return h->score;
}

std::int32_t NetworkHeadPicture::landscapeScore(const Placement& p, std::span<double> parts) const {
    std::fill(parts.begin(), parts.end(), 0.0);
    if (p.level != 0 || m_levels.empty()) return 0;
    const HeadLevel& level = m_levels.front();
    // The picture pixel the placement's ring is centred on.
    const float v = m_map.at(level.toPicture(p.x) + imaging::edges::kShift,
                             level.toPicture(p.y) + imaging::edges::kShift);
    return std::clamp<std::int32_t>(std::int32_t(std::lround(v * 1000.0)), 0, 1000);
}

// Fills one row of centres: out[i] is the score at level column x0 + i. A head at column 120 with
// x0 = 100 lands in out[20]; columns without a head stay 0.
void NetworkHeadPicture::screen(int level, int radius, std::int32_t y, std::int32_t x0,
                                std::span<std::int32_t> out) const {
    std::fill(out.begin(), out.end(), 0);
    if (level != 0 || radius < 0 || std::size_t(radius) >= m_byRadius.size()) return;
    const HeadLevel& l = m_levels.front();
    for (const std::size_t i : m_byRadius[std::size_t(radius)]) {
        const NetworkHead& h = m_heads[i];
        if (l.toPicture(y) != h.y) continue;
        // Taken in 64 bits so that the difference cannot overflow before the range check.
        const std::int64_t x = std::int64_t(h.x) + imaging::edges::kShift - x0;
        if (x >= 0 && x < std::int64_t(out.size()))
            out[std::size_t(x)] = std::max(out[std::size_t(x)], h.score);
    }
}

bool NetworkHeadPicture::bestOfAll(HeadAnswer& best) const {
    if (m_heads.empty() || m_levels.empty()) return false;
    const NetworkHead& h = m_heads.front();
    const HeadLevel& level = m_levels.front();
    best = {};
    best.x = h.x;
    best.y = h.y;
    best.radius = h.radius;
    best.score = h.score;
    const auto k =
        std::lower_bound(level.radii.begin(), level.radii.end(), h.radius) - level.radii.begin();
    // Undoes the shift of toPicture, so that score() at this placement finds the same head again.
    best.placement = {0, int(k), h.x + imaging::edges::kShift, h.y + imaging::edges::kShift};
    return true;
}

std::unique_ptr<imaging::HeadPicture> prepareNetworkPicture(FaceNetwork& network,
                                                            const TBitmap& picture,
                                                            std::span<const double> numbers) {
    (void)numbers; // minScore only: the search thresholds, the picture keeps what is near
    // Every face above the least kept, so the search's best shows what came
    // closest when nothing reaches the threshold. Enough of them that a K of
    // any use finds its heads after the search leaves out overlapping rings.
    constexpr int kMostFaces = 256;
    std::vector<NetworkHead> heads;
    FaceConfidenceMap map;
    for (const NetworkFace& f : network.faces(picture, {kLeastKept, kMostFaces}, &map))
        heads.push_back(headOf(f));
    return std::make_unique<NetworkHeadPicture>(picture.width(), picture.height(), std::move(heads),
                                                std::move(map));
}

std::unique_ptr<imaging::HeadPicture> prepareNetworkScore(const imaging::HeadScoreRow& row,
                                                          const TBitmap& picture,
                                                          const imaging::HeadSettings& /*settings*/,
                                                          std::span<const double> numbers) {
    // A row without a model ends here too, as dynamic_cast gives nullptr for a null pointer.
    const auto* model = dynamic_cast<const NetworkModel*>(row.model);
    if (!model)
        throw std::logic_error("the head score " + std::string(row.name) + " has no network");
    // The lease ends on return or on a throw; the prepared picture owns its heads and map and
    // needs the network no more.
    NetworkModel::Lease lease = model->lease();
    return prepareNetworkPicture(lease.network(), picture, numbers);
}

} // namespace detectors
