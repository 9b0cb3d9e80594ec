// Writing videos: what is written reads back frame for frame (FFV1 pixel
// for pixel), a full queue drops frames but keeps the times of those kept,
// and a disk that fills up stops the writer with the program's message while
// what was written stays playable.
#include "VideoTestFiles.h"

#include "base/Exceptions.h"
#include "capture/video/VideoReader.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <random>

namespace {

using namespace videoTest;

class VideoWriting : public testing::Test {
protected:
    std::string at(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    QTemporaryDir dir;
};

// Frames that do not compress: every pixel drawn at random.
TBitmap noise(int width, int height, std::mt19937& random) {
    TBitmap image(width, height);
    for (int y = 0; y < height; ++y)
        for (std::size_t x = 0; x < image.stride(); ++x)
            image.row(y)[x] = std::uint8_t(random());
    return image;
}

TEST_F(VideoWriting, FFV1ReadsBackPixelForPixel) {
    std::mt19937 random(7);
    std::vector<TBitmap> frames;
    for (int n = 0; n < 8; ++n)
        frames.push_back(noise(97, 61, random));
    {
        VideoWriter writer(at("noise.mkv"), 97, 61, videoEncodings::mkvFfv1());
        for (const TBitmap& frame : frames)
            EXPECT_EQ(writer.push(frame), VideoWriter::Push::Queued);
        EXPECT_TRUE(writer.finish()) << writer.error();
        EXPECT_EQ(writer.framesWritten(), 8);
        EXPECT_EQ(writer.push(frames[0]), VideoWriter::Push::Stopped); // finished
    }
    VideoReader reader(at("noise.mkv"));
    EXPECT_TRUE(videoEncodings::mkvFfv1().lossless);
    VideoFrame frame;
    std::size_t n = 0;
    while (reader.next(frame)) {
        ASSERT_LT(n, frames.size());
        EXPECT_EQ(frame.image, frames[n]) << n;
        ++n;
    }
    EXPECT_EQ(n, frames.size());
}

TEST_F(VideoWriting, H264KeepsTheFrameCountSizeAndRate) {
    {
        VideoWriter writer(at("pattern.MP4"), 320, 240, *videoEncodings::forPath("pattern.MP4"),
                           {29.97, 4, VideoWriter::WhenFull::Wait});
        for (int n = 0; n < 40; ++n)
            writer.push(frame(320, 240, n));
        // A frame of another size is scaled to the file's.
        writer.push(frame(160, 120, 40));
        EXPECT_TRUE(writer.finish()) << writer.error();
    }
    VideoReader reader(at("pattern.MP4"));
    EXPECT_EQ(reader.info().codec, "h264");
    EXPECT_NEAR(reader.info().frameRate, 29.97, 0.01);
    VideoFrame frame;
    int n = 0;
    while (reader.next(frame)) {
        ASSERT_EQ(frame.image.width(), 320);
        ASSERT_EQ(frame.image.height(), 240);
        EXPECT_TRUE(showsFrame(frame.image, n, 24));
        EXPECT_NEAR(frame.time, n / 29.97, 0.001);
        ++n;
    }
    EXPECT_EQ(n, 41);
}

// The window's way: frames come at the tick and a full queue drops them. The
// file then holds fewer frames, each at the time it was pushed.
TEST_F(VideoWriting, AFullQueueDropsFramesAndTheOthersKeepTheirTimes) {
    std::mt19937 random(3);
    const TBitmap big = noise(640, 360, random);
    std::int64_t pushed = 0, dropped = 0;
    {
        VideoWriter writer(at("live.mkv"), 640, 360, videoEncodings::mkvFfv1(),
                           {100, 1, VideoWriter::WhenFull::Drop});
        for (; pushed < 20; ++pushed)
            if (writer.push(big, double(pushed) / 10) == VideoWriter::Push::Dropped) ++dropped;
        EXPECT_TRUE(writer.finish()) << writer.error();
        EXPECT_EQ(writer.framesDropped(), dropped);
        EXPECT_EQ(writer.framesWritten() + dropped, pushed);
    }
    EXPECT_GT(dropped, 0) << "the encoder kept up with 20 frames of noise at once";

    VideoReader reader(at("live.mkv"));
    VideoFrame frame;
    std::int64_t read = 0;
    double previous = -1;
    while (reader.next(frame)) {
        // Each at a tenth of a second of its own, in order.
        const double tenths = frame.time * 10;
        EXPECT_NEAR(tenths, std::round(tenths), 0.011);
        EXPECT_GT(frame.time, previous);
        previous = frame.time;
        ++read;
    }
    EXPECT_EQ(read, pushed - dropped);
}

TEST_F(VideoWriting, AFullDiskStopsTheWriterAndWhatWasWrittenPlays) {
    for (const VideoEncoding& encoding : videoEncodings::recording()) {
        SCOPED_TRACE(encoding.title);
        const std::string path = at("full." + encoding.extension);
        std::mt19937 random(11);
        std::string error;
        {
            const FileSizeLimit limit(400 * 1024);
            VideoWriter writer(path, 160, 120, encoding);
            int pushed = 0;
            for (; pushed < 400; ++pushed)
                if (writer.push(noise(160, 120, random)) == VideoWriter::Push::Stopped) break;
            EXPECT_LT(pushed, 400) << "the writer went on past the full disk";
            EXPECT_FALSE(writer.finish());
            EXPECT_TRUE(writer.failed());
            error = writer.error();
        }
        EXPECT_EQ(error, "Recording to " + path + " stopped: File too large");

        VideoReader reader(path);
        VideoFrame frame;
        int read = 0;
        try {
            while (reader.next(frame))
                ++read;
        } catch (const EReadError&) {
            // the last frames, cut off by the full disk
        }
        EXPECT_GT(read, 0);
    }
}

TEST_F(VideoWriting, WritesThatFailAreReportedInTheProgramsWords) {
    // A device that is always full.
    {
        VideoWriter writer("/dev/full", 64, 48, videoEncodings::mkvFfv1());
        std::mt19937 random(5);
        for (int n = 0; n < 50 && writer.push(noise(64, 48, random)) != VideoWriter::Push::Stopped;
             ++n) {
        }
        EXPECT_FALSE(writer.finish());
        EXPECT_EQ(writer.error(), "Recording to /dev/full stopped: No space left on device");
    }
    // A folder that is not there.
    const std::string path = at("gone/clip.mp4");
    try {
        VideoWriter writer(path, 64, 48, videoEncodings::mp4H264());
        ADD_FAILURE() << "created";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.message(), "Cannot create file " + path);
    }
    EXPECT_EQ(videoEncodings::forPath(at("clip.avi")), nullptr);
    ASSERT_NE(videoEncodings::forPath(at("clip.Mkv")), nullptr);
    EXPECT_EQ(videoEncodings::forPath(at("clip.Mkv"))->encoder, "ffv1");
}

} // namespace
