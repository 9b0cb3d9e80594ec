#pragma once
// A picture drawn into pixels as the image control shows it: at its natural
// size, or scaled down, over the window's background. The command line's
// render and the Python reader draw through these, so their pixels agree.
// Drawing needs Qt's GUI application (its palette and fonts), never a display.

#include "imaging/TBitmap.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

class QPainter;
class TPicture;

// Raises EInvalidGraphic "The picture <path> is empty: there is nothing to
// render" for a picture without a graphic or without pixels to draw.
void checkDrawable(const TPicture& picture, const QString& path);

// The factor that shrinks a drawable picture to fit `box` (both sides at
// least 1): never above 1, so a picture that fits is drawn at its natural
// size.
double fitFactor(const TPicture& picture, QSize box);

// The size of a drawable picture drawn at `factor` (0 < factor <= 1) times
// its natural size: each side rounded, at least 1. A size above the picture
// cap is refused (EInvalidGraphic, limits::tooLargeMessage) before anything
// is allocated for it.
QSize drawingSize(const TPicture& picture, double factor);

// What a drawing is drawn over: the window's background colour.
QColor drawingBackground();

// Draws the picture scaled to `size` into the painter, its top left at the
// painter's origin (a painter moved to a band of rows draws the whole, and
// the band clips it).
void drawPicture(QPainter& painter, const TPicture& picture, QSize size);

// The whole drawing of `size` pixels, 32 bits a pixel, over the background.
QImage drawPicture(const TPicture& picture, QSize size);
