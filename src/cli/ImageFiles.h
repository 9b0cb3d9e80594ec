#pragma once
// Reading source images and writing results for the command line.

#include "imaging/TBitmap.h"

#include <QImage>
#include <QString>

// The source image from a file: a bitmap, icon or metafile file as the
// window loads it (only a bitmap becomes an image), or a PNG, JPEG or binary
// PPM file through Qt's reader, converted to 24 bits.
TBitmap readSourceImage(const QString& path);

// Writes an image as PNG, BMP or PPM, by the extension of `path`.
void writeImage(const QImage& image, const QString& path);
void writeImage(const TBitmap& image, const QString& path);

// A view of the working image's pixels as a QImage (no copy).
QImage imageView(const TBitmap& image);
