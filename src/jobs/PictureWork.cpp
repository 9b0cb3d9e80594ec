#include "jobs/PictureWork.h"

#include "base/Exceptions.h"
#include "capture/VideoFiles.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/HeadDrawing.h"
#include "imaging/Scores.h"
#include "jobs/BatchPool.h"
#include "jobs/JsonLines.h"
#include "jobs/PictureSteps.h"
#include "jobs/ResultsOutput.h"
#include "jobs/Track.h"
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

// The pixels of a video's first frame; 0 for a file that is no video it can
// open (whose line then fails at once). Opening reads the header and decodes
// the first frame only, on this thread.
std::int64_t firstFramePixels(const QString& path) {
    try {
        return videoFiles::firstFramePixels(files::encodeName(path).toStdString());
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

// One input's work, by its command's step, into its line.
void work(const BatchSettings& settings, const SourceFiles& sources, const BatchInput& input,
          QJsonObject& line, MemoryLease* lease) {
    if (!input.error.isEmpty()) throw Exception(files::messageName(input.error));
    if (settings.grouping) line[jsonlines::kGroup] = settings.grouping->groupOf(input);
    const BatchCommand& command = *settings.command;
    const bool writes = command.writes != BatchCommand::Writes::Nothing;
    const QString out =
        !writes || settings.outDir.isEmpty() ? QString() : outputPath(settings, input);
    if (!out.isEmpty()) {
        sources.refuseOutput(out);
        prepareOutput(out, command.writes == BatchCommand::Writes::Pictures);
    }
    const TBitmap result = command.step({settings, sources, input, out, lease}, line);
    if (!out.isEmpty() && command.writes == BatchCommand::Writes::Pictures) {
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

std::int64_t videoMemory(std::int64_t pixels) {
    return kVideoBase + std::min(pixels, limits::kMaxPixels) * kVideoBytesPerPixel;
}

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
        settings.command->reads == BatchCommand::Reads::Videos
            ? expandInputs(settings.inputs, {videoFiles::extensions(), QStringLiteral("videos")})
            : expandInputs(settings.inputs);
    if (!settings.outDir.isEmpty()) refuseSharedOutputs(settings, plan.inputs);
    for (const BatchInput& input : plan.inputs)
        addSources(settings, input, plan.sources);
    // The truth file is read, the marks written: neither replaces an input,
    // nor do the results replace the truth.
    if (!settings.facesPath.isEmpty()) plan.sources.add(settings.facesPath);
    if (!settings.marksPath.isEmpty()) plan.sources.refuseOutput(settings.marksPath);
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
    if (settings.command->reads == BatchCommand::Reads::Videos)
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
    const bool video = settings.command->reads == BatchCommand::Reads::Videos;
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
