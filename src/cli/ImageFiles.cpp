/*
 * Moves pictures between files and 24-bit working images. Reading splits by extension: the formats
 * Qt handles are decoded and copied into a TBitmap, the others go through loadPictureFile. Writing
 * goes back through a QImage that borrows the TBitmap's pixels.
 */
#include "cli/ImageFiles.h"

#include "base/Exceptions.h"
#include "pictures/PictureFile.h"

#include <QImageReader>

#include <string>

namespace {

// Formats Qt reads for us; the picture kinds of the window go through our own readers.
bool isQtFormat(const QString& extension)
{
    // Held in lower case to match the lowered extension, so "JPG" is found as "jpg".
    static const QStringList kFormats = {"png", "jpg", "jpeg", "ppm"};
    return kFormats.contains(extension.toLower());
}

} // namespace

QImage imageView(const TBitmap& image)
{
    if (image.empty()) return QImage();
    // The result points into `image`, which must outlive it and keep its buffer. The stride is
    // passed because Qt would otherwise assume its own row alignment.
    return QImage(image.bits(), image.width(), image.height(),
                  static_cast<qsizetype>(image.stride()), QImage::Format_BGR888);
}

TBitmap readSourceImage(const QString& path)
{
    if (!isQtFormat(fileExtension(path))) {
        TBitmap image;
        copyFromPicture(image, loadPictureFile(path));
        return image;
    }

    QImageReader reader(path);
    // Pixels stay as stored: a JPEG's orientation tag must not swap width and height.
    reader.setAutoTransform(false);
    // Refuse a picture larger than the working image can hold before decoding it.
    const QSize size = reader.size();
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32.
    if (size.isValid() && qint64(size.width()) * size.height() > TBitmap::kMaxPixels)
        throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        if (reader.error() == QImageReader::FileNotFoundError ||
            reader.error() == QImageReader::DeviceError)
            throw EFOpenError(formatMessage(messages::kCannotOpenFile, {path.toStdString()}));
        throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
    }
    decoded.convertTo(QImage::Format_BGR888);

    // The copy below takes image.stride() bytes from each decoded row, so a row of both images
    // must be laid out alike.
    TBitmap image(decoded.width(), decoded.height());
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(decoded.constScanLine(y), image.stride(), image.row(y));
    return image;
}

void writeImage(const QImage& image, const QString& path)
{
    const QString extension = fileExtension(path).toLower();
    if (extension != "png" && extension != "bmp" && extension != "ppm")
        throw EInvalidGraphic(
            formatMessage(messages::kUnknownExtension, {fileExtension(path).toStdString()}));
    // An empty TBitmap arrives here as a null QImage and is refused like a file that cannot be
    // created.
    if (image.isNull() || !image.save(path, extension.toLatin1().constData()))
        throw EFCreateError(formatMessage(messages::kCannotCreateFile, {path.toStdString()}));
}

void writeImage(const TBitmap& image, const QString& path)
{
    writeImage(imageView(image), path);
}
