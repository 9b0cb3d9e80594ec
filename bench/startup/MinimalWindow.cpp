// The floor the window's start is measured against: the least a Qt Widgets
// program does to show a window with a caption, built with the same compiler
// and options as the window program.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Quorvane"));
    window.resize(640, 480);
    window.show();
    return application.exec();
}
