/*
 * Fits a pixel rule to pictures and their masks and writes the result as a preset, or hands the
 * call to runFitFace when the first argument is face. Options are checked before the inputs are
 * expanded, and the inputs before a picture is decoded. fitRule then gets the pairs by index
 * through the visit callback, whose first pass must run in order because it fills both the digest
 * list and the kept pairs. The preset is written last, since its record takes a digest made from
 * that list.
 */
#include "cli/Fit.h"

#include "base/Exceptions.h"
#include "cli/CommandOptions.h"
#include "cli/FitFace.h"
#include "files/FileNames.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"
#include "jobs/BatchInputs.h"
#include "jobs/BatchSettings.h"
#include "jobs/FitParts.h"
#include "jobs/Fitting.h"
#include "jobs/PictureSteps.h"
#include "jobs/PictureWork.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace {

// The decoded pictures and masks are kept for the check up to this many
// bytes of pixels (about 1,700 pictures of 640 × 480 with their masks); past
// it the check reads the rest again, so a large set costs time, not memory.
constexpr std::size_t kKeptPixelBytes = std::size_t(1) << 30;

// Whole rows are counted by their stride, padding included; converting the height first keeps the
// product in size_t.
std::size_t bytesOf(const TBitmap& image) {
    return image.stride() * std::size_t(image.height());
}

// "--levels": 32 … 64.
int levelsOf(const CliCall& call) {
    if (!call.isSet("levels")) return imaging::kHistogramLowestLevels;
    bool ok = false;
    const int levels = call.value("levels").toInt(&ok);
    // Text that is no integer leaves ok false and is refused like a number out of range: 31, 65
    // and "abc" all end in the same message.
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
    // Taken before the rule lookup, because face is a head score with options of its own.
    if (call.arguments[0] == "face") return runFitFace(call);
    const imaging::PixelRule* rule = findRule(call.rules, call.arguments[0].toStdString());
    if (!rule) throw UsageError(noRuleMessage(call.rules, call.arguments[0].toStdString()));
    // A rule that carries the model learns it (histogram, skin); the skin
    // rule then searches its own bounds over the same pictures.
    const bool histogram = rule->carriesModel;
    checkFittable(*rule);
    if (!call.isSet("truth")) throw UsageError("fit needs --truth: the masks to fit to");
    if (!call.isSet("out")) throw UsageError("fit needs --out: the preset to write");
    // Refused rather than ignored; past this check, a rule without a model gets the default space
    // and levels below.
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
    // Filled before the loop below, where truthPath derives each mask's path from these settings.
    BatchSettings settings;
    settings.truth = call.value("truth");
    settings.truthSkin = truthSkinOf(call);

    std::vector<FitPair> training;
    // The first argument is the rule's name, so the inputs start at the second. One bad input ends
    // the run before any picture is decoded.
    for (const BatchInput& input : expandInputs(call.arguments.mid(1))) {
        if (!input.error.isEmpty()) throw EFOpenError(input.error.toStdString());
        training.push_back({input.path, input.relative, truthPath(settings, input)});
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
    std::size_t keptBytes = 0;
    bool keeping = true;
    std::vector<QByteArray> digests;
    const VisitPair visit = [&](std::size_t i, const UsePair& use) {
        if (i < kept.size()) return use(kept[i].first, kept[i].second);
        TBitmap picture, mask;
        readFitPair(training[i], picture, mask);
        // Only the next index in turn adds a digest, so a later pass that reads the same picture
        // again does not add it twice.
        if (i == digests.size()) digests.push_back(pairDigest(training[i].relative, picture, mask));
        use(picture, mask);
        keptBytes += bytesOf(picture) + bytesOf(mask);
        // The kept pairs are an unbroken run from index 0, which lets the test at the top look
        // them up by index alone. The pair that would cross the limit is not kept, and keeping
        // then stays false: if pair 5 is too much, 0 to 4 remain and 5 onward are read on every
        // pass, even where a smaller pair would still fit.
        keeping = keeping && i == kept.size() && keptBytes <= kKeptPixelBytes;
        if (keeping) kept.emplace_back(std::move(picture), std::move(mask));
    };
    FitRequest request;
    request.rule = rule;
    request.objective = objective;
    request.space = space;
    request.levels = levels;
    request.truthSkin = settings.truthSkin;
    const FittedRule fit = fitRule(request, training.size(), visit, progress);
    // The digests are complete only once fitRule has made its first pass, so this call cannot move
    // above it.
    writeFitPreset(call.value("out"), call.rules, request, fit, fitDigest(rule->command, digests));
    const imaging::Scores& fitted = fit.scores;
    std::printf("%s %s %.6f over %d pictures (precision %.6f, recall %.6f)\n",
                std::string(rule->command).c_str(), imaging::objectiveText(objective).c_str(),
                fit.reached, fit.pictures, fitted.precision, fitted.recall);
    return 0;
}
