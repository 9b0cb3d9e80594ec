#include "jobs/Track.h"

#include "base/Exceptions.h"
#include "capture/VideoFiles.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "files/InputFile.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadFollowing.h"
#include "imaging/PixelKernels.h"
#include "imaging/Scores.h"
#include "jobs/BatchPool.h"
#include "jobs/BatchSettings.h"
#include "jobs/JsonLines.h"
#include "jobs/ResultsOutput.h"
#include "jobs/UsageError.h"
#include "presets/Preset.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// Frames the reader may decode ahead of the following: enough to keep both
// threads busy, a few frames of memory whatever the file's length.
constexpr int kFramesAhead = 3;
// The rate a written video takes when its source declares none.
constexpr double kDefaultFrameRate = 25;
// Beyond this, --every would follow nothing but the first frame of any real
// file (an hour at 60 frames a second).
constexpr int kMaxEvery = 216000;

std::string text(const QString& path) {
    return files::encodeName(path).toStdString();
}

// The drawn video, written as every output is (files::AtomicFile): beside
// its target under a name of its own, renamed over it when it is finished,
// so a run that fails before leaves an earlier file at the target as it was.
// The writer opens that name itself, as its container library writes by name.
class DrawnVideo {
public:
    DrawnVideo(const QString& target, const VideoEncoding& encoding, int width, int height,
               double frameRate)
        : m_file(target), m_target(text(target)), m_written(m_file.writtenName().toStdString()) {
        try {
            m_writer = videoFiles::openWriter(
                m_written, width, height, encoding,
                VideoOutput::Options{frameRate, 4, VideoOutput::WhenFull::Wait});
        } catch (const EFCreateError& e) {
            throw EFCreateError(named(e.message()));
        } catch (const Exception& e) {
            // The writer refused the encoding or the size.
            throw EInvalidGraphic(named(e.message()));
        }
    }
    // The writer lets go of the file before the unfinished file is removed.
    ~DrawnVideo() { m_writer.reset(); }
    DrawnVideo(const DrawnVideo&) = delete;
    DrawnVideo& operator=(const DrawnVideo&) = delete;

    void push(const TBitmap& frame, double time) {
        if (m_writer->push(frame, time) == VideoOutput::Push::Stopped) fail();
    }
    // Finishes the file and puts it in place; the writer's message when any
    // of it could not be written.
    void finish() {
        if (!m_writer->finish()) fail();
        m_writer.reset();
        m_file.commit();
    }

private:
    [[noreturn]] void fail() { throw EFCreateError(named(m_writer->error())); }

    // The writer names the file it writes; the user named the target.
    std::string named(std::string message) const {
        const std::size_t at = m_written == m_target ? std::string::npos : message.find(m_written);
        if (at != std::string::npos) message.replace(at, m_written.size(), m_target);
        return message;
    }

    files::AtomicFile m_file;
    std::string m_target, m_written;
    std::unique_ptr<VideoOutput> m_writer;
};

QJsonObject frameLine(const VideoFrame& frame, const imaging::FollowedFrame& followed) {
    QJsonObject line{{"frame", qint64(frame.index)}, {"time", std::round(frame.time * 1e6) / 1e6}};
    if (!followed.finding.found) {
        line["found"] = false;
        return line;
    }
    const imaging::HeadAnswer& head = followed.shown;
    line["x"] = head.x;
    line["y"] = head.y;
    line["radius"] = head.radius;
    line["score"] = head.score;
    return line;
}

int parseEvery(const QString& text) {
    bool ok = false;
    const int every = text.toInt(&ok);
    if (!ok || every < 1 || every > kMaxEvery)
        throw UsageError("{every} needs a whole number from 1 to " + std::to_string(kMaxEvery));
    return every;
}

} // namespace

TrackResult trackVideo(const QString& path, const TrackSettings& settings,
                       const std::function<bool(const QJsonObject&)>& row,
                       const std::function<void(std::int64_t, std::int64_t)>& progress,
                       const std::function<bool(std::int64_t)>& grown) {
    const imaging::HeadRequest& request = settings.request;
    // Every frame is handed over, also those not followed: the drawn video
    // has them all, and the summary counts what the file holds.
    const bool drawn = !settings.outVideo.isEmpty();
    const std::unique_ptr<VideoInput> input = videoFiles::openReader(
        text(path), {kFramesAhead, settings.decoderThreads, 1, settings.stop});
    VideoInput& reader = *input;
    const VideoInfo& info = reader.info();
    TrackResult result;
    result.width = info.width;
    result.height = info.height;
    result.frameRate = info.frameRate;

    std::unique_ptr<DrawnVideo> video;
    if (drawn)
        video = std::make_unique<DrawnVideo>(
            settings.outVideo, *videoEncodings::forPath(text(settings.outVideo)), info.width,
            info.height, info.frameRate > 0 ? info.frameRate : kDefaultFrameRate);

    imaging::HeadFollowing following(*request.row, request.settings, request.numbers);
    std::optional<imaging::PreparedRule> skin;
    if (settings.skin) skin.emplace(*settings.skin, settings.skinBounds, imaging::pixelKernels());
    TBitmap marked;
    imaging::HeadDrawing drawing;
    std::optional<imaging::HeadAnswer> shown; // the last head shown, for the frames between
    VideoFrame frame;
    std::int64_t largest = std::int64_t(info.width) * info.height;
    while (true) {
        try {
            if (!reader.next(frame)) {
                result.stopped = reader.stopped();
                break;
            }
        } catch (const EReadError& e) {
            result.damage = e.message();
            break;
        }
        const std::int64_t pixels = std::int64_t(frame.image.width()) * frame.image.height();
        if (pixels > largest) {
            largest = pixels;
            if (grown && !grown(pixels)) {
                result.outgrown = true;
                break;
            }
        }
        ++result.frames;
        if (progress) progress(result.frames, info.frameCount);
        bool rowsGoOn = true;
        if (frame.index % settings.every == 0) {
            const imaging::FollowedFrame followed = following.follow(frame.image);
            QJsonObject line = frameLine(frame, followed);
            ++result.followed;
            if (followed.fullSearch) ++result.fullSearches;
            if (followed.finding.found) {
                ++result.found;
                shown = followed.shown;
            } else {
                shown.reset();
            }
            if (skin) {
                skin->run(frame.image, marked);
                const std::int64_t count =
                    imaging::markedCount(*settings.skin, frame.image, marked, skin->bounds());
                line["fraction"] =
                    double(count) / (double(frame.image.width()) * double(frame.image.height()));
            }
            rowsGoOn = row(line);
        }
        if (video) {
            if (shown) drawing.draw(*shown, frame.image);
            video->push(frame.image, frame.time);
        }
        // A row that could not be written ends the rows, not the drawn
        // video: the frames drawn so far are finished and kept below.
        if (!rowsGoOn) break;
        // Checked after a frame is done, so a stopped run has at least one
        // frame and its drawn video is one that plays.
        if (settings.stop && *settings.stop) {
            result.stopped = true;
            break;
        }
    }
    // The frames before a damage, a stop or rows that could not be written
    // stay in the drawn video too, as their rows do.
    if (video) video->finish();
    return result;
}

QJsonObject trackSummary(const TrackResult& result) {
    QJsonObject summary{{"frames", qint64(result.frames)},
                        {"followed", qint64(result.followed)},
                        {"withHead", qint64(result.found)},
                        {"fullSearches", qint64(result.fullSearches)},
                        {"width", result.width},
                        {"height", result.height}};
    if (!result.damage.empty())
        summary["error"] = files::decodeName(QByteArray::fromStdString(result.damage));
    // A stop that came while the file was still being opened or its first
    // frame read leaves no frame at all.
    if (result.stopped)
        summary[jsonlines::kStopped] =
            result.frames > 0 ? QString("interrupted: the frames after frame %1 were not followed")
                                    .arg(result.frames - 1)
                              : QString("interrupted: before its first frame");
    return summary;
}

TrackSettings trackSettingsOf(const BatchOptions& options, const presets::Preset& preset,
                              std::span<const imaging::PixelRule> rules,
                              std::span<const imaging::HeadScoreRow> scores) {
    TrackSettings settings;
    if (options.every) settings.every = parseEvery(*options.every);
    if (options.skin) {
        settings.skin = findRule(rules, options.skin->toStdString());
        if (!settings.skin) throw UsageError("{skin} needs a rule's command, such as hsv");
        const std::span<const double> bounds = presets::boundsOf(preset, *settings.skin);
        settings.skinBounds.assign(bounds.begin(), bounds.end());
    }
    settings.request = headRequestOf(preset, scores);
    chooseHeadScore(settings.request, options.score.value_or(QString()), options.numbers, scores);
    return settings;
}
