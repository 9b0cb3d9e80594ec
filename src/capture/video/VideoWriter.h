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

#include "capture/VideoFiles.h"
#include "imaging/TBitmap.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class VideoWriter final : public VideoOutput {
public:
    // Creates the file (replacing one there) and starts the encoder; raises
    // EFCreateError when the file cannot be created, EInvalidGraphic when the
    // encoder is missing or refuses the size. Frames are width × height; a
    // pushed frame of another size is scaled to it.
    VideoWriter(const std::string& path, int width, int height, const VideoEncoding& encoding,
                Options options);
    VideoWriter(const std::string& path, int width, int height, const VideoEncoding& encoding);
    // Finishes the file as finish() does.
    ~VideoWriter() override;
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Queues a copy of the frame, to be shown `time` seconds after the first
    // (frame n of those pushed: n / frameRate when time < 0). A time not
    // after the previous frame's is moved just after it. Stopped once the
    // writer has failed or finished.
    Push push(const TBitmap& frame, double time = -1) override;
    // Encodes what is queued, flushes the encoder and finishes the file.
    // True when everything was written; the first call does the work.
    bool finish() override;

    bool failed() const override;
    // Why the writer stopped, once failed().
    std::string error() const override;
    std::int64_t framesWritten() const override;
    std::int64_t framesDropped() const override;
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
