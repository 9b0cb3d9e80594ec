#pragma once
// Batch results as JSON Lines: one compact object per input, in input order,
// then one {"summary": {…}} object. The summary is drawn from the result
// lines alone, so a batch and a merge of its shards give the same one.

#include "imaging/Scores.h"
#include "jobs/BatchCommands.h"
#include "jobs/HeadJudging.h"

#include <QByteArray>
#include <QJsonObject>

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace jsonlines {

// The keys a result line and the summary share.
inline constexpr const char* kIndex = "index"; // the input's place in the whole, unsharded run
inline constexpr const char* kError = "error";
inline constexpr const char* kSummary = "summary";
inline constexpr const char* kInputs = "inputs"; // inputs of the whole run, every shard's
inline constexpr const char* kShard = "shard";   // "I/N", in a shard's summary and lines
// A digest of what a run is (its command, preset and inputs): every shard of
// one run has the same, so lines of two runs are never merged into one table.
// In the summary, and in every line of a shard.
inline constexpr const char* kRun = "run";
// In the last line of a run that stopped before its end: why.
inline constexpr const char* kStopped = "stopped";
// The batch's command, in the summary: "hsv", "head", "info".
inline constexpr const char* kCommand = "command";
// A scored picture's group under --group-by or --groups, in its line; the
// summary's breakdown by it, and its worst group.
inline constexpr const char* kGroup = "group";
inline constexpr const char* kGroups = "groups";
inline constexpr const char* kWorst = "worst";

// The largest count a line may carry: doubles hold every whole number up to
// 2^53 exactly, and sums of such counts stay far from overflowing.
inline constexpr std::int64_t kMaxCount = std::int64_t(1) << 53;

// The whole number under `key` when it is one from 0 to `highest`; else
// nothing (absent, fractional, negative, too large, or no number at all).
std::optional<std::int64_t> wholeNumber(const QJsonObject& object, const char* key,
                                        std::int64_t highest = kMaxCount);

// Whether a result line's figures are those a batch writes: whole counts
// within range, sizes a picture can have, finite times and ratios. The key
// at fault, or nothing.
std::optional<std::string> badFigure(const QJsonObject& line);

// Totals over result lines, added in input order.
class Summary {
public:
    // Checked sums: false (and nothing added) when a total would overflow,
    // which only lines not written by a batch can make happen.
    bool add(const QJsonObject& line);
    // {"pictures", "succeeded", "failed", "pixels", "marked", "fraction",
    // "ms", "inputs"} and, when any picture was scored, the counts "tp",
    // "fp", "fn", "tn" over all pixels with their "precision", "recall",
    // "f1", "iou", and "mean": the mean of each figure per scored picture.
    // Without marks "marked" and "fraction" mean nothing and are left out;
    // for videos "pixels" too, and "videos" counts them.
    // When lines carry a "group": under "groups" each group's pooled counts
    // and figures with its "pictures" and "mean" as above, and under "worst"
    // the group of the lowest pooled F1 ("group", "f1"), the best one
    // ("best") and the gap between their F1 ("gap").
    // When lines judge heads against marked faces (head --faces), the
    // figures of HeadTally, by group too.
    QJsonObject toJson(qint64 inputs, Counted counted = Counted::MarkedPictures) const;
    bool anyFailed() const { return m_failed > 0; }

private:
    // A group's scored pictures: their pooled counts and the sums of their
    // figures.
    struct GroupScores {
        qint64 pictures = 0;
        std::int64_t tp = 0, fp = 0, fn = 0, tn = 0;
        double precision = 0, recall = 0, f1 = 0, iou = 0;
    };
    std::map<QString, GroupScores> m_groups;
    // Heads against marked faces (head --faces).
    HeadTally m_heads;

    qint64 m_pictures = 0, m_failed = 0, m_pixels = 0, m_marked = 0, m_scored = 0;
    double m_ms = 0;
    std::int64_t m_tp = 0, m_fp = 0, m_fn = 0, m_tn = 0;
    double m_precision = 0, m_recall = 0, m_f1 = 0, m_iou = 0;
};

// One line: the object in compact JSON and a newline.
QByteArray line(const QJsonObject& object);

// Writes a score's counts and figures into a result line or the summary
// under their keys: tp, fp, fn, tn, precision, recall, f1, iou.
void putScores(QJsonObject& object, const imaging::Scores& scores);

} // namespace jsonlines
