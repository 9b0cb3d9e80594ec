/*
 * Decodes ahead on a thread of its own, so that callers mostly just pick up finished frames. run()
 * fills the queue m_ready up to m_ahead frames; next() and poll() empty it through take(), which
 * returns used pictures to m_spare for the next decode. m_mutex guards this shared state but is
 * released while the decoder works. Once started, the thread alone drives the decoder; seek() only
 * leaves a request for it.
 */
#include "capture/video/VideoReader.h"

#include "base/Exceptions.h"

#include <algorithm>

VideoReader::VideoReader(const std::string& path) : VideoReader(path, Options{}) {}

VideoReader::VideoReader(const std::string& path, Options options)
    : m_path(path), m_stop(options.stop),
      m_decoder(path, VideoDecoder::Options{options.decoderThreads,
                                            [this] { return m_closing || (m_stop && *m_stop); }}),
      m_info(m_decoder.info()), m_ahead(std::size_t(std::max(options.framesAhead, 1))),
      m_keepEvery(std::max(options.keepEvery, 1)) {
    // Started last, when the decoder has opened the file: an opening error is thrown to the caller
    // before there is a thread to join.
    m_thread = std::thread([this] { run(); });
}

// m_interrupt cuts short a seek or a run of skips, and m_closing makes the decoder's stop callback
// answer true, so the join does not wait for long decoding.
VideoReader::~VideoReader() {
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
        m_interrupt = true;
        m_closing = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void VideoReader::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Sleeps while the queue is full, and after End or Damaged until a seek clears m_finished.
        m_wake.wait(lock, [this] {
            return m_quit || m_seek ||
                   (m_finished == VideoDecoder::Result::Frame && m_ready.size() < m_ahead);
        });
        if (m_quit) return;

        if (m_seek) {
            const std::int64_t target = *m_seek;
            m_seek.reset();
            // Cleared while still locked, so a newer seek() can only set it afterwards and cut
            // this one short.
            m_interrupt = false;
            lock.unlock();
            try {
                m_decoder.seek(target, &m_interrupt);
            } catch (...) {
                // Only memory can run out here; the next decode reports it.
            }
            lock.lock();
            continue;
        }

        VideoFrame frame;
        if (!m_spare.empty()) {
            frame.image = std::move(m_spare.back());
            m_spare.pop_back();
        }
        lock.unlock();
        VideoDecoder::Result result;
        bool stopped = false;
        std::string damage;
        try {
            result = VideoDecoder::Result::Frame;
            // With m_keepEvery 3, frames 1 and 2 are decoded but not converted, and next()
            // delivers 0, 3, 6.
            while (m_keepEvery > 1 && m_decoder.nextIndex() % m_keepEvery != 0 &&
                   result == VideoDecoder::Result::Frame && !m_interrupt)
                result = m_decoder.skip();
            if (result == VideoDecoder::Result::Frame) result = m_decoder.next(frame);
            if (result == VideoDecoder::Result::Damaged) damage = m_decoder.damage();
            stopped = m_decoder.stopped();
        } catch (const std::exception& error) {
            result = VideoDecoder::Result::Damaged;
            damage = error.what();
        }
        lock.lock();
        if (m_seek) continue; // decoded before a seek asked for another frame: dropped
        if (result == VideoDecoder::Result::Frame) {
            m_ready.push_back(std::move(frame));
        } else {
            m_finished = result;
            m_stopped = stopped;
            m_damage = std::move(damage);
        }
        m_arrived.notify_all();
    }
}

// Called with m_mutex held. Queued frames go out before the end or the damage is reported, so none
// decoded before it is lost.
VideoReader::Status VideoReader::take(VideoFrame& frame) {
    if (!m_ready.empty()) {
        TBitmap old = std::move(frame.image);
        frame = std::move(m_ready.front());
        m_ready.pop_front();
        // Only a picture of the same size is worth reusing, and the limit keeps the spares from
        // growing without bound.
        if (!old.empty() && old.width() == frame.image.width() &&
            old.height() == frame.image.height() && m_spare.size() <= m_ahead)
            m_spare.push_back(std::move(old));
        m_wake.notify_all();
        return Status::Frame;
    }
    switch (m_finished) {
    case VideoDecoder::Result::End:
        return Status::End;
    case VideoDecoder::Result::Damaged:
        return Status::Damaged;
    default:
        return Status::NotYet;
    }
}

bool VideoReader::next(VideoFrame& frame) {
    std::unique_lock lock(m_mutex);
    m_arrived.wait(
        lock, [this] { return !m_ready.empty() || m_finished != VideoDecoder::Result::Frame; });
    switch (take(frame)) {
    case Status::Frame:
        return true;
    case Status::Damaged:
        throw EReadError(m_damage);
    // The wait rules out NotYet, so this is the end or a stop, which stopped() tells apart.
    default:
        return false;
    }
}

VideoReader::Status VideoReader::poll(VideoFrame& frame,
                                      std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    m_arrived.wait_until(lock, deadline, [this] {
        return !m_ready.empty() || m_finished != VideoDecoder::Result::Frame;
    });
    return take(frame);
}

bool VideoReader::stopped() const {
    const std::lock_guard lock(m_mutex);
    return m_stopped;
}

std::string VideoReader::damage() const {
    const std::lock_guard lock(m_mutex);
    return m_damage;
}

// Returns without waiting for the decoder. Clearing m_finished makes poll() answer NotYet rather
// than the old End, and a second seek before the thread wakes simply replaces the first target.
void VideoReader::seek(std::int64_t index) {
    const std::lock_guard lock(m_mutex);
    for (VideoFrame& waiting : m_ready)
        if (m_spare.size() <= m_ahead) m_spare.push_back(std::move(waiting.image));
    m_ready.clear();
    m_finished = VideoDecoder::Result::Frame;
    m_stopped = false;
    m_damage.clear();
    m_seek = std::max<std::int64_t>(index, 0);
    m_interrupt = true;
    m_wake.notify_all();
}
