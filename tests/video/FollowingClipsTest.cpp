// Following a head through real clips prepares only the part of each frame
// the search near the last head reads, in buffers kept from frame to frame;
// every row it gives is the one preparing every frame whole gives: the
// broadcast clip (cuts, several people) and the walking head, each at its
// own size and at other scales, with the edge score at several reductions
// and with the face score.
#include "capture/video/VideoReader.h"
#include "imaging/HeadFollowing.h"
#include "imaging/HeadScores.h"
#include "imaging/HeadTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace imaging;

std::vector<TBitmap> framesOf(const std::string& name, std::size_t most) {
    VideoReader reader(QUORVANE_TEST_DATA "/video/" + name, {2, 1});
    std::vector<TBitmap> frames;
    VideoFrame frame;
    while (frames.size() < most && reader.next(frame))
        frames.push_back(frame.image);
    return frames;
}

// Each pixel repeated into a factor × factor block.
TBitmap enlarged(const TBitmap& picture, int factor) {
    TBitmap out(picture.width() * factor, picture.height() * factor);
    for (int y = 0; y < out.height(); ++y) {
        const std::uint8_t* in = picture.row(y / factor);
        std::uint8_t* o = out.row(y);
        for (int x = 0; x < out.width(); ++x)
            std::copy_n(in + 3 * (x / factor), 3, o + 3 * x);
    }
    return out;
}

std::vector<std::int32_t> numbersOf(const HeadAnswer& a) {
    return {a.x, a.y, a.radius, a.score};
}

TEST(FollowingClips, PartsOfFramesGiveTheRowsWholeFramesGive) {
    struct Clip {
        const char* name;
        std::size_t frames;
        int reduce;  // the frames reduced by this factor
        int enlarge; // or enlarged by this one
    };
    const Clip clips[] = {{"short_hamilton_clip.mp4", 90, 1, 1},
                          {"short_hamilton_clip.mp4", 275, 2, 1},
                          {"walking_head.mkv", 1000, 1, 1},
                          {"walking_head.mkv", 1000, 1, 3}};
    struct Run {
        const char* score;
        int reduction;
    };
    const Run runs[] = {{"edge", 1}, {"edge", 2}, {"edge", kAutoReduction}, {"face", 1}};
    for (const Clip& clip : clips) {
        std::vector<TBitmap> frames = framesOf(clip.name, clip.frames);
        ASSERT_FALSE(frames.empty());
        for (TBitmap& frame : frames) {
            if (clip.reduce > 1) reducePicture(TBitmap(frame), frame, clip.reduce);
            if (clip.enlarge > 1) frame = enlarged(frame, clip.enlarge);
        }
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(clip.name) + " at " + std::to_string(frames[0].width()) +
                         " x " + std::to_string(frames[0].height()) + ", " + run.score +
                         " at reduction " + std::to_string(run.reduction));
            HeadSettings settings;
            settings.reduction = run.reduction;
            // The edge score's radii as shares of the frame, as a user sets them.
            settings.minRadius = std::max(4, frames[0].height() / 12);
            settings.maxRadius = settings.minRadius + std::min(24, frames[0].height() / 6);
            FollowSettings parts, wholeFrames;
            wholeFrames.partsOfFrames = false;
            HeadFollowing following(headScore(run.score), settings, {}, parts);
            HeadFollowing reference(headScore(run.score), settings, {}, wholeFrames);
            int near = 0;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                SCOPED_TRACE(i);
                const FollowedFrame got = following.follow(frames[i]);
                const FollowedFrame expected = reference.follow(frames[i]);
                near += !expected.fullSearch;
                ASSERT_EQ(got.fullSearch, expected.fullSearch);
                ASSERT_EQ(got.finding.found, expected.finding.found);
                ASSERT_EQ(got.finding.heads.size(), expected.finding.heads.size());
                for (std::size_t k = 0; k < got.finding.heads.size(); ++k)
                    ASSERT_EQ(numbersOf(got.finding.heads[k]),
                              numbersOf(expected.finding.heads[k]));
                ASSERT_EQ(numbersOf(got.finding.best), numbersOf(expected.finding.best));
                if (got.finding.found) {
                    ASSERT_EQ(numbersOf(got.shown), numbersOf(expected.shown));
                }
            }
            // Most frames were followed near the last head.
            EXPECT_GT(near, int(frames.size()) / 3);
        }
    }
}

} // namespace
