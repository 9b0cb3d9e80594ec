#pragma once
// Batch results as JSON Lines: one compact object per input, in input order,
// then one {"summary": {…}} object. The summary is drawn from the result
// lines alone, so a batch and a merge of its shards give the same one.

#include "imaging/Scores.h"

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>

namespace jsonlines {

// The keys a result line and the summary share.
inline constexpr const char* kIndex = "index"; // the input's place in the whole, unsharded run
inline constexpr const char* kError = "error";
inline constexpr const char* kSummary = "summary";
inline constexpr const char* kInputs = "inputs"; // inputs of the whole run, every shard's
inline constexpr const char* kShard = "shard";   // "I/N", in a shard's own summary only

// Totals over result lines, added in input order.
class Summary {
public:
    void add(const QJsonObject& line);
    // {"pictures", "succeeded", "failed", "pixels", "marked", "fraction",
    // "ms", "inputs"} and, when any picture was scored, the counts "tp",
    // "fp", "fn", "tn" over all pixels with their "precision", "recall",
    // "f1", "iou", and "mean": the mean of each figure per scored picture.
    QJsonObject toJson(qint64 inputs) const;
    bool anyFailed() const { return m_failed > 0; }

private:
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
