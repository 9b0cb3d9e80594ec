// What quorvane-cli says: only its own messages on stderr, the one picture cap
// for PNG input too, and outputs checked before any result is printed.
#include "cli/Commands.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"

#include "base/Exceptions.h"
#include "pictures/PictureLimits.h"

#include "support/cli/CliRun.h"
#include "support/imaging/RedAboveRule.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the exact text and exit code of single and batch commands run in-process through
// clirun::run. Inputs come from the test data or are made in a temporary folder, including bitmaps
// that are only headers and claim a size beyond the picture cap. Where a command must fail, the
// tests also look for what should be absent: text on stdout or a file left behind.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA);
const QString kPhoto = kData + "/photos/astronaut-320x240.bmp";

using clirun::Outcome;
using clirun::run;

TEST(CliMessages, InfoPrintsTheKindNameOfTheFormatTable) {
    const struct {
        const char* file;
        const char* out;
    } rows[] = {{"/photos/astronaut-320x240.bmp", "320x240 bitmap\n"},
                {"/open/icon.ico", "16x16 icon\n"},
                {"/open/drawing.emf", " metafile\n"},
                {"/open/drawing.wmf", " metafile\n"}};
    for (const auto& row : rows) {
        const Outcome outcome = run({"info", kData + row.file});
        EXPECT_EQ(outcome.code, 0) << row.file;
        // Only the end is compared. The metafile rows leave out the size, so these cases do not
        // pin what is printed before the kind.
        EXPECT_TRUE(outcome.out.ends_with(row.out)) << outcome.out;
        EXPECT_EQ(outcome.err, "");
    }
}

// A bitmap's headers alone (14 + 40 bytes, 24 bits), claiming width × height.
QByteArray bitmapHeaders(std::int32_t width, std::int32_t height) {
    // Starts from zeros, so the header fields that are not put below, such as the compression,
    // read as 0.
    QByteArray bytes(54, '\0');
    const auto put = [&](int at, std::uint32_t value, int size) {
        // BMP numbers are little-endian, so the lowest byte goes first whatever the machine: 8193
        // is 0x2001 and becomes 01 20 00 00.
        for (int i = 0; i < size; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put(2, 54, 4);                     // file size
    put(10, 54, 4);                    // pixels' offset
    put(14, 40, 4);                    // info header size
    put(18, std::uint32_t(width), 4);  // width
    // The cast keeps the two's complement bits, so -8193 is stored as FF DF FF FF and reads back
    // as a negative height.
    put(22, std::uint32_t(height), 4); // height (negative: top-down)
    put(26, 1, 2);                     // planes
    put(28, 24, 2);                    // bits per pixel
    return bytes;
}

TEST(CliMessages, PngInputsBeyondTheCapOrBrokenGetOnlyOurMessage) {
    QTemporaryDir dir;
    const struct {
        const char* file;
        std::string err;
    } rows[] = {
        {"grey1_8192x8193_over_the_cap.png", limits::tooLargeMessage(8192, 8193) + "\n"},
        {"tiny_file_claiming_100000x100000.png", limits::tooLargeMessage(100000, 100000) + "\n"},
        {"rgb_64x64_truncated_in_idat.png", "Bitmap image is not valid\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const Outcome outcome = run({"bw", kData + "/png/" + row.file, dir.filePath("out.bmp")});
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.out, "");
        // The whole of stderr is compared, so a warning printed by an image library would fail the
        // test as well.
        EXPECT_EQ(outcome.err, row.err);
        EXPECT_FALSE(QFile::exists(dir.filePath("out.bmp")));
    }
}

TEST(CliMessages, APictureOverTheCapGetsTheCapsMessageInEveryFormat) {
    QTemporaryDir dir;
    const QString wide = dir.filePath("wide.bmp"), tall = dir.filePath("tall.bmp");
    // Neither file holds any pixels, so the expected message has to come from the claimed size,
    // before missing data is noticed. The negative height must be reported as 8193.
    for (const auto& [path, headers] : {std::pair{wide, bitmapHeaders(8193, 8192)},
                                        std::pair{tall, bitmapHeaders(8192, -8193)}}) {
        // The file object ends with each round of the loop, which flushes and closes it before a
        // command reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(headers);
    }
    const struct {
        QString path;
        std::string message;
    } rows[] = {
        {wide, limits::tooLargeMessage(8193, 8192)},
        {tall, limits::tooLargeMessage(8192, 8193)},
        {kData + "/png/grey1_8192x8193_over_the_cap.png", limits::tooLargeMessage(8192, 8193)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const Outcome single = run({"hsv", row.path, dir.filePath("out.png")});
        EXPECT_EQ(single.code, 1);
        EXPECT_EQ(single.err, row.message + "\n");
        const Outcome batch = run({"batch", "hsv", row.path});
        EXPECT_EQ(batch.code, 1);
        // The message is searched for as it stands inside the JSON, which works as long as it
        // holds no character that JSON escapes.
        EXPECT_NE(batch.out.find("\"error\":\"" + row.message + "\""), std::string::npos)
            << batch.out;
    }
}

TEST(CliMessages, AMissingInputIsSaidToBeMissingWhateverItsName) {
    QTemporaryDir dir;
    // No extension, two picture extensions and one that is no picture's: all must give the same
    // message, so a missing file is noticed before its extension is judged.
    for (const QString& name : {QString("missing"), QString("missing.png"), QString("missing.bmp"),
                                QString("missing.txt")}) {
        const QString path = dir.filePath(name);
        SCOPED_TRACE(name.toStdString());
        const std::string message = "Cannot open file " + path.toStdString();
        const Outcome single = run({"hsv", path, dir.filePath("out.png")});
        EXPECT_EQ(single.code, 1);
        EXPECT_EQ(single.err, message + "\n");
        const Outcome batch = run({"batch", "hsv", path});
        EXPECT_EQ(batch.code, 1);
        EXPECT_NE(batch.out.find("\"error\":\"" + message + "\""), std::string::npos) << batch.out;
    }
    // A file that is there keeps the extension's message.
    QFile notes(dir.filePath("notes"));
    // Opening for writing creates an empty file. Its name has no extension, which leaves only the
    // dot between the brackets of the message.
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    EXPECT_EQ(run({"hsv", notes.fileName(), dir.filePath("out.png")}).err,
              "Unknown picture file extension (.)\n");
}

TEST(CliMessages, RunningOutOfMemoryIsSaidInOurWords) {
    // A rule whose every form runs out of memory, as a picture too large
    // for the machine would make it.
    imaging::PixelRule rule = testrules::kRedAbove;
    rule.command = "greedy";
    // Both the literal and the fast form throw, so the outcome does not depend on which of them
    // the command picks.
    rule.literal = [](const TBitmap&, TBitmap&, imaging::RuleBounds) { throw std::bad_alloc(); };
    rule.fast = [](const TBitmap&, TBitmap&, imaging::RuleBounds, const imaging::PixelKernels&) {
        throw std::bad_alloc();
    };
    rule.prepare = nullptr;
    // The built-in rules are copied into a table of the test's own, so the extra command exists
    // for this run alone.
    std::vector<imaging::PixelRule> rules(imaging::pixelRules().begin(),
                                          imaging::pixelRules().end());
    rules.push_back(rule);
    QTemporaryDir dir;
    const Outcome outcome = run({"greedy", kPhoto, dir.filePath("out.png")}, rules);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Out of memory\n");
}

TEST(CliMessages, PngAtTheCapLoadsAsABmpOfThatSizeWould) {
    // One row more is refused in the tests above, so this pins the cap from the other side. At
    // three bytes a pixel the picture takes 8192 * 8192 * 3 = 201326592 bytes, which the test
    // machine must be able to provide.
    const TBitmap image = readSourceImage(kData + "/png/grey1_8192x8192_at_the_cap.png");
    ASSERT_EQ(image.width(), 8192);
    ASSERT_EQ(image.height(), 8192);
    // Bits 10101010…: white, black, white, black.
    EXPECT_EQ(image.pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(image.pixel(1, 0), 0u);
    EXPECT_EQ(image.pixel(8191, 8191), 0u);
}

TEST(CliMessages, OutputsAreCheckedBeforeTheResultIsPrinted) {
    QTemporaryDir dir;
    // None of the folders on this path exist, and the command is expected to fail and not create
    // them.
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
        // head prints its result on stdout, so an empty stdout shows that the bad output name was
        // noticed first.
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, row.err);
    }
    // No refused command may leave anything behind, neither an empty file nor a folder.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(CliMessages, ResultsAreWrittenAsBmpPngAndJpeg) {
    QTemporaryDir dir;
    for (const char* name : {"out.bmp", "out.png", "out.jpg", "out.jpeg", "out.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run({"bw", kPhoto, dir.filePath(name)}).code, 0);
        // An image that cannot be read has the size 0x0, so this also fails when the file is
        // missing or damaged. Only the size is compared, since JPEG does not keep the exact
        // pixels.
        EXPECT_EQ(QImage(dir.filePath(name)).size(), QSize(320, 240));
    }
}

} // namespace
