#include "cli/PictureWork.h"

#include "base/Exceptions.h"
#include "capture/video/VideoDecoder.h"
#include "capture/video/VideoFiles.h"
#include "cli/BatchPool.h"
#include "cli/JsonLines.h"
#include "cli/PictureSteps.h"
#include "cli/ResultsOutput.h"
#include "cli/Track.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/HeadDrawing.h"
#include "imaging/Scores.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureLimits.h"

#include <chrono>
#include <cmath>
#include <map>
#include <optional>

namespace {

// The bytes per pixel a picture takes at its peak: the decoder's 32-bit
// image and the 24-bit source, then the source, the result and the writer's
// copy.
constexpr std::int64_t kBytesPerPixel = 10;
// What following one video takes, whatever its length, by the size of its
// first frame (the size the follower and the summary take): per pixel, the
// frames decoded ahead, the one in hand and the images they are converted
// into (3 bytes each), the decoder's reference frames (1.5 bytes each), the
// search's pyramid and edge images; 1920 × 1080 comes to about 128 MiB.
// Beside it the decoder's and the follower's own, whatever the size.
constexpr std::int64_t kVideoBytesPerPixel = 64;
constexpr std::int64_t kVideoBase = std::int64_t(8) << 20;

std::int64_t videoMemory(std::int64_t pixels) {
    return kVideoBase + std::min(pixels, limits::kMaxPixels) * kVideoBytesPerPixel;
}

// The pixels of a video's first frame; 0 for a file that is no video it can
// open (whose line then fails at once). Opening reads the header and decodes
// the first frame only, on this thread.
std::int64_t firstFramePixels(const QString& path) {
    try {
        const VideoDecoder decoder(files::encodeName(path).toStdString(), VideoDecoder::Options{1});
        return std::int64_t(decoder.info().width) * decoder.info().height;
    } catch (const Exception&) {
        return 0;
    }
}

QString message(const std::string& text) {
    // Messages carry names as bytes: decoded as names are, so a name that is
    // not UTF-8 reads back the same.
    return files::decodeName(QByteArray::fromStdString(text));
}

// The folder part and the stem of a relative path: "sub/a.b.png" gives
// "sub/" and "a.b".
void splitRelative(const QString& relative, QString& folder, QString& stem) {
    const qsizetype slash = relative.lastIndexOf('/');
    folder = relative.left(slash + 1);
    const QString name = relative.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    stem = dot > 0 ? name.left(dot) : name;
}

// The rule's result scored against the picture's mask. The mask's own
// failures name the mask, not the picture.
imaging::Scores scoresAgainstMask(const BatchSettings& settings, const BatchInput& input,
                                  const TBitmap& source, const TBitmap& result) {
    const TBitmap mask = readMask(truthPath(settings, input), source);
    return imaging::scoreResultAgainstTruth(*settings.rule, source, result,
                                            settings.prepared->bounds(), mask, settings.truthSkin);
}

// The folder a result goes into exists before it is written; a folder that
// cannot be made fails as the file would. A picture's format is checked too.
void prepareOutput(const QString& path, bool picture) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !files::makeFolders(path.left(slash)))
        throw EFCreateError(formatMessage(messages::kCannotCreateFile, {files::messageName(path)}));
    if (picture)
        checkOutput(path);
    else
        const files::AtomicFile probe(path);
}

// One video followed as the track command follows it: its summary's figures
// in the line, and its frame lines in `out` (JSON lines, written whole)
// when --out names a folder. A damaged file keeps its frame lines before the
// damage, and its line fails with the reader's message. Frames larger than
// the first raise the video's price in the budget; when the larger price does
// not fit, the video ends at once and its rows are thrown away, for the pool
// to run it again.
void trackOne(const BatchSettings& settings, const BatchInput& input, const QString& out,
              QJsonObject& line, MemoryLease* lease) {
    std::optional<ResultsOutput> rows;
    if (!out.isEmpty()) rows.emplace(out);
    bool written = true;
    const TrackResult result = trackVideo(
        input.path, *settings.track,
        [&](const QJsonObject& row) {
            written = !rows || rows->writeLine(row);
            return written;
        },
        {}, [&](std::int64_t pixels) { return !lease || lease->growTo(videoMemory(pixels)); });
    if (result.outgrown) return;
    const QJsonObject summary = trackSummary(result);
    if (rows) {
        rows->writeLine(QJsonObject{{jsonlines::kSummary, summary}});
        rows->finish();
        line["out"] = out;
    }
    for (auto it = summary.begin(); it != summary.end(); ++it)
        if (it.key() != jsonlines::kError) line[it.key()] = it.value();
    if (!result.damage.empty()) throw EReadError(result.damage);
    // A video stopped before its end did not succeed: its line fails,
    // saying where it stopped (its rows so far are kept under --out).
    if (result.stopped)
        throw Exception(summary[jsonlines::kStopped].toString().toUtf8().toStdString());
}

// One picture's work, as the single command does it, into its line.
void work(const BatchSettings& settings, const SourceFiles& sources, const BatchInput& input,
          QJsonObject& line, MemoryLease* lease) {
    if (!input.error.isEmpty()) throw Exception(files::messageName(input.error));
    if (settings.grouping) line[jsonlines::kGroup] = settings.grouping->groupOf(input);
    if (settings.command == BatchSettings::Command::Info) {
        const TPicture picture = loadPictureFile(input.path);
        const std::string_view kind =
            pictureFormatOf(fileExtension(input.path).toStdString())->kindName;
        line["width"] = picture.width();
        line["height"] = picture.height();
        line["kind"] = QString::fromLatin1(kind.data(), qsizetype(kind.size()));
        return;
    }
    const QString out = settings.outDir.isEmpty() ? QString() : outputPath(settings, input);
    if (!out.isEmpty()) {
        sources.refuseOutput(out);
        prepareOutput(out, settings.command != BatchSettings::Command::Track);
    }
    if (settings.command == BatchSettings::Command::Track) {
        trackOne(settings, input, out, line, lease);
        return;
    }
    TBitmap source = readPixels(input.path);
    line["width"] = source.width();
    line["height"] = source.height();
    TBitmap result;
    if (settings.command == BatchSettings::Command::Rule) {
        const imaging::PixelRule& rule = *settings.rule;
        settings.prepared->run(source, result);
        // With a mask, the one pass that scores also counts what is marked.
        qint64 marked = 0;
        if (settings.truth.isEmpty()) {
            marked = imaging::markedCount(rule, source, result, settings.prepared->bounds());
        } else {
            const imaging::Scores scores = scoresAgainstMask(settings, input, source, result);
            jsonlines::putScores(line, scores);
            marked = scores.tp + scores.fp;
        }
        const qint64 pixels = qint64(source.width()) * source.height();
        line["marked"] = marked;
        line["fraction"] = double(marked) / double(pixels);
    } else {
        // The head detection draws its outline into the source image, which
        // is what --out keeps; the preset gives its radii, scale and edge step,
        // the request its score.
        TBitmap edges;
        const imaging::HeadFinding found = imaging::findHeads(*settings.head, source, edges);
        imaging::HeadDrawing().draw(*settings.head, found, source, edges);
        if (found.found) {
            const imaging::HeadAnswer& head = found.heads.front();
            line["x"] = head.x;
            line["y"] = head.y;
            line["radius"] = head.radius;
            line["score"] = head.score;
        } else {
            line["found"] = false;
        }
        result = std::move(source);
    }
    if (!out.isEmpty()) {
        writeImage(result, out);
        line["out"] = out;
    }
}

// A failed picture's line: its message in place of any figures, and its size
// when it was read (0 × 0 when it was not). A video that broke off or was
// stopped keeps its counts and its rows' file, which hold the frames before.
QJsonObject failedLine(const QJsonObject& partial, const QString& error, bool keepFigures) {
    if (keepFigures) {
        QJsonObject line = partial;
        line["width"] = partial["width"].toInt(0);
        line["height"] = partial["height"].toInt(0);
        line[jsonlines::kError] = error;
        return line;
    }
    QJsonObject line;
    for (const char* key : {jsonlines::kIndex, "path", jsonlines::kGroup})
        if (partial.contains(QLatin1String(key))) line[key] = partial[key];
    line["width"] = partial["width"].toInt(0);
    line["height"] = partial["height"].toInt(0);
    line[jsonlines::kError] = error;
    return line;
}

} // namespace

QString outputPath(const BatchSettings& settings, const BatchInput& input) {
    QString folder, stem;
    splitRelative(input.relative, folder, stem);
    return joinPath(settings.outDir, folder + stem + '.' + settings.format);
}

void refuseSharedOutputs(const BatchSettings& settings, std::vector<BatchInput>& inputs) {
    std::map<QString, QString> taken; // output → the input whose result it is
    for (BatchInput& input : inputs) {
        if (!input.error.isEmpty()) continue;
        const QString out = outputPath(settings, input);
        const auto [place, added] = taken.emplace(out, input.path);
        if (!added)
            input.error = "The result of " + input.path + " would overwrite the result of " +
                          place->second + ": " + out;
    }
}

// The mask of a picture: by a pattern ("{stem}_mask.png", beside the picture
// unless the pattern names a folder of its own), or in a folder mirroring the
// inputs with the same stem and any picture extension.
void addSources(const BatchSettings& settings, const BatchInput& input, SourceFiles& sources) {
    if (!input.error.isEmpty()) return;
    sources.add(input.path);
    if (settings.truth.isEmpty()) return;
    try {
        sources.add(truthPath(settings, input));
    } catch (const Exception&) {
    }
}

PlannedInputs planInputs(const BatchSettings& settings) {
    PlannedInputs plan;
    plan.inputs =
        settings.command == BatchSettings::Command::Track
            ? expandInputs(settings.inputs, {videoFiles::extensions(), QStringLiteral("videos")})
            : expandInputs(settings.inputs);
    if (!settings.outDir.isEmpty()) refuseSharedOutputs(settings, plan.inputs);
    for (const BatchInput& input : plan.inputs)
        addSources(settings, input, plan.sources);
    if (!settings.resultsPath.isEmpty()) plan.sources.refuseOutput(settings.resultsPath);
    if (!settings.outDir.isEmpty())
        for (const BatchInput& input : plan.inputs)
            if (input.error.isEmpty()) plan.sources.refuseOutput(outputPath(settings, input));
    return plan;
}

TBitmap readMask(const QString& maskPath, const TBitmap& picture) {
    TBitmap mask;
    try {
        mask = readPixels(maskPath);
    } catch (const Exception& e) {
        throw EInvalidGraphic("The mask " + files::messageName(maskPath) + ": " + e.message());
    }
    if (mask.width() != picture.width() || mask.height() != picture.height())
        throw EInvalidGraphic("The mask " + files::messageName(maskPath) + " is " +
                              std::to_string(mask.width()) + "x" + std::to_string(mask.height()) +
                              ", not the picture's " + std::to_string(picture.width()) + "x" +
                              std::to_string(picture.height()));
    return mask;
}

QString truthPath(const BatchSettings& settings, const BatchInput& input) {
    QString folder, stem;
    splitRelative(input.relative, folder, stem);
    if (settings.truth.contains("{stem}")) {
        QString name = settings.truth;
        name.replace("{stem}", stem);
        if (name.startsWith('/')) return name;
        const qsizetype slash = input.path.lastIndexOf('/');
        return slash < 0 ? name : joinPath(input.path.left(slash + 1), name);
    }
    const QString masks = joinPath(settings.truth, folder);
    for (const QString& extension : pictureExtensions()) {
        const QString candidate = masks + stem + '.' + extension;
        files::FileIdentity exists;
        if (files::identify(candidate, exists)) return candidate;
    }
    QString shown = masks;
    while (shown.size() > 1 && shown.endsWith('/'))
        shown.chop(1);
    throw EFOpenError("No mask for " + files::messageName(input.path) + ": no picture named " +
                      files::messageName(stem) + " in " + files::messageName(shown));
}

std::int64_t estimatedMemory(const BatchSettings& settings, const BatchInput& input) {
    if (!input.error.isEmpty()) return 0;
    if (settings.command == BatchSettings::Command::Track)
        return videoMemory(firstFramePixels(input.path));
    const std::int64_t pixels = std::min(claimedPixels(input.path), limits::kMaxPixels);
    std::int64_t bytes = pixels * kBytesPerPixel;
    if (!settings.truth.isEmpty()) bytes += pixels * 3; // the mask
    return bytes;
}

QJsonObject resultLine(const BatchSettings& settings, const SourceFiles& sources,
                       const BatchInput& input, std::size_t index, MemoryLease* lease) {
    const auto start = std::chrono::steady_clock::now();
    QJsonObject line{{jsonlines::kIndex, qint64(index)}, {"path", input.path}};
    const bool video = settings.command == BatchSettings::Command::Track;
    try {
        work(settings, sources, input, line, lease);
    } catch (const Exception& e) {
        line = failedLine(line, message(e.message()), video);
    } catch (const std::bad_alloc&) {
        line = failedLine(line, "Out of memory", video);
    } catch (const std::exception& e) {
        line = failedLine(line, message(e.what()), video);
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    line["ms"] = std::round(spent.count() * 1000) / 1000;
    return line;
}
