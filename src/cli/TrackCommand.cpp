#include "cli/TrackCommand.h"

#include "base/Exceptions.h"
#include "capture/VideoFiles.h"
#include "cli/CommandOptions.h"
#include "cli/Interrupts.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "files/InputFile.h"
#include "jobs/BatchPool.h"
#include "jobs/PictureSteps.h"
#include "jobs/ResultsOutput.h"
#include "jobs/Track.h"
#include "presets/Preset.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <optional>

#include <unistd.h>

namespace {

std::string text(const QString& path) {
    return files::encodeName(path).toStdString();
}

// Whether two output names lead to one file, however each is spelt: one
// device and inode when either exists, else one name in one folder (neither
// is made before this is decided).
bool oneFile(const QString& a, const QString& b) {
    files::FileIdentity first, second;
    const bool firstExists = files::identify(a, first);
    const bool secondExists = files::identify(b, second);
    if (firstExists || secondExists) return firstExists && secondExists && first == second;
    const QFileInfo x(a), y(b);
    return x.fileName() == y.fileName() && files::sameFile(x.absolutePath(), y.absolutePath());
}

} // namespace

int runTrack(const CliCall& call) {
    const QString in = call.arguments[0];
    const QString resultsPath = call.value("results");
    const presets::Preset preset =
        call.isSet("params")
            ? presets::loadPresetFile(call.value("params"), call.rules, call.scores)
            : presets::defaultPreset(call.rules);
    TrackSettings settings = trackSettingsOf(optionsOf(call), preset, call.rules, call.scores);
    settings.outVideo = call.value("out");
    if (call.isSet("out")) {
        if (settings.outVideo.isEmpty() || !videoEncodings::forPath(text(settings.outVideo)))
            throw UsageError("--out needs a video file ending in .mp4 or .mkv");
        // The folder takes new files: refused before any frame is decoded.
        const files::AtomicFile probe(settings.outVideo);
    }
    if (!resultsPath.isEmpty() && !settings.outVideo.isEmpty() &&
        oneFile(resultsPath, settings.outVideo))
        throw UsageError("--results and --out cannot name one file");
    // Neither output replaces the video, under whatever name.
    SourceFiles sources;
    sources.add(in);
    for (const QString& out : {resultsPath, settings.outVideo})
        if (!out.isEmpty()) sources.refuseOutput(out);

    ResultsOutput results(resultsPath);
    // SIGINT or SIGTERM: the frames followed so far are written and the drawn
    // video finished, as at the end of a shorter file; the summary says the
    // run was interrupted, and it fails.
    const InterruptCatcher catcher;
    settings.stop = &InterruptCatcher::requested();
    // The progress bar on a terminal only; the lines go to stdout or the file.
    const bool terminal =
        isatty(STDERR_FILENO) && !(resultsPath.isEmpty() && isatty(STDOUT_FILENO));
    std::int64_t shownTotal = -1;
    std::optional<Progress> progress;
    const auto start = std::chrono::steady_clock::now();
    const TrackResult result = trackVideo(
        in, settings, [&](const QJsonObject& line) { return results.writeLine(line); },
        [&](std::int64_t done, std::int64_t total) {
            if (!terminal) return;
            if (total != shownTotal) {
                progress.emplace(std::size_t(std::max<std::int64_t>(total, 0)), "frames");
                shownTotal = total;
            }
            progress->show(STDERR_FILENO, std::size_t(done), false);
        });
    if (terminal && progress) progress->show(STDERR_FILENO, std::size_t(result.frames), true);
    QJsonObject summary = trackSummary(result);
    summary["command"] = QStringLiteral("track");
    summary["path"] = in;
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    summary["ms"] = std::round(spent.count() * 1000) / 1000;
    // The rows before a damage are kept, and the summary says the run failed:
    // a broken file is never reported as followed to its end.
    results.writeLine(QJsonObject{{"summary", summary}});
    results.finish();
    if (!result.damage.empty()) throw EReadError(result.damage);
    return result.stopped ? 1 : 0;
}
