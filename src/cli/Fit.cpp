#include "cli/Fit.h"

#include "base/Exceptions.h"
#include "cli/BatchInputs.h"
#include "cli/BatchSettings.h"
#include "cli/PictureSteps.h"
#include "cli/PictureWork.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinFitting.h"
#include "presets/Preset.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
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

} // namespace

int runFit(const CliCall& call) {
    const imaging::PixelRule* rule = findRule(call.rules, call.arguments[0].toStdString());
    if (!rule) throw UsageError(noRuleMessage(call.rules, call.arguments[0].toStdString()));
    if (!imaging::hasBoxFit(*rule))
        throw UsageError("The rule " + std::string(rule->command) +
                         " has no bounds to fit; fit takes hsv or crcb");
    if (!call.isSet("truth")) throw UsageError("fit needs --truth: the masks to fit to");
    if (!call.isSet("out")) throw UsageError("fit needs --out: the preset to write");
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

    // Counted once, each picture and mask into the digest of what was fitted.
    imaging::BoxCounts counts(*rule);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    addBytes(digest, QByteArray(rule->command.data(), qsizetype(rule->command.size())));
    for (std::size_t i = 0; i < training.size(); ++i) {
        TBitmap picture, mask;
        readPair(training[i], picture, mask);
        counts.add(picture, mask, settings.truthSkin);
        addBytes(digest, training[i].input.relative.toUtf8());
        addPixels(digest, picture);
        addPixels(digest, mask);
        progress("counting", i + 1);
    }
    const imaging::BoxFit fit = imaging::fitBox(counts, objective);

    // The bounds found are run as the rule runs them: the pooled counts must
    // be the search's.
    const imaging::PreparedRule prepared(*rule, fit.bounds, imaging::pixelKernels());
    std::int64_t tp = 0, fp = 0, fn = 0, tn = 0;
    for (std::size_t i = 0; i < training.size(); ++i) {
        TBitmap picture, mask, work;
        readPair(training[i], picture, mask);
        prepared.run(picture, work);
        const imaging::Scores s = imaging::scoreResultAgainstTruth(
            *rule, picture, work, fit.bounds, mask, settings.truthSkin);
        tp += s.tp, fp += s.fp, fn += s.fn, tn += s.tn;
        progress("checking", i + 1);
    }
    if (tp != fit.scores.tp || fp != fit.scores.fp || fn != fit.scores.fn || tn != fit.scores.tn)
        throw Exception("The fitted bounds do not score when run what the search counted: " +
                        std::to_string(tp) + " true and " + std::to_string(fp) +
                        " false positives against " + std::to_string(fit.scores.tp) + " and " +
                        std::to_string(fit.scores.fp));

    presets::Preset preset = presets::defaultPreset(call.rules);
    preset.bounds[std::string(rule->command)] = fit.bounds;
    QJsonObject json = QJsonDocument::fromJson(presets::presetJson(preset, call.rules)).object();
    QJsonObject record;
    record["rule"] = QString::fromUtf8(rule->command.data(), qsizetype(rule->command.size()));
    record["objective"] = QString::fromStdString(imaging::objectiveText(objective));
    record["score"] = fit.objective;
    record["f1"] = fit.scores.f1;
    record["precision"] = fit.scores.precision;
    record["recall"] = fit.scores.recall;
    record["pictures"] = counts.pictures();
    record["digest"] = QString::fromLatin1(digest.result().toHex().left(16));
    json[QString::fromUtf8(presets::kFitSection.data(), qsizetype(presets::kFitSection.size()))] =
        record;
    // Written as presets are, then read back as they are read, so what is
    // saved is a preset the program takes.
    const presets::Preset written =
        presets::parsePreset(QJsonDocument(json).toJson(QJsonDocument::Indented), call.rules);
    (void)written;
    files::AtomicFile out(call.value("out"));
    out.write(QJsonDocument(json).toJson(QJsonDocument::Indented));
    out.commit();

    std::printf("%s %s %.6f over %d pictures (precision %.6f, recall %.6f)\n",
                std::string(rule->command).c_str(), imaging::objectiveText(objective).c_str(),
                fit.objective, counts.pictures(), fit.scores.precision, fit.scores.recall);
    return 0;
}
