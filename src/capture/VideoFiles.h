#pragma once
// Video files as the rest of the program sees them: a reader, a writer, the
// driver that plays a file as a camera, the encodings recordings offer and
// the names of video files. Everything that reads or writes video goes
// through this header alone; what decodes and encodes stays behind it, in
// capture/video, so nothing else depends on how.
//
// Paths are the file's bytes, as files::encodeName() gives them: the one
// encoding of names the program has, so a name that is not UTF-8 opens the
// file it names.

#include "capture/CaptureDriver.h"
#include "imaging/TBitmap.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a video file says about its video stream.
struct VideoInfo {
    int width = 0; // of the first frame
    int height = 0;
    std::string codec;      // the decoder's short name: "h264", "mjpeg" …
    std::string codecTitle; // its long name: "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"
    std::string container;  // the container's long name: "QuickTime / MOV", "Matroska / WebM" …
    double frameRate = 0; // frames per second the file declares on average; 0 when it declares none
    double duration = 0;  // seconds of the video stream (or of the file); 0 when unknown
    std::int64_t frameCount = 0; // frames the file declares; 0 when it does not say
};

// One decoded frame.
struct VideoFrame {
    TBitmap image;
    std::int64_t index = -1; // 0 for the first frame of the file, counting every frame
    double time = 0;         // seconds after the first frame's presentation time
};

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

// The time playback runs against.
class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;
    // Time since any fixed moment; it never goes back.
    virtual std::chrono::nanoseconds now() const = 0;
    // Returns at `moment` of now() or later.
    virtual void sleepUntil(std::chrono::nanoseconds moment) = 0;
};

// A video file decoded ahead of its reader, on a thread of its own; see
// capture/video/VideoReader.h for how.
class VideoInput {
public:
    struct Options {
        int framesAhead = 2;     // decoded frames that may wait for the caller, >= 1
        int decoderThreads = -1; // see VideoDecoder::Options::threads
        // Only frames whose index is a multiple of this are converted and
        // handed out; the others are decoded (as they must be) and passed over.
        int keepEvery = 1;
        // A stop from outside (a signal's flag): once set, an open under way
        // raises EReadError and decoding ends within a read of the file, as
        // at its end, with stopped() true. Closing the reader stops it too.
        const std::atomic<bool>* stop = nullptr;
    };
    enum class Status {
        Frame,   // the next frame is in `frame`
        NotYet,  // the decoder has not finished it by the deadline
        End,     // every frame of the file was taken
        Damaged, // every frame before the damage was taken; damage() says where
    };

    virtual ~VideoInput() = default;

    virtual const VideoInfo& info() const = 0;
    // The next frame, waiting for it: false at the end of the file. A damaged
    // file raises EReadError after the last frame before the damage. The
    // frame's old image is kept for a later frame when it has the size.
    virtual bool next(VideoFrame& frame) = 0;
    // The same without raising, waiting at most until the deadline.
    virtual Status poll(VideoFrame& frame, std::chrono::steady_clock::time_point deadline) = 0;
    // The message for a damaged file, once poll() answered Damaged.
    virtual std::string damage() const = 0;
    // The end next() or poll() answered was a stop, not the file's end.
    virtual bool stopped() const = 0;
    // The next frame taken is frame `index`; frames waiting are dropped.
    virtual void seek(std::int64_t index) = 0;
    // The next frame taken is the first again (looping, also after the end).
    void rewind() { seek(0); }
};

// A video file written from working images through a bounded queue, encoded
// on a thread of its own; see capture/video/VideoWriter.h for how.
class VideoOutput {
public:
    // What push() does when the queue is full: wait for the encoder (a batch,
    // where every frame counts), or drop the frame (the live window, whose
    // tick must keep its period; the frames kept keep their times).
    enum class WhenFull { Wait, Drop };
    struct Options {
        double frameRate = 30; // frames per second; also the rate of frames pushed without a time
        int queueFrames = 4;   // frames waiting for the encoder at most, >= 1
        WhenFull whenFull = WhenFull::Wait;
    };
    enum class Push { Queued, Dropped, Stopped };

    // Finishes the file as finish() does.
    virtual ~VideoOutput() = default;

    // Queues a copy of the frame, to be shown `time` seconds after the first
    // (frame n of those pushed: n / frameRate when time < 0). A time not
    // after the previous frame's is moved just after it. Stopped once the
    // writer has failed or finished.
    virtual Push push(const TBitmap& frame, double time = -1) = 0;
    // Encodes what is queued, flushes the encoder and finishes the file.
    // True when everything was written; the first call does the work.
    virtual bool finish() = 0;
    virtual bool failed() const = 0;
    // Why the writer stopped, once failed().
    virtual std::string error() const = 0;
    virtual std::int64_t framesWritten() const = 0;
    virtual std::int64_t framesDropped() const = 0;
};

// A video file played as a camera, in time, looping at its end, and paused
// and stepped frame by frame; see capture/video/VideoFileDriver.h for how.
class VideoPlayer : public CaptureDriver {
public:
    // The longest a grab waits for the next frame to be due or decoded: one
    // period of the frame tick.
    static constexpr int kGrabWaitMs = 33;
    // The longest the first grab, or a step, waits for the decoder.
    static constexpr int kFirstFrameWaitMs = 1000;
    // A clock that jumps further ahead than this (a modal dialog held the
    // window, the machine slept) makes playback go on from where it was,
    // rather than decode everything in between to catch up.
    static constexpr double kMaxCatchUpSeconds = 1.0;

    struct Options {
        std::shared_ptr<PlaybackClock> clock; // the steady clock when none is given
        // How long a grab waits for a frame that is due but not decoded yet.
        std::chrono::milliseconds decoderWait{kGrabWaitMs};
        VideoInput::Options reader;
    };

    // The file's path, as given.
    virtual const QString& path() const = 0;
    virtual bool paused() const = 0;
    virtual void setPaused(bool paused) = 0;
    // While paused: the frame after the current one (the first after the
    // last) becomes current, for the next grab. False when none came.
    virtual bool stepForward() = 0;
    // While paused: the frame before the current one. False at the first.
    virtual bool stepBack() = 0;
    // What the file says of itself; nullptr before connect() succeeded.
    virtual const VideoInfo* info() const = 0;
    // The current frame's index and time in the file; -1 and 0 before the first.
    virtual std::int64_t frameIndex() const = 0;
    virtual double frameTime() const = 0;
    // Why connect() failed or the driver was lost; empty otherwise.
    virtual QString errorMessage() const = 0;
};

namespace videoFiles {

// Opens the file and starts decoding; raises EFOpenError, EInvalidGraphic or
// EReadError with the program's message when it cannot.
std::unique_ptr<VideoInput> openReader(const std::string& path, VideoInput::Options options = {});
// Creates the file (replacing one there) and starts the encoder; raises
// EFCreateError when the file cannot be created, EInvalidGraphic when the
// encoder is missing or refuses the size. Frames are width x height; a
// pushed frame of another size is scaled to it.
std::unique_ptr<VideoOutput> openWriter(const std::string& path, int width, int height,
                                        const VideoEncoding& encoding,
                                        VideoOutput::Options options = {});
// The driver that plays the file, not yet connected.
std::unique_ptr<VideoPlayer> player(const QString& path, VideoPlayer::Options options = {});
// The pixels of the file's first frame, decoded on this thread alone; raises
// as openReader() does.
std::int64_t firstFramePixels(const std::string& path);

// Which files the window takes as videos to play as its camera: by the
// name's extension, the containers the decoder reads that cameras, phones and
// recorders write. A picture's extension is never among them, so a name is
// either a picture or a video, never both.
// The extensions, lower case and without the dot.
const QStringList& extensions();
// True when the name ends in one of them (case ignored).
bool isVideoFileName(const QString& path);
// The open dialog's filter for them: "Videos (*.mp4 *.mkv …)".
QString dialogFilter();

} // namespace videoFiles
