/*
 * Prepares and checks what a picture command works with: the pixels, the head search request, the
 * rule and the output path. A head request is built from a preset by headRequestOf and then
 * adjusted by chooseHeadScore, which changes it in place; both end by checking the numbers against
 * the chosen score. SourceFiles has to be given the inputs before it is asked about an output,
 * since it can refuse only files it has recorded. Refusals are thrown as exceptions, while
 * findRule returns null and leaves the caller to report it with noRuleMessage.
 */
#include "jobs/PictureSteps.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"
#include "imaging/HeadDetection.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "jobs/UsageError.h"
#include "pictures/ImageFiles.h"
#include "presets/Preset.h"

#include <cmath>
#include <map>
#include <string>

TBitmap readPixels(const QString& path) {
    TBitmap image = readSourceImage(path);
    if (image.empty())
        throw EInvalidGraphic("The picture " + files::messageName(path) + " is empty (" +
                              std::to_string(image.width()) + " x " +
                              std::to_string(image.height()) +
                              " pixels): there is nothing to "
                              "work on");
    return image;
}

void checkRadii(std::int32_t minRadius, std::int32_t maxRadius, std::string_view minName,
                std::string_view maxName) {
    // Builds the exception without throwing it, so each check below stays a single throw.
    const auto outside = [](std::string_view name, std::int32_t radius) {
        return EConvertError(std::string(name) + " has " + std::to_string(radius) +
                             ", outside its range " + std::to_string(presets::kRadiusLowest) +
                             " to " + std::to_string(kMaxRadius));
    };
    // 0 is the described program's own case: its outline divides 0 by 0.
    if (minRadius < 0) throw outside(minName, minRadius);
    // Tested before the order of the two, so a largest radius that is too small is reported as
    // such even when the smallest is above it. A pair of 5 and 3 gets past this line and fails on
    // the order.
    if (maxRadius < presets::kRadiusLowest) throw outside(maxName, maxRadius);
    if (minRadius > maxRadius)
        throw EConvertError(std::string(minName) + " " + std::to_string(minRadius) + " is above " +
                            std::string(maxName) + " " + std::to_string(maxRadius) +
                            ": the smallest radius comes first");
}

imaging::HeadRequest headRequestOf(const presets::Preset& preset,
                                   std::span<const imaging::HeadScoreRow> scores) {
    imaging::HeadRequest request;
    // The request keeps a pointer to the row, not a copy, so the score table must outlive the
    // request.
    request.row = &imaging::headScore(preset.headScore, scores);
    // Needs the row chosen above, because missing numbers are filled from its defaults; the check
    // that follows then sees the completed set.
    request.numbers = request.row->numbersOr(preset.headNumbers);
    imaging::checkScoreNumbers(*request.row, request.numbers);
    imaging::HeadSettings& settings = request.settings;
    settings.minRadius = preset.minRadius;
    settings.maxRadius = preset.maxRadius;
    settings.reduction = preset.headReduction;
    const std::span<const double> edge = presets::boundsOf(preset, imaging::pixelRule("edge"));
    // Copied into the request's own storage, since edge is only a view of bounds held elsewhere.
    settings.edgeBounds.assign(edge.begin(), edge.end());
    // The skin rule the face score asks about its ellipses, with the preset's bounds.
    const auto skin = preset.bounds.find(settings.skinRule);
    // Without an entry for the skin rule, skinBounds keeps the value a new request has.
    if (skin != preset.bounds.end()) settings.skinBounds = skin->second;
    return request;
}

namespace {

// --score NAME: the numbers start again from that score's defaults, unless
// it is the request's own score.
void chooseScore(imaging::HeadRequest& request, const QString& score,
                 std::span<const imaging::HeadScoreRow> scores) {
    if (score.isEmpty()) return;
    const imaging::HeadScoreRow& row = imaging::headScore(score.toStdString(), scores);
    // Rows are compared by address, so naming the request's own score keeps the numbers already
    // set. This relies on the caller passing the same table the request was built from; an equal
    // row in another table counts as a different score and resets them.
    if (&row != request.row) {
        request.row = &row;
        request.numbers = row.defaults();
    }
}

void setScoreNumber(imaging::HeadRequest& request, const std::string& key, double value) {
    // The key is resolved against the current row, so the score has to be chosen before any number
    // is set.
    request.numbers[request.row->numberIndex(key)] = value;
}

} // namespace

void chooseHeadScore(imaging::HeadRequest& request, const QString& score,
                     const QStringList& numbers, std::span<const imaging::HeadScoreRow> scores) {
    // The score goes first, because choosing another one replaces all the numbers and would
    // discard those set below.
    chooseScore(request, score, scores);
    for (const QString& word : numbers) {
        // Splits at the first '='. In "minScore=400" it is at 8, giving the key "minScore" and the
        // text "400". Without '=' the index is -1 and with an empty key it is 0; both leave ok
        // false and are refused.
        const qsizetype equals = word.indexOf('=');
        bool ok = false;
        const double value = equals > 0 ? word.mid(equals + 1).toDouble(&ok) : 0;
        if (!ok || !std::isfinite(value))
            throw UsageError("{number} needs KEY=VALUE with a number, such as minScore=400, not '" +
                             word.toStdString() + "'");
        setScoreNumber(request, word.left(equals).toStdString(), value);
    }
    // Checked once after all the words, so only the final set counts; when a key is repeated, its
    // last value stands. A throw on the way leaves the earlier changes in the request.
    imaging::checkScoreNumbers(*request.row, request.numbers);
}

void chooseHeadScore(imaging::HeadRequest& request, const QString& score,
                     const std::map<std::string, double>& numbers,
                     std::span<const imaging::HeadScoreRow> scores) {
    chooseScore(request, score, scores);
    for (const auto& [key, value] : numbers)
        setScoreNumber(request, key, value);
    // Values are not tested one by one here, so this check is what has to refuse a bad one, NaN
    // included.
    imaging::checkScoreNumbers(*request.row, request.numbers);
}

int parseTop(const QString& text) {
    bool ok = false;
    // A failed conversion gives 0 and clears ok. "1" and "100" pass; "0", "101" and "2.5" are
    // refused.
    const int top = text.toInt(&ok);
    if (!ok || top < 1 || top > kMaxTop)
        throw UsageError("{top} needs a whole number from 1 to " + std::to_string(kMaxTop));
    return top;
}

const imaging::PixelRule* findRule(std::span<const imaging::PixelRule> rules,
                                   std::string_view command) {
    // The first match wins, and the pointer returned leads into the caller's table, so it is valid
    // only as long as that table.
    for (const imaging::PixelRule& rule : rules)
        if (rule.command == command) return &rule;
    return nullptr;
}

std::string noRuleMessage(std::span<const imaging::PixelRule> rules, std::string_view command) {
    // The trailing space is also the marker for the loop: while the message still ends in it, no
    // rule has been added and no comma is due, which gives "hsv, rgb" without a leading comma.
    std::string message = "There is no rule '" + std::string(command) + "'; the rules are ";
    for (const imaging::PixelRule& rule : rules) {
        if (message.back() != ' ') message.append(", ");
        message.append(rule.command);
    }
    return message;
}

void SourceFiles::add(const QString& path) {
    files::FileIdentity identity;
    // emplace keeps the first path when the same file is added under a second name, so a refusal
    // names the input as it was first given.
    if (files::identify(path, identity)) m_files.emplace(identity, path);
}

void SourceFiles::refuseOutput(const QString& output) const {
    files::FileIdentity identity;
    // An output that cannot be identified, such as one not created yet, cannot be an input, so it
    // passes. With no inputs recorded the file is not looked up at all.
    if (m_files.empty() || !files::identify(output, identity)) return;
    // The search is by file identity rather than by path, so a hard link to an input is found
    // although its name differs.
    const auto input = m_files.find(identity);
    if (input == m_files.end()) return;
    throw EFCreateError("The output " + files::messageName(output) + " is the input " +
                        files::messageName(input->second) + ": a result never replaces its source");
}
