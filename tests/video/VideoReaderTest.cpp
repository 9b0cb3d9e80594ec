// Reading videos: every container and codec the libraries read gives every
// frame, in order, with its time; damaged files give the frames before the
// damage and then the program's message; files that are no video are refused.
#include "VideoTestFiles.h"

#include "base/Exceptions.h"
#include "capture/video/VideoReader.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <cmath>

namespace {

using namespace videoTest;
using testing::HasSubstr;

// Each test gets a fixture of its own and so a fresh folder, removed when the test ends. Names may
// therefore repeat from test to test, as whole.mp4 does, but within one test a repeated name
// overwrites the earlier file.
class VideoReading : public testing::Test {
protected:
    std::string at(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    QTemporaryDir dir;
};

// One row of the table below. The tolerance is the largest difference allowed in a colour channel
// at the middle of a quarter; 0 asks for equality of the whole picture instead.
struct Kind {
    VideoEncoding encoding;
    int width, height;
    const char* codec;
    int tolerance; // 0: lossless
};

TEST_F(VideoReading, EveryContainerAndCodecGivesEachFrameInOrderAtItsTime) {
    const Kind kinds[] = {
        {videoEncodings::mp4H264(), 64, 48, "h264", 24},
        {videoEncodings::mkvFfv1(), 64, 48, "ffv1", 0},
        {aviMpeg4(), 64, 48, "mpeg4", 32},
        {aviMjpeg(), 64, 48, "mjpeg", 24},
        {webmVp8(), 64, 48, "vp8", 40},
        // Odd sizes, down to one pixel.
        {videoEncodings::mp4H264(), 33, 17, "h264", 24},
        {videoEncodings::mp4H264(), 1, 1, "h264", 24},
        {videoEncodings::mkvFfv1(), 1, 1, "ffv1", 0},
        {videoEncodings::mkvFfv1(), 7, 3, "ffv1", 0},
        {aviMjpeg(), 9, 5, "mjpeg", 24},
        {webmVp8(), 35, 21, "vp8", 40},
    };
    constexpr int kFrames = 12;
    int made = 0;
    for (const Kind& kind : kinds) {
        // The running number keeps the paths apart: both AVI encodings are written at 64 x 48 and
        // would otherwise share one name, where they now become 2_64x48.avi and 3_64x48.avi.
        const std::string name = std::to_string(made++) + "_" + std::to_string(kind.width) + "x" +
                                 std::to_string(kind.height) + "." + kind.encoding.extension;
        SCOPED_TRACE(kind.encoding.title + " " + name);
        const std::string path = write(at(name), kind.encoding, kind.width, kind.height, kFrames);

        VideoReader reader(path);
        EXPECT_EQ(reader.info().width, kind.width);
        EXPECT_EQ(reader.info().height, kind.height);
        EXPECT_EQ(reader.info().codec, kind.codec);
        EXPECT_NEAR(reader.info().frameRate, 25, 0.1);

        VideoFrame frame;
        int n = 0;
        while (reader.next(frame)) {
            EXPECT_EQ(frame.index, n);
            // Frame 3 is due at 0.12 s. The margin is just over one millisecond, which leaves room
            // for containers that keep whole milliseconds.
            EXPECT_NEAR(frame.time, n / 25.0, 0.0011);
            ASSERT_EQ(frame.image.width(), kind.width);
            ASSERT_EQ(frame.image.height(), kind.height);
            // The local variable hides the function frame(), hence the qualified call in the
            // lossless branch.
            if (kind.tolerance == 0)
                EXPECT_EQ(frame.image, videoTest::frame(kind.width, kind.height, n)) << n;
            else
                EXPECT_TRUE(showsFrame(frame.image, n, kind.tolerance));
            ++n;
        }
        // The checks in the loop say nothing about frames that never came, so the count is
        // compared as well.
        EXPECT_EQ(n, kFrames);
        EXPECT_FALSE(reader.next(frame)); // the end stays the end
    }
}

TEST_F(VideoReading, AVariableFrameRateIsTimedByEachFrame) {
    // The gaps run from 10 ms to 1.5 s, so times worked out from index and rate cannot pass: at
    // the rate of 100 given below, frame 7 would come at 0.07 s instead of 2.5 s.
    const std::vector<double> times{0, 0.04, 0.1, 0.11, 0.5, 0.52, 1.0, 2.5};
    for (const VideoEncoding& encoding : {videoEncodings::mp4H264(), mkvH264()}) {
        SCOPED_TRACE(encoding.title);
        const std::string path = write(at("variable." + encoding.extension), encoding, 32, 32,
                                       int(times.size()), 100, times);
        const Reading reading = readAll(path);
        // Fatal, because the loop below indexes the frames by the number of times.
        ASSERT_EQ(reading.frames.size(), times.size());
        for (std::size_t n = 0; n < times.size(); ++n) {
            EXPECT_NEAR(reading.frames[n].time, times[n], 0.0011) << n;
            EXPECT_TRUE(showsFrame(reading.frames[n].image, int(n), 24));
        }
    }
}

TEST_F(VideoReading, EveryNthFrameIsHandedOutWithItsIndexAndTime) {
    const std::string path = write(at("every.mkv"), videoEncodings::mkvFfv1(), 16, 16, 11);
    // The last option is the step. Of frames 0 to 10 a step of 3 leaves 0, 3, 6 and 9, hence four;
    // each keeps its index and time in the file, so the last has index 9 and time 0.36 s, not 3
    // and 0.12 s.
    const Reading reading = readAll(path, {2, 0, 3});
    ASSERT_EQ(reading.frames.size(), 4u);
    for (std::size_t k = 0; k < reading.frames.size(); ++k) {
        EXPECT_EQ(reading.frames[k].index, std::int64_t(3 * k));
        EXPECT_NEAR(reading.frames[k].time, 3 * k / 25.0, 0.0011);
        EXPECT_EQ(reading.frames[k].image, frame(16, 16, int(3 * k)));
    }
}

TEST_F(VideoReading, RewindAndSeekGiveTheSameFramesAgain) {
    const std::string path = write(at("seek.mp4"), videoEncodings::mp4H264(), 32, 32, 60);
    VideoReader reader(path);
    VideoFrame frame;
    // Leaves the reader due to give frame 45, so that the first target, 44, is a single step back.
    for (int n = 0; n < 45; ++n)
        ASSERT_TRUE(reader.next(frame));

    // Back across a key frame (one every two seconds: frames 0 and 50).
    for (const std::int64_t target :
         {std::int64_t(44), std::int64_t(3), std::int64_t(51), std::int64_t(0), std::int64_t(59)}) {
        SCOPED_TRACE(target);
        // From 44 the targets go back to 3 within the first key frame's stretch, forward past key
        // frame 50 to 51, back over it to 0, and on to 59, the last frame. The seek hands out
        // nothing itself: the next call to next() must give exactly the target, not the key frame
        // before it.
        reader.seek(target);
        ASSERT_TRUE(reader.next(frame));
        EXPECT_EQ(frame.index, target);
        EXPECT_NEAR(frame.time, target / 25.0, 0.0011);
        EXPECT_TRUE(showsFrame(frame.image, int(target), 24));
    }
    // Frame 59 was the last of 60, so the rewind below starts from a reader that has already
    // reported its end.
    EXPECT_FALSE(reader.next(frame));
    reader.rewind();
    ASSERT_TRUE(reader.next(frame));
    EXPECT_EQ(frame.index, 0);
    EXPECT_TRUE(showsFrame(frame.image, 0, 24));
}

// A file cut short or overwritten in the middle gives every frame before the
// damage, each as it was written, then the message: never a frame the decoder
// made up.
TEST_F(VideoReading, ADamagedFileGivesTheFramesBeforeTheDamageThenTheMessage) {
    // MP4 fragments of 50 frames: the cut falls in the third.
    constexpr int kFrames = 120;
    const std::string ffv1 = write(at("whole.mkv"), videoEncodings::mkvFfv1(), 64, 48, kFrames);
    const std::string h264 = write(at("whole.mp4"), videoEncodings::mp4H264(), 64, 48, kFrames);
    const std::string mjpeg = write(at("whole.avi"), aviMjpeg(), 64, 48, kFrames);

    struct Damage {
        std::string name;
        // The path of the whole file, not its bytes. Several rows share a source, so the damage is
        // done to a copy in memory and saved under the row's own name.
        std::string source;
        double cutAt;       // the share of the file kept, or 0
        double overwriteAt; // the share of the file where 64 bytes are overwritten, or 0
        int tolerance;
    };
    const Damage damages[] = {
        {"cut.mkv", ffv1, 0.6, 0, 0},           {"cut.mp4", h264, 0.7, 0, 24},
        {"cut.avi", mjpeg, 0.6, 0, 24},         {"overwritten.mkv", ffv1, 0, 0.5, 0},
        {"overwritten.avi", mjpeg, 0, 0.5, 24},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string bytes = readBytes(damage.source);
        if (damage.cutAt > 0) bytes.resize(std::size_t(double(bytes.size()) * damage.cutAt));
        // As many bytes go in as come out, so the file keeps its length and everything after the
        // damage stays at its offset.
        if (damage.overwriteAt > 0)
            bytes.replace(std::size_t(double(bytes.size()) * damage.overwriteAt), 64,
                          std::string(64, '\x5a'));
        const std::string path = at(damage.name);
        writeBytes(path, bytes);

        const Reading reading = readAll(path);
        EXPECT_TRUE(reading.damaged);
        EXPECT_EQ(reading.message, "Video file " + path + " is damaged after " +
                                       std::to_string(reading.frames.size()) + " frames");
        // The lower bound fails a reader that gives up at the start, the upper one a reader that
        // passes over the damage.
        EXPECT_GT(reading.frames.size(), 5u);
        EXPECT_LT(reading.frames.size(), std::size_t(kFrames));
        for (std::size_t n = 0; n < reading.frames.size(); ++n) {
            if (damage.tolerance == 0)
                EXPECT_EQ(reading.frames[n].image, frame(64, 48, int(n))) << n;
            else
                EXPECT_TRUE(showsFrame(reading.frames[n].image, int(n), damage.tolerance));
        }
    }
}

TEST_F(VideoReading, WhatIsNoVideoIsRefusedWithTheProgramsMessage) {
    // A sound file: a RIFF WAVE header and a second of silence.
    std::string wave = "RIFF....WAVEfmt ";
    // Appends a number to the header lowest byte first, as RIFF stores it: 16000 is 0x3e80 and
    // becomes 80 3e 00 00.
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wave += char((v >> (8 * i)) & 0xff);
    };
    put32(16);
    // The explicit length matters: without it the string would end at the first zero byte.
    wave += std::string("\x01\x00\x01\x00", 4); // PCM, one channel
    put32(8000);
    // Bytes a second: 8000 samples of 2 bytes on one channel. The data length below is the same
    // number, which makes the sound one second long.
    put32(16000);
    wave += std::string("\x02\x00\x10\x00", 4); // 2 bytes a sample, 16 bits
    wave += "data";
    put32(16000);
    wave += std::string(16000, '\0');
    writeBytes(at("sound.wav"), wave);
    writeBytes(at("notes.txt"), "not a video, only words\n");

    // The cut MP4 whose index was to come at its end.
    VideoEncoding unfragmented = videoEncodings::mp4H264();
    // Without these options the MP4 is not written in fragments, so half of it cannot even be
    // opened, whereas the cut MP4 of the damage test opens and gives its first frames.
    unfragmented.containerOptions.clear();
    std::string bytes = readBytes(write(at("whole.mp4"), unfragmented, 32, 32, 10));
    bytes.resize(bytes.size() / 2);
    writeBytes(at("cut.mp4"), bytes);

    // A Matroska file whose frame size says 9000 × 9000: refused before
    // anything of that size is made.
    bytes = readBytes(write(at("small.mkv"), videoEncodings::mkvFfv1(), 300, 300, 2));
    // Element id, a length of two bytes, then the value, high byte first: 0x012c is 300. A side of
    // 300 needs two bytes just as 9000 (0x2328) does, so the replacement moves nothing else in the
    // file.
    const std::string width("\xb0\x82\x01\x2c", 4), height("\xba\x82\x01\x2c", 4);
    // Fatal, since replace() throws when given npos as its position.
    ASSERT_NE(bytes.find(width), std::string::npos);
    ASSERT_NE(bytes.find(height), std::string::npos);
    bytes.replace(bytes.find(width), 4, std::string("\xb0\x82\x23\x28", 4));
    bytes.replace(bytes.find(height), 4, std::string("\xba\x82\x23\x28", 4));
    writeBytes(at("huge.mkv"), bytes);

    const struct {
        std::string path;
        std::string message;
    } refusals[] = {
        {at("missing.mp4"), "Cannot open file " + at("missing.mp4")},
        {dir.path().toStdString(), "Cannot open file " + dir.path().toStdString()},
        {at("sound.wav"), at("sound.wav") + " holds no video stream"},
        {at("notes.txt"), at("notes.txt") + " is not a video file that can be read"},
        {at("cut.mp4"), at("cut.mp4") + " is not a video file that can be read"},
        {at("huge.mkv"), "Picture too large: 9000 x 9000 pixels is more than the limit of "
                         "67108864 pixels"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.path);
        try {
            // The refusal has to come from the constructor; no frame is asked for.
            VideoReader reader(refusal.path);
            ADD_FAILURE() << "opened";
        } catch (const Exception& error) {
            EXPECT_EQ(error.message(), refusal.message);
        }
    }
}

// A real broadcast clip with cuts: H.264 in MP4 with a sound track, its video
// starting 0.85 s into the file.
TEST_F(VideoReading, TheBroadcastClipReadsWhole) {
    // The two literals are joined at compile time, so the macro must expand to a string literal.
    const std::string clip = QUORVANE_TEST_DATA "/video/short_hamilton_clip.mp4";
    const Reading reading = readAll(clip, {2, 1});
    EXPECT_FALSE(reading.damaged) << reading.message;
    ASSERT_EQ(reading.frames.size(), 275u);
    // Times count from the first video frame, not from the start of the file, so the late start
    // must not show here.
    EXPECT_EQ(reading.frames.front().time, 0);
    // Neighbours lie about 33.4 ms apart; a frame left out would double one gap to 66.7 ms, far
    // beyond the margin of 0.5 ms.
    for (std::size_t n = 1; n < reading.frames.size(); ++n)
        EXPECT_NEAR(reading.frames[n].time - reading.frames[n - 1].time, 1 / 29.97, 0.0005);
    EXPECT_EQ(reading.frames.back().image.width(), 640);
    EXPECT_EQ(reading.frames.back().image.height(), 360);
}

} // namespace
