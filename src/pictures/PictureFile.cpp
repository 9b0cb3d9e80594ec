#include "pictures/PictureFile.h"

#include "base/Exceptions.h"
#include "pictures/BmpReader.h"
#include "pictures/TIcon.h"
#include "pictures/TMetafile.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace {

struct KindByExtension {
    std::string_view extension;
    PictureKind kind;
};

constexpr std::array<KindByExtension, 4> kKinds = {{
    {"bmp", PictureKind::Bitmap},
    {"ico", PictureKind::Icon},
    {"emf", PictureKind::Metafile},
    {"wmf", PictureKind::Metafile},
}};

// No picture file the program can show is larger: the largest bitmap it holds
// has TBitmap::kMaxPixels pixels of at most 4 bytes, plus headers and colours.
// Reading a larger file would only spend memory on a picture refused anyway.
constexpr qint64 kMaxFileSize = TBitmap::kMaxPixels * 4 + (qint64(1) << 20);

[[noreturn]] void refuseAsInvalid(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bitmap:
        throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
    case PictureKind::Icon:
        throw EInvalidGraphic(std::string(messages::kInvalidIcon));
    case PictureKind::Metafile:
        break;
    }
    throw EInvalidGraphic(std::string(messages::kInvalidMetafile));
}

} // namespace

std::optional<PictureKind> pictureKindOf(std::string_view extension)
{
    for (const KindByExtension& entry : kKinds) {
        if (entry.extension.size() == extension.size() &&
            std::equal(extension.begin(), extension.end(), entry.extension.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return entry.kind;
    }
    return std::nullopt;
}

QString fileExtension(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
    if (dot < 0 || dot < separator) return QString();
    return path.mid(dot + 1);
}

TPicture decodePicture(PictureKind kind, std::span<const std::uint8_t> bytes)
{
    TPicture picture;
    switch (kind) {
    case PictureKind::Bitmap:
        picture.assign(readBmp(bytes));
        break;
    case PictureKind::Icon:
        picture.setGraphic(readIcon(bytes));
        break;
    case PictureKind::Metafile:
        picture.setGraphic(readMetafile(bytes));
        break;
    }
    return picture;
}

TPicture loadPictureFile(const QString& path)
{
    const QString extension = fileExtension(path);
    const std::optional<PictureKind> kind = pictureKindOf(extension.toStdString());
    if (!kind)
        throw EInvalidGraphic(
            formatMessage(messages::kUnknownExtension, {extension.toStdString()}));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(formatMessage(messages::kCannotOpenFile, {path.toStdString()}));
    if (file.size() > kMaxFileSize) refuseAsInvalid(*kind);
    const QByteArray bytes = file.readAll();
    // A folder opens but cannot be read.
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(formatMessage(messages::kCannotOpenFile, {path.toStdString()}));

    return decodePicture(*kind, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size())));
}
