#include "jobs/BatchCommands.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"
#include "imaging/HeadDrawing.h"
#include "imaging/Scores.h"
#include "jobs/BatchSettings.h"
#include "jobs/HeadJudging.h"
#include "jobs/JsonLines.h"
#include "jobs/PictureSteps.h"
#include "jobs/PictureWork.h"
#include "jobs/ResultsOutput.h"
#include "jobs/Track.h"
#include "jobs/UsageError.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"

#include <optional>

namespace {

// info: the picture's size and kind, as quorvane-cli info prints them.
TBitmap info(const BatchStep& step, QJsonObject& line) {
    const TPicture picture = loadPictureFile(step.input.path);
    const std::string_view kind =
        pictureFormatOf(fileExtension(step.input.path).toStdString())->kindName;
    line["width"] = picture.width();
    line["height"] = picture.height();
    line["kind"] = QString::fromLatin1(kind.data(), qsizetype(kind.size()));
    return {};
}

// A rule's command: the pixels it marks, or under --truth its scores
// against the picture's mask. The mask's own failures name the mask, not the
// picture.
TBitmap rule(const BatchStep& step, QJsonObject& line) {
    const BatchSettings& settings = step.settings;
    const TBitmap source = readPixels(step.input.path);
    line["width"] = source.width();
    line["height"] = source.height();
    TBitmap result;
    const imaging::PixelRule& rule = *settings.rule;
    settings.prepared->run(source, result);
    // With a mask, the one pass that scores also counts what is marked.
    qint64 marked = 0;
    if (settings.truth.isEmpty()) {
        marked = imaging::markedCount(rule, source, result, settings.prepared->bounds());
    } else {
        const TBitmap mask = readMask(truthPath(settings, step.input), source);
        const imaging::Scores scores = imaging::scoreResultAgainstTruth(
            rule, source, result, settings.prepared->bounds(), mask, settings.truthSkin);
        jsonlines::putScores(line, scores);
        marked = scores.tp + scores.fp;
    }
    const qint64 pixels = qint64(source.width()) * source.height();
    line["marked"] = marked;
    line["fraction"] = double(marked) / double(pixels);
    return result;
}

// head: the head detection draws its outline into the source image, which is
// what --out keeps; the preset gives its radii, scale and edge step, the
// request its score. With --top, --faces or --marks the line lists every
// head, judged against the picture's marked faces under --faces.
TBitmap head(const BatchStep& step, QJsonObject& line) {
    const imaging::HeadRequest& request = *step.settings.head;
    TBitmap source = readPixels(step.input.path);
    line["width"] = source.width();
    line["height"] = source.height();
    TBitmap edges;
    const imaging::HeadFinding found = imaging::findHeads(request, source, edges);
    imaging::HeadDrawing().draw(request, found, source, edges);
    if (found.found) {
        const imaging::HeadAnswer& answer = found.heads.front();
        line["x"] = answer.x;
        line["y"] = answer.y;
        line["radius"] = answer.radius;
        line["score"] = answer.score;
    } else {
        line["found"] = false;
    }
    if (step.settings.listHeads)
        putHeads(line, found, step.settings.faces ? &step.settings.faces->of(step.input) : nullptr,
                 step.settings.facesPath, source.width(), source.height());
    return source;
}

void prepareHead(BatchSettings& settings, const BatchOptions& options,
                 std::span<const imaging::PixelRule>,
                 std::span<const imaging::HeadScoreRow> scores) {
    settings.head = headRequestOf(settings.preset, scores);
    chooseHeadScore(*settings.head, options.score.value_or(QString()), options.numbers, scores);
    if (options.top) settings.head->top = parseTop(*options.top);
}

// track: one video followed as the track command follows it: its summary's
// figures in the line, and its frame lines under --out (JSON lines, written
// whole). A damaged file keeps its frame lines before the damage, and its
// line fails with the reader's message. Frames larger than the first raise
// the video's price in the budget; when the larger price does not fit, the
// video ends at once and its rows are thrown away, for the pool to run it
// again.
TBitmap track(const BatchStep& step, QJsonObject& line) {
    std::optional<ResultsOutput> rows;
    if (!step.out.isEmpty()) rows.emplace(step.out);
    bool written = true;
    MemoryLease* lease = step.lease;
    const TrackResult result = trackVideo(
        step.input.path, *step.settings.track,
        [&](const QJsonObject& row) {
            written = !rows || rows->writeLine(row);
            return written;
        },
        {}, [&](std::int64_t pixels) { return !lease || lease->growTo(videoMemory(pixels)); });
    if (result.outgrown) return {};
    const QJsonObject summary = trackSummary(result);
    if (rows) {
        rows->writeLine(QJsonObject{{jsonlines::kSummary, summary}});
        rows->finish();
        line["out"] = step.out;
    }
    for (auto it = summary.begin(); it != summary.end(); ++it)
        if (it.key() != jsonlines::kError) line[it.key()] = it.value();
    if (!result.damage.empty()) throw EReadError(result.damage);
    // A video stopped before its end did not succeed: its line fails,
    // saying where it stopped (its rows so far are kept under --out).
    if (result.stopped)
        throw Exception(summary[jsonlines::kStopped].toString().toUtf8().toStdString());
    return {};
}

void prepareTrack(BatchSettings& settings, const BatchOptions& options,
                  std::span<const imaging::PixelRule> rules,
                  std::span<const imaging::HeadScoreRow> scores) {
    settings.track = trackSettingsOf(options, settings.preset, rules, scores);
    // The decoders on one thread each: the videos share the cores.
    settings.track->decoderThreads = 1;
}

using Reads = BatchCommand::Reads;
using Writes = BatchCommand::Writes;
using jsonlines::Counted;

const BatchCommand kCommands[] = {
    {"info", Reads::Pictures, Writes::Nothing, Counted::Pictures, false, false, info},
    {"head", Reads::Pictures, Writes::Pictures, Counted::Pictures, true, false, head, prepareHead,
     true},
    {"track", Reads::Videos, Writes::JsonLines, Counted::Videos, true, true, track, prepareTrack},
    {"", Reads::Pictures, Writes::Pictures, Counted::MarkedPictures, false, false, rule},
};

} // namespace

std::span<const BatchCommand> batchCommands() {
    return kCommands;
}

const BatchCommand& batchCommand(const QString& command, std::span<const imaging::PixelRule> rules,
                                 std::span<const BatchCommand> batches) {
    const std::string name = command.toStdString();
    for (const BatchCommand& row : batches)
        if (!row.ofRules() && row.name == name) return row;
    if (findRule(rules, name))
        for (const BatchCommand& row : batches)
            if (row.ofRules()) return row;
    throw UsageError("unknown command '" + name + "'");
}

std::string batchCommandNames(std::span<const BatchCommand> batches,
                              bool (*which)(const BatchCommand&), std::string_view last) {
    std::vector<std::string_view> names;
    for (const BatchCommand& row : batches)
        if (!row.ofRules() && (!which || which(row))) names.push_back(row.name);
    std::string words;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) words += i + 1 == names.size() ? std::string(last) : std::string(", ");
        words += names[i];
    }
    return words;
}

namespace jsonlines {

Counted countedFor(const QString& command, std::span<const BatchCommand> batches) {
    const std::string name = command.toStdString();
    for (const BatchCommand& row : batches)
        if (!row.ofRules() && row.name == name) return row.counted;
    return Counted::MarkedPictures;
}

} // namespace jsonlines
