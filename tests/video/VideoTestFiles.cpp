/*
 * Makes test videos whose every frame can be recognised from its pixels, and reads them back. The
 * pattern is laid down twice, pixel by pixel in frame() and as four sample points in quartersOf(),
 * and both must split the picture at the same column and row and take the grey from greyOf().
 * write() sends the pattern through the program's writer, showsFrame() checks a decoded picture at
 * the sample points, and readAll() gathers what a reader gives up to the end or the damage. The
 * byte helpers let a test damage a finished file.
 */
#include "VideoTestFiles.h"

#include "base/Exceptions.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace videoTest {

// Gives 24 to 231 for n from 0 up. 23 and 208 share no factor, so a grey comes back only after 208
// frames: frame 9 has 231, frame 10 wraps to 46.
int greyOf(int n) {
    return 24 + (n * 23) % 208;
}

namespace {

struct Quarter {
    int x, y; // the middle of the quarter
    int red, green, blue;
};

std::vector<Quarter> quartersOf(int width, int height, int n) {
    const int grey = greyOf(n);
    if (width < 2 || height < 2) return {{width / 2, height / 2, grey, grey, grey}};
    // The right and lower parts take the odd pixel, as in frame(): a width of 33 splits at 16 and
    // is sampled at 8 and 24.
    const int left = width / 4, right = width / 2 + (width - width / 2) / 2;
    const int top = height / 4, bottom = height / 2 + (height - height / 2) / 2;
    return {{left, top, 255, 0, 0},
            {right, top, 0, 255, 0},
            {left, bottom, 0, 0, 255},
            {right, bottom, grey, grey, grey}};
}

} // namespace

TBitmap frame(int width, int height, int n) {
    TBitmap image(width, height);
    const int grey = greyOf(n);
    const bool whole = width < 2 || height < 2;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) {
            int red = grey, green = grey, blue = grey;
            // What is left out here stays grey: the lower right quarter, or all of a picture too
            // small to split.
            if (!whole && (x < width / 2 || y < height / 2)) {
                red = x < width / 2 && y < height / 2 ? 255 : 0;
                green = x >= width / 2 && y < height / 2 ? 255 : 0;
                blue = x < width / 2 && y >= height / 2 ? 255 : 0;
            }
            // Pixels are stored blue, green, red; showsFrame() turns them round again.
            row[3 * x] = std::uint8_t(blue);
            row[3 * x + 1] = std::uint8_t(green);
            row[3 * x + 2] = std::uint8_t(red);
        }
    }
    return image;
}

// Takes the size from the image itself, so a wrong size goes unnoticed here and callers check it
// separately.
testing::AssertionResult showsFrame(const TBitmap& image, int n, int tolerance) {
    if (image.empty()) return testing::AssertionFailure() << "the image is empty";
    for (const Quarter& quarter : quartersOf(image.width(), image.height(), n)) {
        const std::uint8_t* p = image.row(quarter.y) + 3 * quarter.x;
        const int got[3] = {p[2], p[1], p[0]};
        const int want[3] = {quarter.red, quarter.green, quarter.blue};
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[c] - want[c]) > tolerance)
                return testing::AssertionFailure()
                       << "at (" << quarter.x << ", " << quarter.y << ") of frame " << n
                       << ": red, green, blue " << got[0] << ", " << got[1] << ", " << got[2]
                       << " where " << want[0] << ", " << want[1] << ", " << want[2]
                       << " was written";
    }
    return testing::AssertionSuccess();
}

// When times are given there must be one for each frame, as they are indexed unchecked. finish()
// comes before the return because callers open the file straight away.
std::string write(const std::string& path, const VideoEncoding& encoding, int width, int height,
                  int count, double rate, const std::vector<double>& times) {
    VideoWriter writer(path, width, height, encoding, VideoWriter::Options{rate, 4, {}});
    for (int n = 0; n < count; ++n)
        writer.push(frame(width, height, n), times.empty() ? -1 : times[std::size_t(n)]);
    EXPECT_TRUE(writer.finish()) << writer.error();
    return path;
}

VideoEncoding aviMpeg4() {
    // Values go by position, here and in the encodings below, so their order must follow the
    // fields of VideoEncoding.
    return {"AVI (MPEG-4)", "avi", "avi", "mpeg4", "yuv420p", "", "b=4M", 0, "", "", 1, false};
}

VideoEncoding aviMjpeg() {
    return {"AVI (Motion-JPEG)", "avi", "avi", "mjpeg", "yuvj420p", "",
            "qmin=1:qmax=3",     0,     "",    "",      1,          false};
}

VideoEncoding webmVp8() {
    return {"WebM (VP8)",
            "webm",
            "webm",
            "libvpx",
            "yuv420p",
            "",
            "b=2M:deadline=realtime:cpu-used=8",
            0,
            "",
            "",
            1,
            false};
}

VideoEncoding mkvH264() {
    return {"MKV (H.264)",
            "mkv",
            "matroska",
            "libx264",
            "yuv420p",
            "yuv444p",
            "preset=ultrafast:crf=12",
            0,
            "",
            "",
            1,
            false};
}

// rgb8 keeps three bits of red, three of green and two of blue, so colours come back only roughly.
VideoEncoding gif() {
    return {"GIF", "gif", "gif", "gif", "rgb8", "", "", 0, "", "", 1, false};
}

VideoEncoding y4m() {
    // The container takes frames as they are, wrapped, not encoded.
    return {"YUV4MPEG", "y4m", "yuv4mpegpipe", "wrapped_avframe", "yuv420p", "yuv444p", "", 0, "",
            "",         1,     false};
}

VideoEncoding oggTheora() {
    return {"Ogg (Theora)", "ogv", "ogg", "libtheora", "yuv420p", "yuv444p", "", 0, "", "", 1,
            false};
}

// A file that cannot be opened gives an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a reader opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Reading readAll(const std::string& path, VideoReader::Options options) {
    // Outside the try: a file refused on opening throws to the caller, and only damage met while
    // reading is recorded, with the frames before it kept.
    VideoReader reader(path, options);
    Reading reading;
    VideoFrame frame;
    try {
        while (reader.next(frame))
            reading.frames.push_back(frame);
    } catch (const EReadError& error) {
        reading.damaged = true;
        reading.message = error.message();
    }
    return reading;
}

} // namespace videoTest
