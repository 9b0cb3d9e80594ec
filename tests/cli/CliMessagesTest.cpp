// What quorvane-cli says: only its own messages on stderr, the one picture cap
// for PNG input too, and outputs checked before any result is printed.
#include "cli/Commands.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"

#include "base/Exceptions.h"

#include "support/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <string>

namespace {

// Runs commands through clirun::run and compares the exit code and both output streams, mostly as
// whole strings, so a stray library warning on stderr fails a test. The failing cases expect code
// 1, an empty stdout, one exact line on stderr and no output file left behind. The size limit is
// approached from both sides: one picture a single row too tall goes through a command, and one
// exactly at the limit is loaded directly with readSourceImage so that its pixels can be read.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA);
const QString kPhoto = kData + "/photos/astronaut-320x240.bmp";

using clirun::Outcome;
using clirun::run;

TEST(CliMessages, InfoPrintsTheKindNameOfTheFormatTable) {
    const struct {
        const char* file;
        // The expected end of stdout, not the whole of it. The metafile rows leave out the size,
        // and their leading space keeps the kind a separate word after whatever size is printed.
        const char* out;
    } rows[] = {{"/photos/astronaut-320x240.bmp", "320x240 bitmap\n"},
                {"/open/icon.ico", "16x16 icon\n"},
                {"/open/drawing.emf", " metafile\n"},
                {"/open/drawing.wmf", " metafile\n"}};
    for (const auto& row : rows) {
        const Outcome outcome = run({"info", kData + row.file});
        EXPECT_EQ(outcome.code, 0) << row.file;
        EXPECT_TRUE(outcome.out.ends_with(row.out)) << outcome.out;
        EXPECT_EQ(outcome.err, "");
    }
}

TEST(CliMessages, PngInputsBeyondTheCapOrBrokenGetOnlyOurMessage) {
    QTemporaryDir dir;
    // The first file is one row too tall, 8193 against the 8192 that still loads below. The second
    // is small on disk but claims a huge size, and the third has an acceptable size but data that
    // stops early. All three must end in the same message.
    for (const char* file :
         {"grey1_8192x8193_over_the_cap.png", "tiny_file_claiming_100000x100000.png",
          "rgb_64x64_truncated_in_idat.png"}) {
        SCOPED_TRACE(file);
        const Outcome outcome = run({"bw", kData + "/png/" + file, dir.filePath("out.bmp")});
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "Bitmap image is not valid\n");
        EXPECT_FALSE(QFile::exists(dir.filePath("out.bmp")));
    }
}

TEST(CliMessages, PngAtTheCapLoadsAsABmpOfThatSizeWould) {
    const TBitmap image = readSourceImage(kData + "/png/grey1_8192x8192_at_the_cap.png");
    // These are fatal checks because the pixel reads below need the full size: pixel(8191, 8191)
    // exists only in an 8192x8192 bitmap.
    ASSERT_EQ(image.width(), 8192);
    ASSERT_EQ(image.height(), 8192);
    // Bits 10101010…: white, black, white, black.
    EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(image.pixel(1, 0), 0u);
    // Column 8191 is odd, so it is black by the same alternation. Being the last pixel of the last
    // row, it also shows that decoding reached the end of the picture.
    EXPECT_EQ(image.pixel(8191, 8191), 0u);
}

TEST(CliMessages, OutputsAreCheckedBeforeTheResultIsPrinted) {
    QTemporaryDir dir;
    // The extension is fine here, but the folder does not exist, so creating the file is what
    // fails. The other path fails on its name alone.
    const QString unwritable = dir.filePath("no/such/folder/source.png");
    const QString noExtension = dir.filePath("result");
    const struct {
        QStringList words;
        std::string err;
    } rows[] = {
        {{"head", kPhoto, "--min", "20", "--max", "21", "--source-out", unwritable},
         "Cannot create file " + unwritable.toStdString() + "\n"},
        {{"head", kPhoto, "--min", "20", "--max", "21", "--work-out", noExtension},
         "The output file name " + noExtension.toStdString() +
             " has no extension: name it .png, .jpg, .jpeg, .bmp or .ppm\n"},
        {{"bw", kPhoto, noExtension},
         "The output file name " + noExtension.toStdString() +
             " has no extension: name it .png, .jpg, .jpeg, .bmp or .ppm\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.words.join(' ').toStdString());
        const Outcome outcome = run(row.words);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, row.err);
    }
    // Checked once after all the rows: no row may leave a partial file, nor create the missing
    // folders for the first path.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(CliMessages, ResultsAreWrittenAsBmpPngAndJpeg) {
    QTemporaryDir dir;
    for (const char* name : {"out.bmp", "out.png", "out.jpg", "out.jpeg", "out.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run({"bw", kPhoto, dir.filePath(name)}).code, 0);
        // A file that Qt cannot decode gives a null QImage of size 0x0, so this comparison also
        // proves that each file is readable in its format.
        EXPECT_EQ(QImage(dir.filePath(name)).size(), QSize(320, 240));
    }
}

} // namespace
