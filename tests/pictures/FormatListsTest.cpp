// Every list of formats is the format table's: the writers take exactly the
// formats the save dialog offers, the source-image reader makes an image of
// exactly the formats the mask dialog offers, and the desktop entry offers
// exactly the files the window's loader opens. The system's MIME database is
// the judge of the table's MIME types.
#include "base/Exceptions.h"
#include "imaging/TBitmap.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace {

const QString kData = QStringLiteral(QUORVANE_TEST_DATA);

QString text(std::string_view view) {
    return QString::fromLatin1(view.data(), qsizetype(view.size()));
}

// The "*.x" patterns of file dialog filters, without the "*.".
QStringList patternsOf(const QStringList& filters) {
    QStringList patterns;
    const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    for (const QString& filter : filters)
        for (const QRegularExpressionMatch& match : pattern.globalMatch(filter))
            patterns << match.captured(1);
    return patterns;
}

TEST(FormatLists, EachRowsMimeTypesNameFilesOfItsExtension) {
    const QMimeDatabase mimes;
    for (const PictureFormat& format : fileFormats()) {
        SCOPED_TRACE(std::string(format.extension));
        EXPECT_EQ(text(format.extension), text(format.extension).toLower());
        for (const QString& type : text(format.mimeTypes).split(';')) {
            const QMimeType known = mimes.mimeTypeForName(type);
            ASSERT_TRUE(known.isValid()) << type.toStdString();
            EXPECT_TRUE(known.suffixes().contains(text(format.extension))) << type.toStdString();
        }
    }
}

// Each row is tried for what it claims: written in (upper-case name), read
// back as a source image, or refused as an output and as an image.
TEST(FormatLists, TheDialogsOfferWhatTheWritersAndTheImageReaderTake) {
    const std::map<QString, QString> readOnlyFixtures = {
        {"ico", "/open/icon.ico"}, {"emf", "/open/drawing.emf"}, {"wmf", "/open/drawing.wmf"}};
    TBitmap image(5, 3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, TColor(0x102030 * (x + 1) + 0x0a0b0c * y));

    QTemporaryDir dir;
    QStringList written, images;
    for (const PictureFormat& format : fileFormats()) {
        const QString extension = text(format.extension);
        SCOPED_TRACE(extension.toStdString());
        const QString path = dir.filePath("picture." + extension.toUpper());
        try {
            writeImage(image, path);
            written << extension;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.message(), "Unknown picture file extension (." +
                                       extension.toUpper().toStdString() + ")");
            ASSERT_TRUE(readOnlyFixtures.count(extension)) << "a read-only format needs a fixture";
            QFile::copy(kData + readOnlyFixtures.at(extension), path);
        }
        try {
            const TBitmap read = readSourceImage(path);
            images << extension;
            EXPECT_EQ(read.width(), image.width());
            if (format.qtName != "jpeg") {
                EXPECT_EQ(read, image);
            }
        } catch (const EConvertError&) {
            // An icon or a metafile is shown, never a source image.
        }
    }
    EXPECT_EQ(written, extensionsFor(FormatUse::Written));
    EXPECT_EQ(patternsOf(nameFiltersFor(FormatUse::Written)), written);
    EXPECT_EQ(extensionsFor(FormatUse::Image), images);
    EXPECT_EQ(nameFiltersFor(FormatUse::Written).constFirst(), "PNG (*.png)");
}

// The build writes the desktop entry and the metadata from the table; the
// system's MIME database says which types the loader's files have.
TEST(FormatLists, TheDesktopEntryOffersExactlyWhatTheLoaderOpens) {
#ifndef QUORVANE_DESKTOP_ENTRY
    GTEST_SKIP() << "the desktop entry is not part of this build";
#else
    const auto read = [](const char* path) {
        QFile file(QString::fromUtf8(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        return QString::fromUtf8(file.readAll());
    };
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^MimeType=(.*)$"), QRegularExpression::MultilineOption)
            .match(read(QUORVANE_DESKTOP_ENTRY));
    ASSERT_TRUE(line.hasMatch());
    const QStringList offered = line.captured(1).split(';', Qt::SkipEmptyParts);
    QStringList listed;
    for (const QRegularExpressionMatch& media :
         QRegularExpression(QStringLiteral("<mediatype>([^<]*)</mediatype>"))
             .globalMatch(read(QUORVANE_METAINFO)))
        listed << media.captured(1);

    const QMimeDatabase mimes;
    QStringList opened;
    for (const PictureFormat& format : pictureFormats()) {
        const QString extension = text(format.extension);
        opened << extension;
        const QString type =
            mimes.mimeTypeForFile("x." + extension, QMimeDatabase::MatchExtension).name();
        EXPECT_TRUE(offered.contains(type))
            << extension.toStdString() << " as " << type.toStdString();
        EXPECT_TRUE(listed.contains(type))
            << extension.toStdString() << " as " << type.toStdString();
    }
    for (const QStringList& types : {offered, listed})
        for (const QString& type : types) {
            bool opens = false;
            for (const QString& suffix : mimes.mimeTypeForName(type).suffixes())
                opens = opens || opened.contains(suffix);
            EXPECT_TRUE(opens) << type.toStdString() << " is no file the loader opens";
        }
#endif
}

} // namespace
