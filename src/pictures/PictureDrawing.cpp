/*
 * Renders a picture to pixels in steps that build on each other. checkDrawable comes first,
 * because the scaling divides by the picture's width and height. A factor from fitFactor then
 * becomes a whole-pixel size in drawingSize, which drawPicture fills.
 */
#include "pictures/PictureDrawing.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"
#include "pictures/PictureLimits.h"
#include "pictures/TPicture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

void checkDrawable(const TPicture& picture, const QString& path) {
    if (!picture.graphic() || picture.width() <= 0 || picture.height() <= 0)
        throw EInvalidGraphic("The picture " + files::messageName(path) +
                              " is empty: there is nothing to render");
}

double fitFactor(const TPicture& picture, QSize box) {
    // The tighter side decides: 400 x 100 in a 200 x 200 box gives min(1, 0.5, 2) = 0.5.
    return std::min(
        {1.0, double(box.width()) / picture.width(), double(box.height()) / picture.height()});
}

QSize drawingSize(const TPicture& picture, double factor) {
    const auto side = [factor](int natural) {
        // A 1000 x 1 picture at 0.1 becomes 100 x 1, not 100 x 0.
        return std::max<std::int64_t>(1, std::llround(natural * factor));
    };
    const std::int64_t width = side(picture.width()), height = side(picture.height());
    if (!limits::fits(width, height)) throw EInvalidGraphic(limits::tooLargeMessage(width, height));
    return QSize(int(width), int(height));
}

QColor drawingBackground() {
    return QGuiApplication::palette().color(QPalette::Window);
}

void drawPicture(QPainter& painter, const TPicture& picture, QSize size) {
    // Each axis has its own scale, so the drawing fills the rounded size exactly.
    painter.scale(double(size.width()) / picture.width(), double(size.height()) / picture.height());
    picture.graphic()->draw(painter);
}

QImage drawPicture(const TPicture& picture, QSize size) {
    QImage canvas(size, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image.
    if (canvas.isNull()) throw std::bad_alloc();
    canvas.fill(drawingBackground());
    QPainter painter(&canvas);
    drawPicture(painter, picture, size);
    painter.end();
    return canvas;
}
