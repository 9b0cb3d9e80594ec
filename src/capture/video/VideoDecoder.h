#pragma once
// A video file read frame by frame on the caller's thread: any container and
// codec FFmpeg's libraries read (MP4, MKV, AVI, WebM … holding H.264, VP8,
// MPEG-4, Motion-JPEG …), each frame converted once to the working image's
// layout (24-bit blue, green, red, top row first).
//
// Opening decodes the first frame, so a file that opens has at least one
// frame of a size within the picture cap. A file that breaks off later (cut
// short, bytes overwritten, a packet the decoder refuses) gives every frame
// before the damage, then Damaged with a message naming how many were read:
// nothing after a damaged frame is shown, as the decoder could only guess it.
//
// Frame times come from the frames' presentation timestamps, so a variable
// frame rate is timed right; the first frame of the video stream is at 0 s.

#include "capture/VideoFiles.h"
#include "imaging/TBitmap.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class VideoDecoder {
public:
    struct Options {
        // Threads libavcodec decodes with: 1 decodes on the caller's thread
        // alone, 0 lets libavcodec choose (one per core), and -1 chooses by the
        // frame size: one thread keeps up with 1920 × 1080 at 30 frames a
        // second and leaves the other cores to the frames' users; larger
        // frames get libavcodec's threads.
        int threads = -1;
        // Asked while the file is opened and read: once it answers true, an
        // open under way raises EReadError, and next() or skip() answer End
        // with stopped() true, within the read of a few kilobytes.
        std::function<bool()> stop = {};
    };
    enum class Result { Frame, End, Damaged };

    // Opens the file and decodes its first frame; raises EFOpenError,
    // EInvalidGraphic or EReadError with the program's message when it cannot.
    // Only the file named is read: a regular file (checked on the opened
    // file itself), in one of the containers of a single video; a playlist
    // or a list of files, which would have the reader open other names
    // (pipes and devices among them), is refused.
    explicit VideoDecoder(const std::string& path);
    VideoDecoder(const std::string& path, Options options);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const std::string& path() const;
    const VideoInfo& info() const;

    // The next frame into `frame` (its image is reused when it has the size).
    // After End or Damaged every call answers the same until a rewind or seek.
    Result next(VideoFrame& frame);
    // Decodes the next frame without converting it: for skipping ahead.
    Result skip();
    // The index of the frame next() or skip() gives next.
    std::int64_t nextIndex() const;
    // Why the file is damaged, after next() or skip() answered Damaged.
    const std::string& damage() const;
    // The End answered was the stop asked for, not the end of the file.
    bool stopped() const;

    // The next frame is the first again (also after the end or the damage).
    void rewind();
    // The next frame is frame `index` (≥ 0): found from the nearest key frame
    // before it where the file allows, else by decoding from the start. Past
    // the end (or the damage), next() answers End (or Damaged). Decoding up
    // to the frame stops early, somewhere before it, once `cancel` is set.
    void seek(std::int64_t index, const std::atomic<bool>* cancel = nullptr);

private:
    struct State;
    std::unique_ptr<State> m;
};
