#include "imaging/HeadFollowing.h"

#include <algorithm>
#include <cmath>

namespace imaging {

HeadFollowing::HeadFollowing(const HeadScoreRow& row, HeadSettings settings,
                             std::vector<double> numbers, FollowSettings follow)
    : m_row(&row), m_settings(std::move(settings)), m_numbers(row.numbersOr(numbers)),
      m_follow(follow) {
    checkScoreNumbers(row, m_numbers);
    m_minScore = row.minScore(m_numbers);
    m_follow.refreshEvery = std::max(m_follow.refreshEvery, 1);
}

void HeadFollowing::reset() {
    m_have = false;
    m_sinceFull = 0;
}

namespace {

void shift(HeadAnswer& a, std::int32_t dx, std::int32_t dy) {
    a.x += dx;
    a.y += dy;
}

} // namespace

FollowedFrame HeadFollowing::follow(const TBitmap& frame) {
    FollowedFrame result;
    // The whole frame prepared, once it is needed: into the buffers of the
    // picture followed where the score can, else anew.
    bool wholeFrame = false;
    auto whole = [&]() -> const HeadPicture& {
        if (!wholeFrame) {
            if (!m_follow.partsOfFrames || !m_picture ||
                !m_picture->prepareAgain(frame, HeadWindow{}))
                m_picture = m_row->prepare(*m_row, frame, m_settings, m_numbers);
            wholeFrame = true;
        }
        return *m_picture;
    };
    if (m_have && m_sinceFull + 1 < m_follow.refreshEvery) {
        const double r = m_shown.radius;
        HeadWindow window;
        window.xMin = std::int32_t(std::floor(m_shown.x - m_follow.reach * r));
        window.xMax = std::int32_t(std::ceil(m_shown.x + m_follow.reach * r));
        window.yMin = std::int32_t(std::floor(m_shown.y - m_follow.reach * kHeadAspect * r));
        window.yMax = std::int32_t(std::ceil(m_shown.y + m_follow.reach * kHeadAspect * r));
        window.radiusMin = std::int32_t(std::floor(r / m_follow.radiusFactor));
        window.radiusMax = std::int32_t(std::ceil(r * m_follow.radiusFactor));
        // Only the part of the frame the window reads, where the score can:
        // in the picture followed, or as a part of the frame on the scale of
        // the last frame prepared whole (without parts: that whole frame on
        // the same scale, where a part would be made).
        const bool parts = m_picture && m_follow.partsOfFrames;
        const bool again = parts && m_picture->prepareAgain(frame, window);
        HeadRegion part = m_picture && !again
                              ? m_picture->prepareWindow(frame, window, !parts, std::move(m_part))
                              : HeadRegion{};
        if (again) {
            result.finding = findHeads(*m_picture, m_minScore, 1, window);
        } else if (part.picture) {
            HeadWindow inPart = window;
            inPart.xMin -= part.dx;
            inPart.xMax -= part.dx;
            inPart.yMin -= part.dy;
            inPart.yMax -= part.dy;
            result.finding = findHeads(*part.picture, m_minScore, 1, inPart);
            for (HeadAnswer& a : result.finding.heads)
                shift(a, part.dx, part.dy);
            if (result.finding.searched) shift(result.finding.best, part.dx, part.dy);
            m_part = std::move(part.picture);
        } else {
            result.finding = findHeads(whole(), m_minScore, 1, window);
        }
        // A window whose best scores 0 matched nothing, whatever the threshold.
        if (result.finding.found && result.finding.heads.front().score <= 0)
            result.finding.found = false;
        ++m_sinceFull;
    }
    if (!result.finding.found) {
        // The head was lost near its last place, or it is time to look
        // everywhere: the single picture's search.
        result.finding = findHeads(whole(), m_minScore, 1);
        result.fullSearch = true;
        m_sinceFull = 0;
    }
    if (!result.finding.found) {
        m_have = false;
        return result;
    }
    const HeadAnswer& found = result.finding.heads.front();
    HeadAnswer shown = found;
    if (m_have && overlap(found, m_shown)) {
        const double w = m_follow.smoothing;
        shown.x = std::int32_t(std::lround(w * found.x + (1 - w) * m_shown.x));
        shown.y = std::int32_t(std::lround(w * found.y + (1 - w) * m_shown.y));
        shown.radius = std::int32_t(std::lround(w * found.radius + (1 - w) * m_shown.radius));
    }
    m_shown = shown;
    m_have = true;
    result.shown = shown;
    return result;
}

} // namespace imaging
