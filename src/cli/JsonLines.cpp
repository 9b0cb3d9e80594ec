/*
 * Adds up a batch's result lines one at a time and turns the totals into the summary object, and
 * writes objects out as lines of text. Summary::add only accumulates; the divisions wait for
 * toJson, which derives the fraction, the overall scores and the means once all lines are in.
 * putScores keeps the score keys in one place for result lines and summary alike.
 */
#include "cli/JsonLines.h"

#include "imaging/Scores.h"

#include <QJsonDocument>

namespace jsonlines {

void Summary::add(const QJsonObject& line) {
    ++m_pictures;
    m_ms += line.value("ms").toDouble();
    // A failed picture counts in pictures, failed and ms only, so its size never dilutes the
    // marked fraction.
    if (line.contains(kError)) {
        ++m_failed;
        return;
    }
    m_pixels += qint64(line.value("width").toDouble()) * qint64(line.value("height").toDouble());
    m_marked += qint64(line.value("marked").toDouble());
    if (line.contains("tp")) {
        ++m_scored;
        m_tp += std::int64_t(line.value("tp").toDouble());
        m_fp += std::int64_t(line.value("fp").toDouble());
        m_fn += std::int64_t(line.value("fn").toDouble());
        m_tn += std::int64_t(line.value("tn").toDouble());
        m_precision += line.value("precision").toDouble();
        m_recall += line.value("recall").toDouble();
        m_f1 += line.value("f1").toDouble();
        m_iou += line.value("iou").toDouble();
    }
}

QJsonObject Summary::toJson(qint64 inputs) const {
    QJsonObject summary{
        {"pictures", m_pictures},
        {"succeeded", m_pictures - m_failed},
        {"failed", m_failed},
        {"pixels", m_pixels},
        {"marked", m_marked},
        {"fraction", m_pixels > 0 ? double(m_marked) / double(m_pixels) : 0.0},
        {"ms", m_ms},
        {kInputs, inputs},
    };
    // Summed counts let large pictures weigh more, while mean weighs pictures alike: tp 90, fp 10
    // and tp 1, fp 9 give a precision of 91/110, about 0.83, but a mean of 0.5.
    if (m_scored > 0) {
        const imaging::Scores total = imaging::scoresFromCounts(m_tp, m_fp, m_fn, m_tn);
        putScores(summary, total);
        const double n = double(m_scored);
        summary["mean"] = QJsonObject{{"pictures", m_scored},
                                      {"precision", m_precision / n},
                                      {"recall", m_recall / n},
                                      {"f1", m_f1 / n},
                                      {"iou", m_iou / n}};
    }
    return summary;
}

QByteArray line(const QJsonObject& object) {
    // JSON escapes line breaks inside strings, so this newline is the only one.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

void putScores(QJsonObject& object, const imaging::Scores& scores) {
    object["tp"] = qint64(scores.tp);
    object["fp"] = qint64(scores.fp);
    object["fn"] = qint64(scores.fn);
    object["tn"] = qint64(scores.tn);
    object["precision"] = scores.precision;
    object["recall"] = scores.recall;
    object["f1"] = scores.f1;
    object["iou"] = scores.iou;
}

} // namespace jsonlines
