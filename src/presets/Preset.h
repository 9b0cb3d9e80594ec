#pragma once
// A preset: values for the bounds of every per-pixel rule and the head
// detection's radius range, kept as a small JSON file people can write by
// hand and share:
//
//   {"hsv":  {"hue": [0, 1.388], "saturation": [0.23, 0.63], "value": [0.35, 1]},
//    "crcb": {"cr": [133, 173], "cb": [77, 127]},
//    "bw":   {"red": 160},
//    "edge": {"threshold": 85},
//    "head": {"radius": [16, 25], "scale": 1, "score": "face", "minScore": 400}}
//
// Each rule is an object under its command-line name; each of its preset keys
// (RuleBound::presetKey) is a number when one bound has it, and an array of
// numbers in the order of the rule's bounds when several share it. A rule or
// key left out keeps its default (a head without a score is "edge" with its
// defaults); an unknown key, a value of the wrong type
// or one outside its slider's range is refused with a message naming it. A
// rule added to the rule table appears here without more code.

#include "detectors/ProgramHeadScores.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadScores.h"
#include "imaging/PixelRules.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace presets {

// What `quorvane-cli fit` records of how a preset was fitted (the rule, the
// objective, the score reached, the picture count, a digest of the inputs):
// an object for people to read, which the program does not interpret.
inline constexpr std::string_view kFitSection = "fit";

// The head detection's section and its range.
inline constexpr std::string_view kHeadSection = "head";
inline constexpr std::string_view kRadiusKey = "radius";
// How much the head detection reduces the picture before it searches: 1 (the
// picture as it is), 0.5, 0.25, or "auto".
inline constexpr std::string_view kScaleKey = "scale";
// The head score by its name in detectors::programHeadScores() ("edge" unless given);
// its numbers sit beside it under their own keys ("minScore": 400).
inline constexpr std::string_view kScoreKey = "score";
// A radius of 0 cannot be searched (its outline divides 0 by 0), and no more
// radii than the outline table holds (25) are searched at once.
inline constexpr int kRadiusLowest = 1;
inline constexpr int kDefaultMinRadius = ::kDefaultMinRadius;
inline constexpr int kDefaultMaxRadius = ::kDefaultMaxRadius;

// A preset file larger than this is refused before it is read: a hand-written
// preset takes a few hundred bytes.
inline constexpr qint64 kMaxPresetBytes = 1 << 20;

struct Preset {
    // Rule command ("hsv") → its bound values, one per RuleBound, in order.
    std::map<std::string, std::vector<double>, std::less<>> bounds;
    int minRadius = kDefaultMinRadius;
    int maxRadius = kDefaultMaxRadius;
    // The head detection's reduction: 1, 2, 4, or kAutoReduction (0).
    int headReduction = 1;
    // The head score (a name of detectors::programHeadScores()) and its numbers, one
    // per ScoreNumber of its row in order; empty: the row's defaults.
    std::string headScore{imaging::defaultHeadScore().name};
    std::vector<double> headNumbers;
    // A rule that carries a learned model (PixelRule::carriesModel) → the
    // model file its section names, as written there ("model": "skin.qvhist",
    // relative to the preset's folder), and its colour space ("space": "hsv").
    // The model's counts follow the rule's bounds in `bounds`.
    struct ModelFile {
        QString path;
        std::string space;
    };
    std::map<std::string, ModelFile, std::less<>> models;
};

// The section keys of a rule that carries a model: the model file and the
// colour space it must be in. A model file larger than kMaxModelBytes is
// refused before it is read (the largest model, 64 levels, takes 4 MiB).
inline constexpr std::string_view kModelKey = "model";
inline constexpr std::string_view kSpaceKey = "space";
inline constexpr qint64 kMaxModelBytes = 24 + 16 * 64 * 64 * 64;

// The reduction a scale names: "1", "0.5", "0.25" or "auto" (any case);
// nullopt for anything else.
std::optional<int> reductionOfScale(const QString& scale);
// The scale of a reduction, as reductionOfScale reads it: "1", "0.5", "0.25", "auto".
QString scaleOfReduction(int reduction);
// The most radii a range may span at a reduction: 25 at 1, where one search
// takes the range as it is; 49 at 0.5 and 97 at 0.25, whose halved or
// quartered radii still number at most 25; any number for auto, which picks
// its own range.
int widestRadiusSpan(int reduction);

// Every rule with its default bounds, and the radii 16 to 25: what the program
// starts with.
Preset defaultPreset();
Preset defaultPreset(std::span<const imaging::PixelRule> rules);

// A preset from JSON text, over the defaults. EConvertError naming the key for
// text that is not a JSON object, an unknown section or key, a key given
// twice or holding a control character (shown as \uXXXX), a value of the
// wrong type or outside its range.
Preset parsePreset(const QByteArray& json);
// With these rules and head scores (the program's are imaging::pixelRules()
// and detectors::programHeadScores()).
Preset parsePreset(const QByteArray& json, std::span<const imaging::PixelRule> rules,
                   std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores());

// The same from a file: EFOpenError "Cannot open file <path>" when it cannot
// be read, EConvertError for a file larger than kMaxPresetBytes or its content.
Preset loadPresetFile(const QString& path);
Preset
loadPresetFile(const QString& path, std::span<const imaging::PixelRule> rules,
               std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores());

// The preset as JSON: every rule of the preset and the radius range.
QByteArray presetJson(const Preset& preset);
QByteArray
presetJson(const Preset& preset, std::span<const imaging::PixelRule> rules,
           std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores());

// The model file a preset at presetPath names for a rule: the preset's name
// with .qvhist (as quorvane-cli fit writes it) for the first model, and
// <name>.<rule>.qvhist for another in the same preset.
QString modelFileName(const QString& presetPath, std::string_view command, bool first = true);

// Writes presetJson to the file: EFCreateError "Cannot create file <path>"
// when it cannot be written (an existing file is then left as it was). The
// learned model a rule's values carry is written beside it under
// modelFileName, and the preset names it (EConvertError for values that
// hold a damaged model).
void savePresetFile(const Preset& preset, const QString& path,
                    std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores());

// The rule's values in the preset; std::out_of_range for a rule the preset
// does not hold.
std::span<const double> boundsOf(const Preset& preset, const imaging::PixelRule& rule);

} // namespace presets
