/*
 * Learns the face score's stage from pictures with marked faces and writes it as a preset. The
 * truth file is read whole into a map first; each input is then looked up in it, decoded and added
 * to the samples, and a picture the map does not name ends the run. The fit works on the gathered
 * samples, and its numbers are run over the same samples again before anything is written. The
 * preset is the default one with the head score and its numbers replaced, plus a record of the
 * fit.
 */
#include "cli/FitFace.h"

#include "base/Exceptions.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/FaceStage.h"
#include "jobs/BatchInputs.h"
#include "jobs/PictureSteps.h"
#include "presets/Preset.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <unistd.h>

namespace {

// A truth file larger than this is no list of boxes.
constexpr qint64 kLargestTruth = qint64(64) << 20;

// The marked faces of a truth file (a JSON array of {"file", "faces": [{"x",
// "y", "w", "h"}]}, as batch head --faces reads it), by file name. Every fault
// is refused naming the file and the entry.
std::map<QString, std::vector<imaging::FaceBox>> readTruth(const QString& path) {
    const std::string name = files::messageName(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError("The truth file " + name + " cannot be read");
    // Checked before readAll, so an oversized file is refused without being loaded.
    if (file.size() > kLargestTruth)
        throw EReadError("The truth file " + name + " is too large for a list of boxes");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw EReadError("The truth file " + name +
                         " is no JSON array of pictures with their faces");
    std::map<QString, std::vector<imaging::FaceBox>> truth;
    int index = 0;
    for (const QJsonValue& entry : doc.array()) {
        // Entries are counted from 1 in the messages, so the first one in the array is "entry 1".
        ++index;
        const std::string at = "The truth file " + name + ", entry " + std::to_string(index);
        const QJsonObject o = entry.toObject();
        // A missing key reads as an undefined value, so one test covers both an absent "file" and
        // one of the wrong type. An entry that is no object is refused here too, as toObject made
        // it an empty one.
        if (!entry.isObject() || !o["file"].isString() || o["file"].toString().isEmpty())
            throw EReadError(at + ": no \"file\"");
        if (!o["faces"].isArray()) throw EReadError(at + ": no \"faces\" array");
        std::vector<imaging::FaceBox> boxes;
        // An empty array is valid and stands for a picture without faces. That differs from a
        // picture missing from the file, which runFitFace refuses.
        for (const QJsonValue& face : o["faces"].toArray()) {
            const QJsonObject b = face.toObject();
            for (const char* key : {"x", "y", "w", "h"})
                if (!b[key].isDouble())
                    throw EReadError(at + ": a face without a number \"" + key + "\"");
            boxes.push_back(
                {b["x"].toDouble(), b["y"].toDouble(), b["w"].toDouble(), b["h"].toDouble()});
        }
        // emplace leaves an existing key alone and returns false, so a second entry for a file is
        // an error instead of silently losing one of the two lists.
        if (!truth.emplace(o["file"].toString(), std::move(boxes)).second)
            throw EReadError(at + ": " + o["file"].toString().toStdString() + " is named twice");
    }
    return truth;
}

QJsonObject outcomeJson(const imaging::StageOutcome& o) {
    QJsonObject j;
    j["pictures with faces"] = o.faces;
    j["faces found"] = o.found;
    j["pictures without faces"] = o.noFaces;
    j["claimed without faces"] = o.claimed;
    j["false heads"] = o.falseHeads;
    return j;
}

} // namespace

int runFitFace(const CliCall& call) {
    if (!call.isSet("faces")) throw UsageError("fit face needs --faces: the marked faces");
    if (!call.isSet("out")) throw UsageError("fit face needs --out: the preset to write");
    // Options of the rule fits are refused here, so that none is given and then has no effect.
    if (call.isSet("truth") || call.isSet("truth-skin") || call.isSet("objective") ||
        call.isSet("space") || call.isSet("levels"))
        throw UsageError("fit face takes --faces and --out only");
    const QString truthPath = call.value("faces");
    const std::map<QString, std::vector<imaging::FaceBox>> truth = readTruth(truthPath);

    imaging::FaceStageSamples samples;
    const std::vector<BatchInput> inputs = expandInputs(call.arguments.mid(1));
    const bool terminal = isatty(fileno(stderr));
    std::size_t done = 0;
    for (const BatchInput& input : inputs) {
        if (!input.error.isEmpty()) throw EFOpenError(input.error.toStdString());
        auto marked = truth.find(input.relative);
        // The path relative to the input wins over the bare file name: for a/1.png an entry
        // "a/1.png" is tried first, then "1.png".
        if (marked == truth.end()) marked = truth.find(QFileInfo(input.path).fileName());
        if (marked == truth.end())
            throw EReadError("The truth file " + files::messageName(truthPath) +
                             " does not name the picture " + files::messageName(input.path));
        const TBitmap picture = readPixels(input.path);
        // Only std::invalid_argument is caught, to add the names of the truth file and the picture
        // to its message; other exceptions pass through as they are.
        try {
            samples.add(picture, marked->second);
        } catch (const std::invalid_argument& e) {
            throw EReadError("The truth file " + files::messageName(truthPath) + ", " +
                             files::messageName(input.path) + ": " + e.what());
        }
        if (terminal) {
            std::fprintf(stderr, "\rsearching %zu/%zu", ++done, inputs.size());
            if (done == inputs.size()) std::fputc('\n', stderr);
            std::fflush(stderr);
        }
    }
    const imaging::FaceStageFit fit = imaging::fitFaceStage(samples);
    // What was learned is what the search does: its outcome from the
    // numbers as the preset keeps them.
    const imaging::StageOutcome check = imaging::stageOutcome(samples, fit.numbers);
    // Compares faces found and false heads. A difference throws before the output is opened, so no
    // preset is written from numbers that do not reproduce the fit.
    if (check.found != fit.after.found || check.falseHeads != fit.after.falseHeads)
        throw Exception("The learned stage does not do with its numbers what the fit found");

    presets::Preset preset = presets::defaultPreset(call.rules);
    preset.headScore = "face";
    preset.headNumbers = fit.numbers;
    // The preset's own JSON is parsed back into an object so that the fit record can be added as
    // one more section beside its settings.
    QJsonObject json = QJsonDocument::fromJson(presets::presetJson(preset, call.rules)).object();
    QJsonObject record;
    record["score"] = "face";
    record["pictures"] = int(samples.pictures().size());
    record["positives"] = fit.positives;
    record["negatives"] = fit.negatives;
    record["newton steps"] = fit.iterations;
    record["stage open"] = outcomeJson(fit.before);
    record["stage learned"] = outcomeJson(fit.after);
    QJsonArray means, spreads;
    // Means and spreads run in parallel: position f in both arrays belongs to the same feature, so
    // their order must be kept.
    for (std::size_t f = 0; f < fit.means.size(); ++f) {
        means.append(fit.means[f]);
        spreads.append(fit.spreads[f]);
    }
    record["feature means"] = means;
    record["feature spreads"] = spreads;
    json[QString::fromUtf8(presets::kFitSection.data(), qsizetype(presets::kFitSection.size()))] =
        record;
    // Opened only after the fit and its check have passed; commit follows the complete write.
    files::AtomicFile out(call.value("out"));
    out.write(QJsonDocument(json).toJson(QJsonDocument::Indented));
    out.commit();

    // b holds the counts before learning, printed as "open"; a holds those of the learned stage.
    const auto& b = fit.before;
    const auto& a = fit.after;
    std::printf("face stage %.2f over %zu pictures: faces found %d/%d (open %d), claims on "
                "pictures without faces %d/%d (open %d), false heads %d (open %d)\n",
                fit.numbers[imaging::facescore::kStage], samples.pictures().size(), a.found,
                a.faces, b.found, a.claimed, a.noFaces, b.claimed, a.falseHeads, b.falseHeads);
    return 0;
}
