// quorvane-cli render: a picture drawn at natural size, or smaller when
// asked; a drawing beyond the picture cap refused with its size.
#include "cli/Commands.h"

#include "support/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <string>

namespace {

// Must stay above kHugeWmf, which is built from it: globals in one source file are initialised in
// the order they are defined.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA "/metafile/");
const QString kHugeWmf = kData + "oversized/placeable-box-65534-units-at-157-per-inch.wmf";

using clirun::Outcome;
using clirun::run;

// The limit counts pixels, not side length: 67108864 is 8192 x 8192, and 20000 x 20000 already
// makes 400 million. The last case has 2^40 pixels, a product that would wrap to 0 in 32 bits and
// so pass under the limit.
TEST(CliRender, RefusesADrawingBeyondTheCapNamingItsSize) {
    QTemporaryDir out;
    const struct {
        const char* file;
        const char* size;
    } cases[] = {
        {"oversized/placeable-box-65534-units-at-157-per-inch.wmf", "40072 x 40072"},
        {"oversized/frame-20000-pixels-a-side.emf", "20000 x 20000"},
        {"oversized/frame-2-pow-20-pixels-a-side.emf", "1048576 x 1048576"},
    };
    for (const auto& c : cases) {
        const QString path = out.filePath("big.png");
        const Outcome outcome = run({"render", kData + c.file, path});
        EXPECT_EQ(outcome.code, 1) << c.file;
        EXPECT_EQ(outcome.err, std::string("Picture too large: ") + c.size +
                                   " pixels is more than the limit of 67108864 pixels\n");
        // A refusal must leave no file behind, not even an empty one.
        EXPECT_FALSE(QFile::exists(path));
    }
    // Scaled, it is still too large: the message names the drawing's size.
    const Outcome scaled = run({"render", kHugeWmf, out.filePath("x.png"), "--scale", "0.5"});
    EXPECT_EQ(scaled.code, 1);
    // Half of 40072 is 20036 a side, still about 401 million pixels.
    EXPECT_NE(scaled.err.find("20036 x 20036"), std::string::npos) << scaled.err;
}

// The drawing is 40072 pixels square, so 0.01 gives 400.72, rounded to 401. Fitting into 300x200
// keeps the proportions, so the shorter side decides: 200 x 200. At 1e-9 the side would round to
// 0, and is held at 1.
TEST(CliRender, ScaleAndFitDrawSmaller) {
    QTemporaryDir out;
    const struct {
        QStringList options;
        QSize size;
    } cases[] = {
        {{"--scale", "0.01"}, QSize(401, 401)},
        {{"--fit", "300x200"}, QSize(200, 200)},
        {{"--scale", "1e-9"}, QSize(1, 1)},
    };
    for (const auto& c : cases) {
        const QString path = out.filePath("small.png");
        // Every case writes the same small.png, so a failed run has to end the test here, or the
        // size check would read the previous case's picture.
        ASSERT_EQ(run(QStringList{"render", kHugeWmf, path} + c.options).code, 0)
            << c.options.join(' ').toStdString();
        EXPECT_EQ(QImage(path).size(), c.size) << c.options.join(' ').toStdString();
    }
    // A picture that fits is drawn at its natural size, as without options.
    const QString natural = out.filePath("natural.png");
    const QString fitted = out.filePath("fitted.png");
    ASSERT_EQ(run({"render", kData + "wmf/valid/pillow-drawing.wmf", natural}).code, 0);
    ASSERT_EQ(
        run({"render", kData + "wmf/valid/pillow-drawing.wmf", fitted, "--fit", "500x500"}).code,
        0);
    // The box is larger than the picture, so this also shows that --fit never enlarges.
    EXPECT_EQ(QImage(fitted), QImage(natural));
    // Half size keeps the drawing where it was: the red circle's centre.
    const QString half = out.filePath("half.png");
    ASSERT_EQ(run({"render", kData + "wmf/valid/pillow-drawing.wmf", half, "--scale", "0.5"}).code,
              0);
    EXPECT_EQ(QImage(half).size(), QSize(55, 55));
    // The mask drops the alpha byte, leaving red, green and blue to compare.
    EXPECT_EQ(QImage(half).pixel(37, 37) & 0xFFFFFF, 0xFF0000u);
}

// Exit code 2 marks a bad command line, 1 a picture that is refused. The input is the oversized
// drawing, so a bad option that was let through at natural size would end in 1 instead.
TEST(CliRender, BadOptionsAreUsageErrors) {
    QTemporaryDir out;
    const QString path = out.filePath("x.png");
    for (const QStringList& options :
         {QStringList{"--scale", "0"}, QStringList{"--scale", "1.5"}, QStringList{"--scale", "x"},
          QStringList{"--scale"}, QStringList{"--fit", "0x5"}, QStringList{"--fit", "300"},
          QStringList{"--fit", "ax3"}, QStringList{"--fit", "3x3", "--scale", "0.5"},
          QStringList{"--size", "3"}}) {
        const Outcome outcome = run(QStringList{"render", kHugeWmf, path} + options);
        EXPECT_EQ(outcome.code, 2) << options.join(' ').toStdString();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(outcome.err.rfind("quorvane-cli render: ", 0), 0u) << outcome.err;
        EXPECT_FALSE(QFile::exists(path));
    }
}

} // namespace
