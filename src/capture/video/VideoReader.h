#pragma once
// A video file decoded on a thread of its own, one frame ahead of the reader:
// while the caller works on a frame, the next ones are decoded and converted
// to working images (VideoDecoder.h). Memory stays bounded whatever the
// file's length: at most framesAhead decoded frames wait, and their images
// are reused once the caller hands its old one back.
//
// The caller's thread only takes frames: next() waits for one, poll() waits
// at most until a deadline. Neither ever sees a frame decoded before a
// rewind or seek that came after it was asked for.

#include "capture/video/VideoDecoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class VideoReader final : public VideoInput {
public:
    // Opens the file and starts decoding; raises as VideoDecoder does.
    explicit VideoReader(const std::string& path);
    VideoReader(const std::string& path, Options options);
    ~VideoReader() override;
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    const std::string& path() const { return m_path; }
    const VideoInfo& info() const override { return m_info; }

    // The next frame, waiting for it: false at the end of the file. A damaged
    // file raises EReadError after the last frame before the damage. The
    // frame's old image is kept for a later frame when it has the size.
    bool next(VideoFrame& frame) override;
    // The same without raising, waiting at most until the deadline.
    Status poll(VideoFrame& frame, std::chrono::steady_clock::time_point deadline) override;
    // The message for a damaged file, once poll() answered Damaged.
    std::string damage() const override;
    // The end next() or poll() answered was a stop, not the file's end.
    bool stopped() const override;

    // The next frame taken is frame `index`; frames waiting are dropped.
    void seek(std::int64_t index) override;

private:
    void run();
    Status take(VideoFrame& frame);

    std::string m_path;
    // Before the decoder, which asks them from its open on.
    const std::atomic<bool>* m_stop;
    std::atomic<bool> m_closing = false;
    VideoDecoder m_decoder; // used by the decoding thread alone once it runs
    VideoInfo m_info;
    std::size_t m_ahead;
    std::int64_t m_keepEvery;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // for the decoding thread: room, a seek, or the end
    std::condition_variable m_arrived; // for the caller: a frame, the end or the damage
    std::deque<VideoFrame> m_ready;
    std::vector<TBitmap> m_spare;       // images handed back, for the frames to come
    std::optional<std::int64_t> m_seek; // a seek the decoding thread has yet to make
    // Set when a seek under way is overtaken by another, or the reader closes:
    // a long decode up to a frame stops early.
    std::atomic<bool> m_interrupt = false;
    VideoDecoder::Result m_finished = VideoDecoder::Result::Frame;
    bool m_stopped = false;
    std::string m_damage;
    bool m_quit = false;
    std::thread m_thread;
};
