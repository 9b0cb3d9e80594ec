#include "pictures/ImageFiles.h"

#include "base/Exceptions.h"
#include "pictures/Dib.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureLimits.h"

#include <QFile>
#include <QImageReader>

#include <cstdio>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Formats results are written in.
bool isOutputFormat(const QString& extension) {
    static const QStringList kFormats = {"png", "jpg", "jpeg", "bmp", "ppm"};
    return kFormats.contains(extension.toLower());
}

// Qt's reader refuses images above its own allocation limit (256 MiB by
// default), which cut PNG, JPEG and PPM pictures off below our cap. Room for
// a capped picture at 8 bytes per pixel (16-bit channels with alpha).
constexpr int kReaderAllocationLimitMiB = int(limits::kMaxPixels * 8 / (1024 * 1024));

TBitmap readThroughQt(const QString& path) {
    QImage decoded;
    QImageReader::ImageReaderError error = QImageReader::UnknownError;
    {
        const QuietDecoders quiet;
        QImageReader reader(path);
        reader.setAutoTransform(false);
        reader.setAllocationLimit(kReaderAllocationLimitMiB);
        // Refuse a picture larger than the cap before decoding it.
        const QSize size = reader.size();
        if (size.isValid() && !limits::fits(size.width(), size.height()))
            throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
        decoded = reader.read();
        error = reader.error();
    }
    if (decoded.isNull()) {
        if (error == QImageReader::FileNotFoundError || error == QImageReader::DeviceError)
            throw EFOpenError(formatMessage(messages::kCannotOpenFile, {path.toStdString()}));
        throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
    }
    if (!limits::fits(decoded.width(), decoded.height()))
        throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
    // Row by row from 32-bit pixels into the working image: no second
    // full-size copy.
    if (decoded.format() != QImage::Format_RGB32 && decoded.format() != QImage::Format_ARGB32)
        decoded.convertTo(QImage::Format_RGB32);
    TBitmap image(decoded.width(), decoded.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(decoded.constScanLine(y));
        std::uint8_t* to = image.row(y);
        for (int x = 0; x < image.width(); ++x, to += 3) {
            to[0] = std::uint8_t(qBlue(from[x]));
            to[1] = std::uint8_t(qGreen(from[x]));
            to[2] = std::uint8_t(qRed(from[x]));
        }
    }
    return image;
}

[[noreturn]] void failCreate(const QString& path) {
    throw EFCreateError(formatMessage(messages::kCannotCreateFile, {path.toStdString()}));
}

} // namespace

// One silence for the whole process: stderr and Qt's message handler are
// process-wide, so with pictures read on many threads the first reader points
// stderr at /dev/null and the last one puts it back. Each reader saving and
// restoring on its own would let one thread save the /dev/null of another and
// silence stderr for good.
namespace {
std::mutex silenceMutex;
int silenceCount = 0;
int savedStderr = -1;
QtMessageHandler previousHandler = nullptr;
} // namespace

QuietDecoders::QuietDecoders() {
    const std::lock_guard lock(silenceMutex);
    if (silenceCount++ > 0) return;
    previousHandler =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::fflush(stderr);
    savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
}

QuietDecoders::~QuietDecoders() {
    const std::lock_guard lock(silenceMutex);
    if (--silenceCount > 0) return;
    std::fflush(stderr);
    if (savedStderr >= 0) {
        dup2(savedStderr, STDERR_FILENO);
        close(savedStderr);
        savedStderr = -1;
    }
    qInstallMessageHandler(previousHandler);
}

int QuietDecoders::savedStderrDescriptor() {
    const std::lock_guard lock(silenceMutex);
    return savedStderr;
}

QImage imageView(const TBitmap& image) {
    if (image.empty()) return QImage();
    return QImage(image.bits(), image.width(), image.height(),
                  static_cast<qsizetype>(image.stride()), QImage::Format_BGR888);
}

// Formats Qt reads for us; the picture formats of the window go through our own readers.
bool isQtImageFormat(const QString& extension) {
    static const QStringList kFormats = {"png", "jpg", "jpeg", "ppm"};
    return kFormats.contains(extension.toLower());
}

TBitmap readSourceImage(const QString& path) {
    if (isQtImageFormat(fileExtension(path))) return readThroughQt(path);
    TBitmap image;
    // The picture is not needed afterwards: its bitmap moves, it is not copied.
    copyFromPicture(image, loadPictureFile(path));
    return image;
}

void checkOutput(const QString& path) {
    const QString extension = fileExtension(path);
    if (extension.isEmpty())
        throw EInvalidGraphic("The output file name " + path.toStdString() +
                              " has no extension: name it .png, .jpg, .jpeg, .bmp or .ppm");
    if (!isOutputFormat(extension))
        throw EInvalidGraphic(
            formatMessage(messages::kUnknownExtension, {extension.toStdString()}));
    // Opening for appending neither truncates nor changes a file there.
    const bool existed = QFile::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) failCreate(path);
    file.close();
    if (!existed) file.remove();
}

void writeImage(const QImage& image, const QString& path) {
    checkOutput(path);
    if (image.isNull()) failCreate(path);
    const QString extension = fileExtension(path).toLower();
    if (extension == "bmp") {
        QImage bgr = image.convertToFormat(QImage::Format_BGR888);
        TBitmap bitmap(bgr.width(), bgr.height());
        for (int y = 0; y < bitmap.height(); ++y)
            std::copy_n(bgr.constScanLine(y), bitmap.stride(), bitmap.row(y));
        writeImage(bitmap, path);
        return;
    }
    const QString format = extension == "jpg" ? QStringLiteral("jpeg") : extension;
    if (!image.save(path, format.toLatin1().constData())) failCreate(path);
}

void writeImage(const TBitmap& image, const QString& path) {
    checkOutput(path);
    if (image.empty()) failCreate(path);
    const QString extension = fileExtension(path).toLower();
    if (extension == "jpg" || extension == "jpeg") {
        // Qt's JPEG writer copies RGB888 rows as they are, but passes rows of
        // any other format one by one through a 32-bit copy: converting the
        // whole picture once first halves the time a full-HD result takes to
        // write, and the encoder sees the same pixels, so the file is the same.
        writeImage(imageView(image).convertToFormat(QImage::Format_RGB888), path);
        return;
    }
    if (extension != "bmp") {
        writeImage(imageView(image), path);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) failCreate(path);
    const bool written = dib::writeBmp(image, [&file](std::span<const std::uint8_t> bytes) {
        return file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
               qint64(bytes.size());
    });
    if (!written || !file.flush()) failCreate(path);
}
