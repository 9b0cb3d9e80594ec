#pragma once
// A video file played as a camera: a capture driver over a VideoReader, so
// the capture window, the frame tick and everything behind them take a
// recording exactly as they take a camera's frames.
//
// Frames come at the file's own pace, measured against a clock: each grab
// hands out the newest frame whose time has come, so a tick slower than the
// file skips frames instead of falling behind, and a faster one waits (at
// most one tick period) for the next. The file loops at its end. Playback
// can pause, and step a frame either way while paused. A damaged file plays
// up to the damage and is then lost(), with errorMessage() saying why.
//
// The clock is a seam: tests drive playback with a clock of their own, and
// give the decoder all the time it needs, so what they see does not depend
// on the machine's speed.

#include "capture/CaptureDriver.h"
#include "capture/video/VideoReader.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

// The steady clock of the machine.
class SteadyPlaybackClock final : public PlaybackClock {
public:
    std::chrono::nanoseconds now() const override;
    void sleepUntil(std::chrono::nanoseconds moment) override;
};

class VideoFileDriver final : public VideoPlayer {
public:
    explicit VideoFileDriver(QString path);
    VideoFileDriver(QString path, Options options);
    ~VideoFileDriver() override;

    // The file's name, without its folder.
    QString name() const override;
    // The file's path, as given.
    const QString& path() const override { return m_path; }
    // False when the file is no video that can be played, errorMessage()
    // saying why.
    bool connect() override;
    // 24-bit frames of the file's size, the only size setVideoFormat() and
    // setFrameSize() take.
    VideoFormat videoFormat() const override;
    bool setVideoFormat(const VideoFormat& format) override;
    bool grabFrame(TBitmap& frame) override;
    bool readyFrame(TBitmap& frame) override;
    bool lost() const override { return m_lost; }
    // The damage that ended playback, once lost().
    QString failure() const override { return m_lost ? m_error : QString(); }
    double frameRate() const override;
    // The codec, the rate and the length.
    QString formatNote() const override;
    // The frames whose time has come since connect(), shown or skipped.
    std::uint64_t framesDelivered() const override { return m_played; }
    // The one input: the file.
    QStringList inputs() const override { return {name()}; }
    int currentInput() const override { return 0; }
    // The one size, under the codec's name.
    std::vector<FrameSizeChoice> frameSizes() const override;
    bool setFrameSize(const FrameSizeChoice& choice) override;

    bool paused() const override { return m_paused; }
    void setPaused(bool paused) override;
    // While paused: the frame after the current one (the first after the
    // last) becomes current, for the next grab. False when none came.
    bool stepForward() override;
    // While paused: the frame before the current one. False at the first.
    bool stepBack() override;

    // What the file says of itself; nullptr before connect() succeeded.
    const VideoInfo* info() const override;
    // The current frame's index and time in the file; -1 and 0 before the first.
    std::int64_t frameIndex() const override { return m_currentIndex; }
    double frameTime() const override { return m_currentFileTime; }
    // Why connect() failed or the driver was lost; empty otherwise.
    QString errorMessage() const override { return m_error; }

private:
    using Deadline = std::chrono::steady_clock::time_point;

    // The playing position in seconds of play time (file time plus the
    // lengths of the passes looped so far).
    double position() const;
    // Makes the newest frame whose time has come current.
    void advance(Deadline decoderDeadline);
    // Takes the reader's next frame into m_next, looping at the end.
    bool fetch(Deadline decoderDeadline);
    void makeNextCurrent();
    // A step while paused: the fetched frame becomes current, waiting for the
    // decoder as the first grab does.
    bool stepToNext();
    double frameSeconds() const;
    bool fresh(std::uint64_t taken) const { return m_currentNumber > taken; }
    bool hand(TBitmap& frame, std::uint64_t& taken);

    QString m_path;
    Options m_options;
    std::unique_ptr<VideoReader> m_reader;
    QString m_error;
    bool m_lost = false;

    // Playback: position() = m_position + (now − m_syncedAt) while playing.
    bool m_started = false;
    bool m_paused = false;
    double m_position = 0;
    std::chrono::nanoseconds m_syncedAt{0};

    VideoFrame m_current;
    double m_currentPlayTime = 0;
    std::int64_t m_currentIndex = -1;
    double m_currentFileTime = 0;
    VideoFrame m_next;
    bool m_haveNext = false;
    double m_nextPlayTime = 0;

    double m_loopOffset = 0;    // play time where the current pass began
    double m_firstFileTime = 0; // file time of the first frame
    double m_lastFileTime = 0;  // file time of the last frame fetched
    std::int64_t m_fetchedThisPass = 0;
    bool m_failurePending = false; // the reader hit damage: lost once its time comes
    double m_failAt = 0;

    std::uint64_t m_currentNumber = 0; // frames made current so far
    std::uint64_t m_grabbed = 0;       // the number of the frame the last grab handed out
    std::uint64_t m_ready = 0;         // the same for the live display
    std::uint64_t m_played = 0;
};
