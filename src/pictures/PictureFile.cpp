#include "pictures/PictureFile.h"

#include "base/Exceptions.h"
#include "files/InputFile.h"
#include "pictures/BmpReader.h"
#include "pictures/PictureLimits.h"
#include "pictures/TIcon.h"
#include "pictures/TMetafile.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace {

TPicture decodeBitmap(std::span<const std::uint8_t> bytes) {
    TPicture picture;
    picture.assign(readBmp(bytes));
    return picture;
}

TPicture decodeBitmapFile(std::uint64_t size, const ReadAt& read) {
    TPicture picture;
    picture.assign(readBmp(size, read));
    return picture;
}

TPicture decodeIcon(std::span<const std::uint8_t> bytes) {
    TPicture picture;
    picture.setGraphic(readIcon(bytes));
    return picture;
}

TPicture decodeMetafile(std::span<const std::uint8_t> bytes) {
    TPicture picture;
    picture.setGraphic(readMetafile(bytes));
    return picture;
}

constexpr std::array kFormats = {
    PictureFormat{PictureKind::Bitmap, "bitmap", "bmp", "Bitmaps", messages::kInvalidBitmap,
                  decodeBitmap, decodeBitmapFile},
    PictureFormat{PictureKind::Icon, "icon", "ico", "Icons", messages::kInvalidIcon, decodeIcon},
    PictureFormat{PictureKind::Metafile, "metafile", "emf", "Enhanced Metafiles",
                  messages::kInvalidMetafile, decodeMetafile},
    PictureFormat{PictureKind::Metafile, "metafile", "wmf", "Metafiles", messages::kInvalidMetafile,
                  decodeMetafile},
};

// No picture file the program can show is larger: the largest bitmap it holds
// has limits::kMaxPixels pixels of at most 4 bytes, plus headers and colours.
// Reading a larger file would only spend memory on a picture refused anyway.
constexpr qint64 kMaxFileSize = limits::kMaxPixels * 4 + (qint64(1) << 20);

} // namespace

std::span<const PictureFormat> pictureFormats() {
    return kFormats;
}

const PictureFormat* pictureFormatOf(std::string_view extension) {
    for (const PictureFormat& format : kFormats) {
        if (format.extension.size() == extension.size() &&
            std::equal(
                extension.begin(), extension.end(), format.extension.begin(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return &format;
    }
    return nullptr;
}

QString fileExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
    if (dot < 0 || dot < separator) return QString();
    return path.mid(dot + 1);
}

TPicture loadPictureFile(const QString& path) {
    const QString extension = fileExtension(path);
    const PictureFormat* format = pictureFormatOf(extension.toStdString());
    if (!format)
        throw EInvalidGraphic(
            formatMessage(messages::kUnknownExtension, {extension.toStdString()}));

    // Only a regular file is read, and only as much of it as a picture can
    // take: a FIFO or a device named like a picture is refused, not read
    // until it ends (it may never end).
    files::InputFile file(path);
    if (file.size() > kMaxFileSize) throw EInvalidGraphic(std::string(format->invalidMessage));
    if (format->decodeFile)
        return format->decodeFile(std::uint64_t(file.size()),
                                  [&file](std::uint64_t offset, std::span<std::uint8_t> into) {
                                      return file.readAt(std::int64_t(offset), into.data(),
                                                         into.size());
                                  });
    const QByteArray bytes = file.readAll();

    return format->decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())));
}
