#pragma once
// Following a head frame after frame with any head score: each frame is first
// searched near the last head (a window of centres and radii around it); when
// that finds nothing above the threshold, and every N frames, the whole frame
// is searched as a single picture is. A score that can (HeadPicture::
// prepareWindow) prepares only the part of the frame the window reads then,
// with the detail and colour of the last frame it prepared whole. The answer shown is smoothed, so
// the ring does not jitter with the pixel grid from one frame to the next, and jumps where the head
// has jumped.

#include "imaging/HeadScores.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

struct FollowSettings {
    // A full search at least every this many frames (1: every frame), so a
    // head that moved out of the window or a new one is found again.
    int refreshEvery = 15;
    // The window around the last head: centres within this share of its
    // radius sideways (and of its half-height up and down), radii within this
    // factor of its radius either way.
    double reach = 0.5;
    double radiusFactor = 1.25;
    // The weight of the new answer in the shown one (1: no smoothing).
    double smoothing = 0.5;
    // Near the last head, prepare only the part of the frame the window reads
    // where the score can (false: every frame whole, on the scale the part
    // would have, as the peer of a benchmark and of the tests).
    bool partsOfFrames = true;
};

// What a followed frame ends with.
struct FollowedFrame {
    // This frame's search: the whole frame's (exactly what findHeads gives a
    // single picture) when fullSearch, else the window's.
    HeadFinding finding;
    bool fullSearch = false;
    // The answer to show: the search's best head, smoothed with the last one
    // shown when the two overlap. Meaningful only when finding.found.
    HeadAnswer shown;
};

class HeadFollowing {
public:
    // EHeadScoreError for numbers the row refuses (empty: its defaults).
    HeadFollowing(const HeadScoreRow& row, HeadSettings settings, std::vector<double> numbers = {},
                  FollowSettings follow = {});

    FollowedFrame follow(const TBitmap& frame);
    // Forgets the last head: the next frame is searched in full (into the
    // buffers kept).
    void reset();

    std::int32_t minScore() const { return m_minScore; }

private:
    const HeadScoreRow* m_row;
    HeadSettings m_settings;
    std::vector<double> m_numbers;
    FollowSettings m_follow;
    std::int32_t m_minScore = 0;
    bool m_have = false; // a head was shown on the last frame
    HeadAnswer m_shown;
    int m_sinceFull = 0; // frames since the last full search
    // The picture followed, kept from frame to frame with its buffers: the
    // last frame prepared whole, and near the last head the next frames
    // prepared again into it (HeadPicture::prepareAgain) where the score
    // can, or else as the part of the frame the window reads, on its scale.
    std::unique_ptr<HeadPicture> m_picture;
    // The last part of a frame prepared near the head, whose buffers the
    // next part takes.
    std::unique_ptr<HeadPicture> m_part;
};

} // namespace imaging
