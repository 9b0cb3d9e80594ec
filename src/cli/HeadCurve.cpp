/*
 * Draws a head score's detection curve and writes it as JSON lines and a PNG. Each picture is
 * searched once at the lowest threshold, and its heads, matched to the marked faces, are gathered
 * as score and hit for the whole set and, with grouping, for the picture's group. curveOf turns a
 * gathered set into points by a running count over the sorted scores, while pointAt counts afresh
 * for one marked threshold. Both outputs are built in memory from the same list of curves and
 * committed at the end.
 */
#include "cli/HeadCurve.h"

#include "base/Exceptions.h"
#include "cli/CommandOptions.h"
#include "cli/Commands.h"
#include "cli/CurvePlot.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/HeadMarks.h"
#include "jobs/BatchInputs.h"
#include "jobs/Groups.h"
#include "jobs/HeadJudging.h"
#include "jobs/JsonLines.h"
#include "jobs/PictureSteps.h"
#include "presets/Preset.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <map>

#include <unistd.h>

namespace {

constexpr const char* kLinesName = "curve.jsonl";
constexpr const char* kPlotName = "curve.png";
constexpr const char* kAll = "all pictures";
// Heads judged per picture unless --top says: more than the pictures of
// crowds aside hold.
constexpr int kDefaultTop = 10;

// One head of the low-threshold search: its score and whether it took a face.
struct Judged {
    std::int32_t score;
    bool hit;
};

// What one set of pictures (all, or a group) gathers.
struct Gathered {
    // One entry per head found, from all pictures of the set together. The two counts below are
    // the denominators of false heads per picture and of recall, so they also grow for pictures in
    // which no head was found.
    std::vector<Judged> heads;
    std::int64_t pictures = 0, faces = 0;
};

// Works for any threshold, including one no head scores: with heads at 90 and 70, a threshold of
// 80 keeps only the first. Recall, precision and the rate are 0 where their denominator is 0.
DetectionPoint pointAt(const Gathered& g, double threshold) {
    DetectionPoint point;
    point.threshold = threshold;
    for (const Judged& head : g.heads)
        if (head.score >= threshold) (head.hit ? point.hits : point.falseHeads) += 1;
    point.recall = g.faces > 0 ? double(point.hits) / double(g.faces) : 0.0;
    point.falseHeadsPerPicture =
        g.pictures > 0 ? double(point.falseHeads) / double(g.pictures) : 0.0;
    const std::int64_t claims = point.hits + point.falseHeads;
    point.precision = claims > 0 ? double(point.hits) / double(claims) : 0.0;
    return point;
}

// A point at every score a head has, from the highest down: each threshold
// keeps the heads at or above it. A head's match does not depend on the
// heads below it (they are matched after it), so the heads kept at a
// threshold are matched as the search at that threshold would match them.
std::vector<DetectionPoint> curveOf(Gathered g) {
    // The set is taken by value, so sorting leaves the caller's order alone. The order among equal
    // scores does not matter, as a point is made only after the last of them.
    std::sort(g.heads.begin(), g.heads.end(),
              [](const Judged& a, const Judged& b) { return a.score > b.score; });
    std::vector<DetectionPoint> points;
    DetectionPoint running;
    for (std::size_t i = 0; i < g.heads.size(); ++i) {
        (g.heads[i].hit ? running.hits : running.falseHeads) += 1;
        // Equal scores pass a threshold together, so they share one point. With 2 faces and heads
        // 90 hit, 80 false, 80 hit, the points are 90 (recall 0.5, precision 1) and 80 (recall 1,
        // precision 2/3); nothing is added after the first 80.
        if (i + 1 < g.heads.size() && g.heads[i + 1].score == g.heads[i].score) continue;
        running.threshold = g.heads[i].score;
        running.recall = g.faces > 0 ? double(running.hits) / double(g.faces) : 0.0;
        running.falseHeadsPerPicture =
            g.pictures > 0 ? double(running.falseHeads) / double(g.pictures) : 0.0;
        // Needs no test for zero, because at least one head has been counted by now. A set without
        // heads never enters the loop and gives an empty curve.
        running.precision = double(running.hits) / double(running.hits + running.falseHeads);
        points.push_back(running);
    }
    return points;
}

// The qint64 casts pick one QJsonValue constructor; where std::int64_t is long, the plain value
// would be ambiguous.
QJsonObject pointJson(const DetectionPoint& p) {
    return {{"threshold", p.threshold},
            {headlines::kHits, qint64(p.hits)},
            {headlines::kFalseHeads, qint64(p.falseHeads)},
            {"recall", p.recall},
            {"falseHeadsPerPicture", p.falseHeadsPerPicture},
            {"precision", p.precision}};
}

} // namespace

int runHeadCurve(const CliCall& call) {
    if (!call.isSet("faces"))
        throw UsageError("curve head needs --faces: the marked faces to judge the heads by");
    if (!call.isSet("out")) throw UsageError("curve needs --out: the folder to write into");
    for (const char* option : {"truth", "truth-skin", "points"})
        if (call.isSet(option))
            throw UsageError(std::string("--") + option +
                             " is for a rule's curve; curve head takes --faces");
    const std::optional<Grouping> grouping = groupingOf(call, true);
    const presets::Preset preset =
        call.isSet("params")
            ? presets::loadPresetFile(call.value("params"), call.rules, call.scores)
            : presets::defaultPreset(call.rules);
    imaging::HeadRequest request = headRequestOf(preset, call.scores);
    // Applied after the preset, so that --score and --number act on the request the preset gave.
    chooseHeadScore(request, call.value("score"), call.values("number"), call.scores);
    request.top = call.isSet("top") ? parseTop(call.value("top")) : kDefaultTop;
    const imaging::HeadScoreRow& row = *request.row;
    // The thresholds marked: the score's own and the one the run was given.
    const std::int32_t chosen = request.minScore();
    // Stays the score's own default whatever the preset or options say, so the "default" mark is
    // comparable between runs.
    const std::int32_t byDefault = row.minScore(row.defaults());
    // The search runs once at the lowest threshold the score takes; every
    // higher one keeps a part of its heads.
    const std::size_t minIndex = row.numberIndex(imaging::kMinScoreKey);
    // The chosen threshold must have been read before this point, because the request's own
    // minimum is overwritten next.
    request.numbers = row.numbersOr(request.numbers);
    request.numbers[minIndex] = row.numbers[minIndex].lowest;

    std::vector<BatchInput> inputs;
    for (const BatchInput& input : expandInputs(call.arguments.mid(1))) {
        if (!input.error.isEmpty()) throw EFOpenError(input.error.toStdString());
        inputs.push_back(input);
    }
    if (inputs.empty()) throw Exception("no pictures to draw a curve of");
    if (grouping) checkGrouping(*grouping, inputs);
    const FacesOfInputs faces = facesOfInputs(call.value("faces"), inputs);

    const QString outDir = call.value("out");
    // The folder is made before the search, so a path that cannot be created fails before that
    // time is spent.
    if (!files::makeFolders(outDir))
        throw EFCreateError(
            formatMessage(messages::kCannotCreateFile, {files::messageName(outDir)}));
    files::AtomicFile linesOut(QDir(outDir).filePath(kLinesName));
    files::AtomicFile plotOut(QDir(outDir).filePath(kPlotName));

    const bool terminal = isatty(fileno(stderr));
    std::map<QString, Gathered> groups;
    Gathered all;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const TBitmap picture = readPixels(inputs[i].path);
        const facetruth::MarkedPicture& marks = faces.of(inputs[i]);
        // The marks can be checked against the picture's size only once it is decoded; this comes
        // before the search, so bad marks end the run first.
        facetruth::checkInPicture(marks, picture.width(), picture.height(), faces.path);
        const imaging::HeadFinding found = imaging::findHeads(request, picture);
        const imaging::HeadMatch match = imaging::matchHeads(found.heads, marks.boxes);
        // Every picture counts in the whole set and, with grouping, in exactly one group, which
        // the map creates when its first picture arrives.
        std::vector<Gathered*> into{&all};
        if (grouping) into.push_back(&groups[grouping->groupOf(inputs[i])]);
        for (Gathered* g : into) {
            ++g->pictures;
            g->faces += std::int64_t(marks.boxes.size());
            // faceOf runs parallel to the found heads; a negative entry means that the head took
            // no face and counts as false.
            for (std::size_t h = 0; h < found.heads.size(); ++h)
                g->heads.push_back({found.heads[h].score, match.faceOf[h] >= 0});
        }
        if (terminal) {
            std::fprintf(stderr, "\rsearching %zu/%zu", i + 1, inputs.size());
            if (i + 1 == inputs.size()) std::fputc('\n', stderr);
            std::fflush(stderr);
        }
    }

    const auto curve = [&](const QString& name, const Gathered& g) {
        DetectionCurve c;
        c.name = name;
        c.points = curveOf(g);
        // This mark must stay first, because the printed report takes marks.front() as the
        // default. A chosen threshold equal to the default adds no second mark.
        c.marks.emplace_back("default", pointAt(g, byDefault));
        if (chosen != byDefault) c.marks.emplace_back("chosen", pointAt(g, chosen));
        return c;
    };
    std::vector<DetectionCurve> curves{curve(kAll, all)};
    // Parallel to curves: index 0 is the whole set, then the groups in the map's order by name.
    // The pointers refer into all and groups, which must not change from here on.
    std::vector<const Gathered*> sets{&all};
    for (const auto& [name, g] : groups)
        curves.push_back(curve(name, g)), sets.push_back(&g);

    const QString score = QString::fromUtf8(row.name.data(), qsizetype(row.name.size()));
    QByteArray lines;
    QJsonObject summary{{"score", score},
                        {"top", request.top},
                        {"pictures", qint64(all.pictures)},
                        {headlines::kFaces, qint64(all.faces)}};
    QJsonObject groupSummaries;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        for (const DetectionPoint& point : curves[c].points) {
            QJsonObject line = pointJson(point);
            // Lines of the whole set carry no group key, which is how a reader tells them from a
            // group's lines.
            if (c > 0) line[jsonlines::kGroup] = curves[c].name;
            lines += jsonlines::line(line);
        }
        QJsonObject marked;
        for (const auto& [name, point] : curves[c].marks)
            marked[name] = pointJson(point);
        // The whole set's marks become keys of the summary itself, while a group's marks go into
        // its own object together with its picture and face counts.
        if (c == 0) {
            for (auto it = marked.begin(); it != marked.end(); ++it)
                summary[it.key()] = it.value();
        } else {
            marked["pictures"] = qint64(sets[c]->pictures);
            marked[headlines::kFaces] = qint64(sets[c]->faces);
            groupSummaries[curves[c].name] = marked;
        }
    }
    // With grouping the key is there; without it the summary has none, rather than an empty
    // object. The summary is the last line, after all points.
    if (grouping) summary[jsonlines::kGroups] = groupSummaries;
    lines += jsonlines::line(QJsonObject{{jsonlines::kSummary, summary}});

    const QString title = QString("head score %1 over %2 pictures with %3 faces (the %4 best "
                                  "heads of each, as the threshold moves)")
                              .arg(score)
                              .arg(all.pictures)
                              .arg(all.faces)
                              .arg(request.top);
    // The plot is encoded before either file is written, and both are written before the first
    // commit, so an exception while drawing or writing reaches neither commit.
    const QByteArray png = pngBytes(plotDetectionCurves(title, curves));
    linesOut.write(lines);
    plotOut.write(png);
    linesOut.commit();
    plotOut.commit();

    for (std::size_t c = 0; c < curves.size(); ++c) {
        const DetectionPoint& d = curves[c].marks.front().second;
        std::printf("%s: %lld pictures, %lld faces; at the default threshold %d recall %.4f, "
                    "%.4f false heads per picture\n",
                    curves[c].name.toUtf8().constData(), qint64(sets[c]->pictures),
                    qint64(sets[c]->faces), byDefault, d.recall, d.falseHeadsPerPicture);
    }
    return 0;
}
