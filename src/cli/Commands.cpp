/*
 * Holds the table of the program's commands and runs the one a command line names. runCli answers
 * help and version requests itself, finds the first word among the rows of commandsFor, and gives
 * the remaining words to runCommand, which builds an option parser from the row, counts the
 * arguments and calls the row's function with a CliCall. The help pages and the manual are made
 * from the same rows, so an option added to a row is parsed and documented at once. Failures
 * travel as exceptions up to runCommand or runCli, where a wrong command line becomes exit status
 * 2 and the other failures caught become 1.
 */
#include "cli/Commands.h"

#include "cli/Batch.h"
#include "cli/CommandOptions.h"
#include "cli/Curve.h"
#include "cli/Fit.h"
#include "cli/TrackCommand.h"
#include "jobs/PictureSteps.h"

#include "base/Convert.h"
#include "base/Exceptions.h"
#include "base/HelpPage.h"
#include "base/Version.h"
#include "files/FileNames.h"
#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadScores.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureDrawing.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureLimits.h"
#include "presets/Preset.h"

#include <QCommandLineParser>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

namespace {

constexpr std::string_view kProgram = "quorvane-cli";

// The option the image commands and head share.
constexpr CliOption kParams = {"params", "FILE",
                               "a preset of the lab (JSON) whose bounds and radii replace the "
                               "defaults"};

// The options that choose the head score, shared by head, batch and track;
// their help names the scores and numbers of the score table.
const std::string& scoreHelp() {
    // An option refers to its help text and does not own it, so the text has to outlive every
    // table of commands; a local static does, and it is built on the first call. Rows named edge
    // and face would be joined as "edge, face".
    static const std::string help = [] {
        std::string names;
        for (const imaging::HeadScoreRow& row : detectors::programHeadScores())
            names += (names.empty() ? "" : ", ") + std::string(row.name);
        return "the head score: " + names + " (edge, the window's button, unless a preset names " +
               "another)";
    }();
    return help;
}

const std::string& numberHelp() {
    // Builds one group per score, its name, a colon and its number keys, with "; " between groups:
    // two scores read like "a: k1 k2; b: k3". It is static for the same reason as the text in
    // scoreHelp.
    static const std::string help = [] {
        std::string keys;
        for (const imaging::HeadScoreRow& row : detectors::programHeadScores()) {
            keys += (keys.empty() ? "" : "; ") + std::string(row.name) + ":";
            for (const imaging::ScoreNumber& number : row.numbers)
                keys += ' ' + std::string(number.key);
        }
        return "set one number of the score, such as minScore=400 (below it: no head); repeat " +
               std::string("for more; over a preset's numbers (") + keys +
               "; their ranges: quorvane-cli help head)";
    }();
    return help;
}

// Made when the commands are, after every table of the program is in place.
CliOption scoreOption() {
    return {"score", "NAME", scoreHelp()};
}

CliOption numberOption() {
    return {"number", "KEY=VALUE", numberHelp()};
}
constexpr CliOption kTop = {"top", "K", "print the K best heads that do not overlap, one a line"};

int info(const CliCall& call) {
    const QString path = call.arguments[0];
    const TPicture picture = loadPictureFile(path);
    // The load succeeded, so the extension names a format.
    const std::string_view name = pictureFormatOf(fileExtension(path).toStdString())->kindName;
    // The name is a string_view, which need not end in a zero byte, so its length is passed as the
    // precision of %.*s.
    std::printf("%dx%d %.*s\n", picture.width(), picture.height(), int(name.size()), name.data());
    return 0;
}

// The size a picture is drawn at: its natural size, or smaller as --scale F
// or --fit WxH ask. A drawing larger than the picture cap is refused before
// anything is allocated for it.
QSize renderSize(const TPicture& picture, const QString& scaleText, const QString& fitText) {
    // Stays 1, the natural size, when neither option is given. render refuses the two together, so
    // at most one of the blocks below changes it.
    double factor = 1;
    if (!scaleText.isEmpty()) {
        bool ok = false;
        factor = scaleText.toDouble(&ok);
        if (!ok || !(factor > 0 && factor <= 1))
            throw UsageError("--scale needs a number F with 0 < F <= 1");
    }
    if (!fitText.isEmpty()) {
        // "640x480" gives two parts. "640" or "640x480x2" gives another count, the flags stay
        // false and the error below is thrown, so sides is not indexed beyond its end.
        const QStringList sides = fitText.split('x');
        bool okWidth = false, okHeight = false;
        const int width = sides.size() == 2 ? sides[0].toInt(&okWidth) : 0;
        const int height = sides.size() == 2 ? sides[1].toInt(&okHeight) : 0;
        if (!okWidth || !okHeight || width < 1 || height < 1)
            throw UsageError("--fit needs WIDTHxHEIGHT, both whole numbers of at least 1");
        factor = fitFactor(picture, QSize(width, height));
    }
    return drawingSize(picture, factor);
}

int render(const CliCall& call) {
    const QStringList& files = call.arguments;
    const QString scaleText = call.value("scale"), fitText = call.value("fit");
    // Both are judged by their text, so an option given with an empty value counts as not given,
    // here and in renderSize.
    if (!scaleText.isEmpty() && !fitText.isEmpty())
        throw UsageError("--scale and --fit cannot be given together");

    // The output is compared with the input before the picture is loaded, so a command that names
    // one file twice stops before any work and before its input could be overwritten.
    SourceFiles sources;
    sources.add(files[0]);
    sources.refuseOutput(files[1]);
    const TPicture picture = loadPictureFile(files[0]);
    checkDrawable(picture, files[0]);
    const QSize size = renderSize(picture, scaleText, fitText);

    // A bitmap or an icon drawn into a bitmap file is drawn and written a
    // band of rows at a time: a drawing at the cap never needs a whole canvas
    // beside the picture. (A metafile's player works in the canvas's own
    // coordinates, so a metafile is drawn whole, and its rows written out
    // one by one.)
    const PictureFormat* format = pictureFormatOf(fileExtension(files[0]).toStdString());
    // format can be dereferenced because loadPictureFile has already accepted the input's
    // extension; moving this above the load would lose that guarantee. Drawings that fail either
    // test take the whole-canvas path below.
    if (writtenByBitmapCodec(files[1]) && format->kind != PictureKind::Metafile) {
        writeDrawingAsBmp(
            size, drawingBackground(),
            [&](QPainter& painter) { drawPicture(painter, picture, size); }, files[1]);
        return 0;
    }
    writeImage(drawPicture(picture, size), files[1]);
    return 0;
}

// The rule's values in the preset.
std::vector<double> boundsFor(const imaging::PixelRule& rule, const presets::Preset& preset) {
    // Returns a copy, so the bounds stay valid whatever becomes of the preset. They keep the order
    // in which presets::boundsOf lists them, which is the order the rule's function receives.
    const std::span<const double> values = presets::boundsOf(preset, rule);
    return {values.begin(), values.end()};
}

// The defaults, or the preset file given with --params (one that cannot be
// read or holds a bad key fails with the message naming it).
presets::Preset
presetFor(const QString& paramsPath, std::span<const imaging::PixelRule> rules,
          std::span<const imaging::HeadScoreRow> scores = detectors::programHeadScores()) {
    // An empty path means no --params, since value() returns an empty string for an option left
    // out. The scores default to the program's own table; head passes the one its call carries
    // instead.
    if (paramsPath.isEmpty()) return presets::defaultPreset(rules);
    return presets::loadPresetFile(paramsPath, rules, scores);
}

// IN becomes the source image, the rule computes the work image from it, and
// the work image is written to OUT: the same steps as the window's buttons,
// with the bounds of a preset when --params FILE names one.
int imageCommand(const CliCall& call) {
    // The pointer is set for each row that runs this function, because commandsFor fills it in
    // where it names imageCommand. A row that used imageCommand without a rule would dereference
    // null here.
    const imaging::PixelRule& rule = *call.command.rule;
    const QStringList& files = call.arguments;
    SourceFiles sources;
    sources.add(files[0]);
    sources.refuseOutput(files[1]);
    // The preset is read before the picture, so a bad key in it is reported without the cost of
    // decoding IN.
    const presets::Preset preset = presetFor(call.value(kParams.name), call.rules);
    const std::vector<double> bounds = boundsFor(rule, preset);
    const TBitmap source = readPixels(files[0]);
    TBitmap work;
    // work starts empty and is filled by the rule; source is only read. The kernels passed are
    // those imaging::pixelKernels() returns.
    rule.fast(source, work, bounds, imaging::pixelKernels());
    writeImage(work, files[1]);
    return 0;
}

// The head detection as the window runs it, without labels or pumps: prints
// the final captions of the position, radius and score labels (one line per
// head with --top K, "none" when no head reaches the score's threshold), and
// writes the two images after the drawing.
int head(const CliCall& call) {
    const QString in = call.arguments[0];
    const QString sourceOut = call.value("source-out"), workOut = call.value("work-out");
    const QString paramsPath = call.value(kParams.name);
    QString minText = call.value("min"), maxText = call.value("max");
    // An output that cannot be written, or that is the input, fails before
    // the result is printed.
    SourceFiles sources;
    sources.add(in);
    // Both outputs are optional, and an empty name means the option was left out. Each one given
    // is compared with the input first and then checked for writing, all before the detection
    // spends any time.
    for (const QString& out : {sourceOut, workOut}) {
        if (out.isEmpty()) continue;
        sources.refuseOutput(out);
        checkOutput(out);
    }

    // A preset gives the radius range, the scale, the edge map's step and the
    // score; --min, --max, --scale, --score and --number, when given, still decide.
    const presets::Preset preset = presetFor(paramsPath, imaging::pixelRules(), call.scores);
    // The preset's radius is turned into text so that it goes through the same StrToInt and
    // checkRadii as a typed one. With a smallest radius of 16 in the preset and no --min, minText
    // becomes "16".
    if (minText.isEmpty()) minText = QString::number(preset.minRadius);
    if (maxText.isEmpty()) maxText = QString::number(preset.maxRadius);
    int reduction = preset.headReduction;
    if (call.isSet("scale")) {
        // reductionOfScale yields nothing for a word it does not take, which becomes a usage
        // error. Without --scale the preset's own reduction stands.
        const std::optional<int> given = presets::reductionOfScale(call.value("scale"));
        if (!given) throw UsageError("--scale needs 1, 0.5, 0.25 or auto");
        reduction = *given;
    }
    // Without --top a single head is asked for.
    const int top = call.isSet(kTop.name) ? parseTop(call.value(kTop.name)) : 1;

    // The radii convert as the window's fields do, with the same message, and
    // a range no search can take is refused as a preset's is.
    const std::int32_t minRadius = StrToInt(minText.toStdString());
    const std::int32_t maxRadius = StrToInt(maxText.toStdString());
    checkRadii(minRadius, maxRadius, "--min", "--max");
    // The request starts from the preset and the command line is laid over it, so the order
    // matters: the radii and the reduction are replaced first, then chooseHeadScore applies
    // --score and --number. Setting any of them before this line would lose them, as the whole
    // request is assigned here.
    imaging::HeadRequest request = headRequestOf(preset, call.scores);
    request.settings.minRadius = minRadius;
    request.settings.maxRadius = maxRadius;
    request.settings.reduction = reduction;
    request.top = top;
    chooseHeadScore(request, call.value("score"), call.values("number"), call.scores);
    // source is not const because the search and the drawing both receive it with work. The files
    // written below therefore hold the images as they are after the drawing, not as they were
    // read.
    TBitmap source = readPixels(in);
    TBitmap work;
    const imaging::HeadFinding found = imaging::findHeads(request, source, work);
    imaging::HeadDrawing().draw(request, found, source, work);
    // The images first: a result is printed only when everything asked for
    // was written.
    if (!sourceOut.isEmpty()) writeImage(source, sourceOut);
    if (!workOut.isEmpty()) writeImage(work, workOut);
    if (!found.found) std::printf("none\n");
    // One line for each head, its four numbers parted by spaces: a head at x 120, y 80 with radius
    // 20 and score 455 prints "120 80 20 455".
    for (const imaging::HeadAnswer& answer : found.heads)
        std::printf("%d %d %d %d\n", answer.x, answer.y, answer.radius, answer.score);
    return 0;
}

// The commands: the two picture commands, one image command per rule, the
// head detection, and the commands over many pictures. An option is one row
// here and one call.value() in its command.
std::vector<CliCommand> commandsFor(std::span<const imaging::PixelRule> rules,
                                    std::span<const BatchCommand> batches) {
    // Each row gives, in this order, name, arguments, summary, options, function, rule and
    // examples. The last two can be left out, but a row with examples has to write nullptr for its
    // missing rule to reach them. The words in the arguments field are counted by checkArguments,
    // so they are a rule as well as help text.
    std::vector<CliCommand> commands = {
        {"info", "FILE", "print the picture's size and kind: WIDTHxHEIGHT KIND", {}, info},
        {"render",
         "FILE OUT",
         "draw the picture into OUT: at natural size, or scaled by F (0 < F <= 1), or shrunk "
         "to fit W x H",
         {{"scale", "F", "draw at F times the natural size, 0 < F <= 1"},
          {"fit", "WxH", "shrink the drawing to fit W x H (never enlarged); not with --scale"}},
         render},
    };
    // The loop takes each rule by reference because the row keeps its address: a copy would leave
    // a dangling pointer. The table of rules must therefore outlive the rows returned. All of
    // these rows share imageCommand, which tells them apart by that pointer.
    for (const imaging::PixelRule& rule : rules)
        commands.push_back(
            {rule.command, "IN OUT", std::string(rule.help), {kParams}, imageCommand, &rule});
    // Options belong to their row, so a name can mean different things in two commands: --scale
    // here takes 1, 0.5, 0.25 or auto and is read by reductionOfScale, while render's takes any
    // factor above 0 and up to 1.
    commands.push_back(
        {"head",
         "IN",
         "find the head: prints X Y RADIUS SCORE, or none below the score's threshold; radii 16 "
         "to 25 unless given (a preset FILE gives the radii, the scale, the edge step and the "
         "score)",
         {{"min", "N",
           "the smallest radius edge searches (the other scores size their heads by their "
           "numbers)"},
          {"max", "N", "the largest radius edge searches"},
          kParams,
          scoreOption(),
          numberOption(),
          kTop,
          {"scale", "F",
           "edge: search a reduced copy: 1 (as the window's button), 0.5, 0.25, or auto (heads a "
           "tenth to half of the picture's height); the result is the full picture's"},
          {"source-out", "F", "write the source image, the outline drawn in, to F"},
          {"work-out", "F", "write the work image, the edge map, to F"}},
         head});
    // The results option is spelled as in batch and merge, and --every and --skin as in batch, but
    // each row declares its own copy with its own help. An option missing from this list is
    // refused by the parser before runTrack starts.
    commands.push_back(
        {"track",
         "VIDEO",
         "follow the head through a video: one JSON line per followed frame (frame, time in "
         "seconds, x, y, radius, score, or found: false), then a summary line",
         {kParams,
          scoreOption(),
          numberOption(),
          {"every", "N", "follow every Nth frame only (1 unless given)"},
          {"skin", "RULE", "add each followed frame's share of pixels RULE marks (fraction)"},
          {"out", "FILE", "write the video with the outlines drawn to FILE (.mp4 or .mkv)"},
          {"results", "FILE", "write the JSON lines to FILE instead of stdout"}},
         runTrack});
    // The summary's command names come from the batches table, so a command added there appears in
    // the help without a change here. The second list keeps only those that read videos and joins
    // them with "or". The arguments ask for at least two words, a command and one input, on which
    // parseBatch relies when it takes the first word off.
    commands.push_back(
        {"batch",
         "COMMAND INPUT...",
         "run COMMAND (" + batchCommandNames(batches) +
             " or an image command) over pictures (videos for " +
             batchCommandNames(
                 batches,
                 [](const BatchCommand& c) { return c.reads == BatchCommand::Reads::Videos; },
                 " or ") +
             "), folders and @lists on every core: one JSON line per input, then a summary",
         {{"j", "N", "run on N threads (every core unless given)"},
          {"out", "DIR",
           "write each result under DIR, at the input's place in its folder (track: its "
           "frame lines, as .jsonl)"},
          {"format", writtenExtensionChoices(),
           "the format of the results written (png unless given)"},
          kParams,
          {"results", "FILE", "write the JSON lines to FILE instead of stdout"},
          {"shard", "I/N", "take part I of N disjoint parts of the inputs (1 <= I <= N)"},
          {"truth", "DIR|PATTERN",
           "score each picture against its ground-truth mask: in a folder mirroring the inputs, "
           "or named by a pattern such as {stem}_mask.png"},
          {"truth-skin", "black|non-black",
           "the mask's pixels that are skin (non-black unless "
           "given)"},
          {"memory", "MiB",
           "the memory the pictures in flight may take together (a quarter of the machine's "
           "unless given)"},
          scoreOption(),
          numberOption(),
          {"group-by", "folder",
           "with --truth: score each folder under the inputs as a group too (the summary's "
           "groups and worst group)"},
          {"groups", "FILE.tsv",
           "with --truth: the groups of the pictures, a name (the file name without its "
           "extension), a tab and a group a line"},
          {"top", "K", "head: the K best heads that do not overlap, listed in each line"},
          {"faces", "TRUTH.json",
           "head: judge the heads against faces marked by hand (a list of {\"file\", "
           "\"faces\": [{\"x\", \"y\", \"w\", \"h\"}]}): each picture's hits, misses and "
           "false heads, and the recall, precision and false heads per picture (by folder with "
           "--group-by)"},
          {"marks", "OUT.json",
           "head: write the heads found as marked faces in the --faces format (each box round "
           "its head's ellipse), to be corrected by hand"},
          {"every", "N", "track: follow every Nth frame only"},
          {"skin", "RULE", "track: add each frame's share of pixels RULE marks (fraction)"}},
         runBatch,
         nullptr,
         {{"batch hsv pictures --truth masks --group-by folder",
           "score the HSV rule against masks/ (masks/a/b.png for pictures/a/b.jpg): each "
           "picture's tp ... iou and its group, and in the summary each folder's figures and the "
           "worst folder"},
          {"batch head photos --score face --faces truth.json --top 3",
           "judge the three best heads of each picture against the faces marked in truth.json"},
          {"batch head photos --score network --marks marked.json",
           "write the heads found as marked faces, to be corrected by hand"}}});
    // truthSkinOf asks for --truth-skin without first checking that the command declares it, so
    // the option has to stay in this row and in curve's.
    commands.push_back(
        {"fit",
         "RULE INPUT...",
         "fit a box rule's bounds (hsv, crcb), the histogram rule's model or the skin rule's "
         "model and bounds to pictures and their masks, or face's learned stage to pictures "
         "with their faces marked; write them as a preset",
         {{"truth", "DIR|PATTERN", "the masks, found as batch --truth finds them"},
          {"faces", "TRUTH.json", "fit face: the marked faces (boxes per picture, [] for none)"},
          {"truth-skin", "black|non-black",
           "the mask's pixels that are skin (non-black unless given)"},
          {"out", "PRESET",
           "the preset to write: the fitted bounds and a record of the fit (histogram and skin: "
           "their model beside it, PRESET.qvhist)"},
          {"objective", "NAME",
           "what the bounds maximise over the pictures pooled: f1 (unless given), iou, youden "
           "(recall + specificity - 1), recall@fpr=X (the best recall with a false positive "
           "rate of at most X) or precision@recall=X (the best precision with a recall of at "
           "least X), X from 0 to 1"},
          {"space", "rgb|ycrcb|hsv",
           "fit histogram or skin: the model's colour space (rgb unless given)"},
          {"levels", "N", "fit histogram or skin: levels a channel, 32 (unless given) to 64"}},
         runFit,
         nullptr,
         {{"fit hsv pictures --truth masks --out hsv.json",
           "the HSV box of the best F1 over pictures/ and their masks (masks/a/b.png for "
           "pictures/a/b.jpg); prints: hsv f1 SCORE over N pictures (precision P, recall R)"},
          {"fit skin pictures --truth masks --space ycrcb --out skin.json",
           "the skin rule: its model learned in YCrCb (skin.qvhist, beside skin.json), then "
           "its own bounds"},
          {"fit face photos --faces truth.json --out face.json",
           "the face score's learned stage, from the faces marked in truth.json"}}});
    // --params is declared by kParams.name with a help text of its own: the lookup name stays the
    // shared one while the page explains what the preset does for a curve. --top is written out
    // for the same reason, since its default here is 10 and not one head.
    commands.push_back(
        {"curve",
         "RULE|head INPUT...",
         "the ROC and precision-recall curves of a rule (hsv, crcb, histogram; skin has none) "
         "over pictures and their masks as its sensitivity moves, or (curve head) the detection "
         "curve of a head "
         "score over marked faces as its threshold moves: JSON lines and a plot",
         {{"truth", "DIR|PATTERN", "the masks, found as batch --truth finds them"},
          {"truth-skin", "black|non-black",
           "the mask's pixels that are skin (non-black unless given)"},
          {"out", "DIR", "the folder to write curve.jsonl and curve.png into"},
          {kParams.name, "FILE",
           "a preset marked on the curve beside the defaults: the box to widen around, the "
           "histogram's model (needed for histogram)"},
          {"points", "N", "points on each curve, 100 unless given (2 to 100000)"},
          {"group-by", "folder", "a curve for each folder under the inputs too"},
          {"groups", "FILE.tsv",
           "a curve for each group too: a name (the file name without its extension), a tab "
           "and a group a line"},
          {"faces", "TRUTH.json", "curve head: the faces marked by hand, as batch head --faces"},
          scoreOption(),
          numberOption(),
          {"top", "K",
           "curve head: the K best heads of each picture are judged (10 unless given)"}},
         runCurve,
         nullptr,
         {{"curve histogram pictures --truth masks --params fit.json --group-by folder --out c",
           "the fitted histogram's threshold moved over its model: c/curve.jsonl and c/curve.png, "
           "a curve per folder too; prints each curve's area under the ROC"},
          {"curve head photos --score face --faces truth.json --out c",
           "recall against false heads per picture as face's threshold moves"}}});
    // The only row over result files and not pictures. The trailing "..." lets it take one file or
    // more.
    commands.push_back({"merge",
                        "RESULTS...",
                        "join the JSON lines of a batch's shards into one table with one summary",
                        {{"results", "FILE", "write the table to FILE instead of stdout"}},
                        runMerge});
    return commands;
}

// The match is exact and case matters: "Head" does not find head. The pointer returned leads into
// the caller's rows and is valid only as long as they are; null means no such command, which both
// callers turn into a usage error.
const CliCommand* findCommand(std::span<const CliCommand> commands, const QString& name) {
    for (const CliCommand& command : commands)
        if (name == QLatin1String(command.name.data(), qsizetype(command.name.size())))
            return &command;
    return nullptr;
}

// A string_view does not turn into a std::string by itself, so the texts of the tables need this
// before they can be joined with + or stored in a page.
std::string str(std::string_view text) {
    return std::string(text);
}

// An option of one letter gets one dash, a longer one two: {"j", "N"} becomes "-j N" and {"scale",
// "F"} becomes "--scale F". An empty value name marks a switch, and runCommand reads it the same
// way.
std::string optionTerm(const CliOption& option) {
    std::string term = (option.name.size() == 1 ? "-" : "--") + str(option.name);
    if (!option.valueName.empty()) term += ' ' + str(option.valueName);
    return term;
}

// render gives "render FILE OUT [OPTIONS]", while info, which has no options, gives "info FILE".
std::string synopsis(const CliCommand& command) {
    return str(command.name) + ' ' + str(command.arguments) +
           (command.options.empty() ? "" : " [OPTIONS]");
}

// A number as a preset holds it, at the precision of its slider.
std::string boundNumber(double value, int decimals) {
    std::string text = QString::number(value, 'f', decimals).toStdString();
    // Zeros are dropped only behind a decimal point. With two decimals 0.5 is "0.50" and ends as
    // "0.5", and 3 is "3.00", then "3.", then "3"; with none, 160 has no point and keeps its zero.
    // The point itself stops the loop, so the text cannot run empty.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

// A rule's keys in a preset's section, from its bounds: bounds sharing a key
// are one array, a key of its own one number; each with what it bounds, its
// range and its default. A rule that carries a learned model names it too.
std::vector<help::Item> boundItems(const imaging::PixelRule& rule) {
    std::vector<help::Item> items;
    const std::span<const imaging::RuleBound> bounds = rule.bounds;
    // Walks the bounds in runs of equal keys: with the keys a, a, b the first pass covers 0 and 1
    // and the second covers 2. Only neighbours are compared, so bounds that share a key have to
    // stand next to each other in the rule's table. The step is i = end at the bottom, and as end
    // is at least i + 1, the loop ends.
    for (std::size_t i = 0; i < bounds.size();) {
        std::size_t end = i + 1;
        while (end < bounds.size() && bounds[end].keyInPreset() == bounds[i].keyInPreset())
            ++end;
        const imaging::RuleBound& first = bounds[i];
        const bool pair = end - i == 2; // a range: [smallest, largest]
        std::string meaning = str(first.meaning);
        std::string defaults = boundNumber(first.defaultValue, first.decimals);
        // A pair is shown as one array, smallest first, so its meanings are joined and its
        // defaults bracketed: defaults of 10 and 40 read "[10, 40]".
        if (pair) {
            meaning += "; " + str(bounds[i + 1].meaning);
            defaults = "[" + defaults + ", " +
                       boundNumber(bounds[i + 1].defaultValue, bounds[i + 1].decimals) + "]";
        }
        const std::string term =
            "\"" + str(first.keyInPreset()) + "\": " + (pair ? "[MIN, MAX]" : "N");
        // The range printed is that of the first bound, also for a pair, so the text holds for
        // both ends only when the two bounds share their lowest and highest values.
        items.push_back({term,
                         meaning + "; from " + boundNumber(first.lowest, first.decimals) + " to " +
                             boundNumber(first.highest, first.decimals) + ", " + defaults +
                             " unless given",
                         {}});
        i = end;
    }
    // The model and its colour space are not numbers with a range and so are not among the rule's
    // bounds; they get an entry of their own after them.
    if (rule.carriesModel)
        items.push_back(
            {"\"model\": FILE, \"space\": rgb|ycrcb|hsv",
             "the learned model, a file beside the preset, and its colour space, as quorvane-cli "
             "fit " +
                 str(rule.command) +
                 " writes them; without a model each lookup cell of colours is decided by the "
                 "default "
                 "hsv box at its centre",
             {}});
    return items;
}

// The manual's list of every rule's keys, a rule's under its command.
std::vector<help::Item> presetItems(std::span<const CliCommand> commands) {
    // The rows without a rule, such as info or batch, are skipped. Each remaining command becomes
    // a heading with an empty text and its keys nested under it as details.
    std::vector<help::Item> items;
    for (const CliCommand& command : commands)
        if (command.rule)
            items.push_back({"\"" + str(command.name) + "\"", "", boundItems(*command.rule)});
    return items;
}

// Each head score with what it measures and its numbers, each with its
// caption, range and default (what --number and a preset's head take).
std::vector<help::Item> scoreItems() {
    // Reads the program's own score table, as scoreHelp and numberHelp do, so the names and keys
    // on this list agree with those in the options' help.
    std::vector<help::Item> items;
    for (const imaging::HeadScoreRow& row : detectors::programHeadScores()) {
        help::Item item{str(row.name), str(row.meaning), {}};
        for (const imaging::ScoreNumber& number : row.numbers)
            item.details.push_back(
                {str(number.key) + "=N",
                 str(number.caption) + "; from " + boundNumber(number.lowest, number.decimals) +
                     " to " + boundNumber(number.highest, number.decimals) + ", " +
                     boundNumber(number.defaultValue, number.decimals) + " unless given",
                 {}});
        items.push_back(item);
    }
    return items;
}

// Only the heading and its text are fixed here. The items are left empty because this constant is
// made at program start, while scoreItems reads a table that should be in place first; the two
// pages that show the section add the items when they are built.
const help::Section kScoresSection = {
    "Head scores", "--score NAME chooses one, --number KEY=N sets one of its numbers:", {}};

// The examples are stored without the program's name, which is put in front here, so "batch hsv
// ..." prints as "quorvane-cli batch hsv ...".
std::vector<help::Item> exampleItems(const CliCommand& command) {
    std::vector<help::Item> items;
    for (const auto& [words, what] : command.examples)
        items.push_back({str(kProgram) + ' ' + words, what, {}});
    return items;
}

// No row lists the help option, as runCommand adds it to every parser itself; the pages add this
// item by hand to match.
const help::Item kHelpItem = {"-h, --help", "show this help and exit", {}};

std::vector<help::Item> optionItems(const CliCommand& command) {
    std::vector<help::Item> items;
    for (const CliOption& option : command.options)
        items.push_back({optionTerm(option), str(option.help), {}});
    return items;
}

// The program's page: every command with its summary, and in the manual
// (`details`) with its options too.
help::Page programPage(std::span<const CliCommand> commands, bool details) {
    // Sections are added in the order the reader meets them. The short page and the manual share
    // this one function so that they cannot drift apart: details adds the options under each
    // command, the preset keys, the scores, the examples and the cross-reference. The formats
    // named in the description are taken from the format tables through namesFor, extensionsFor
    // and kindsInWords.
    help::Page page;
    page.program = str(kProgram);
    page.summary = "the pictures and image commands of Quorvane, without a window";
    page.usage = {"COMMAND ARGUMENTS [OPTIONS]", "help COMMAND", "--help | --version"};
    page.description =
        "quorvane-cli reads pictures through the readers of the window program, quorvane, and "
        "runs its image commands, without a window or a display.\n\n"
        "FILE is " +
        kindsInWords(FormatUse::Opened).toStdString() +
        ". IN is a bitmap, read as the window reads it, or a " +
        inWords(namesFor(FormatUse::ReadByQt)).toStdString() + " file; OUT is written as " +
        inWords(namesFor(FormatUse::Written)).toStdString() + " by its extension (" +
        inWords(extensionsFor(FormatUse::Written, ".")).toStdString() +
        "). A picture of more than 2^26 pixels (8192 x 8192) is refused, whichever way it "
        "arrives.";
    help::Section list{
        "Commands", details ? "" : "A command's options: quorvane-cli help COMMAND.", {}};
    for (const CliCommand& command : commands)
        list.items.push_back({synopsis(command), str(command.summary),
                              details ? optionItems(command) : std::vector<help::Item>{}});
    page.sections.push_back(list);
    page.sections.push_back(
        {"Options", "", {kHelpItem, {"--version", "print the version and exit", {}}}});
    if (details)
        page.sections.push_back(
            {"Presets",
             "--params FILE names a preset of the lab: the bounds of the rules and the head "
             "detection's radius range, as a small JSON file such as "
             "{\"bw\": {\"red\": 160}, \"head\": {\"radius\": [16, 25], \"score\": \"face\"}}; "
             "a head score's numbers sit beside its name, such as \"minScore\": 400. A rule or "
             "key left out keeps its default; an unknown key, a wrong type or a value outside its "
             "range fails "
             "with a message naming the key. Each rule's keys, under its name:",
             presetItems(commands)});
    if (details) {
        page.sections.push_back({kScoresSection.title, kScoresSection.text, scoreItems()});
        std::vector<help::Item> examples;
        // exampleItems returns a fresh vector that lives until the inner loop ends, so its items
        // can be moved out without touching the rows. Commands without examples add nothing.
        for (const CliCommand& command : commands)
            for (help::Item& item : exampleItems(command))
                examples.push_back(std::move(item));
        page.sections.push_back({"Examples", "", examples});
    }
    // These numbers are the contract with scripts: 2 comes from usageFailure and 1 from the other
    // handlers of runCommand, while a command's own return value is passed on as it is. A change
    // to either place needs a change to this text.
    page.sections.push_back({"Exit status",
                             "0 on success, 1 on a failure (the message on stderr; for batch and "
                             "merge: when any picture failed), 2 when the command line is wrong.",
                             {}});
    if (details) page.sections.push_back({"See also", "quorvane(1)", {}});
    return page;
}

help::Page commandPage(const CliCommand& command) {
    help::Page page;
    page.program = str(kProgram);
    page.summary = str(command.summary);
    page.usage = {synopsis(command)};
    // The options are copied into a list of the page's own, so that the help item can be put at
    // its end.
    std::vector<help::Item> options = optionItems(command);
    options.push_back(kHelpItem);
    page.sections.push_back({"Options", "", options});
    // The sections below appear only where they apply: preset keys for a command that carries a
    // rule, the scores for head, which is picked out by its name, and examples where the row has
    // some. Renaming head in commandsFor without this test would drop its scores from the page.
    if (command.rule)
        page.sections.push_back({"Preset keys",
                                 "Under \"" + str(command.name) +
                                     "\" in the --params preset; a key left out keeps its "
                                     "default, a value outside its range is refused:",
                                 boundItems(*command.rule)});
    if (command.name == "head")
        page.sections.push_back({kScoresSection.title, kScoresSection.text, scoreItems()});
    if (!command.examples.empty()) page.sections.push_back({"Examples", "", exampleItems(command)});
    return page;
}

// Returns 0 so that a caller can hand its result straight back as the exit status. fputs adds no
// line end, so the text has to bring its own, as the version line does.
int print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

// A wrong command line: one line saying what is wrong, one saying where the
// help is.
int usageFailure(std::string_view command, std::string_view message) {
    // With a command the line starts "quorvane-cli batch: " and points to that command's help;
    // with an empty one it starts "quorvane-cli: " and points to the program's. Both lines go to
    // stderr, which leaves stdout to results.
    const std::string who = str(kProgram) + (command.empty() ? "" : ' ' + str(command));
    std::fprintf(stderr, "%s: %.*s\nTry '%s --help'.\n", who.c_str(), int(message.size()),
                 message.data(), who.c_str());
    return 2;
}

// Qt's "Unknown option 'x'." as the rest of our messages are written, in
// lower case and without a full stop: "unknown option 'x'".
std::string sentencePart(QString text) {
    // Removes a single full stop, and tests for an empty text before touching the first letter,
    // which would otherwise be read beyond the end.
    if (text.endsWith('.')) text.chop(1);
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text.toStdString();
}

// The arguments as the command's row counts them.
void checkArguments(const CliCommand& command, const QStringList& arguments) {
    // The row's argument string doubles as the count: "FILE OUT" asks for exactly two words, and
    // "COMMAND INPUT..." for two or more, since a last name ending in "..." lifts the upper limit.
    const QStringList names =
        QString::fromLatin1(command.arguments.data(), qsizetype(command.arguments.size()))
            .split(' ', Qt::SkipEmptyParts);
    const bool many = !names.isEmpty() && names.last().endsWith("...");
    if (arguments.size() < names.size()) {
        // The number of words given is the index of the first name without one: batch with a
        // single word has names[1], "INPUT...", missing, and reports "missing INPUT" with the dots
        // taken off.
        QString missing = names[arguments.size()];
        if (missing.endsWith("...")) missing.chop(3);
        throw UsageError("missing " + missing.toStdString());
    }
    // For render a b c, names has two entries, so arguments[2], "c", is the first word too many
    // and the one reported.
    if (!many && arguments.size() > names.size())
        throw UsageError("unexpected argument '" + arguments[names.size()].toStdString() + "'");
}

int runCommand(const CliCommand& command, const QStringList& words,
               std::span<const imaging::PixelRule> rules,
               std::span<const imaging::HeadScoreRow> scores,
               std::span<const BatchCommand> batches) {
    try {
        // The parser knows just this command's options, so an option of another command is
        // reported as unknown. Everything from here to the command's return is inside the try,
        // which makes this function the one place where a command's failure becomes a message and
        // an exit status.
        QCommandLineParser parser;
        // -j N as --j N: every option is a word of its own.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        // Declared as a plain option, not with Qt's addHelpOption, because the help text comes
        // from commandPage.
        parser.addOption(QCommandLineOption(QStringList{"h", "help"}));
        for (const CliOption& option : command.options) {
            const QString name = QString::fromLatin1(option.name.data(), option.name.size());
            // An option without a value name is a switch. One with a value name takes the word
            // after it, and the parser reports an error when that word is missing.
            if (option.valueName.empty())
                parser.addOption(QCommandLineOption(name));
            else
                parser.addOption(QCommandLineOption(
                    name, {},
                    QString::fromLatin1(option.valueName.data(), option.valueName.size())));
        }
        // QCommandLineParser takes the program's name first.
        if (!parser.parse(QStringList{QString::fromLatin1(command.name.data(),
                                                          qsizetype(command.name.size()))} +
                          words))
            throw UsageError(sentencePart(parser.errorText()));
        // Help is answered before the arguments are counted, so "render --help" works without FILE
        // and OUT. An option the command does not know still fails first, in the parse above.
        if (parser.isSet("help")) return print(help::text(commandPage(command)));
        // A QCommandLineParser cannot be copied, so the call refers to the one above and must not
        // outlive this block. A command that hands its call to something longer-lived would be
        // left with a dangling reference.
        const CliCall call(command, parser, rules, scores, batches);
        checkArguments(command, call.arguments);
        return command.run(call);
    } catch (const UsageError& e) {
        // The settings code names a setting by its key alone, such as "out"; worded, given
        // optionWord, spells it the way the user typed it, "--out". This handler stands first so
        // that a wrong command line is not taken for an ordinary failure by a broader one below.
        return usageFailure(command.name, worded(e, optionWord));
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        // Prints a constant and builds no string, as there may be no memory left for one. The
        // handler has to come before that for std::exception, from which bad_alloc derives.
        std::fprintf(stderr, "%s\n", messages::kOutOfMemory.data());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace

// The spans are views of the caller's tables, so those have to outlive the call. The positional
// arguments are taken out once, with the options already removed and without the command's own
// name, which runCommand passed as the program's.
CliCall::CliCall(const CliCommand& command, const QCommandLineParser& parser,
                 std::span<const imaging::PixelRule> rules,
                 std::span<const imaging::HeadScoreRow> scores,
                 std::span<const BatchCommand> batches)
    : command(command), rules(rules), scores(scores), batches(batches),
      arguments(parser.positionalArguments()), m_parser(parser) {}

// Tells an option that was given from one left out, which value() cannot do: there, an option
// given with an empty text looks the same as a missing one.
bool CliCall::isSet(std::string_view option) const {
    return m_parser.isSet(QString::fromLatin1(option.data(), qsizetype(option.size())));
}

// Gives an empty string when the option was left out, and the last value when it was repeated. The
// name must be one the command's row declares: for another one Qt prints a warning and returns
// nothing, so a renamed option has to change in the row and in its reader together.
QString CliCall::value(std::string_view option) const {
    return m_parser.value(QString::fromLatin1(option.data(), qsizetype(option.size())));
}

// Gives every value of a repeated option in the order typed, which is what lets --number be given
// several times.
QStringList CliCall::values(std::string_view option) const {
    return m_parser.values(QString::fromLatin1(option.data(), qsizetype(option.size())));
}

std::span<const CliCommand> cliCommands() {
    // Built on the first call and kept for the life of the program, so the span returned stays
    // valid. It describes the program's own rules and batch commands; runCli builds a separate
    // table from those it is given.
    static const std::vector<CliCommand> commands =
        commandsFor(imaging::pixelRules(), batchCommands());
    return commands;
}

int runCli(const QStringList& words) {
    // The scores and batch commands are left to the default arguments of the longer overload.
    return runCli(words, imaging::pixelRules());
}

int runCli(const QStringList& words, std::span<const imaging::PixelRule> rules,
           std::span<const imaging::HeadScoreRow> scores, std::span<const BatchCommand> batches) {
    // The command line owns its stderr: libpng's own error lines are kept off
    // it, beside the message the command prints.
    letDecodersSilenceStderr();
    // This table has to live until runCommand returns, because command points into it.
    const std::vector<CliCommand> commands = commandsFor(rules, batches);
    // value(0) gives an empty string for an empty list where words[0] would be out of range, so
    // the comparisons below can run before the test for no words at all.
    const QString first = words.value(0);
    const CliCommand* command = nullptr;
    try {
        if (first == "-h" || first == "--help")
            return print(help::text(programPage(commands, false)));
        if (first == "--version") return print(str(kProgram) + ' ' + QUORVANE_VERSION + '\n');
        // The manual page, rendered from the same table at build time.
        if (first == "--help-man")
            return print(help::manPage(programPage(commands, true), QUORVANE_VERSION));
        // "help" alone gives the same page as --help, and "help fit" the page that "fit --help"
        // gives. Each way through this block returns or throws, so the command found here is not
        // run.
        if (first == "help") {
            if (words.size() == 1) return print(help::text(programPage(commands, false)));
            if (words.size() > 2) throw UsageError("help takes one command");
            command = findCommand(commands, words[1]);
            if (!command) throw UsageError("unknown command '" + words[1].toStdString() + "'");
            return print(help::text(commandPage(*command)));
        }
        if (words.isEmpty()) throw UsageError("no command given");
        // Tested before the lookup so that a mistyped "--verison" is called an unknown option and
        // not an unknown command. Options of a command are accepted only after its name.
        if (first.startsWith('-')) throw UsageError("unknown option '" + first.toStdString() + "'");
        command = findCommand(commands, first);
        if (!command) throw UsageError("unknown command '" + first.toStdString() + "'");
    } catch (const UsageError& e) {
        // No command is running yet, so the name is left empty and the hint leads to the program's
        // help.
        return usageFailure({}, e.what());
    }
    // Runs outside the try above, as runCommand handles its own failures and names the command in
    // them. mid(1) drops the command's name and leaves its options and arguments; past the checks
    // above, command is not null.
    return runCommand(*command, words.mid(1), rules, scores, batches);
}
