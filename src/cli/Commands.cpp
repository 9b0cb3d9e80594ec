#include "cli/Commands.h"

#include "cli/Batch.h"

#include "base/Convert.h"
#include "base/Exceptions.h"
#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureLimits.h"
#include "presets/Preset.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

namespace {

void expectArguments(const QStringList& arguments, qsizetype count) {
    if (arguments.size() != count) throw UsageError("wrong number of arguments");
}

void info(const QStringList& arguments) {
    expectArguments(arguments, 1);
    const QString path = arguments[0];
    const TPicture picture = loadPictureFile(path);
    // The load succeeded, so the extension names a format.
    const std::string_view name = pictureFormatOf(fileExtension(path).toStdString())->kindName;
    std::printf("%dx%d %.*s\n", picture.width(), picture.height(), int(name.size()), name.data());
}

// The size a picture is drawn at: its natural size, or smaller as --scale F
// or --fit WxH ask. A drawing larger than the picture cap is refused before
// anything is allocated for it.
QSize renderSize(const TPicture& picture, const QString& scaleText, const QString& fitText) {
    double factor = 1;
    if (!scaleText.isEmpty()) {
        bool ok = false;
        factor = scaleText.toDouble(&ok);
        if (!ok || !(factor > 0 && factor <= 1))
            throw UsageError("--scale needs a number F with 0 < F <= 1");
    }
    if (!fitText.isEmpty()) {
        const QStringList sides = fitText.split('x');
        bool okWidth = false, okHeight = false;
        const int width = sides.size() == 2 ? sides[0].toInt(&okWidth) : 0;
        const int height = sides.size() == 2 ? sides[1].toInt(&okHeight) : 0;
        if (!okWidth || !okHeight || width < 1 || height < 1)
            throw UsageError("--fit needs WIDTHxHEIGHT, both whole numbers of at least 1");
        // Only ever smaller: a picture that fits is drawn at its natural size.
        factor =
            std::min({1.0, double(width) / picture.width(), double(height) / picture.height()});
    }
    const auto side = [factor](int natural) {
        return std::max<std::int64_t>(1, std::llround(natural * factor));
    };
    const std::int64_t width = side(picture.width()), height = side(picture.height());
    if (!limits::fits(width, height)) throw EInvalidGraphic(limits::tooLargeMessage(width, height));
    return QSize(int(width), int(height));
}

void render(const QStringList& arguments) {
    QStringList files;
    QString scaleText, fitText;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        QString* option = word == "--scale" ? &scaleText : word == "--fit" ? &fitText : nullptr;
        if (option) {
            if (++i == arguments.size()) throw UsageError(word.toStdString() + " needs a value");
            *option = arguments[i];
        } else if (!word.startsWith("--")) {
            files << word;
        } else {
            throw UsageError("unexpected argument " + word.toStdString());
        }
    }
    if (files.size() != 2) throw UsageError("wrong number of arguments");
    if (!scaleText.isEmpty() && !fitText.isEmpty())
        throw UsageError("--scale and --fit cannot be given together");

    const TPicture picture = loadPictureFile(files[0]);
    const TGraphic* graphic = picture.graphic();
    if (!graphic || picture.width() <= 0 || picture.height() <= 0)
        throw EInvalidGraphic("The picture is empty: there is nothing to render");
    const QSize size = renderSize(picture, scaleText, fitText);

    // As the image control draws it: at natural size over the window's
    // background, scaled down when asked.
    QImage canvas(size, QImage::Format_RGB32);
    if (canvas.isNull()) throw std::bad_alloc();
    canvas.fill(QGuiApplication::palette().color(QPalette::Window));
    QPainter painter(&canvas);
    painter.scale(double(size.width()) / picture.width(), double(size.height()) / picture.height());
    graphic->draw(painter);
    painter.end();
    writeImage(canvas, files[1]);
}

// The rule's values in the preset.
std::vector<double> boundsFor(const imaging::PixelRule& rule, const presets::Preset& preset) {
    const std::span<const double> values = presets::boundsOf(preset, rule);
    return {values.begin(), values.end()};
}

// The defaults, or the preset file given with --params (one that cannot be
// read or holds a bad key fails with the message naming it).
presets::Preset presetFor(const QString& paramsPath, std::span<const imaging::PixelRule> rules) {
    if (paramsPath.isEmpty()) return presets::defaultPreset(rules);
    return presets::loadPresetFile(paramsPath, rules);
}

// IN becomes the source image, the rule computes the work image from it, and
// the work image is written to OUT: the same steps as the window's buttons,
// with the bounds of a preset when --params FILE names one.
void imageCommand(const imaging::PixelRule& rule, const QStringList& arguments,
                  std::span<const imaging::PixelRule> rules) {
    QStringList files;
    QString paramsPath;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == "--params") {
            if (++i == arguments.size()) throw UsageError("--params needs a value");
            paramsPath = arguments[i];
        } else if (!word.startsWith("--")) {
            files << word;
        } else {
            throw UsageError("unexpected argument " + word.toStdString());
        }
    }
    expectArguments(files, 2);
    const presets::Preset preset = presetFor(paramsPath, rules);
    const std::vector<double> bounds = boundsFor(rule, preset);
    const TBitmap source = readSourceImage(files[0]);
    TBitmap work;
    rule.fast(source, work, bounds, imaging::pixelKernels());
    writeImage(work, files[1]);
}

// The head detection as the window runs it, without labels or pumps: prints
// the final captions of the position, radius and score labels, and writes the
// two images after the drawing.
void head(const QStringList& arguments) {
    QString in, sourceOut, workOut, paramsPath;
    QString minText, maxText;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        QString* option = word == "--min"          ? &minText
                          : word == "--max"        ? &maxText
                          : word == "--source-out" ? &sourceOut
                          : word == "--work-out"   ? &workOut
                          : word == "--params"     ? &paramsPath
                                                   : nullptr;
        if (option) {
            if (++i == arguments.size()) throw UsageError(word.toStdString() + " needs a value");
            *option = arguments[i];
        } else if (in.isEmpty() && !word.startsWith("--")) {
            in = word;
        } else {
            throw UsageError("unexpected argument " + word.toStdString());
        }
    }
    if (in.isEmpty()) throw UsageError("no input file");
    // An output that cannot be written fails before the result is printed.
    for (const QString& out : {sourceOut, workOut})
        if (!out.isEmpty()) checkOutput(out);

    // A preset gives the radius range and the edge map's step; --min and
    // --max, when given, still decide the radii.
    const presets::Preset preset = presetFor(paramsPath, imaging::pixelRules());
    if (minText.isEmpty()) minText = QString::number(preset.minRadius);
    if (maxText.isEmpty()) maxText = QString::number(preset.maxRadius);
    const std::vector<double> edgeBounds = boundsFor(imaging::pixelRule("edge"), preset);

    // The radii convert as the window's fields do, with the same message.
    const std::int32_t minRadius = StrToInt(minText.toStdString());
    const std::int32_t maxRadius = StrToInt(maxText.toStdString());
    TBitmap source = readSourceImage(in);
    TBitmap work;
    const EdgeMapStep edgeMapStep = [&](const TBitmap& from, TBitmap& to) {
        imaging::edgeMap(from, to, edgeBounds, imaging::pixelKernels());
    };
    HeadSearchObserver quiet;
    BestMatch best;
    OutlineTable outlines;
    const HeadDetection found =
        detectHead(source, work, minRadius, maxRadius, edgeMapStep, quiet, best, outlines);
    std::printf("%d %d %d %d\n", found.x, found.y, found.radius, found.score);
    if (!sourceOut.isEmpty()) writeImage(source, sourceOut);
    if (!workOut.isEmpty()) writeImage(work, workOut);
}

// The commands: the two picture commands, one image command per rule, and the
// head detection.
std::vector<CliCommand> commandsFor(std::span<const imaging::PixelRule> rules) {
    std::vector<CliCommand> commands = {
        {"info", "FILE", "print the picture's size and kind: WIDTHxHEIGHT KIND", info},
        {"render", "FILE OUT [--scale F | --fit WxH]",
         "draw the picture into OUT (.png, .bmp, .ppm): at natural size, or scaled by F "
         "(0 < F <= 1), or shrunk to fit W x H",
         render},
    };
    for (const imaging::PixelRule& rule : rules)
        commands.push_back({rule.command, "IN OUT", rule.help, nullptr, &rule});
    commands.push_back(
        {"head", "IN [--min N] [--max N] [--params FILE] [--source-out F] [--work-out F]",
         "find the head: prints X Y RADIUS SCORE; radii 16 to 25 unless given (a preset FILE "
         "gives the radii and the edge step)",
         head});
    commands.push_back(
        {"batch",
         "COMMAND [-j N] [--out DIR] [--format png|bmp|ppm|jpg] [--params FILE] [--results FILE] "
         "[--shard I/N] [--truth DIR|PATTERN] [--truth-skin black|non-black] INPUT...",
         "run COMMAND (info, head or an image command) over pictures, folders and @lists on "
         "every core: one JSON line per input, then a summary",
         nullptr, nullptr, runBatch});
    commands.push_back({"merge", "RESULTS...",
                        "join the JSON lines of a batch's shards into one table with one summary",
                        nullptr, nullptr, runMerge});
    return commands;
}

void printUsage(std::span<const CliCommand> commands) {
    std::fputs("usage: quorvane-cli COMMAND ARGUMENTS\n\ncommands:\n", stderr);
    for (const CliCommand& command : commands)
        std::fprintf(stderr, "  %.*s %.*s\n      %.*s\n", int(command.name.size()),
                     command.name.data(), int(command.arguments.size()), command.arguments.data(),
                     int(command.summary.size()), command.summary.data());
    std::fputs("\nThe image commands and head also take --params FILE: a preset of the lab (JSON)\n"
               "whose bounds and radii replace the defaults.\n",
               stderr);
}

} // namespace

std::span<const CliCommand> cliCommands() {
    static const std::vector<CliCommand> commands = commandsFor(imaging::pixelRules());
    return commands;
}

int runCli(const QStringList& words) {
    return runCli(words, imaging::pixelRules());
}

int runCli(const QStringList& words, std::span<const imaging::PixelRule> rules) {
    const std::vector<CliCommand> commands = commandsFor(rules);
    if (words.isEmpty()) {
        printUsage(commands);
        return 2;
    }
    for (const CliCommand& command : commands) {
        if (words[0] != QLatin1String(command.name.data(), command.name.size())) continue;
        if (command.runMany) return command.runMany(words.mid(1), rules);
        try {
            if (command.rule)
                imageCommand(*command.rule, words.mid(1), rules);
            else
                command.run(words.mid(1));
            return 0;
        } catch (const UsageError& e) {
            std::fprintf(stderr, "quorvane-cli %.*s: %s\nusage: quorvane-cli %.*s %.*s\n",
                         int(command.name.size()), command.name.data(), e.what(),
                         int(command.name.size()), command.name.data(),
                         int(command.arguments.size()), command.arguments.data());
            return 2;
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.message().c_str());
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "quorvane-cli: unknown command '%s'\n\n",
                 words[0].toLocal8Bit().constData());
    printUsage(commands);
    return 2;
}
