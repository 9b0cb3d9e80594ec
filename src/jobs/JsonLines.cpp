/*
 * Checks the figures of result lines, totals them and turns the totals into the summary object.
 * badFigure and Summary::add both read counts through wholeNumber, so they agree on what a valid
 * count is; add takes an invalid one as 0 rather than let it into the arithmetic. add keeps
 * running sums, overall and per group, and passes each line that did not fail on to a HeadTally.
 * toJson derives ratios and means from those sums without changing them, so lines can still be
 * added afterwards.
 */
#include "jobs/JsonLines.h"

#include "imaging/Scores.h"

#include <QJsonDocument>

#include <cmath>

namespace jsonlines {

namespace {

// The figures of a line that are counts, and the ratios and times.
constexpr const char* kCounts[] = {"marked",
                                   "tp",
                                   "fp",
                                   "fn",
                                   "tn",
                                   headlines::kFaces,
                                   headlines::kHits,
                                   headlines::kMisses,
                                   headlines::kFalseHeads};
constexpr const char* kRatios[] = {"fraction", "precision", "recall", "f1", "iou"};

// The largest side a picture has: the cap in pixels (a picture one pixel high).
constexpr std::int64_t kMaxSide = std::int64_t(1) << 26;

} // namespace

std::optional<std::int64_t> wholeNumber(const QJsonObject& object, const char* key,
                                        std::int64_t highest) {
    // An absent key gives an undefined value, which is no double, so it is turned away together
    // with strings and nulls.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) return std::nullopt;
    // NaN fails both comparisons below, and the negation around them makes that a refusal. With a
    // highest of 100, 3.0 gives 3, while 3.5, -1 and 101 give nothing.
    const double number = value.toDouble();
    // Compared as doubles first: converting 1e300 to an integer is undefined.
    if (!(number >= 0 && number <= double(highest)) || number != std::floor(number))
        return std::nullopt;
    return std::int64_t(number);
}

std::optional<std::string> badFigure(const QJsonObject& line) {
    // An absent key is no fault, here or in the checks below: a figure is reported only when it is
    // present and malformed. A side of 0 passes.
    for (const char* side : {"width", "height"})
        if (line.contains(QLatin1String(side)) && !wholeNumber(line, side, kMaxSide)) return side;
    for (const char* count : kCounts)
        if (line.contains(QLatin1String(count)) && !wholeNumber(line, count)) return count;
    // value() is undefined for an absent ratio, but an explicit null counts as present and is
    // refused.
    for (const char* ratio : kRatios) {
        const QJsonValue value = line.value(QLatin1String(ratio));
        if (!value.isUndefined() && !(value.isDouble() && std::isfinite(value.toDouble())))
            return ratio;
    }
    const QJsonValue ms = line.value(QLatin1String("ms"));
    if (!ms.isUndefined() && !(ms.isDouble() && ms.toDouble() >= 0 && std::isfinite(ms.toDouble())))
        return "ms";
    return std::nullopt;
}

bool Summary::add(const QJsonObject& line) {
    // Every figure as a whole number in range first (0 for one that is not),
    // then every sum checked: the totals never wrap.
    const auto count = [&](const char* key) { return wholeNumber(line, key).value_or(0); };
    // All sums go into a copy, which replaces the summary only when every one of them held. An
    // overflow at any step, the heads included, so leaves the earlier totals untouched.
    Summary next = *this;
    const auto sum = [](auto& total, std::int64_t value) {
        return !__builtin_add_overflow(total, value, &total);
    };
    // Once ok is false, the && chains below skip the remaining checked sums. The plain double
    // additions still run, but only on the copy that is then dropped.
    bool ok = sum(next.m_pictures, 1);
    next.m_ms += line.value("ms").toDouble();
    // A failed line counts as a picture and adds its time, but none of its pixels, scores or
    // heads.
    if (line.contains(kError)) {
        ok = ok && sum(next.m_failed, 1);
    } else {
        // Both sides are at most 2^26, so the product is at most 2^52 and cannot overflow before
        // the checked sum sees it.
        const std::int64_t pixels = wholeNumber(line, "width", kMaxSide).value_or(0) *
                                    wholeNumber(line, "height", kMaxSide).value_or(0);
        ok = ok && sum(next.m_pixels, pixels) && sum(next.m_marked, count("marked"));
        // The presence of "tp" is what makes a line scored. Each such line raises m_scored, the
        // divisor of the means, by one; a ratio it lacks is read as 0 and pulls the mean down.
        if (line.contains("tp")) {
            ok = ok && sum(next.m_scored, 1) && sum(next.m_tp, count("tp")) &&
                 sum(next.m_fp, count("fp")) && sum(next.m_fn, count("fn")) &&
                 sum(next.m_tn, count("tn"));
            next.m_precision += line.value("precision").toDouble();
            next.m_recall += line.value("recall").toDouble();
            next.m_f1 += line.value("f1").toDouble();
            next.m_iou += line.value("iou").toDouble();
            // Each group's counts are part of the totals just checked.
            const QJsonValue group = line.value(kGroup);
            if (ok && group.isString()) {
                // A new group starts from zeros. These additions are unchecked, which holds only
                // because ok was tested first and counts are never negative: a group's sum cannot
                // exceed the total it is part of.
                GroupScores& g = next.m_groups[group.toString()];
                ++g.pictures;
                g.tp += count("tp"), g.fp += count("fp"), g.fn += count("fn"), g.tn += count("tn");
                g.precision += line.value("precision").toDouble();
                g.recall += line.value("recall").toDouble();
                g.f1 += line.value("f1").toDouble();
                g.iou += line.value("iou").toDouble();
            }
        }
        ok = ok && next.m_heads.add(line);
    }
    if (ok) *this = next;
    return ok;
}

QJsonObject Summary::toJson(qint64 inputs, Counted counted) const {
    QJsonObject summary{
        {counted == Counted::Videos ? "videos" : "pictures", m_pictures},
        {"succeeded", m_pictures - m_failed},
        {"failed", m_failed},
        {"pixels", m_pixels},
        // Each line's time is in whole microseconds; so is their sum, without
        // the binary fractions that adding them leaves (0.1 + 0.2).
        {"ms", std::round(m_ms * 1000) / 1000},
        {kInputs, inputs},
    };
    if (counted == Counted::Videos) summary.remove("pixels");
    if (counted == Counted::MarkedPictures) {
        summary["marked"] = m_marked;
        summary["fraction"] = m_pixels > 0 ? double(m_marked) / double(m_pixels) : 0.0;
    }
    if (m_scored > 0) {
        // Pooled figures come from the summed counts, so a large picture weighs more than a small
        // one. The mean below weighs each scored picture alike: F1 values of 0.5 and 1.0 give
        // 0.75, whatever the sizes.
        const imaging::Scores total = imaging::scoresFromCounts(m_tp, m_fp, m_fn, m_tn);
        putScores(summary, total);
        const double n = double(m_scored);
        summary["mean"] = QJsonObject{{"pictures", m_scored},
                                      {"precision", m_precision / n},
                                      {"recall", m_recall / n},
                                      {"f1", m_f1 / n},
                                      {"iou", m_iou / n}};
    }
    m_heads.put(summary);
    if (!m_groups.empty()) {
        QJsonObject groups;
        // These point at keys inside m_groups, which stay in place because the map does not change
        // during the loop.
        const QString* worst = nullptr;
        const QString* best = nullptr;
        double worstF1 = 0, bestF1 = 0;
        for (const auto& [name, g] : m_groups) {
            const imaging::Scores pooled = imaging::scoresFromCounts(g.tp, g.fp, g.fn, g.tn);
            QJsonObject group{{"pictures", g.pictures}};
            putScores(group, pooled);
            // Never 0: add creates a group and counts its first picture in the same step.
            const double n = double(g.pictures);
            group["mean"] = QJsonObject{{"precision", g.precision / n},
                                        {"recall", g.recall / n},
                                        {"f1", g.f1 / n},
                                        {"iou", g.iou / n}};
            groups[name] = group;
            // The null tests let the first group set both ends. The comparisons are strict, so on
            // a tie the group earlier in the map's key order stays. F1 values of 0.6 and 0.9 give
            // a gap of 0.3; a single group is both worst and best, with a gap of 0.
            if (!worst || pooled.f1 < worstF1) worst = &name, worstF1 = pooled.f1;
            if (!best || pooled.f1 > bestF1) best = &name, bestF1 = pooled.f1;
        }
        summary[kGroups] = groups;
        summary[kWorst] = QJsonObject{
            {"group", *worst}, {"f1", worstF1}, {"best", *best}, {"gap", bestF1 - worstF1}};
    }
    return summary;
}

QByteArray line(const QJsonObject& object) {
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and ends the object.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

void putScores(QJsonObject& object, const imaging::Scores& scores) {
    // The casts select QJsonValue's 64-bit integer constructor, so counts are not stored through a
    // double.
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
