/*
 * Sweeps one pixel rule over a range of settings and scores each setting against the pictures'
 * masks, overall and per group. The words of the call are checked first, then each picture is read
 * once and its counts are added to its group's tallies. The curves and their areas are computed
 * from those tallies afterwards, so the number of points asked for adds no picture reading. The
 * marks, fixed settings shown beside a curve, come from the same tallies or from running the rule
 * during that one pass. Both outputs are built in memory before anything is written to the files.
 */
#include "cli/Curve.h"

#include "base/Exceptions.h"
#include "cli/CommandOptions.h"
#include "cli/CurvePlot.h"
#include "cli/HeadCurve.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinCurves.h"
#include "imaging/SkinHistogram.h"
#include "jobs/BatchInputs.h"
#include "jobs/BatchSettings.h"
#include "jobs/Fitting.h"
#include "jobs/Groups.h"
#include "jobs/JsonLines.h"
#include "jobs/PictureSteps.h"
#include "jobs/PictureWork.h"
#include "presets/Preset.h"

#include <QDir>
#include <QJsonArray>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// The curve's file names in --out.
constexpr const char* kLinesName = "curve.jsonl";
constexpr const char* kPlotName = "curve.png";
// Doubles as the key of the total in the map of groups and as the name printed and plotted for it.
constexpr const char* kAll = "all pictures";

// A preset marked on the curve: its name and the rule's values in it.
struct Mark {
    QString name;
    std::vector<double> values;
    // A box whose bounds are not the counts' cuts is scored by running it.
    std::optional<imaging::PreparedRule> run;
};

// What one set of pictures (all, or a group) gathers: the counts in the
// rule's channels and the counts of the marks that are run.
struct Gathered {
    // Just one of the two kinds of counts is set, chosen by the rule; the other pointer stays
    // null.
    std::unique_ptr<imaging::BoxCounts> box;
    std::unique_ptr<imaging::HistogramCounts> histogram;
    // Parallel to the marks, by index; an entry whose mark is not run keeps its initial value and
    // is not read for a curve.
    std::vector<imaging::Scores> runMarks;
    int pictures = 0;
};

// Gives 100 without the option. Text that is no whole number fails through `ok`, and 1 is refused
// because a curve needs two ends.
int pointsOf(const CliCall& call) {
    if (!call.isSet("points")) return 100;
    bool ok = false;
    const int points = call.value("points").toInt(&ok);
    if (!ok || points < 2 || points > imaging::kMostCurvePoints)
        throw UsageError("--points takes 2 to " + std::to_string(imaging::kMostCurvePoints) +
                         ", not " + call.value("points").toStdString());
    return points;
}

// The marks pass false for `withThreshold`, which drops their placeholder threshold of 0. With fp
// 10 and tn 50 the false-positive rate is 10 / 60, about 0.167; a mask with no negatives gives 0
// instead of a division by zero.
QJsonObject pointJson(const imaging::Scores& s, double threshold, bool withThreshold) {
    QJsonObject line;
    if (withThreshold) line["threshold"] = threshold;
    line["tp"] = qint64(s.tp);
    line["fp"] = qint64(s.fp);
    line["fn"] = qint64(s.fn);
    line["tn"] = qint64(s.tn);
    line["tpr"] = s.recall;
    const double negatives = double(s.fp + s.tn);
    line["fpr"] = negatives > 0 ? double(s.fp) / negatives : 0.0;
    line["precision"] = s.precision;
    line["recall"] = s.recall;
    line["f1"] = s.f1;
    return line;
}

QJsonArray valuesJson(const std::vector<double>& values) {
    QJsonArray array;
    for (const double v : values)
        array.append(v);
    return array;
}

// Sums the counts and derives the ratios anew, since ratios cannot be added or averaged. With tp
// 1, fp 1 (precision 0.5) and tp 98, fp 0 (precision 1) the sum is 99 of 100, so 0.99 and not
// 0.75.
imaging::Scores add(const imaging::Scores& a, const imaging::Scores& b) {
    return imaging::scoresFromCounts(a.tp + b.tp, a.fp + b.fp, a.fn + b.fn, a.tn + b.tn);
}

} // namespace

// The first argument names the rule and the rest are the pictures. Returns 0 when both files are
// written; failures leave as exceptions.
int runCurve(const CliCall& call) {
    if (call.arguments[0] == QLatin1String("head")) return runHeadCurve(call);
    // These options belong to the head curve handled above, so a pixel rule refuses them instead
    // of silently ignoring them.
    for (const char* option : {"faces", "score", "number", "top"})
        if (call.isSet(option)) throw UsageError(std::string("--") + option + " is for curve head");
    const imaging::PixelRule* rule = findRule(call.rules, call.arguments[0].toStdString());
    if (!rule) throw UsageError(noRuleMessage(call.rules, call.arguments[0].toStdString()));
    // This flag picks the path from here on: a histogram rule moves one threshold, a box rule
    // moves its bounds.
    const bool histogram = curveMovesThreshold(*rule);
    if (!histogram && !imaging::hasBoxFit(*rule))
        throw UsageError("The rule " + std::string(rule->command) +
                         " has no sensitivity to sweep; curve takes hsv, crcb or histogram");
    if (!call.isSet("truth")) throw UsageError("curve needs --truth: the masks to score against");
    if (!call.isSet("out")) throw UsageError("curve needs --out: the folder to write into");
    const int points = pointsOf(call);
    BatchSettings settings;
    settings.truth = call.value("truth");
    settings.truthSkin = truthSkinOf(call);
    const std::optional<Grouping> grouping = groupingOf(call, true);

    // The marks: the defaults, and the preset given; the box widens around
    // the preset's box (the defaults without one), the histogram's
    // threshold moves over the preset's model.
    const imaging::PixelKernels& kernels = imaging::pixelKernels();
    // The default is mark 0 and a preset, if given, mark 1. The order matters: the last one is the
    // centre of the sweep, and the plot picks a mark's shape by its index.
    std::vector<Mark> marks;
    marks.push_back({QStringLiteral("default"), rule->defaults(), std::nullopt});
    if (call.isSet("params")) {
        const presets::Preset preset = presets::loadPresetFile(call.value("params"), call.rules);
        const std::span<const double> values = presets::boundsOf(preset, *rule);
        marks.push_back({QStringLiteral("preset"), {values.begin(), values.end()}, std::nullopt});
    }
    // A reference into the vector, so no mark may be added after this point; filling in a mark's
    // `run` below is fine.
    const std::vector<double>& around = marks.back().values;
    imaging::HistogramModel model;
    if (histogram && !imaging::modelOfValues(around, model))
        throw UsageError("curve histogram needs --params with a learned model (fit histogram "
                         "writes one): the default rule has no threshold to move");

    std::vector<BatchInput> inputs;
    // One input that cannot be expanded stops the whole command, before the output folder is made.
    for (const BatchInput& input : expandInputs(call.arguments.mid(1))) {
        if (!input.error.isEmpty()) throw EFOpenError(input.error.toStdString());
        inputs.push_back(input);
    }
    if (grouping) checkGrouping(*grouping, inputs);
    // Parallel to the inputs: `masks[i]` is the mask of `inputs[i]`.
    std::vector<QString> masks;
    for (const BatchInput& input : inputs)
        masks.push_back(truthPath(settings, input));

    const QString outDir = call.value("out");
    if (!files::makeFolders(outDir))
        throw EFCreateError(
            formatMessage(messages::kCannotCreateFile, {files::messageName(outDir)}));
    // Both are set up before the long count but receive their bytes at the very end.
    files::AtomicFile linesOut(QDir(outDir).filePath(kLinesName));
    files::AtomicFile plotOut(QDir(outDir).filePath(kPlotName));

    // Makes an empty set of counts of the rule's kind, with one slot per mark; the marks must be
    // complete by now.
    auto gathered = [&]() {
        Gathered g;
        if (histogram)
            g.histogram = std::make_unique<imaging::HistogramCounts>();
        else
            g.box = std::make_unique<imaging::BoxCounts>(*rule);
        g.runMarks.resize(marks.size());
        return g;
    };
    // A box's marks off the counts' cuts are run on each picture.
    if (!histogram) {
        // The probe holds no pictures; it just tells whether a mark's bounds fall on the cuts.
        // This has to be settled before the loop, as a mark that is run must see each picture.
        const Gathered probe = gathered();
        for (Mark& mark : marks)
            if (!imaging::onBoxCuts(*probe.box, mark.values))
                mark.run.emplace(*rule, mark.values, kernels);
    }

    // Progress rewrites one line with a carriage return, which would clutter a log, so it is shown
    // on a terminal alone.
    const bool terminal = isatty(fileno(stderr));
    std::map<QString, Gathered> groups;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const QString name = grouping ? grouping->groupOf(inputs[i]) : QString(kAll);
        // Looked up first so that a new set of counts is allocated for a new group and not for
        // each picture.
        auto at = groups.find(name);
        if (at == groups.end()) at = groups.emplace(name, gathered()).first;
        Gathered& g = at->second;
        const TBitmap picture = readPixels(inputs[i].path);
        const TBitmap mask = readMask(masks[i], picture);
        if (histogram)
            g.histogram->add(picture, mask, settings.truthSkin);
        else
            g.box->add(picture, mask, settings.truthSkin);
        for (std::size_t m = 0; m < marks.size(); ++m) {
            if (!marks[m].run) continue;
            TBitmap work;
            marks[m].run->run(picture, work);
            g.runMarks[m] =
                add(g.runMarks[m],
                    imaging::scoreResultAgainstTruth(*rule, picture, work, marks[m].values, mask,
                                                     settings.truthSkin, kernels));
        }
        ++g.pictures;
        if (terminal) {
            std::fprintf(stderr, "\rcounting %zu/%zu", i + 1, inputs.size());
            if (i + 1 == inputs.size()) std::fputc('\n', stderr);
            std::fflush(stderr);
        }
    }
    // Without this check and without grouping, the map would have no total and the lookup below
    // would throw a bare std::out_of_range.
    if (inputs.empty()) throw Exception("no pictures to draw a curve of");

    // All pictures are the groups' counts summed.
    if (grouping) {
        // Summing counts weighs each group by its pixels, which averaging the groups' curves would
        // not. The total joins the map after the loop, so it is not added to itself.
        Gathered all = gathered();
        for (const auto& [name, g] : groups) {
            if (histogram)
                all.histogram->add(*g.histogram);
            else
                all.box->add(*g.box);
            for (std::size_t m = 0; m < marks.size(); ++m)
                all.runMarks[m] = add(all.runMarks[m], g.runMarks[m]);
            all.pictures += g.pictures;
        }
        groups.emplace(kAll, std::move(all));
    }

    // Turns one set of counts into a curve, its area and its marks, the marks in the same order
    // for each curve because the plot's legend takes their names from the first one.
    auto curveOf = [&](const QString& name, const Gathered& g) {
        PlottedCurve curve;
        curve.name = name;
        if (histogram) {
            curve.points = imaging::histogramCurve(*g.histogram, model, points);
        } else {
            curve.points = imaging::boxCurve(*g.box, around, points);
        }
        curve.area = imaging::rocArea(curve.points);
        std::optional<imaging::BoxTally> tally;
        if (!histogram) tally.emplace(*g.box);
        for (std::size_t m = 0; m < marks.size(); ++m) {
            // A mark that was run has its sum ready; the others are read off the histogram counts
            // or the box tally, which is built once per curve.
            const imaging::Scores s = marks[m].run ? g.runMarks[m]
                                      : histogram
                                          ? imaging::histogramScores(*g.histogram, marks[m].values)
                                          : tally->scores(marks[m].values);
            curve.marks.emplace_back(marks[m].name, s);
        }
        return curve;
    };
    // All pictures first, then the groups by name.
    std::vector<PlottedCurve> curves;
    std::vector<int> pictures;
    curves.push_back(curveOf(kAll, groups.at(kAll)));
    pictures.push_back(groups.at(kAll).pictures);
    for (const auto& [name, g] : groups)
        if (name != kAll) curves.push_back(curveOf(name, g)), pictures.push_back(g.pictures);

    QByteArray lines;
    QJsonObject summary{
        {"rule", QString::fromUtf8(rule->command.data(), qsizetype(rule->command.size()))},
        {"points", points},
        {"pictures", pictures[0]},
        {"auc", curves[0].area}};
    QJsonObject groupSummaries;
    for (std::size_t c = 0; c < curves.size(); ++c) {
        // The total was appended first, so index 0 identifies it.
        const bool all = c == 0;
        for (const imaging::CurvePoint& point : curves[c].points) {
            QJsonObject line = pointJson(point.scores, point.threshold, true);
            if (!histogram) line["bounds"] = valuesJson(point.values);
            if (!all) line[jsonlines::kGroup] = curves[c].name;
            lines += jsonlines::line(line);
        }
        QJsonObject marked;
        for (std::size_t m = 0; m < marks.size(); ++m)
            marked[marks[m].name] = pointJson(curves[c].marks[m].second, 0, false);
        // The total's marks become keys of the summary itself, "default" and perhaps "preset"; a
        // group's go into its own object under the group's name.
        if (all) {
            for (auto it = marked.begin(); it != marked.end(); ++it)
                summary[it.key()] = it.value();
        } else {
            QJsonObject group{{"pictures", pictures[c]}, {"auc", curves[c].area}};
            for (auto it = marked.begin(); it != marked.end(); ++it)
                group[it.key()] = it.value();
            groupSummaries[curves[c].name] = group;
        }
    }
    if (grouping) summary[jsonlines::kGroups] = groupSummaries;
    // The summary is the last line of the file, after the points of all curves.
    lines += jsonlines::line(QJsonObject{{jsonlines::kSummary, summary}});

    const QString title =
        QString("%1 over %2 pictures (%3)")
            .arg(QString::fromUtf8(rule->command.data(), qsizetype(rule->command.size())))
            .arg(pictures[0])
            .arg(histogram ? QStringLiteral("the threshold of the preset's model")
                           : QStringLiteral("every bound widened from -1 to 1 around the ") +
                                 (marks.size() > 1 ? "preset's box" : "default box"));
    // Plotted and encoded before the first write, and both writes come before the first commit, so
    // an exception in any of these steps leaves both files uncommitted.
    const QByteArray png = pngBytes(plotCurves(title, curves));
    linesOut.write(lines);
    plotOut.write(png);
    linesOut.commit();
    plotOut.commit();

    for (std::size_t c = 0; c < curves.size(); ++c)
        std::printf("%s: %d picture%s, area under the ROC %.4f\n",
                    curves[c].name.toUtf8().constData(), pictures[c], pictures[c] == 1 ? "" : "s",
                    curves[c].area);
    return 0;
}
