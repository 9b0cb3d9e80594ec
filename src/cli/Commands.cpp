#include "cli/Commands.h"

#include "base/Exceptions.h"
#include "cli/ImageFiles.h"
#include "base/Convert.h"
#include "imaging/Filters.h"
#include "imaging/HeadSearch.h"
#include "imaging/SkinDetection.h"
#include "pictures/PictureFile.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <array>
#include <cstdio>

namespace {

void expectArguments(const QStringList& arguments, qsizetype count)
{
    if (arguments.size() != count) throw UsageError("wrong number of arguments");
}

void info(const QStringList& arguments)
{
    expectArguments(arguments, 1);
    const QString path = arguments[0];
    const TPicture picture = loadPictureFile(path);
    // The load succeeded, so the extension names a format.
    const std::string_view name = pictureFormatOf(fileExtension(path).toStdString())->kindName;
    std::printf("%dx%d %.*s\n", picture.width(), picture.height(), int(name.size()), name.data());
}

void render(const QStringList& arguments)
{
    expectArguments(arguments, 2);
    const TPicture picture = loadPictureFile(arguments[0]);
    const TGraphic* graphic = picture.graphic();
    if (!graphic || picture.width() <= 0 || picture.height() <= 0)
        throw EInvalidGraphic("The picture is empty: there is nothing to render");

    // As the image control draws it: at natural size over the window's background.
    QImage canvas(picture.width(), picture.height(), QImage::Format_RGB32);
    canvas.fill(QGuiApplication::palette().color(QPalette::Window));
    QPainter painter(&canvas);
    graphic->draw(painter);
    painter.end();
    writeImage(canvas, arguments[1]);
}

// IN becomes the source image, the operation computes the work image from it,
// and the work image is written to OUT: the same steps as the window's buttons.
template <void (*operation)(const TBitmap& source, TBitmap& work)>
void imageCommand(const QStringList& arguments)
{
    expectArguments(arguments, 2);
    const TBitmap source = readSourceImage(arguments[0]);
    TBitmap work;
    operation(source, work);
    writeImage(work, arguments[1]);
}

// The head detection as the window runs it, without labels or pumps: prints
// the final captions of the position, radius and score labels, and writes the
// two images after the drawing.
void head(const QStringList& arguments)
{
    QString in, sourceOut, workOut;
    QString minText = QStringLiteral("16"), maxText = QStringLiteral("25");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        QString* option = word == "--min"          ? &minText
                          : word == "--max"        ? &maxText
                          : word == "--source-out" ? &sourceOut
                          : word == "--work-out"   ? &workOut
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

    // The radii convert as the window's fields do, with the same message.
    const std::int32_t minRadius = StrToInt(minText.toStdString());
    const std::int32_t maxRadius = StrToInt(maxText.toStdString());
    TBitmap source = readSourceImage(in);
    TBitmap work;
    const EdgeMapStep edgeMapStep = [](const TBitmap& from, TBitmap& to) { edgeMap(from, to); };
    HeadSearchObserver quiet;
    BestMatch best;
    const HeadDetection found = detectHead(source, work, minRadius, maxRadius, edgeMapStep, quiet, best);
    std::printf("%d %d %d %d\n", found.x, found.y, found.radius, found.score);
    if (!sourceOut.isEmpty()) writeImage(source, sourceOut);
    if (!workOut.isEmpty()) writeImage(work, workOut);
}

constexpr std::array kCommands = {
    CliCommand{"info", "FILE", "print the picture's size and kind: WIDTHxHEIGHT KIND", info},
    CliCommand{"render", "FILE OUT", "draw the picture at natural size into OUT (.png, .bmp, .ppm)",
               render},
    CliCommand{"hsv", "IN OUT", "skin detection in HSV: skin pixels kept, the rest white",
               imageCommand<hsvSkin>},
    CliCommand{"crcb", "IN OUT", "skin detection in the CrCb plane: skin pixels kept, the rest white",
               imageCommand<crcbSkin>},
    CliCommand{"bw", "IN OUT", "black and white: red below 160 black, the rest white",
               imageCommand<blackAndWhite>},
    CliCommand{"edge", "IN OUT", "edge map: black where red changes steeply, the rest white",
               imageCommand<edgeMap>},
    CliCommand{"head", "IN [--min N] [--max N] [--source-out F] [--work-out F]",
               "find the head: prints X Y RADIUS SCORE; radii 16 to 25 unless given", head},
};

void printUsage()
{
    std::fputs("usage: quorvane-cli COMMAND ARGUMENTS\n\ncommands:\n", stderr);
    for (const CliCommand& command : kCommands)
        std::fprintf(stderr, "  %.*s %.*s\n      %.*s\n", int(command.name.size()),
                     command.name.data(), int(command.arguments.size()), command.arguments.data(),
                     int(command.summary.size()), command.summary.data());
}

} // namespace

std::span<const CliCommand> cliCommands()
{
    return kCommands;
}

int runCli(const QStringList& words)
{
    if (words.isEmpty()) {
        printUsage();
        return 2;
    }
    for (const CliCommand& command : kCommands) {
        if (words[0] != QLatin1String(command.name.data(), command.name.size())) continue;
        try {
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
    std::fprintf(stderr, "quorvane-cli: unknown command '%s'\n\n", words[0].toLocal8Bit().constData());
    printUsage();
    return 2;
}
