/*
 * Opens a video writer for the chosen path on construction, then pushes each frame to it stamped
 * with the seconds since the first.
 */
#include "app/CaptureRecording.h"

#include "files/FileNames.h"

#include <algorithm>

namespace {

// The encoding the name's extension names; MP4 for any other name (the
// dialog gives every name an extension of its list).
const VideoEncoding& encodingFor(const QString& path) {
    const VideoEncoding* encoding = videoEncodings::forPath(files::encodeName(path).toStdString());
    return encoding ? *encoding : videoEncodings::mp4H264();
}

VideoOutput::Options writerOptions(int width, int height, double frameRate) {
    // Three bytes a pixel, multiplied in 64 bits so a large size can't overflow int; at least 1,
    // since it divides below.
    const std::int64_t frameBytes = std::max<std::int64_t>(std::int64_t(width) * height * 3, 1);
    VideoOutput::Options options;
    options.frameRate = frameRate > 0 ? frameRate : CaptureRecording::kDefaultRate;
    // A 1920x1080 frame takes 6,220,800 bytes, so 10 fit; 640x480 would give 72 and is held to 64.
    // Very large frames still get 4.
    options.queueFrames = int(std::clamp<std::int64_t>(CaptureRecording::kQueueBytes / frameBytes,
                                                       4, CaptureRecording::kMaxQueueFrames));
    options.whenFull = VideoOutput::WhenFull::Drop;
    return options;
}

} // namespace

CaptureRecording::CaptureRecording(const Choice& choice, int width, int height, double frameRate)
    : m_choice(choice) {
    const VideoEncoding& encoding = encodingFor(choice.path);
    m_writer = videoFiles::openWriter(files::encodeName(choice.path).toStdString(), width, height,
                                      encoding, writerOptions(width, height, frameRate));
}

bool CaptureRecording::record(const TBitmap& frame) {
    // Started by the first frame, not the constructor, so a wait before it adds no time.
    if (!m_clock.isValid()) m_clock.start();
    const double time = double(m_clock.nsecsElapsed()) / 1e9;
    return m_writer->push(frame, time) != VideoOutput::Push::Stopped;
}

bool CaptureRecording::finish() {
    return m_writer->finish();
}
