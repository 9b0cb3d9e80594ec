// Videos from outside: frames of any size the cap allows are read and
// written within the memory they were given, only the file named is read,
// a stop ends the reading, and a damaged file is never read as a whole one.
#include "VideoTestFiles.h"

#include "base/Exceptions.h"
#include "capture/video/VideoDecoder.h"
#include "capture/video/VideoReader.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace videoTest;
using testing::HasSubstr;

class VideoInputs : public testing::Test {
protected:
    std::string at(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    QTemporaryDir dir;
};

bool samePixels(const TBitmap& a, const TBitmap& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.bits(), a.bits() + a.stride() * std::size_t(a.height()), b.bits());
}

// Writes and reads back two frames of each size: the conversions on both
// sides work in whole vector registers, past the end of short rows.
void writeAndRead(const std::string& path, int width, int height) {
    for (const VideoEncoding& encoding :
         {videoEncodings::mp4H264(), videoEncodings::mkvFfv1(), aviMjpeg()}) {
        SCOPED_TRACE(encoding.title + " " + std::to_string(width) + "x" + std::to_string(height));
        const std::string file = path + "." + encoding.extension;
        write(file, encoding, width, height, 2);
        const Reading reading = readAll(file);
        EXPECT_FALSE(reading.damaged) << reading.message;
        ASSERT_EQ(reading.frames.size(), 2u);
        for (const VideoFrame& frame : reading.frames) {
            EXPECT_EQ(frame.image.width(), width);
            EXPECT_EQ(frame.image.height(), height);
        }
        if (encoding.lossless) {
            EXPECT_TRUE(samePixels(reading.frames[1].image, frame(width, height, 1)));
        }
    }
}

// The sizes that overran unpadded rows before, and rows of 8 and 16 pixels,
// converted in place, one, two and three rows high; also run under
// valgrind, which sees writes by the libraries that AddressSanitizer does not.
TEST_F(VideoInputs, TheSmallestFramesAreReadAndWrittenInTheirMemory) {
    const std::pair<int, int> sizes[] = {{1, 1},  {2, 2}, {3, 3}, {1, 2},  {2, 1}, {8, 8},
                                         {62, 2}, {5, 7}, {8, 1}, {16, 2}, {8, 3}, {16, 3}};
    for (const auto& [width, height] : sizes)
        writeAndRead(at("small"), width, height);
}

TEST_F(VideoInputs, EverySizeUpTo64AndOddSizesAreReadAndWritten) {
    for (int side = 1; side <= 64; ++side) {
        writeAndRead(at("square"), side, side);
        writeAndRead(at("wide"), side, 3);
        writeAndRead(at("tall"), 3, side);
    }
    for (const auto& [width, height] : {std::pair{1, 777}, {777, 1}, {127, 33}, {33, 127}})
        writeAndRead(at("odd"), width, height);
}

// Rows of a width libswscale cannot convert in place (libav::convertsInPlace)
// lose their last pixels when they are: its fast path from 4:2:0 and 4:2:2
// to RGB leaves them as they were. FFV1 keeps those planes as written, so
// every pixel of a flat frame reads back as its colour.
TEST_F(VideoInputs, EveryPixelOfAFrameWithHalvedChromaIsConverted) {
    std::vector<std::pair<int, int>> sizes{{854, 480}};
    for (int width = 2; width <= 64; width += 2) {
        sizes.emplace_back(width, 2);
        sizes.emplace_back(width, 4);
    }
    const ColourWord colour = colourWord(200, 120, 60);
    for (const char* format : {"yuv420p", "yuv422p"}) {
        VideoEncoding encoding = videoEncodings::mkvFfv1();
        encoding.pixelFormat = format;
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(width) + "x" +
                         std::to_string(height));
            TBitmap flat(width, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    flat.setPixel(x, y, TColor(colour));
            const std::string file = at("flat.mkv");
            {
                VideoWriter writer(file, width, height, encoding);
                writer.push(flat);
                ASSERT_TRUE(writer.finish()) << writer.error();
            }
            const Reading reading = readAll(file);
            ASSERT_EQ(reading.frames.size(), 1u) << reading.message;
            const TBitmap& image = reading.frames[0].image;
            int wrong = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const ColourWord read = image.pixel(x, y);
                    wrong += std::abs(redOf(read) - redOf(colour)) > 3 ||
                             std::abs(greenOf(read) - greenOf(colour)) > 3 ||
                             std::abs(blueOf(read) - blueOf(colour)) > 3;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(VideoInputs, AnEncodersOwnSizeLimitIsNamed) {
    try {
        VideoWriter writer(at("wide.mp4"), 16385, 2, videoEncodings::mp4H264());
        ADD_FAILURE() << "opened";
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(error.message(), at("wide.mp4") +
                                       " cannot be written by libx264: its frames "
                                       "are at most 16384 pixels a side, not 16385 x 2");
    }
    VideoWriter writer(at("widest.mp4"), 16384, 2, videoEncodings::mp4H264());
    EXPECT_TRUE(writer.finish()) << writer.error();
}

// FFV1 refuses slices of more than about five million pixels: four slices
// hold a frame of 4460 x 4458 at most, and a larger one is cut into more.
TEST_F(VideoInputs, FfV1WritesFramesBeyondFourOfItsSlicesInMoreSlices) {
    const std::string clip = write(at("large.mkv"), videoEncodings::mkvFfv1(), 4461, 4460, 1);
    const Reading reading = readAll(clip);
    ASSERT_EQ(reading.frames.size(), 1u) << reading.message;
    EXPECT_TRUE(samePixels(reading.frames[0].image, frame(4461, 4460, 0)));

    // A frame one pixel wide cannot be cut but into rows, fewer than 32.
    VideoEncoding sliced = videoEncodings::mkvFfv1();
    sliced.smallSide = 0;
    try {
        VideoWriter writer(at("tall.mkv"), 1, 5000000, sliced);
        ADD_FAILURE() << "opened";
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(error.message(), at("tall.mkv") +
                                       " cannot be written by ffv1: it codes a frame in slices "
                                       "of at most 4971026 pixels, and a 1 x 5000000 frame "
                                       "cannot be cut into slices that small");
    }
}

// Memory running out, in a child process whose address space is capped a
// little above what it holds: the frame that could not be held is named, by
// the reader and by the writer, as the program's own error. The frames are
// larger than the most glibc serves from memory freed before (32 MB), so
// they need memory of their own.
TEST_F(VideoInputs, AFrameThatCannotBeHeldInMemoryIsNamed) {
#ifdef QUORVANE_SANITIZE
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap leaves";
#endif
    const std::string clip = write(at("clip.mkv"), videoEncodings::mkvFfv1(), 3072, 3072, 1);
    const std::string out = at("out.mkv");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlimit cap{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (20u << 20),
                         RLIM_INFINITY};
        if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
        int failures = 0;
        const auto expect = [&](const std::string& got, const std::string& wanted) {
            if (got == wanted) return;
            std::fprintf(stderr, "got \"%s\"\nwanted \"%s\"\n", got.c_str(), wanted.c_str());
            ++failures;
        };
        try {
            VideoDecoder decoder(clip, VideoDecoder::Options{1});
            VideoFrame frame;
            const VideoDecoder::Result result = decoder.next(frame);
            expect(result == VideoDecoder::Result::Damaged ? decoder.damage() : "read",
                   "Reading " + clip +
                       " stopped: a frame of 3072 x 3072 pixels could not be held in memory");
        } catch (const EReadError& error) {
            expect(error.message(), "Reading " + clip +
                                        " stopped: a frame of 3072 x 3072 pixels could not be "
                                        "held in memory");
        }
        try {
            VideoWriter writer(out, 8192, 8192, videoEncodings::mkvFfv1());
            expect("opened", "refused");
        } catch (const EFCreateError& error) {
            expect(error.message(), "Recording to " + out +
                                        " stopped: a frame of 8192 x 8192 pixels could not be "
                                        "held in memory");
        }
        _exit(failures ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(VideoInputs, OnlyTheFileNamedIsRead) {
    const std::string clip = write(at("clip.mkv"), videoEncodings::mkvFfv1(), 16, 16, 3);
    ASSERT_EQ(mkfifo(at("fifo.mp4").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", at("zero.mp4").c_str()), 0);
    writeBytes(at("list.mp4"), "ffconcat version 1.0\nfile fifo.mp4\nfile clip.mkv\n");
    writeBytes(at("list.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nclip.mkv\n"
                                "#EXT-X-ENDLIST\n");
    writeBytes(at("frame%03d.png"), readBytes(QUORVANE_TEST_DATA "/png/rgb_4x3.png"));
    const struct {
        std::string name, message;
    } refusals[] = {
        {"fifo.mp4", "Cannot open file " + at("fifo.mp4") + ": it is a FIFO, not a regular file"},
        {"zero.mp4", "Cannot open file " + at("zero.mp4") + ": it is a device, not a regular file"},
        {"list.mp4", at("list.mp4") + " is not a video file that can be read: it is a Virtual "
                                      "concatenation script, which plays other files, and only "
                                      "the file named is read"},
        {"list.m3u8", at("list.m3u8") + " is not a video file that can be read: it is a Apple "
                                        "HTTP Live Streaming, which plays other files, and only "
                                        "the file named is read"},
        {"frame%03d.png", at("frame%03d.png") +
                              " is not a video file that can be read: it is a image2 sequence, "
                              "which plays other files, and only the file named is read"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        try {
            VideoReader reader(at(refusal.name));
            ADD_FAILURE() << "opened";
        } catch (const Exception& error) {
            EXPECT_EQ(error.message(), refusal.message);
        }
    }
}

TEST_F(VideoInputs, AStopEndsTheOpenAndTheReading) {
    const std::string clip = write(at("clip.mkv"), videoEncodings::mkvFfv1(), 32, 32, 40);
    std::atomic<bool> stop = true;
    VideoReader::Options options;
    options.stop = &stop;
    try {
        VideoReader reader(clip, options);
        ADD_FAILURE() << "opened";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.message(), "Reading " + clip + " was interrupted");
    }

    stop = false;
    VideoReader reader(clip, options);
    VideoFrame frame;
    ASSERT_TRUE(reader.next(frame));
    stop = true;
    int more = 0;
    while (reader.next(frame))
        ++more;
    EXPECT_LE(more, options.framesAhead + 1);
    EXPECT_TRUE(reader.stopped());
}

// A whole file's frames, and each way of damaging it: cut short, or bytes
// overwritten. A damaged file gives a prefix of the whole file's frames and
// then says it is damaged, or gives exactly the whole file's frames (the
// bytes hit did not matter); never fewer or other frames as if it were whole.
// Overwritten bytes are tried on FFV1, whose slices carry checksums: in a
// lossy codec's picture, or a raw one, they make another picture, which
// nothing can tell. GIF, YUV4MPEG and Ogg end their packets quietly at a cut,
// dropping the unfinished frame; Theora's headers fill the first few
// kilobytes, so its file has more frames to cut among.
TEST_F(VideoInputs, ADamagedFileIsNeverReadAsAWholeOne) {
    const struct {
        VideoEncoding encoding;
        int frames;
        bool overwritten;
    } files[] = {
        {videoEncodings::mp4H264(), 12, false},
        {videoEncodings::mkvFfv1(), 12, true},
        {aviMjpeg(), 12, false},
        {gif(), 12, false},
        {y4m(), 12, false},
        {oggTheora(), 120, false},
    };
    for (const auto& [encoding, frames, overwritten] : files) {
        const std::string whole =
            write(at("whole." + encoding.extension), encoding, 48, 32, frames, 10);
        const Reading reference = readAll(whole);
        ASSERT_FALSE(reference.damaged) << encoding.title << ": " << reference.message;
        ASSERT_EQ(reference.frames.size(), std::size_t(frames)) << encoding.title;
        const std::string bytes = readBytes(whole);
        std::vector<std::pair<std::string, std::string>> damaged;
        for (int part = 1; part < 8; ++part)
            damaged.emplace_back("cut at " + std::to_string(part) + "/8",
                                 bytes.substr(0, bytes.size() * std::size_t(part) / 8));
        damaged.emplace_back("cut by 1 byte", bytes.substr(0, bytes.size() - 1));
        for (int part = 1; part < 16 && overwritten; ++part) {
            std::string mutated = bytes;
            const std::size_t at = mutated.size() * std::size_t(part) / 16;
            for (std::size_t i = at; i < std::min(at + 4, mutated.size()); ++i)
                mutated[i] = char(mutated[i] ^ 0x5a);
            damaged.emplace_back("4 bytes overwritten at " + std::to_string(part) + "/16", mutated);
        }
        for (const auto& [how, content] : damaged) {
            SCOPED_TRACE(encoding.title + ", " + how);
            const std::string path = at("damaged." + encoding.extension);
            writeBytes(path, content);
            Reading reading;
            try {
                reading = readAll(path);
            } catch (const Exception&) {
                continue; // refused at the open: nothing was read as whole
            }
            ASSERT_LE(reading.frames.size(), reference.frames.size());
            bool same = reading.frames.size() == reference.frames.size();
            for (std::size_t n = 0; n < reading.frames.size(); ++n) {
                const bool sameFrame =
                    reading.frames[n].time == reference.frames[n].time &&
                    samePixels(reading.frames[n].image, reference.frames[n].image);
                if (reading.damaged) {
                    EXPECT_TRUE(sameFrame) << "frame " << n << " before the damage";
                }
                same = same && sameFrame;
            }
            if (!reading.damaged) {
                EXPECT_TRUE(same) << "read as whole, " << reading.frames.size() << " frames";
            }
        }
    }
}

} // namespace
