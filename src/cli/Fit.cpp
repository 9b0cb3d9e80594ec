#include "cli/Fit.h"

#include "base/Exceptions.h"
#include "cli/FitFace.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"
#include "jobs/BatchInputs.h"
#include "jobs/BatchSettings.h"
#include "jobs/Fitting.h"
#include "jobs/PictureSteps.h"
#include "jobs/PictureWork.h"
#include "presets/Preset.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace {

struct Training {
    BatchInput input;
    QString maskPath;
};

// The picture and its mask, the mask's failures naming the mask.
void readPair(const Training& t, TBitmap& picture, TBitmap& mask) {
    picture = readPixels(t.input.path);
    try {
        mask = readPixels(t.maskPath);
    } catch (const Exception& e) {
        throw EInvalidGraphic("The mask " + files::messageName(t.maskPath) + ": " + e.message());
    }
    if (mask.width() != picture.width() || mask.height() != picture.height())
        throw EInvalidGraphic("The mask " + files::messageName(t.maskPath) + " is " +
                              std::to_string(mask.width()) + "x" + std::to_string(mask.height()) +
                              ", not the picture's " + std::to_string(picture.width()) + "x" +
                              std::to_string(picture.height()));
}

void addBytes(QCryptographicHash& hash, const QByteArray& bytes) {
    const qint64 length = bytes.size();
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
    hash.addData(bytes);
}

void addPixels(QCryptographicHash& hash, const TBitmap& image) {
    const qint64 size[2] = {image.width(), image.height()};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(size), sizeof size));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.bits()),
                                qsizetype(image.stride() * std::size_t(image.height()))));
}

// The decoded pictures and masks are kept for the check up to this many
// bytes of pixels (about 1,700 pictures of 640 × 480 with their masks); past
// it the check reads the rest again, so a large set costs time, not memory.
constexpr std::size_t kKeptPixelBytes = std::size_t(1) << 30;

std::size_t bytesOf(const TBitmap& image) {
    return image.stride() * std::size_t(image.height());
}

// "--levels": 32 … 64.
int levelsOf(const CliCall& call) {
    if (!call.isSet("levels")) return imaging::kHistogramLowestLevels;
    bool ok = false;
    const int levels = call.value("levels").toInt(&ok);
    if (!ok || levels < imaging::kHistogramLowestLevels ||
        levels > imaging::kHistogramHighestLevels)
        throw UsageError("--levels takes 32 to 64, not " + call.value("levels").toStdString());
    return levels;
}

imaging::HistogramSpace spaceOf(const CliCall& call) {
    if (!call.isSet("space")) return imaging::HistogramSpace::Rgb;
    try {
        return imaging::parseHistogramSpace(call.value("space").toStdString());
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("The --space: ") + e.what());
    }
}

} // namespace

int runFit(const CliCall& call) {
    if (call.arguments[0] == "face") return runFitFace(call);
    const imaging::PixelRule* rule = findRule(call.rules, call.arguments[0].toStdString());
    if (!rule) throw UsageError(noRuleMessage(call.rules, call.arguments[0].toStdString()));
    // A rule that carries the model learns it (histogram, skin); the skin
    // rule then searches its own bounds over the same pictures.
    const bool histogram = rule->carriesModel;
    checkFittable(*rule);
    if (!call.isSet("truth")) throw UsageError("fit needs --truth: the masks to fit to");
    if (!call.isSet("out")) throw UsageError("fit needs --out: the preset to write");
    if (!histogram && (call.isSet("space") || call.isSet("levels")))
        throw UsageError("--space and --levels are for fit histogram and fit skin");
    const imaging::HistogramSpace space = spaceOf(call);
    const int levels = levelsOf(call);
    imaging::FitObjective objective;
    try {
        objective = imaging::parseObjective(
            call.isSet("objective") ? call.value("objective").toStdString() : "f1");
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("The --objective: ") + e.what());
    }
    BatchSettings settings;
    settings.truth = call.value("truth");
    if (call.isSet("truth-skin")) {
        const QString skin = call.value("truth-skin");
        if (skin == "black")
            settings.truthSkin = imaging::TruthSkin::Black;
        else if (skin != "non-black")
            throw UsageError("--truth-skin takes black or non-black, not " + skin.toStdString());
    }

    std::vector<Training> training;
    for (const BatchInput& input : expandInputs(call.arguments.mid(1))) {
        if (!input.error.isEmpty()) throw EFOpenError(input.error.toStdString());
        training.push_back({input, truthPath(settings, input)});
    }

    const bool terminal = isatty(fileno(stderr));
    auto progress = [&](const char* step, std::size_t done) {
        if (!terminal) return;
        std::fprintf(stderr, "\r%s %zu/%zu", step, done, training.size());
        if (done == training.size()) std::fputc('\n', stderr);
        std::fflush(stderr);
    };

    // Each picture is read once into the digest of what was fitted; the
    // decoded pairs stay for the later passes (up to kKeptPixelBytes), the
    // rest are read again.
    std::vector<std::pair<TBitmap, TBitmap>> kept;
    std::size_t keptBytes = 0, digested = 0;
    bool keeping = true;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    addBytes(digest, QByteArray(rule->command.data(), qsizetype(rule->command.size())));
    const VisitPair visit = [&](std::size_t i, const UsePair& use) {
        if (i < kept.size()) return use(kept[i].first, kept[i].second);
        TBitmap picture, mask;
        readPair(training[i], picture, mask);
        if (i == digested) {
            addBytes(digest, training[i].input.relative.toUtf8());
            addPixels(digest, picture);
            addPixels(digest, mask);
            ++digested;
        }
        use(picture, mask);
        keptBytes += bytesOf(picture) + bytesOf(mask);
        keeping = keeping && i == kept.size() && keptBytes <= kKeptPixelBytes;
        if (keeping) kept.emplace_back(std::move(picture), std::move(mask));
    };
    FitRequest request;
    request.rule = rule;
    request.objective = objective;
    request.space = space;
    request.levels = levels;
    request.truthSkin = settings.truthSkin;
    FittedRule fit = fitRule(request, training.size(), visit, progress);
    const std::vector<double>& values = fit.values;
    const imaging::Scores& fitted = fit.scores;
    const double reached = fit.reached;
    const int pictures = fit.pictures;
    const imaging::HistogramModel& model = fit.model;

    // A model is written beside the preset, under the preset's name with
    // .qvhist, and the preset names it relative to its own folder.
    const QString outPath = call.value("out");
    presets::Preset preset = presets::defaultPreset(call.rules);
    std::optional<files::AtomicFile> modelOut;
    if (histogram) {
        const QFileInfo out(outPath);
        const QString modelName = out.completeBaseName() + ".qvhist";
        const std::vector<std::uint8_t> bytes = imaging::writeModelFile(model);
        modelOut.emplace(out.dir().filePath(modelName));
        modelOut->write(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        preset.bounds[std::string(rule->command)] = std::vector<double>(
            values.begin(), values.begin() + std::ptrdiff_t(rule->bounds.size()));
        preset.models[std::string(rule->command)] = {
            modelName, std::string(imaging::histogramSpaceName(space))};
    } else {
        preset.bounds[std::string(rule->command)] = values;
    }
    QJsonObject json = QJsonDocument::fromJson(presets::presetJson(preset, call.rules)).object();
    QJsonObject record;
    record["rule"] = QString::fromUtf8(rule->command.data(), qsizetype(rule->command.size()));
    record["objective"] = QString::fromStdString(imaging::objectiveText(objective));
    record["score"] = reached;
    record["f1"] = fitted.f1;
    record["precision"] = fitted.precision;
    record["recall"] = fitted.recall;
    record["pictures"] = pictures;
    record["digest"] = QString::fromLatin1(digest.result().toHex().left(16));
    if (histogram) {
        record["space"] = QString::fromUtf8(imaging::histogramSpaceName(space).data());
        record["levels"] = levels;
    }
    json[QString::fromUtf8(presets::kFitSection.data(), qsizetype(presets::kFitSection.size()))] =
        record;
    if (modelOut) modelOut->commit();
    files::AtomicFile out(outPath);
    out.write(QJsonDocument(json).toJson(QJsonDocument::Indented));
    out.commit();

    std::printf("%s %s %.6f over %d pictures (precision %.6f, recall %.6f)\n",
                std::string(rule->command).c_str(), imaging::objectiveText(objective).c_str(),
                reached, pictures, fitted.precision, fitted.recall);
    return 0;
}
