// A drawing written as a bitmap file a band of rows at a time is the drawing
// made whole: every icon and bitmap of the tests, at natural size and scaled,
// in bands of a few rows. (A metafile's player works in the device's own
// coordinates, so a metafile is always drawn whole.)
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

namespace {

void ensureGuiApp() {
    static int argc = 1;
    static char name[] = "pictures_tests";
    static char* argv[] = {name, nullptr};
    [[maybe_unused]] static QGuiApplication* app = nullptr;
    if (!QCoreApplication::instance()) app = new QGuiApplication(argc, argv);
}

TEST(DrawnBands, EqualTheWholeDrawing) {
    ensureGuiApp();
    QTemporaryDir dir;
    const QString out = dir.filePath("drawn.bmp");
    const QColor background(0xF0, 0xF0, 0xF0);
    QStringList files;
    for (const char* folder : {"/ico/valid", "/bmp/good"}) {
        QDirIterator walk(QUORVANE_TEST_DATA + QString(folder), QDir::Files);
        while (walk.hasNext())
            files << walk.next();
    }
    files << QUORVANE_TEST_DATA "/photos/astronaut-320x240.bmp";
    int drawn = 0;
    for (const QString& path : files) {
        TPicture picture;
        try {
            picture = loadPictureFile(path);
        } catch (...) {
            continue; // files the format table refuses are not drawings
        }
        if (!picture.graphic() || picture.width() <= 0 || picture.height() <= 0) continue;
        for (const double scale : {1.0, 0.37}) {
            SCOPED_TRACE(path.toStdString() + " at " + std::to_string(scale));
            const QSize size(std::max(1, int(picture.width() * scale + 0.5)),
                             std::max(1, int(picture.height() * scale + 0.5)));
            const auto draw = [&](QPainter& painter) {
                painter.scale(double(size.width()) / picture.width(),
                              double(size.height()) / picture.height());
                picture.graphic()->draw(painter);
            };
            QImage whole(size, QImage::Format_RGB32);
            whole.fill(background);
            {
                QPainter painter(&whole);
                draw(painter);
            }
            // Bands of 3 rows and of one: every band edge there can be.
            for (const qsizetype band : {qsizetype(size.width()) * 4 * 3, qsizetype(1)}) {
                writeDrawingAsBmp(size, background, draw, out, band);
                EXPECT_EQ(QImage(out).convertToFormat(QImage::Format_RGB32), whole);
            }
            ++drawn;
        }
    }
    EXPECT_GT(drawn, 20);
}

} // namespace
