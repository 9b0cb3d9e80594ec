// Opening a picture through the window: the dialog is answered by the test.
#include "app/Application.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "support/app/DialogsSpy.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// The data folder's path is a macro, expected to expand to a string literal.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA);

// A 24-bit bottom-up bitmap file, every pixel of colour (x, y, 99).
QByteArray bitmapFile(int width, int height) {
    // The BMP format pads each row to a multiple of four bytes: width 3 needs 9 bytes and takes
    // 12, width 5 needs 15 and takes 16.
    const int rowSize = (width * 3 + 3) / 4 * 4;
    const int imageSize = rowSize * height;
    QByteArray bytes;
    // BMP numbers are stored low byte first; put32 keeps that order by writing its low half before
    // its high half.
    const auto put16 = [&](int v) { bytes.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    const auto put32 = [&](int v) {
        put16(v & 0xFFFF);
        put16(v >> 16 & 0xFFFF);
    };
    bytes.append("BM");
    // The file size counts both headers and the padded rows: a 4 by 4 picture has 4 rows of 12
    // bytes, so 14 + 40 + 48 = 102.
    put32(14 + 40 + imageSize);
    put32(0);
    // The pixels start right after the two headers, because a 24-bit bitmap needs no palette
    // between them.
    put32(14 + 40);
    put32(40);
    put32(width);
    // A positive height tells the reader that the bottom row comes first, so the loop below has to
    // count y down.
    put32(height);
    put16(1);
    put16(24);
    put32(0);
    put32(imageSize);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    // Each pixel is stored blue, green, red, so 99 is the blue part, y the green and x the red.
    // Coordinates above 255 wrap: x = 300 is stored as 44.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            bytes.append(char(99)).append(char(y & 0xFF)).append(char(x & 0xFF));
        bytes.append(QByteArray(rowSize - width * 3, '\0'));
    }
    return bytes;
}

// What a load can change, to see that a failure changes nothing.
struct Observed {
    int pictureWidth, pictureHeight;
    bool showsBitmap;
    int sourceWidth, sourceHeight;
    QSize scrollRange;
    QString label8, label9;
    // The defaulted comparison covers every field, so a field added here takes part in the
    // "nothing changed" checks as soon as observed() fills it.
    friend bool operator==(const Observed&, const Observed&) = default;
};

// GoogleTest builds this fixture anew for each test, so the folder, the window and the recorded
// dialogs are not carried from one test to the next.
class OpenPicture : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use the form and the
    // folder without checking them again.
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        form = createMainForm();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // The file is closed when the function returns, so its bytes are on disk before the dialog
    // hands out the path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Clicks Button1 with the dialog answering `path`, or cancelled.
    void open(std::optional<QString> path) {
        // The name already in the dialog is recorded before it is replaced, so `offered` holds
        // what the program proposed, not what the test answered. Returning false stands for
        // Cancel. The path is captured by value because the answer stays in the spy after open()
        // has returned.
        dialogs.answerOpenPicture = [path, this](TOpenPictureDialog& dialog) {
            offered << dialog.FileName;
            if (!path) return false;
            dialog.FileName = *path;
            return true;
        };
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    }

    // The values are listed in the order of Observed's fields, which has to stay the same in both
    // places; several are plain ints, so a swap would still compile.
    Observed observed() const {
        return {form->Image1->picture().width(),
                form->Image1->picture().height(),
                form->Image1->picture().bitmap() != nullptr,
                form->sourceBitmap->width(),
                form->sourceBitmap->height(),
                form->client()->minimumSize(),
                form->Label8->text(),
                form->Label9->text()};
    }

    bool scrollBarsShown(bool horizontal) const {
        QScrollBar* bar = horizontal ? form->scrollBox()->horizontalScrollBar()
                                     : form->scrollBox()->verticalScrollBar();
        return bar->isVisible();
    }

    DialogsSpy dialogs;
    // This reference binds to a member of `dialogs`, so `dialogs` must be declared before it. It
    // follows the spy's list as boxes are added.
    QStringList& boxes = dialogs.errors;
    QTemporaryDir files;
    std::unique_ptr<TForm1> form;
    QStringList offered;
};

TEST_F(OpenPicture, BitmapBecomesTheSourceImage) {
    open(write("photo.bmp", bitmapFile(320, 240)));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" / ").toStdString();
    EXPECT_EQ(form->sourceBitmap->width(), 320);
    EXPECT_EQ(form->sourceBitmap->height(), 240);
    // Red 17, green 5 and blue 99 all differ, so flipped rows or swapped colour channels would
    // fail here.
    EXPECT_EQ(form->sourceBitmap->pixel(17, 5), colourWord(17, 5, 99));
    EXPECT_EQ(form->Label8->text(), "320");
    EXPECT_EQ(form->Label9->text(), "240");
    EXPECT_FALSE(scrollBarsShown(true));
    EXPECT_FALSE(scrollBarsShown(false));
    // Image1 shows it; the result side is not touched.
    EXPECT_EQ(form->Image1->grab().toImage().pixel(17, 5), qRgb(17, 5, 99));
    EXPECT_EQ(form->Image2->picture().graphic(), nullptr);
    EXPECT_EQ(form->workBitmap->width(), 0);
}

TEST_F(OpenPicture, LargePictureGivesTheWindowScrollBarsAndEmptyOneRemovesThem) {
    // 800 by 600 is larger than the 686 by 569 window in both directions, so both bars are
    // expected.
    open(write("large.bmp", bitmapFile(800, 600)));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(scrollBarsShown(true));
    EXPECT_TRUE(scrollBarsShown(false));
    // All controls scroll together.
    form->scrollBox()->horizontalScrollBar()->setValue(50);
    // Button1 stands at x = 8 when nothing is scrolled; moving the bar to 50 puts it at -42 and
    // leaves its y at 275.
    EXPECT_EQ(form->Button1->mapTo(form.get(), QPoint(0, 0)), QPoint(8 - 50, 275));

    // Only as wide as the window: a horizontal bar alone.
    open(write("wide.bmp", bitmapFile(700, 100)));
    EXPECT_TRUE(scrollBarsShown(true));
    EXPECT_FALSE(scrollBarsShown(false));

    // A file of no bytes loads as an empty picture and raises no error box, unlike the ten-byte
    // file in the failure cases below.
    open(write("empty.bmp", QByteArray()));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(scrollBarsShown(true));
    EXPECT_FALSE(scrollBarsShown(false));
    EXPECT_EQ(form->sourceBitmap->width(), 0);
    EXPECT_EQ(form->Label8->text(), "0");
    EXPECT_EQ(form->Label9->text(), "0");
}

TEST_F(OpenPicture, ExtensionIsComparedWithoutCaseAndTheLastNameIsOfferedAgain) {
    // The upper-case ending must reach the bitmap reader just as ".bmp" does.
    const QString path = write("PHOTO.BMP", bitmapFile(3, 2));
    open(path);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(form->sourceBitmap->width(), 3);
    open(std::nullopt);
    // Entry 1 is the name found in the second dialog. value() gives an empty string if that dialog
    // never came, so the test then fails instead of reading past the list.
    EXPECT_EQ(offered.value(1), path);
}

struct FailureCase {
    const char* name; // the file the dialog answers, under the test's folder
    QByteArray (*bytes)();
    const char* shown; // the error box text; %1 is the full path
};

// This function serves as a marker: the test compares the pointer with it and then writes no file
// at all, which is not the same as writing an empty one.
QByteArray noFile() {
    return {};
}
QByteArray tenBytes() {
    // The length is given because the data holds zero bytes; read as a C string it would end after
    // three. Ten bytes are fewer than the 14 of a bitmap file header, so reading runs out.
    return QByteArray("BM\x10\0\0\0\0\0\0\0", 10);
}
QByteArray text() {
    return QByteArray("This is not a picture, only text.\n");
}
// The content is a valid bitmap, so a refusal can only come from the file's name.
QByteArray anyBitmap() {
    return bitmapFile(4, 4);
}

class OpenPictureFails : public OpenPicture, public testing::WithParamInterface<FailureCase> {};

TEST_P(OpenPictureFails, WithItsMessageAndChangesNothing) {
    // A good picture is loaded first, so "nothing changed" is checked against real sizes and
    // labels rather than against an empty window.
    open(write("before.bmp", bitmapFile(5, 3)));
    ASSERT_TRUE(boxes.isEmpty());
    const Observed before = observed();

    const FailureCase& row = GetParam();
    const QString path = files.filePath(row.name);
    if (row.bytes != noFile) write(row.name, row.bytes());
    open(path);
    // Joining all the boxes means that a second box, or none, fails as well as a wrong text.
    EXPECT_EQ(boxes.join('\n').toStdString(),
              QString::fromUtf8(row.shown).replace("%1", path).toStdString());
    EXPECT_EQ(observed(), before);
}

// The dot in "dir.name" must not count as the start of an extension. That file does not exist
// either, yet the extension message is expected, so the name has to be judged before the file is
// opened.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenPictureFails,
    testing::Values(FailureCase{"photo.jpg", anyBitmap, "Unknown picture file extension (.jpg)"},
                    FailureCase{"photo", anyBitmap, "Unknown picture file extension (.)"},
                    FailureCase{"dir.name/photo", noFile, "Unknown picture file extension (.)"},
                    FailureCase{"missing.bmp", noFile, "Cannot open file %1."},
                    FailureCase{"short.bmp", tenBytes, "Stream read error."},
                    FailureCase{"notes.bmp", text, "Bitmap image is not valid."},
                    FailureCase{"notes.ico", text, "Icon image is not valid."},
                    FailureCase{"notes.emf", text, "Metafile is not valid."},
                    FailureCase{"notes.wmf", text, "Metafile is not valid."}));

TEST_F(OpenPicture, CancelChangesNothing) {
    open(write("before.bmp", bitmapFile(5, 3)));
    const Observed before = observed();
    open(std::nullopt);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(observed(), before);
}

// An icon or a metafile is shown, then refused as the source image.
class OpenPictureShowsButRefuses : public OpenPicture,
                                   public testing::WithParamInterface<const char*> {};

TEST_P(OpenPictureShowsButRefuses, KeepingTheSourceImage) {
    open(write("before.bmp", bitmapFile(5, 3)));
    const Observed before = observed();

    open(kData + "/open/" + GetParam());
    EXPECT_EQ(boxes.join('\n').toStdString(), "Cannot assign a TPicture to a TBitmap.");
    // The picture fields are expected to change, so they are checked on their own and then set
    // back to the earlier values. One comparison can then show that the source size, the scroll
    // range and the labels stayed as they were.
    Observed after = observed();
    EXPECT_FALSE(after.showsBitmap);
    EXPECT_GT(after.pictureWidth, 0);
    EXPECT_GT(after.pictureHeight, 0);
    after.pictureWidth = before.pictureWidth;
    after.pictureHeight = before.pictureHeight;
    after.showsBitmap = true;
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenPictureShowsButRefuses,
                         testing::Values("icon.ico", "drawing.emf", "drawing.wmf"));

} // namespace
