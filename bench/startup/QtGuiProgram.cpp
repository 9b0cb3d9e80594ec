// The floor under quorvane-cli's start: a program that links Qt Gui (the
// image classes the commands read and write pictures with) and makes the
// application object the commands make, and does nothing else.
#include <QCoreApplication>
#include <QImage>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // A word on the command line makes it use Qt Gui, so that the library
    // stays linked whatever the linker's options.
    return argc > 1 ? QImage(1, 1, QImage::Format_RGB888).width() : 0;
}
