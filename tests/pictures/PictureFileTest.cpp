// The loader reads the format table: each row's extension, in any case, leads
// to its decoder, and bytes that are no such picture give the row's message.
#include "pictures/PictureFile.h"

#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

// The macro must expand to a plain string literal, because QStringLiteral puts a prefix on it. The
// file names below begin with a slash, so the folder needs none at its end.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA);

TEST(PictureFile, EachFormatLoadsItsFilesAndRefusesTextWithItsOwnMessage) {
    const struct {
        const char* extension;
        const char* validFile;
        int width, height;
    } rows[] = {
        {"bmp", "/photos/astronaut-320x240.bmp", 320, 240},
        {"ico", "/open/icon.ico", 16, 16},
        {"emf", "/open/drawing.emf", 0, 0},
        {"wmf", "/open/drawing.wmf", 0, 0},
    };
    // Rows are matched to the format table by position, so a format added there needs its row at
    // the same place here. The assertion ends the test before the loop can index past the end of a
    // shorter table.
    ASSERT_EQ(pictureFormats().size(), std::size(rows));
    QTemporaryDir dir;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const PictureFormat& format = pictureFormats()[i];
        SCOPED_TRACE(std::string(format.extension));
        EXPECT_EQ(format.extension, rows[i].extension);

        const TPicture picture = loadPictureFile(kData + rows[i].validFile);
        EXPECT_GT(picture.width(), 0);
        // A width of 0 in a row leaves the exact size open: the two metafiles only have to come
        // out with some width.
        if (rows[i].width) {
            EXPECT_EQ(picture.width(), rows[i].width);
            EXPECT_EQ(picture.height(), rows[i].height);
        }
        EXPECT_EQ(picture.bitmap() != nullptr, format.kind == PictureKind::Bitmap);

        // Upper case names the same format.
        const QString text =
            dir.filePath("TEXT." + QString::fromLatin1(format.extension.data(),
                                                       qsizetype(format.extension.size()))
                                       .toUpper());
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("This is not a picture, only some text of a few dozen bytes.\n");
        file.close();
        try {
            loadPictureFile(text);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.message(), format.invalidMessage);
        }
        // Compares addresses: the lookup must give the table's own entry, not an equal copy.
        EXPECT_EQ(pictureFormatOf(format.extension), &format);
    }
    EXPECT_EQ(pictureFormatOf("png"), nullptr);
    EXPECT_EQ(pictureFormatOf(""), nullptr);
}

} // namespace
