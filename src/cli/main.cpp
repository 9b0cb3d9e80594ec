// quorvane-cli: the program's readers and image commands, without a window.
#include "cli/Commands.h"

#include <QGuiApplication>

#include <cstdio>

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
    // Drawing pictures and text needs Qt's GUI module, but never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return runCli(QCoreApplication::arguments().mid(1));
}
