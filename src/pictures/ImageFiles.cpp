#include "pictures/ImageFiles.h"

#include "base/Exceptions.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "files/InputFile.h"
#include "pictures/Dib.h"
#include "pictures/PictureFile.h"
#include "pictures/PictureLimits.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row of 32-bit pixels (0xAARRGGBB words, alpha dropped) as the working
// image's blue, green, red bytes.
void toBgrRow(const QRgb* from, std::uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, bgr += 3) {
        bgr[0] = std::uint8_t(qBlue(from[x]));
        bgr[1] = std::uint8_t(qGreen(from[x]));
        bgr[2] = std::uint8_t(qRed(from[x]));
    }
}

// The format results are written in that an extension names; nullptr for none.
const PictureFormat* outputFormatOf(const QString& extension) {
    const PictureFormat* format = fileFormatOf(extension.toStdString());
    return format && format->written ? format : nullptr;
}

// Qt's reader or writer of the format an extension names ("jpeg" for jpg);
// empty for none.
QByteArray qtNameOf(const QString& extension) {
    const PictureFormat* format = fileFormatOf(extension.toStdString());
    return format ? QByteArray(format->qtName.data(), qsizetype(format->qtName.size()))
                  : QByteArray();
}

// Qt's reader refuses images above its own allocation limit (256 MiB by
// default), which cut PNG, JPEG and PPM pictures off below our cap. Room for
// a capped picture at 8 bytes per pixel (16-bit channels with alpha).
constexpr int kReaderAllocationLimitMiB = int(limits::kMaxPixels * 8 / (1024 * 1024));

// Qt's reader for the file: the format its extension names first, and the
// one its bytes show when that format cannot read them (a JPEG named .png),
// as Qt's reader of a named file does.
std::unique_ptr<QImageReader> readerFor(QFile& file, const QString& path) {
    auto reader = std::make_unique<QImageReader>(&file, qtNameOf(fileExtension(path)));
    if (!reader->canRead()) {
        file.seek(0);
        reader = std::make_unique<QImageReader>(&file);
    }
    reader->setAutoTransform(false);
    return reader;
}

TBitmap readThroughQt(const QString& path) {
    QImage decoded;
    QImageReader::ImageReaderError error = QImageReader::UnknownError;
    {
        // Only a regular file reaches the decoder, which reads it in pieces
        // as it needs them: a FIFO or a device named .png is refused.
        files::InputFile input(path);
        QFile file;
        if (!file.open(input.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            throw EFOpenError(formatMessage(messages::kCannotOpenFile, {files::messageName(path)}));
        const QuietDecoders quiet;
        const std::unique_ptr<QImageReader> reader = readerFor(file, path);
        reader->setAllocationLimit(kReaderAllocationLimitMiB);
        // Refuse a picture larger than the cap before decoding it.
        const QSize size = reader->size();
        if (size.isValid() && !limits::fits(size.width(), size.height()))
            throw EInvalidGraphic(limits::tooLargeMessage(size.width(), size.height()));
        decoded = reader->read();
        error = reader->error();
    }
    if (decoded.isNull()) {
        if (error == QImageReader::FileNotFoundError || error == QImageReader::DeviceError)
            throw EFOpenError(formatMessage(messages::kCannotOpenFile, {files::messageName(path)}));
        throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
    }
    if (!limits::fits(decoded.width(), decoded.height()))
        throw EInvalidGraphic(limits::tooLargeMessage(decoded.width(), decoded.height()));
    // Row by row from 32-bit pixels into the working image: no second
    // full-size copy.
    if (decoded.format() != QImage::Format_RGB32 && decoded.format() != QImage::Format_ARGB32)
        decoded.convertTo(QImage::Format_RGB32);
    return bitmapFromRgb32(decoded);
}

// No file, link or anything else by that name (not merely unreadable).
bool isMissing(const QString& path) {
    struct stat info {};
    return lstat(files::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

[[noreturn]] void failCreate(const QString& path) {
    throw EFCreateError(formatMessage(messages::kCannotCreateFile, {files::messageName(path)}));
}

// The extension names a format results are written in.
void checkFormat(const QString& path) {
    const QString extension = fileExtension(path);
    if (extension.isEmpty())
        throw EInvalidGraphic("The output file name " + files::messageName(path) +
                              " has no extension: name it " +
                              inWords(extensionsFor(FormatUse::Written, ".")).toStdString());
    if (!outputFormatOf(extension))
        throw EInvalidGraphic(
            formatMessage(messages::kUnknownExtension, {extension.toStdString()}));
}

// The resolution every written file states: 96 dots per inch. A QImage
// takes its resolution from the platform where a GUI application runs (96
// dpi offscreen and on a usual screen) and 100 dpi where none does, so
// without one rule the same result would differ in its PNG pHYs chunk and its
// JPEG density by who wrote it: the window and `render` (which draw), a
// Python process that has drawn or the commands that never draw.
constexpr int kWrittenDotsPerMetre = 3780;

// The image at the written resolution. Marking a shared image would copy its
// pixels, so a view of the same pixels is marked instead; nothing writes
// through it.
QImage atWrittenResolution(const QImage& image) {
    if (image.dotsPerMeterX() == kWrittenDotsPerMetre &&
        image.dotsPerMeterY() == kWrittenDotsPerMetre)
        return image;
    QImage view(const_cast<uchar*>(image.constBits()), image.width(), image.height(),
                image.bytesPerLine(), image.format());
    view.setColorTable(image.colorTable());
    view.setDotsPerMeterX(kWrittenDotsPerMetre);
    view.setDotsPerMeterY(kWrittenDotsPerMetre);
    return view;
}

// Hands the file's bytes to the atomic file; false once a write failed.
auto writerOf(files::AtomicFile& file) {
    return [&file](std::span<const std::uint8_t> bytes) {
        return file.write(bytes.data(), bytes.size());
    };
}

} // namespace

// One silence of stderr for the whole process, where the program lets it be
// (libpng's error lines): stderr is process-wide, so with pictures read on
// many threads the first reader points it at /dev/null and the last one puts
// it back. Each reader saving and restoring on its own would let one thread
// save the /dev/null of another and silence stderr for good.
namespace {
std::atomic<bool> stderrSilenced = false;
std::mutex silenceMutex;
int silenceCount = 0;
int savedStderr = -1;
} // namespace

void letDecodersSilenceStderr() {
    stderrSilenced = true;
}

QuietDecoders::QuietDecoders() : m_messages(threadmessages::Kind::All), m_stderr(stderrSilenced) {
    if (!m_stderr) return;
    const std::lock_guard lock(silenceMutex);
    if (silenceCount++ > 0) return;
    std::fflush(stderr);
    savedStderr = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedStderr >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
}

QuietDecoders::~QuietDecoders() {
    if (!m_stderr) return;
    const std::lock_guard lock(silenceMutex);
    if (--silenceCount > 0) return;
    std::fflush(stderr);
    if (savedStderr >= 0) {
        dup2(savedStderr, STDERR_FILENO);
        close(savedStderr);
        savedStderr = -1;
    }
}

int QuietDecoders::savedStderrDescriptor() {
    const std::lock_guard lock(silenceMutex);
    return savedStderr;
}

TBitmap bitmapFromRgb32(const QImage& image) {
    TBitmap bitmap(image.width(), image.height());
    for (int y = 0; y < bitmap.height(); ++y)
        toBgrRow(reinterpret_cast<const QRgb*>(image.constScanLine(y)), bitmap.row(y),
                 bitmap.width());
    return bitmap;
}

QImage imageView(const TBitmap& image) {
    if (image.empty()) return QImage();
    return QImage(image.bits(), image.width(), image.height(),
                  static_cast<qsizetype>(image.stride()), QImage::Format_BGR888);
}

bool writtenByBitmapCodec(const QString& path) {
    const PictureFormat* format = outputFormatOf(fileExtension(path));
    return format && format->qtName.empty();
}

bool isQtImageFormat(const QString& extension) {
    const PictureFormat* format = fileFormatOf(extension.toStdString());
    return format && hasUse(*format, FormatUse::ReadByQt);
}

TBitmap readSourceImage(const QString& path) {
    const QString extension = fileExtension(path);
    if (isQtImageFormat(extension)) return readThroughQt(path);
    // A name that is no file at all is missing, whatever its extension: said
    // so before the extension is judged, as for a missing PNG.
    if (!fileFormatOf(extension.toStdString()) && isMissing(path))
        throw EFOpenError(formatMessage(messages::kCannotOpenFile, {files::messageName(path)}));
    TBitmap image;
    // The picture is not needed afterwards: its bitmap moves, it is not copied.
    copyFromPicture(image, loadPictureFile(path));
    return image;
}

std::int64_t claimedPixels(const QString& path) {
    try {
        const QString extension = fileExtension(path);
        files::InputFile input(path);
        if (writtenByBitmapCodec(path)) {
            const QByteArray start =
                input.readStart(std::int64_t(dib::FileHeader::kSize + dib::kV5HeaderSize));
            ByteReader in(std::span(reinterpret_cast<const std::uint8_t*>(start.constData()),
                                    std::size_t(start.size())));
            dib::readFileHeader(in);
            const dib::InfoHeader info = dib::readInfoHeader(in);
            return std::llabs(info.width) * std::llabs(info.height);
        }
        if (!isQtImageFormat(extension)) return 0;
        QFile file;
        if (!file.open(input.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return 0;
        const QuietDecoders quiet;
        const QSize size = readerFor(file, path)->size();
        return size.isValid() ? std::int64_t(size.width()) * size.height() : 0;
    } catch (...) {
        return 0;
    }
}

void checkOutput(const QString& path) {
    checkFormat(path);
    // A temporary file made and removed again: the folder takes new files.
    // Nothing at `path` is touched.
    const files::AtomicFile probe(path);
}

void writeImage(const QImage& image, const QString& path) {
    checkFormat(path);
    if (image.isNull()) failCreate(path);
    files::AtomicFile file(path);
    if (writtenByBitmapCodec(path)) {
        // Row by row from the image into the file: no whole copy of a large
        // drawing in another layout.
        const QImage pixels =
            image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                ? image
                : image.convertToFormat(QImage::Format_RGB32);
        dib::writeBmp(
            pixels.width(), pixels.height(),
            [&pixels](int y, std::uint8_t* bgr) {
                toBgrRow(reinterpret_cast<const QRgb*>(pixels.constScanLine(y)), bgr,
                         pixels.width());
            },
            writerOf(file));
    } else {
        const QByteArray format = qtNameOf(fileExtension(path));
        // The encoders' own complaints (libpng's "Write Error") stay off
        // stderr: the file's message says what happened.
        const QuietDecoders quiet;
        QImageWriter writer(&file.device(), format);
        // A failed write is the file's to report, with its cause.
        if (!writer.write(atWrittenResolution(image)) && !file.failed()) failCreate(path);
    }
    file.commit();
}

void writeDrawingAsBmp(QSize size, const QColor& background,
                       const std::function<void(QPainter&)>& draw, const QString& path,
                       qsizetype bandBytes) {
    checkFormat(path);
    if (!writtenByBitmapCodec(path) || size.isEmpty()) failCreate(path);
    // Bands of about 4 MiB by default: a few dozen draws of a picture at the cap.
    const int bandRows =
        int(std::clamp<qsizetype>(bandBytes / (qsizetype(size.width()) * 4), 1, size.height()));
    QImage band(size.width(), bandRows, QImage::Format_RGB32);
    if (band.isNull()) throw std::bad_alloc();
    int bandTop = -1; // the picture's row at the band's top
    files::AtomicFile file(path);
    dib::writeBmp(
        size.width(), size.height(),
        [&](int y, std::uint8_t* bgr) {
            // Rows come bottom first: the band ending at row y is drawn next.
            if (bandTop < 0 || y < bandTop) {
                bandTop = std::max(0, y - bandRows + 1);
                band.fill(background);
                QPainter painter(&band);
                painter.translate(0, -bandTop);
                draw(painter);
            }
            toBgrRow(reinterpret_cast<const QRgb*>(band.constScanLine(y - bandTop)), bgr,
                     size.width());
        },
        writerOf(file));
    file.commit();
}

void writeImage(const TBitmap& image, const QString& path) {
    checkFormat(path);
    if (image.empty()) failCreate(path);
    if (qtNameOf(fileExtension(path)) == "jpeg") {
        // Qt's JPEG writer copies RGB888 rows as they are, but passes rows of
        // any other format one by one through a 32-bit copy: converting the
        // whole picture once first halves the time a full-HD result takes to
        // write, and the encoder sees the same pixels, so the file is the same.
        writeImage(imageView(image).convertToFormat(QImage::Format_RGB888), path);
        return;
    }
    if (!writtenByBitmapCodec(path)) {
        writeImage(imageView(image), path);
        return;
    }
    files::AtomicFile file(path);
    dib::writeBmp(image, writerOf(file));
    file.commit();
}
