/*
 * Fits a pixel rule to pairs of pictures and masks in parts that can be worked on separately. Each
 * share of pairs is reduced to counts, kept as bytes; the shares' bytes are added up again and the
 * fit is made from the sum, without the pictures. Rules that carry a model are counted in a
 * histogram, the others in box counts, and every step must make that same choice for its bytes to
 * be readable. A fitted model can then go through a second round of shares that searches
 * candidates around it. The last steps score the values on pairs and write them as a preset with a
 * record of the fit.
 */
#include "jobs/FitParts.h"

#include "base/Exceptions.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"
#include "jobs/PictureSteps.h"
#include "presets/Preset.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <string>

namespace {

// The length goes in first so that neighbouring fields cannot run together: "ab" then "c" hashes
// differently from "a" then "bc".
void addBytes(QCryptographicHash& hash, const QByteArray& bytes) {
    const qint64 length = bytes.size();
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
    hash.addData(bytes);
}

// The size is hashed before the pixels, as a 2x8 and a 4x4 picture could otherwise give the same
// bytes. Rows are taken at their full stride.
void addPixels(QCryptographicHash& hash, const TBitmap& image) {
    const qint64 size[2] = {image.width(), image.height()};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(size), sizeof size));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.bits()),
                                qsizetype(image.stride() * std::size_t(image.height()))));
}

imaging::HistogramCounts histogramOfShares(std::span<const std::vector<std::uint8_t>> shares) {
    imaging::HistogramCounts counts;
    for (const std::vector<std::uint8_t>& share : shares)
        counts.add(imaging::HistogramCounts::fromBytes(share));
    return counts;
}

// The bytes carry counts for one rule, so the shares must have been counted with the rule passed
// here.
imaging::BoxCounts boxOfShares(const imaging::PixelRule& rule,
                               std::span<const std::vector<std::uint8_t>> shares) {
    imaging::BoxCounts counts(rule);
    for (const std::vector<std::uint8_t>& share : shares)
        counts.add(imaging::BoxCounts::fromBytes(rule, share));
    return counts;
}

// The number of candidates is taken from the search itself and used both for the sum and for
// reading each share, so the two always have the same length.
imaging::SkinCandidateCounts candidatesOfShares(std::span<const std::vector<std::uint8_t>> shares) {
    const std::size_t candidates = imaging::SkinSearch::candidates();
    imaging::SkinCandidateCounts counts(candidates);
    for (const std::vector<std::uint8_t>& share : shares)
        counts.add(imaging::SkinCandidateCounts::fromBytes(candidates, share));
    return counts;
}

} // namespace

// Leaves both bitmaps filled and equal in size, or throws. An error from the picture passes
// through as it is, while one from the mask is thrown again with the mask's name in front, so the
// reader can tell which file of the pair failed.
void readFitPair(const FitPair& pair, TBitmap& picture, TBitmap& mask) {
    picture = readPixels(pair.picture);
    try {
        mask = readPixels(pair.mask);
    } catch (const Exception& e) {
        throw EInvalidGraphic("The mask " + files::messageName(pair.mask) + ": " + e.message());
    }
    // Every caller here hands the two bitmaps on together, so a 320x240 mask for a 640x480 picture
    // has to stop here.
    if (mask.width() != picture.width() || mask.height() != picture.height())
        throw EInvalidGraphic("The mask " + files::messageName(pair.mask) + " is " +
                              std::to_string(mask.width()) + "x" + std::to_string(mask.height()) +
                              ", not the picture's " + std::to_string(picture.width()) + "x" +
                              std::to_string(picture.height()));
}

// Covers the relative path and the decoded pixels, not the files' own bytes or the folder they lie
// in. Renaming a picture within its set therefore changes the digest; moving the whole set does
// not.
QByteArray pairDigest(const QString& relative, const TBitmap& picture, const TBitmap& mask) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addBytes(hash, relative.toUtf8());
    addPixels(hash, picture);
    addPixels(hash, mask);
    return hash.result();
}

QString fitDigest(std::string_view command, const std::vector<QByteArray>& parts) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addBytes(hash, QByteArray(command.data(), qsizetype(command.size())));
    // The parts go in without lengths, which is unambiguous for digests of one fixed size such as
    // pairDigest gives. Their order counts, so the same pairs in another order give another
    // digest.
    for (const QByteArray& part : parts)
        hash.addData(part);
    // The first 16 hex digits, or 64 bits, of the SHA-256.
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// Reads one pair at a time, so memory does not grow with the pictures of a share. The digests come
// out in the order of the pairs.
FitShare countFitShare(const imaging::PixelRule& rule, std::span<const FitPair> pairs,
                       imaging::TruthSkin skin) {
    checkFittable(rule);
    FitShare share;
    std::optional<imaging::BoxCounts> box;
    imaging::HistogramCounts histogram;
    // Whether `box` is set decides below which of the two counters is filled and written out.
    if (!rule.carriesModel) box.emplace(rule);
    for (const FitPair& pair : pairs) {
        TBitmap picture, mask;
        readFitPair(pair, picture, mask);
        share.digests.push_back(pairDigest(pair.relative, picture, mask));
        if (box)
            box->add(picture, mask, skin);
        else
            histogram.add(picture, mask, skin);
    }
    share.counts = box ? box->bytes() : histogram.bytes();
    return share;
}

// Works on the sum of all shares alone, so no picture is read here. The shares must come from
// countFitShare or sumFitShares with the same rule.
FittedRule fitOfShares(const FitRequest& request,
                       std::span<const std::vector<std::uint8_t>> shares) {
    const imaging::PixelRule& rule = *request.rule;
    checkFittable(rule);
    FittedRule fitted;
    if (rule.carriesModel) {
        const imaging::HistogramCounts counts = histogramOfShares(shares);
        imaging::HistogramFit fit =
            imaging::fitHistogram(counts, request.space, request.levels, request.objective);
        // Must come before the model is moved out of `fit` below, since packing reads it.
        fitted.values = imaging::packModel(fit.threshold, fit.model);
        fitted.scores = fit.scores;
        fitted.reached = fit.objective;
        fitted.model = std::move(fit.model);
        fitted.pictures = counts.pictures();
    } else {
        const imaging::BoxCounts counts = boxOfShares(rule, shares);
        const imaging::BoxFit fit = imaging::fitBox(counts, request.objective);
        fitted.values = fit.bounds;
        fitted.scores = fit.scores;
        fitted.reached = fit.objective;
        fitted.pictures = counts.pictures();
    }
    return fitted;
}

// The sum has the same form as a single share, so it can be passed on as one: shares 1 to 4 may be
// summed as 1+2 and 3+4, and those two sums given to fitOfShares.
std::vector<std::uint8_t> sumFitShares(const imaging::PixelRule& rule,
                                       std::span<const std::vector<std::uint8_t>> shares) {
    checkFittable(rule);
    return rule.carriesModel ? histogramOfShares(shares).bytes()
                             : boxOfShares(rule, shares).bytes();
}

std::vector<std::uint8_t> searchFitShare(const std::vector<double>& model,
                                         std::span<const FitPair> pairs, imaging::TruthSkin skin) {
    FittedRule fitted;
    // Besides checking the values, this unpacks the model into `fitted`, which the search is built
    // from.
    if (model.empty() || !imaging::modelOfValues(model, fitted.model))
        throw std::invalid_argument("the values hold no learned model to search candidates of");
    fitted.values = model;
    imaging::SkinSearch search = candidateSearchOf(fitted);
    for (const FitPair& pair : pairs) {
        TBitmap picture, mask;
        readFitPair(pair, picture, mask);
        search.add(picture, mask, skin);
    }
    return search.counts().bytes();
}

// `fitted` must hold the model the shares were searched with: both sides build their candidates
// from it, and the shares bring only counts. The outcome is left in `fitted`.
void searchOfShares(FittedRule& fitted, const FitRequest& request,
                    std::span<const std::vector<std::uint8_t>> shares) {
    imaging::SkinSearch search = candidateSearchOf(fitted);
    search.add(candidatesOfShares(shares));
    takeBestCandidate(fitted, search, request.objective);
}

std::vector<std::uint8_t> sumSearchShares(std::span<const std::vector<std::uint8_t>> shares) {
    return candidatesOfShares(shares).bytes();
}

// Adds up pixels over the whole share, so large pictures weigh more. With tp 90, fn 10 in one
// picture and tp 0, fn 1 in another, the pooled recall is 90/101, about 0.89, not the mean 0.45.
// Only the four counts are filled in; ratios are for the caller to work out once all shares are
// added.
imaging::Scores checkFitShare(const imaging::PixelRule& rule, const std::vector<double>& values,
                              std::span<const FitPair> pairs, imaging::TruthSkin skin) {
    // Prepared once for all pairs, as the values do not change between them.
    const imaging::PreparedRule prepared(rule, values, imaging::pixelKernels());
    imaging::Scores pooled;
    for (const FitPair& pair : pairs) {
        TBitmap picture, mask, work;
        readFitPair(pair, picture, mask);
        prepared.run(picture, work);
        const imaging::Scores s =
            imaging::scoreResultAgainstTruth(rule, picture, work, values, mask, skin);
        pooled.tp += s.tp, pooled.fp += s.fp, pooled.fn += s.fn, pooled.tn += s.tn;
    }
    return pooled;
}

void writeFitPreset(const QString& outPath, std::span<const imaging::PixelRule> rules,
                    const FitRequest& request, const FittedRule& fitted, const QString& digest) {
    const imaging::PixelRule& rule = *request.rule;
    const std::string command(rule.command);
    // A model is written beside the preset, and the preset names it relative
    // to its own folder.
    presets::Preset preset = presets::defaultPreset(rules);
    // Kept outside the branch so that the model's file stays uncommitted until the preset's text
    // is complete.
    std::optional<files::AtomicFile> modelOut;
    if (rule.carriesModel) {
        const QString modelName = presets::modelFileName(outPath, rule.command);
        const std::vector<std::uint8_t> bytes = imaging::writeModelFile(fitted.model);
        modelOut.emplace(QFileInfo(outPath).dir().filePath(modelName));
        modelOut->write(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        // The values of a model rule begin with the rule's bounds and go on with the packed model.
        // Only the bounds belong in the preset: with 1 bound and 1001 values, the other 1000 are
        // left to the model file.
        preset.bounds[command] = std::vector<double>(
            fitted.values.begin(), fitted.values.begin() + std::ptrdiff_t(rule.bounds.size()));
        preset.models[command] = {modelName,
                                  std::string(imaging::histogramSpaceName(request.space))};
    } else {
        preset.bounds[command] = fitted.values;
    }
    // The preset's own text is parsed again so that the record of the fit can be added as one more
    // section beside what it writes.
    QJsonObject json = QJsonDocument::fromJson(presets::presetJson(preset, rules)).object();
    QJsonObject record;
    record["rule"] = QString::fromStdString(command);
    record["objective"] = QString::fromStdString(imaging::objectiveText(request.objective));
    record["score"] = fitted.reached;
    record["f1"] = fitted.scores.f1;
    record["precision"] = fitted.scores.precision;
    record["recall"] = fitted.scores.recall;
    record["pictures"] = fitted.pictures;
    record["digest"] = digest;
    if (rule.carriesModel) {
        record["space"] = QString::fromUtf8(imaging::histogramSpaceName(request.space).data());
        record["levels"] = request.levels;
    }
    json[QString::fromUtf8(presets::kFitSection.data(), qsizetype(presets::kFitSection.size()))] =
        record;
    // The model is committed before the preset that names it, so the new preset does not appear
    // while its model is still missing. If this commit throws, the preset is not written.
    if (modelOut) modelOut->commit();
    files::AtomicFile out(outPath);
    out.write(QJsonDocument(json).toJson(QJsonDocument::Indented));
    out.commit();
}
