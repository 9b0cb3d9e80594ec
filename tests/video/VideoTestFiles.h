#pragma once
// Small videos the video tests write for themselves, with the program's own
// writer and encodings of any container and codec the libraries have.

#include "capture/video/VideoReader.h"
#include "capture/video/VideoWriter.h"
#include "imaging/TBitmap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <string>
#include <vector>

namespace videoTest {

// Frame n of a test video: four flat quarters, red (top left), green (top
// right), blue (bottom left) and a grey that tells n (bottom right). A frame
// narrower or lower than 2 pixels is the grey quarter alone.
TBitmap frame(int width, int height, int n);
int greyOf(int n);
// Whether the image shows frame n, each quarter's middle within the tolerance
// of its colour (a lossy codec blurs the rest).
testing::AssertionResult showsFrame(const TBitmap& image, int n, int tolerance);

// Writes `count` frames of the pattern: frame n at times[n] seconds when
// times are given, else at n / rate. The file's path, for chaining.
std::string write(const std::string& path, const VideoEncoding& encoding, int width, int height,
                  int count, double rate = 25, const std::vector<double>& times = {});

// Encodings beyond the two the program records with.
VideoEncoding aviMpeg4();
VideoEncoding aviMjpeg();
VideoEncoding webmVp8();
VideoEncoding mkvH264(); // H.264 in Matroska, where frame times are milliseconds
// Containers whose demuxers end quietly at a cut.
VideoEncoding gif();       // 8-bit colour, frame times in hundredths of a second
VideoEncoding y4m();       // raw frames back to back
VideoEncoding oggTheora(); // Theora in Ogg pages

// A file-size limit stands in for a full disk while it lives: writes past it
// fail, as they would on a full one.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_signal)(int) = nullptr;
};

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// Every frame a reader gives, and how the file ended.
struct Reading {
    std::vector<VideoFrame> frames;
    bool damaged = false;
    std::string message;
};

Reading readAll(const std::string& path, VideoReader::Options options = {});

} // namespace videoTest
