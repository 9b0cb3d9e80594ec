#pragma once
// The steps the image commands take on one picture, shared by the single
// commands and the batch, so that a batch computes exactly what the single
// command computes and refuses exactly what it refuses.

#include "detectors/ProgramHeadScores.h"
#include "imaging/HeadScores.h"
#include "imaging/PixelRules.h"
#include "imaging/TBitmap.h"

#include "files/InputFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace presets {
struct Preset;
}

// The source image of a command that needs pixels, read as readSourceImage
// reads it. A picture without pixels (a 0-byte bitmap reads as 0 × 0) is
// refused naming the input: no rule or search has anything to work on, and
// going on would only fail later with a message about the output.
TBitmap readPixels(const QString& path);

// The radii of a head search given on the command line, refused as a preset
// refuses them: a smallest radius above the largest, or a radius below 1
// (EConvertError naming the two by the caller's names). A
// smallest radius of 0 is left to the search, which fails on it as the
// window's button does.
void checkRadii(std::int32_t minRadius, std::int32_t maxRadius, std::string_view minName,
                std::string_view maxName);

// The search a preset asks for: its score and numbers (the score's defaults
// where it gives none), its radii and scale, its edge and hsv bounds.
// EHeadScoreError for a score or numbers the table refuses.
// The score is looked up among `scores` (the program's by default).
imaging::HeadRequest
headRequestOf(const presets::Preset& preset,
              std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores());

// A front end's choices over a request: the score NAME (the numbers start
// again from that score's defaults, unless it is the preset's own score), then
// each number as KEY=VALUE. UsageError for a word that is no KEY=VALUE;
// EHeadScoreError naming the score, key or value it refuses.
void chooseHeadScore(
    imaging::HeadRequest& request, const QString& score, const QStringList& numbers,
    std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores());
// The same with the numbers given by key (a call from code, not words):
// EHeadScoreError naming the key or value it refuses, NaN included.
void chooseHeadScore(
    imaging::HeadRequest& request, const QString& score,
    const std::map<std::string, double>& numbers,
    std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores());

// More heads than any picture holds: a bound on the search's answer list.
inline constexpr int kMaxTop = 100;

// A top K as words give it: UsageError ("{top} needs …") unless K is a whole
// number from 1 to kMaxTop.
int parseTop(const QString& text);

// The rule among `rules` whose command-line name is `command`; nullptr for
// none. Every lookup of a rule by a name from outside goes through it.
const imaging::PixelRule* findRule(std::span<const imaging::PixelRule> rules,
                                   std::string_view command);
// "There is no rule 'X'; the rules are hsv, rgb, …": for a name findRule
// did not find, listing what it could have been.
std::string noRuleMessage(std::span<const imaging::PixelRule> rules, std::string_view command);

// The files a run reads, by device and inode, so that no output replaces one
// of them under whatever name: a result never overwrites its source.
class SourceFiles {
public:
    // Remembers an input that exists (others cannot be overwritten).
    void add(const QString& path);
    // EFCreateError naming both when `output` is one of the inputs.
    void refuseOutput(const QString& output) const;
    bool empty() const { return m_files.empty(); }

private:
    std::map<files::FileIdentity, QString> m_files;
};
