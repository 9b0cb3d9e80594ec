// quorvane-cli: the program's readers and image commands, without a window.
#include "cli/Commands.h"
#include "files/FileNames.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Stdout and stderr belong to the commands' results and messages: Qt's own
// chatter (warnings about the environment, say) stays out of them.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(quietQtMessages);
    // The words as the file system's names are: a name that is not UTF-8
    // keeps its bytes (files/FileNames.h), where Qt's own decoding would
    // turn them into replacement characters that name no file.
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << files::decodeName(QByteArrayView(argv[i], qsizetype(std::strlen(argv[i]))));
    // Drawing pictures and text needs Qt's GUI application (its fonts and
    // palette), but never a display; the other commands read and write
    // pictures with Qt Core and Qt Gui's image classes alone, and start
    // without loading a platform plugin and the font database.
    const auto firstIs = [&](const char* word) {
        return argc > 1 && std::strcmp(argv[1], word) == 0;
    };
    const bool draws = firstIs("render") || firstIs("curve");
    // The pages (help, the version, the manual) are text from the command
    // table alone: they are printed without an application object, whose
    // making is a good part of what these words cost.
    const bool printsPage = firstIs("-h") || firstIs("--help") || firstIs("help") ||
                            firstIs("--version") || firstIs("--help-man");
    std::unique_ptr<QCoreApplication> application;
    if (draws) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else if (!printsPage) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    return runCli(words);
}
