#include "cli/Commands.h"

#include "base/Exceptions.h"
#include "cli/ImageFiles.h"
#include "imaging/Filters.h"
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
    const std::optional<PictureKind> kind = pictureKindOf(fileExtension(path).toStdString());
    const char* name = kind == PictureKind::Bitmap ? "bitmap"
                       : kind == PictureKind::Icon ? "icon"
                                                   : "metafile";
    std::printf("%dx%d %s\n", picture.width(), picture.height(), name);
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
