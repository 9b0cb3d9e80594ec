#pragma once
// Following the head through a video file: frames decoded on the reader's own
// thread, one frame ahead, every Nth followed by imaging::HeadFollowing
// (searched near the last head, in full every few frames), one JSON line per
// followed frame, then a summary. The single command and each video of a
// batch run the same steps.

#include "imaging/PixelRules.h"
#include "jobs/PictureSteps.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BatchOptions;

struct TrackSettings {
    imaging::HeadRequest request;
    int every = 1; // frames 0, N, 2N, … are followed
    // The rule whose share of marked pixels each followed frame reports
    // ("fraction"), with its bounds; none when not asked for.
    const imaging::PixelRule* skin = nullptr;
    std::vector<double> skinBounds;
    // Where the frames go with the outlines drawn, every frame (those not
    // followed with the last head shown); empty: nowhere.
    QString outVideo;
    int decoderThreads = -1; // VideoReader::Options::decoderThreads
    // Once set, the run ends after the frame in hand as a whole file would
    // end there: its line written, the drawn video finished. None: to the end.
    const std::atomic<bool>* stop = nullptr;
};

struct TrackResult {
    std::int64_t frames = 0;       // decoded
    std::int64_t followed = 0;     // lines written
    std::int64_t found = 0;        // followed frames with a head
    std::int64_t fullSearches = 0; // followed frames searched in full
    int width = 0, height = 0;     // of the first frame
    double frameRate = 0;          // the file's own; 0 when it declares none
    // The reader's message when the file broke off: every frame before it
    // was followed and its line written. Empty for a whole file.
    std::string damage;
    // The run ended on `stop` before the file did.
    bool stopped = false;
    // The run ended at a frame larger than any before it that `grown`
    // refused.
    bool outgrown = false;
};

// Follows the head through the video at `path`. Each followed frame's line
// goes to `row` in frame order; false from it stops the run there (its output
// failed), and the drawn video keeps every frame up to it. `progress` hears
// the frames decoded and the count the file declares (0 when it does not).
// `grown` hears the pixels of each frame larger than every one before it (a
// stream may change its size as it goes); false ends the run there. Raises
// the reader's message for a file that cannot be opened and the writer's for
// an --out video that cannot be written; a damage after the first frame is
// the result's, not raised.
TrackResult trackVideo(const QString& path, const TrackSettings& settings,
                       const std::function<bool(const QJsonObject&)>& row,
                       const std::function<void(std::int64_t, std::int64_t)>& progress = {},
                       const std::function<bool(std::int64_t pixels)>& grown = {});

// The result as the summary shows it: frames, followed, withHead, fullSearches,
// width, height, "error" for a damaged file and "stopped" for a run stopped
// before the file's end.
QJsonObject trackSummary(const TrackResult& result);

// The settings asked for with the preset given: the score and its numbers,
// every Nth frame, the skin rule among `rules` (the drawn video is the
// caller's own). UsageError for words that are wrong, the preset's or the
// score table's error for values they refuse.
TrackSettings trackSettingsOf(const BatchOptions& options, const presets::Preset& preset,
                              std::span<const imaging::PixelRule> rules,
                              std::span<const imaging::HeadScoreRow> scores);
