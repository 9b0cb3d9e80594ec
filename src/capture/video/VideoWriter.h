#pragma once
// A video file written from working images: frames are pushed from the
// caller's thread (the window's), and converted, encoded and written on a
// thread of the writer's own through a bounded queue, so the caller never
// waits for the encoder unless it asks to.
//
// A write that fails (a full disk, a folder that went away) stops the writer
// with the program's message; whatever was written before stays playable:
// MP4 files are written in fragments, each complete on its own, and Matroska
// files are readable up to their last whole frame. The encoder is flushed and
// the file finished wherever the disk still allows it.

#include "imaging/TBitmap.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One way of writing a video: a container and the encoder of its frames.
struct VideoEncoding {
    std::string title;     // for people: "MP4 (H.264)"
    std::string extension; // without the dot: "mp4"
    std::string container; // libavformat's name for the container: "mp4"
    std::string encoder;   // libavcodec's name for the encoder: "libx264"
    // The encoder's input format: "yuv420p" … For frames of odd width or
    // height, which formats with half-size colour planes cannot hold exactly,
    // oddPixelFormat (with full-size colour planes) when it is given.
    std::string pixelFormat;
    std::string oddPixelFormat;
    std::string encoderOptions; // "key=value:key=value", the encoder's own
    // For frames with a side shorter than smallSide pixels, smallEncoderOptions
    // in place of encoderOptions: an encoder that cuts frames into slices
    // cannot cut such frames.
    int smallSide = 0;
    std::string smallEncoderOptions;
    std::string containerOptions; // the same, the container's own
    // Key frames at least every this many seconds: the most a write error can
    // cost of an MP4 file written in fragments.
    double keyFrameSeconds = 2;
    bool lossless = false; // every pixel is read back as it was written
};

namespace videoEncodings {
// H.264 in fragmented MP4: small files every player opens.
const VideoEncoding& mp4H264();
// FFV1 in Matroska: lossless, each frame read back pixel for pixel.
const VideoEncoding& mkvFfv1();
// The encodings recordings offer, in the order the dialogs list them.
const std::vector<VideoEncoding>& recording();
// The encoding for a file name by its extension (case ignored), or nullptr.
const VideoEncoding* forPath(const std::string& path);
} // namespace videoEncodings

class VideoWriter {
public:
    // What push() does when the queue is full: wait for the encoder (a batch,
    // where every frame counts), or drop the frame (the live window, whose
    // tick must keep its period; the frames kept keep their times).
    enum class WhenFull { Wait, Drop };
    struct Options {
        double frameRate = 30; // frames per second; also the rate of frames pushed without a time
        int queueFrames = 4;   // frames waiting for the encoder at most, ≥ 1
        WhenFull whenFull = WhenFull::Wait;
    };
    enum class Push { Queued, Dropped, Stopped };

    // Creates the file (replacing one there) and starts the encoder; raises
    // EFCreateError when the file cannot be created, EInvalidGraphic when the
    // encoder is missing or refuses the size. Frames are width × height; a
    // pushed frame of another size is scaled to it.
    VideoWriter(const std::string& path, int width, int height, const VideoEncoding& encoding,
                Options options);
    VideoWriter(const std::string& path, int width, int height, const VideoEncoding& encoding);
    // Finishes the file as finish() does.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Queues a copy of the frame, to be shown `time` seconds after the first
    // (frame n of those pushed: n / frameRate when time < 0). A time not
    // after the previous frame's is moved just after it. Stopped once the
    // writer has failed or finished.
    Push push(const TBitmap& frame, double time = -1);
    // Encodes what is queued, flushes the encoder and finishes the file.
    // True when everything was written; the first call does the work.
    bool finish();

    bool failed() const;
    // Why the writer stopped, once failed().
    std::string error() const;
    std::int64_t framesWritten() const;
    std::int64_t framesDropped() const;
    const std::string& path() const { return m_path; }

private:
    struct Encoder;
    struct Queued {
        TBitmap image;
        double time = 0;
    };
    void run();

    std::string m_path;
    Options m_options;
    std::unique_ptr<Encoder> m_encoder; // used by the encoding thread alone once it runs

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // for the encoding thread: a frame, or finish
    std::condition_variable m_room; // for push(): room in the queue, or a failure
    std::deque<Queued> m_queue;
    std::vector<TBitmap> m_spare; // images the encoder is done with
    std::int64_t m_pushed = 0;
    std::int64_t m_written = 0;
    std::int64_t m_dropped = 0;
    double m_lastTime = -1;
    bool m_finishing = false;
    bool m_stopped = false; // the encoding thread has ended (finished or failed)
    std::string m_error;
    std::thread m_thread;
    bool m_joined = false;
};
