// A video file played as a camera, against a clock the tests move: frames at
// the file's own rate, a slow tick skipping frames rather than falling
// behind, pause and steps, the loop at the end, and the damage that ends it.
#include "VideoTestFiles.h"

#include "capture/video/VideoFileDriver.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <cmath>
#include <thread>

namespace {

using namespace videoTest;
using namespace std::chrono_literals;

class TestClock final : public PlaybackClock {
public:
    std::chrono::nanoseconds now() const override { return m_now; }
    void sleepUntil(std::chrono::nanoseconds moment) override {
        m_now = std::max(m_now, moment);
        ++sleeps;
    }
    void pass(std::chrono::nanoseconds span) { m_now += span; }
    int sleeps = 0;

private:
    std::chrono::nanoseconds m_now{1'000'000'000};
};

// 25 frames a second, ten frames: one pass lasts 0.4 s.
constexpr int kFrames = 10;
constexpr double kPass = 0.4;

class VideoFilePlaying : public testing::Test {
protected:
    void SetUp() override {
        path = write(dir.path().toStdString() + "/ten.mkv", videoEncodings::mkvFfv1(), 64, 48,
                     kFrames);
    }
    // The decoder gets all the time it needs: only the test clock decides.
    std::unique_ptr<VideoFileDriver> connect(const std::string& file) {
        auto driver = std::make_unique<VideoFileDriver>(QString::fromStdString(file),
                                                        VideoFileDriver::Options{clock, 10s, {}});
        EXPECT_TRUE(driver->connect()) << driver->errorMessage().toStdString();
        return driver;
    }
    // The frame number a grab handed out, or -1 when none came.
    int grab(VideoFileDriver& driver) {
        TBitmap frame;
        if (!driver.grabFrame(frame)) return -1;
        for (int n = 0; n < kFrames; ++n)
            if (frame == videoTest::frame(64, 48, n)) return n;
        ADD_FAILURE() << "a frame that is none of the file's";
        return -2;
    }

    QTemporaryDir dir;
    std::string path;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
};

TEST_F(VideoFilePlaying, ConnectsAsACameraOfTheFilesOneSize) {
    const auto driver = connect(path);
    EXPECT_EQ(driver->name(), "ten.mkv");
    EXPECT_EQ(driver->videoFormat().biWidth, 64);
    EXPECT_EQ(driver->videoFormat().biHeight, 48);
    EXPECT_EQ(driver->videoFormat().biBitCount, 24);
    ASSERT_EQ(driver->frameSizes().size(), 1u);
    EXPECT_EQ(driver->frameSizes()[0].pixelFormat, "ffv1");
    EXPECT_TRUE(driver->setFrameSize(driver->frameSizes()[0]));
    EXPECT_FALSE(driver->setVideoFormat(rgb24Format(320, 240)));
    EXPECT_TRUE(driver->setVideoFormat(rgb24Format(64, -48)));
    EXPECT_EQ(driver->info()->codec, "ffv1");
    EXPECT_EQ(driver->frameIndex(), -1);

    VideoFileDriver missing(dir.path() + "/missing.mp4");
    EXPECT_FALSE(missing.connect());
    EXPECT_EQ(missing.errorMessage(), "Cannot open file " + dir.path() + "/missing.mp4");
    TBitmap frame;
    EXPECT_FALSE(missing.grabFrame(frame));
    EXPECT_FALSE(missing.readyFrame(frame));
    EXPECT_TRUE(missing.frameSizes().empty());
}

// The 33 ms tick is faster than the file's 40 ms: each grab waits (on the
// clock) for the next frame, so every frame is shown once, in order, and the
// file starts again after its last.
TEST_F(VideoFilePlaying, AFastTickShowsEveryFrameAtItsTimeAndLoops) {
    const auto driver = connect(path);
    std::vector<int> shown;
    for (int tick = 0; tick < 2 * kFrames + 2; ++tick) {
        shown.push_back(grab(*driver));
        clock->pass(33ms);
    }
    std::vector<int> expected;
    for (int n = 0; n < 2 * kFrames + 2; ++n)
        expected.push_back(n % kFrames);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(driver->framesDelivered(), 2u * kFrames + 2);
    EXPECT_EQ(driver->frameIndex(), 1);
    EXPECT_NEAR(driver->frameTime(), 0.04, 1e-9);
}

// A 110 ms tick: each grab shows the newest frame whose time has come, and
// playback keeps to the clock however many passes go by.
TEST_F(VideoFilePlaying, ASlowTickSkipsFramesWithoutFallingBehind) {
    const auto driver = connect(path);
    for (int tick = 0; tick < 40; ++tick) {
        const double position = tick * 0.11;
        const int due = int(std::floor(std::fmod(position, kPass) / 0.04 + 1e-9));
        EXPECT_EQ(grab(*driver), due) << "at " << position << " s";
        clock->pass(110ms);
    }
    EXPECT_EQ(clock->sleeps, 0); // every frame was due already
    // Every frame whose time came counts as delivered, shown or not: 39 × 0.11 s.
    EXPECT_EQ(driver->framesDelivered(), std::uint64_t(std::floor(39 * 0.11 / 0.04)) + 1);
}

TEST_F(VideoFilePlaying, PausedItStepsEitherWayAndResumesWhereItStood) {
    const auto driver = connect(path);
    EXPECT_EQ(grab(*driver), 0);
    clock->pass(50ms);
    EXPECT_EQ(grab(*driver), 1);

    driver->setPaused(true);
    clock->pass(1s);
    EXPECT_EQ(grab(*driver), -1); // nothing new while paused
    EXPECT_TRUE(driver->stepForward());
    EXPECT_EQ(grab(*driver), 2);
    EXPECT_TRUE(driver->stepForward());
    EXPECT_TRUE(driver->stepForward());
    EXPECT_EQ(grab(*driver), 4);
    EXPECT_TRUE(driver->stepBack());
    EXPECT_EQ(grab(*driver), 3);
    EXPECT_EQ(driver->frameIndex(), 3);

    // Resumed, frame 4 comes one frame period later.
    driver->setPaused(false);
    clock->pass(39ms);
    EXPECT_EQ(grab(*driver), 4);
    EXPECT_EQ(clock->sleeps, 1); // waited the last millisecond

    // Steps run over the end to the start, and back again from frame 0 no further.
    driver->setPaused(true);
    for (int n = 5; n < kFrames; ++n)
        EXPECT_TRUE(driver->stepForward());
    EXPECT_TRUE(driver->stepForward());
    EXPECT_EQ(grab(*driver), 0);
    EXPECT_FALSE(driver->stepBack());
    EXPECT_FALSE(driver->lost());
}

// The live display never waits: a frame not decoded yet comes at a later
// call. Each frame is shown once.
TEST_F(VideoFilePlaying, TheLiveDisplayShowsEachFrameOnce) {
    const auto driver = connect(path);
    const auto ready = [&](TBitmap& frame) {
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!driver->readyFrame(frame) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        return frame;
    };
    TBitmap frame;
    EXPECT_EQ(ready(frame), videoTest::frame(64, 48, 0));
    EXPECT_FALSE(driver->readyFrame(frame));
    clock->pass(40ms);
    EXPECT_EQ(ready(frame), videoTest::frame(64, 48, 1));
    EXPECT_FALSE(driver->readyFrame(frame));
    EXPECT_EQ(grab(*driver), 1); // the tick takes its frames on its own
}

// Cut short: every frame before the damage is shown, each for its time, then
// the file is lost with the reader's message; nothing is grabbed after it. A
// slow tick, which skips frames, still shows the last good one.
TEST_F(VideoFilePlaying, ADamagedFilePlaysUpToTheDamageThenIsLost) {
    const std::string whole =
        write(dir.path().toStdString() + "/long.mkv", videoEncodings::mkvFfv1(), 64, 48, 40);
    std::string bytes = readBytes(whole);
    bytes.resize(bytes.size() / 2);
    const std::string cut = dir.path().toStdString() + "/cut.mkv";
    writeBytes(cut, bytes);

    for (const auto tick : {40ms, 110ms}) {
        SCOPED_TRACE(tick.count());
        const auto driver = connect(cut);
        std::vector<int> shown;
        for (int n = 0; n < 40 && !driver->lost(); ++n) {
            TBitmap frame;
            if (driver->grabFrame(frame)) {
                shown.push_back(int(driver->frameIndex()));
                EXPECT_TRUE(showsFrame(frame, shown.back(), 0)); // each frame is whole
            }
            clock->pass(tick);
        }
        ASSERT_TRUE(driver->lost());
        ASSERT_GT(shown.size(), 5u);
        const std::string message = driver->errorMessage().toStdString();
        const std::string prefix = "Video file " + cut + " is damaged after ";
        ASSERT_EQ(message.substr(0, prefix.size()), prefix);
        const int good = std::stoi(message.substr(prefix.size()));
        EXPECT_EQ(message, prefix + std::to_string(good) + " frames");
        EXPECT_EQ(shown.back(), good - 1);
        if (tick == 40ms) {
            ASSERT_EQ(shown.size(), std::size_t(good));
            for (std::size_t n = 0; n < shown.size(); ++n)
                EXPECT_EQ(shown[n], int(n));
        }
        TBitmap frame;
        EXPECT_FALSE(driver->grabFrame(frame));
    }
}

} // namespace
