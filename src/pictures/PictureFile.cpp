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

// The formats, in the order every list shows them: the ones results are
// written in first, PNG (the default) leading, then the ones only read.
// JPEG's two extensions are two rows of one name. Columns: kind, kind name,
// extension, name, MIME types, the open dialog's description, the message for
// bytes that are no such picture, our readers, Qt's reader and writer,
// written.
constexpr std::array kFormats = {
    PictureFormat{PictureKind::Bitmap, "bitmap", "png", "PNG", "image/png", "",
                  messages::kInvalidBitmap, nullptr, nullptr, "png", true},
    PictureFormat{PictureKind::Bitmap, "bitmap", "jpg", "JPEG", "image/jpeg", "",
                  messages::kInvalidBitmap, nullptr, nullptr, "jpeg", true},
    PictureFormat{PictureKind::Bitmap, "bitmap", "jpeg", "JPEG", "image/jpeg", "",
                  messages::kInvalidBitmap, nullptr, nullptr, "jpeg", true},
    PictureFormat{PictureKind::Bitmap, "bitmap", "bmp", "BMP", "image/bmp;image/x-bmp", "Bitmaps",
                  messages::kInvalidBitmap, decodeBitmap, decodeBitmapFile, "", true},
    PictureFormat{PictureKind::Bitmap, "bitmap", "ppm", "PPM", "image/x-portable-pixmap", "",
                  messages::kInvalidBitmap, nullptr, nullptr, "ppm", true},
    PictureFormat{PictureKind::Icon, "icon", "ico", "ICO", "image/vnd.microsoft.icon;image/x-icon",
                  "Icons", messages::kInvalidIcon, decodeIcon},
    PictureFormat{PictureKind::Metafile, "metafile", "emf", "EMF", "image/emf;image/x-emf",
                  "Enhanced Metafiles", messages::kInvalidMetafile, decodeMetafile},
    PictureFormat{PictureKind::Metafile, "metafile", "wmf", "WMF", "image/wmf;image/x-wmf",
                  "Metafiles", messages::kInvalidMetafile, decodeMetafile},
};

// Each format has one reader: ours, which the window's loader opens and the
// open dialog names, or Qt's. Only a bitmap is written.
constexpr bool wellFormed(const PictureFormat& format) {
    const bool ours = format.decode != nullptr;
    return ours == format.qtName.empty() && ours == !format.filterName.empty() &&
           !format.mimeTypes.empty() && (!format.written || format.kind == PictureKind::Bitmap);
}
static_assert(std::ranges::all_of(kFormats, wellFormed));

constexpr bool opened(const PictureFormat& format) {
    return format.decode != nullptr;
}

// The formats the window's loader opens, taken from the table when the
// program is built.
constexpr auto kOpenedFormats = [] {
    std::array<PictureFormat, std::ranges::count_if(kFormats, opened)> rows{};
    std::ranges::copy_if(kFormats, rows.begin(), opened);
    return rows;
}();

// "png|jpg|…": the written extensions joined, taken from the table when the
// program is built.
constexpr std::size_t kChoicesSize = [] {
    std::size_t size = 0;
    for (const PictureFormat& format : kFormats)
        if (format.written) size += (size ? 1 : 0) + format.extension.size();
    return size;
}();
constexpr auto kWrittenChoices = [] {
    std::array<char, kChoicesSize> text{};
    std::size_t at = 0;
    for (const PictureFormat& format : kFormats) {
        if (!format.written) continue;
        if (at) text[at++] = '|';
        for (const char c : format.extension)
            text[at++] = c;
    }
    return text;
}();

const PictureFormat* formatOf(std::span<const PictureFormat> formats, std::string_view extension) {
    for (const PictureFormat& format : formats) {
        if (format.extension.size() == extension.size() &&
            std::equal(
                extension.begin(), extension.end(), format.extension.begin(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return &format;
    }
    return nullptr;
}

QString text(std::string_view view) {
    return QString::fromLatin1(view.data(), qsizetype(view.size()));
}

// No picture file the program can show is larger: the largest bitmap it holds
// has limits::kMaxPixels pixels of at most 4 bytes, plus headers and colours.
// Reading a larger file would only spend memory on a picture refused anyway.
constexpr qint64 kMaxFileSize = limits::kMaxPixels * 4 + (qint64(1) << 20);

} // namespace

std::span<const PictureFormat> fileFormats() {
    return kFormats;
}

const PictureFormat* fileFormatOf(std::string_view extension) {
    return formatOf(kFormats, extension);
}

std::span<const PictureFormat> pictureFormats() {
    return kOpenedFormats;
}

const PictureFormat* pictureFormatOf(std::string_view extension) {
    return formatOf(kOpenedFormats, extension);
}

bool hasUse(const PictureFormat& format, FormatUse use) {
    switch (use) {
    case FormatUse::Opened:
        return opened(format);
    case FormatUse::Image:
        // Only a bitmap becomes a source image, whichever reader reads it.
        return format.kind == PictureKind::Bitmap;
    case FormatUse::ReadByQt:
        return !format.qtName.empty();
    case FormatUse::Written:
        return format.written;
    }
    return false;
}

QStringList extensionsFor(FormatUse use, const QString& prefix) {
    QStringList extensions;
    for (const PictureFormat& format : kFormats)
        if (hasUse(format, use)) extensions << prefix + text(format.extension);
    return extensions;
}

QStringList namesFor(FormatUse use) {
    QStringList names;
    for (const PictureFormat& format : kFormats)
        if (hasUse(format, use) && !names.contains(text(format.name))) names << text(format.name);
    return names;
}

QStringList nameFiltersFor(FormatUse use) {
    QStringList filters;
    for (const QString& name : namesFor(use)) {
        QStringList patterns;
        for (const PictureFormat& format : kFormats)
            if (hasUse(format, use) && text(format.name) == name)
                patterns << "*." + text(format.extension);
        filters << name + " (" + patterns.join(' ') + ')';
    }
    return filters;
}

QStringList mimeTypesFor(FormatUse use, bool aliases) {
    QStringList types;
    for (const PictureFormat& format : kFormats) {
        if (!hasUse(format, use)) continue;
        const QStringList named = text(format.mimeTypes).split(';');
        for (const QString& type : aliases ? named : named.first(1))
            if (!types.contains(type)) types << type;
    }
    return types;
}

QString kindsInWords(FormatUse use) {
    QStringList kinds, phrases;
    for (const PictureFormat& format : kFormats)
        if (hasUse(format, use) && !kinds.contains(text(format.kindName)))
            kinds << text(format.kindName);
    for (const QString& kind : kinds) {
        QStringList extensions;
        for (const PictureFormat& format : kFormats)
            if (hasUse(format, use) && text(format.kindName) == kind)
                extensions << '.' + text(format.extension);
        const bool vowel = QStringLiteral("aeiou").contains(kind.front());
        phrases << (vowel ? "an " : "a ") + kind + " (" + extensions.join(", ") + ')';
    }
    return inWords(phrases);
}

QString inWords(const QStringList& items) {
    if (items.size() < 2) return items.join(QString());
    return items.first(items.size() - 1).join(", ") + " or " + items.last();
}

std::string_view writtenExtensionChoices() {
    return {kWrittenChoices.data(), kWrittenChoices.size()};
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
