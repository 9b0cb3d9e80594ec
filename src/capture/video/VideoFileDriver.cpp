/*
 * Paces a file's decoded frames against a clock. fetch() takes one frame ahead from the reader
 * into m_next and gives it a play time; advance() compares that with position(), and
 * makeNextCurrent() turns it into m_current once due. grabFrame() and readyFrame() both copy from
 * m_current, each remembering the number of the frame it last took. Play time keeps rising across
 * loops while file time starts over. A failure met while fetching ahead waits in m_failurePending
 * until playback reaches it. Nothing here locks, so calls must not overlap.
 */
#include "capture/video/VideoFileDriver.h"

#include "base/Exceptions.h"
#include "capture/video/VideoMessages.h"
#include "files/FileNames.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

// The rate assumed for the length of the last frame of a file that
// declares none.
constexpr double kFallbackRate = 25;

std::chrono::nanoseconds toDuration(double seconds) {
    return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

} // namespace

std::chrono::nanoseconds SteadyPlaybackClock::now() const {
    return std::chrono::steady_clock::now().time_since_epoch();
}

// `moment` counts from the same epoch as now(), so the two must stay on the same clock.
void SteadyPlaybackClock::sleepUntil(std::chrono::nanoseconds moment) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(moment));
}

VideoFileDriver::VideoFileDriver(QString path) : VideoFileDriver(std::move(path), Options{}) {}

VideoFileDriver::VideoFileDriver(QString path, Options options)
    : m_path(std::move(path)), m_options(std::move(options)) {
    // The rest of the class uses the clock without a null check, so one must be set here.
    if (!m_options.clock) m_options.clock = std::make_shared<SteadyPlaybackClock>();
}

VideoFileDriver::~VideoFileDriver() = default;

QString VideoFileDriver::name() const {
    return QFileInfo(m_path).fileName();
}

// The reader's constructor opens the file, so a file that cannot be played arrives here as an
// exception; its text is kept for errorMessage() and m_reader stays null, which the other methods
// test for.
bool VideoFileDriver::connect() {
    m_reader.reset();
    m_error.clear();
    m_lost = false;
    try {
        m_reader = std::make_unique<VideoReader>(files::encodeName(m_path).toStdString(),
                                                 m_options.reader);
    } catch (const std::exception& error) {
        m_error = QString::fromUtf8(error.what());
        return false;
    }
    return true;
}

const VideoInfo* VideoFileDriver::info() const {
    return m_reader ? &m_reader->info() : nullptr;
}

VideoFormat VideoFileDriver::videoFormat() const {
    if (!m_reader) return {};
    return rgb24Format(m_reader->info().width, m_reader->info().height);
}

// The height is widened to 64 bits before std::abs because the most negative 32-bit value has no
// positive counterpart.
bool VideoFileDriver::setVideoFormat(const VideoFormat& format) {
    if (!m_reader || m_lost) return false;
    // A negative height only says the rows are stored top row first.
    return format.biWidth == m_reader->info().width &&
           std::abs(std::int64_t(format.biHeight)) == m_reader->info().height;
}

std::vector<FrameSizeChoice> VideoFileDriver::frameSizes() const {
    if (!m_reader) return {};
    const VideoInfo& info = m_reader->info();
    return {{QString::fromStdString(info.codec), info.width, info.height}};
}

bool VideoFileDriver::setFrameSize(const FrameSizeChoice& choice) {
    return m_reader && !m_lost && choice.width == m_reader->info().width &&
           choice.height == m_reader->info().height;
}

double VideoFileDriver::frameRate() const {
    return m_reader ? m_reader->info().frameRate : 0;
}

QString VideoFileDriver::formatNote() const {
    if (!m_reader) return {};
    const VideoInfo& info = m_reader->info();
    QString note = QString::fromStdString(info.codecTitle.empty() ? info.codec : info.codecTitle);
    // A rate or length of 0 is left out of the note. Four significant digits show 29.97003 as
    // 29.97.
    if (info.frameRate > 0)
        note += QStringLiteral(", %1 frames a second").arg(info.frameRate, 0, 'g', 4);
    if (info.duration > 0) note += QStringLiteral(", %1 s").arg(info.duration, 0, 'f', 1);
    return note;
}

double VideoFileDriver::frameSeconds() const {
    const double rate =
        m_reader && m_reader->info().frameRate > 0 ? m_reader->info().frameRate : kFallbackRate;
    return 1 / rate;
}

// While paused m_position is the whole answer; while playing it is the position at m_syncedAt, so
// whoever changes one during playback must set the other too.
double VideoFileDriver::position() const {
    if (m_paused) return m_position;
    const auto elapsed = m_options.clock->now() - m_syncedAt;
    return m_position + std::chrono::duration<double>(elapsed).count();
}

// True means m_next holds a frame not yet current. A frame already waiting is kept, so repeated
// calls do not skip any. False means either nothing by the deadline or, with m_failurePending set,
// nothing more to come.
bool VideoFileDriver::fetch(Deadline deadline) {
    if (m_haveNext) return true;
    if (m_failurePending) return false;
    for (bool looped = false;;) {
        switch (m_reader->poll(m_next, deadline)) {
        case VideoReader::Status::Frame:
            if (m_next.index == 0) m_firstFileTime = m_next.time;
            m_lastFileTime = m_next.time;
            // Subtracting the first frame's time makes each pass begin exactly at m_loopOffset,
            // even if the file's first timestamp is not 0.
            m_nextPlayTime = m_loopOffset + m_next.time - m_firstFileTime;
            ++m_fetchedThisPass;
            m_haveNext = true;
            return true;
        case VideoReader::Status::NotYet:
            return false;
        case VideoReader::Status::End:
            // A pass that gave nothing (the file changed since it was
            // opened) would loop forever: it ends playback instead.
            if (looped || m_fetchedThisPass == 0) {
                m_failurePending = true;
                m_failAt = m_currentPlayTime;
                m_error = QString::fromStdString(formatMessage(
                    videoMessages::kNoFrames, {files::encodeName(m_path).toStdString()}));
                return false;
            }
            // The next pass starts when the last frame's time is over.
            m_loopOffset += m_lastFileTime - m_firstFileTime + frameSeconds();
            m_fetchedThisPass = 0;
            m_reader->rewind();
            looped = true;
            continue;
        case VideoReader::Status::Damaged:
            // The last good frame stays for its time, then the file is lost.
            m_failurePending = true;
            m_failAt = m_currentNumber > 0 ? m_currentPlayTime + frameSeconds() : 0;
            m_error = QString::fromStdString(m_reader->damage());
            return false;
        }
    }
}

void VideoFileDriver::makeNextCurrent() {
    // Swapping avoids a copy and leaves the old picture in m_next, whose buffer the reader can
    // reuse on the next fetch.
    std::swap(m_current, m_next);
    m_haveNext = false;
    m_currentPlayTime = m_nextPlayTime;
    m_currentIndex = m_current.index;
    m_currentFileTime = m_current.time;
    // This number also rises when stepping back or looping, unlike the file index, so fresh() sees
    // a change each time.
    ++m_currentNumber;
    ++m_played;
}

void VideoFileDriver::advance(Deadline deadline) {
    if (!m_reader || m_lost) return;
    if (!m_started) {
        // The clock starts with the first frame shown, not with connect():
        // the first tick must not find the first frames already over.
        if (!fetch(deadline)) {
            if (m_failurePending) m_lost = true;
            return;
        }
        m_started = true;
        m_syncedAt = m_options.clock->now();
        m_position = m_nextPlayTime;
        makeNextCurrent();
    }
    double now = position();
    // Goes through every frame already due and leaves the newest current; those passed over count
    // in m_played but are not handed out.
    while (fetch(deadline) && m_nextPlayTime <= now) {
        // Too far behind, for instance after a long stall, playback resumes from this frame
        // instead of racing through the backlog: the position is set back to the frame's time and
        // counted from now.
        if (now - m_nextPlayTime > kMaxCatchUpSeconds) {
            m_position = m_nextPlayTime;
            m_syncedAt = m_options.clock->now();
            now = m_position;
        }
        makeNextCurrent();
    }
    if (m_failurePending && now >= m_failAt) m_lost = true;
}

// A frame made current by the same call that found the damage is still
// handed out: the last good frame is shown before the file is lost.
bool VideoFileDriver::hand(TBitmap& frame, std::uint64_t& taken) {
    if (!fresh(taken)) return false;
    frame = m_current.image;
    taken = m_currentNumber;
    return true;
}

bool VideoFileDriver::grabFrame(TBitmap& frame) {
    if (!m_reader || m_lost) return false;
    // The first frame gets at least kFirstFrameWaitMs, later ones only the configured wait.
    const auto wait =
        m_started ? m_options.decoderWait
                  : std::max(m_options.decoderWait, std::chrono::milliseconds(kFirstFrameWaitMs));
    // This limits real decoding time, so it uses the machine's steady clock and not the playback
    // clock, which may be a substitute.
    const Deadline deadline = std::chrono::steady_clock::now() + wait;
    advance(deadline);
    if (!fresh(m_grabbed) && m_started && !m_paused && !m_lost && fetch(deadline)) {
        // The next frame, when it is due within one tick period.
        const auto due = m_syncedAt + toDuration(m_nextPlayTime - m_position);
        if (due - m_options.clock->now() <= std::chrono::milliseconds(kGrabWaitMs)) {
            m_options.clock->sleepUntil(due);
            advance(deadline);
        }
    }
    const bool handed = hand(frame, m_grabbed);
    if (handed) m_ready = m_grabbed; // the live display has nothing newer to show
    return handed;
}

// The deadline is already reached, so this never waits for the decoder: it shows what is ready or
// answers false. It leaves m_grabbed alone, so a later grab can still take the same frame.
bool VideoFileDriver::readyFrame(TBitmap& frame) {
    if (!m_reader || m_lost) return false;
    advance(std::chrono::steady_clock::now());
    return hand(frame, m_ready);
}

void VideoFileDriver::setPaused(bool paused) {
    if (paused == m_paused) return;
    if (paused) {
        // The position must be read before m_paused changes, as position() then stops adding the
        // elapsed time. On resuming, m_syncedAt restarts so that the pause itself is not counted
        // as played.
        m_position = position();
    } else {
        m_syncedAt = m_options.clock->now();
    }
    m_paused = paused;
}

bool VideoFileDriver::stepToNext() {
    const Deadline deadline =
        std::chrono::steady_clock::now() +
        std::max(m_options.decoderWait, std::chrono::milliseconds(kFirstFrameWaitMs));
    if (!fetch(deadline)) {
        if (m_failurePending) m_lost = true;
        return false;
    }
    makeNextCurrent();
    m_started = true;
    // Playback resumes from the frame stepped to, not from where it was paused.
    m_position = m_currentPlayTime;
    return true;
}

bool VideoFileDriver::stepForward() {
    if (!m_reader || m_lost || !m_paused) return false;
    return stepToNext();
}

bool VideoFileDriver::stepBack() {
    if (!m_reader || m_lost || !m_paused || m_currentIndex <= 0) return false;
    // From frame 5 this seeks to 4, and stepToNext() fetches it. The frame waiting in m_next lies
    // after the current one, so it must be dropped or fetch() would return it instead.
    m_reader->seek(m_currentIndex - 1);
    m_haveNext = false;
    m_failurePending = false; // found again if playback reaches it again
    return stepToNext();
}
