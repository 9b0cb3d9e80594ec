// quorvane-cli fit: a made picture whose mask a rule made is fitted back (a
// box that reproduces the mask, a histogram model the rule then runs from its
// preset), and bad input is refused naming the file or the value.
#include "imaging/PixelRules.h"
#include "imaging/SkinDetection.h"

#include "support/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <random>
#include <string>
#include <vector>

namespace {

using clirun::Outcome;
using clirun::run;

// A picture of random colours and the mask the HSV box with `bounds` makes
// of it, written as pictures/a.png and masks/a.png under `dir`.
void writePair(const QTemporaryDir& dir, const std::vector<double>& bounds, int maskWidth = 60) {
    QDir(dir.path()).mkpath("pictures");
    QDir(dir.path()).mkpath("masks");
    QImage picture(60, 40, QImage::Format_RGB888), mask(maskWidth, 40, QImage::Format_RGB888);
    mask.fill(Qt::black);
    // A fixed seed, and mt19937 gives the same numbers on every platform, so the picture is the
    // same in each run.
    std::mt19937 random(11);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // Three declarations in a row fix the order of the draws; as arguments of one call
            // their order would be unspecified. They are drawn beyond the mask's width as well, so
            // a narrow mask leaves the picture unchanged.
            const int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
            picture.setPixel(x, y, qRgb(r, g, b));
            if (x < maskWidth && imaging::isSkinHsvLiteral(std::uint8_t(r), std::uint8_t(g),
                                                           std::uint8_t(b), bounds))
                mask.setPixel(x, y, qRgb(255, 255, 255));
        }
    // PNG keeps the colours exactly, so the mask still fits the picture once both are read back. A
    // failed ASSERT leaves this helper only, not the test that called it.
    ASSERT_TRUE(picture.save(dir.filePath("pictures/a.png")));
    ASSERT_TRUE(mask.save(dir.filePath("masks/a.png")));
}

TEST(CliFit, ABoxsMaskIsFittedBackAndAHistogramRunsFromItsPreset) {
    QTemporaryDir dir;
    writePair(dir, imaging::pixelRule("hsv").defaults());
    const QString pictures = dir.filePath("pictures"), masks = dir.filePath("masks");
    Outcome o = run({"fit", "hsv", pictures, "--truth", masks, "--out", dir.filePath("box.json")});
    ASSERT_EQ(o.code, 0) << o.err;
    // A perfect score can be asked for because the mask came from a box of this same rule. The
    // fitted bounds may differ from the defaults as long as they give the same mask.
    EXPECT_NE(o.out.find("f1 1.000000"), std::string::npos) << o.out;

    o = run({"fit", "histogram", pictures, "--truth", masks, "--out", dir.filePath("h.json"),
             "--space", "hsv", "--levels", "40"});
    ASSERT_EQ(o.code, 0) << o.err;
    // The model is a second file beside the preset, named after it: h.json gives h.qvhist.
    EXPECT_TRUE(QFile::exists(dir.filePath("h.qvhist")));
    // Neither the space nor the levels are given again: the preset must be enough to run the rule.
    o = run({"histogram", dir.filePath("pictures/a.png"), dir.filePath("out.png"), "--params",
             dir.filePath("h.json")});
    EXPECT_EQ(o.code, 0) << o.err;

    // The model damaged, or named in another space: refused naming the file.
    QFile model(dir.filePath("h.qvhist"));
    // ReadWrite keeps the bytes already there, where WriteOnly alone would empty the file; the
    // resize then leaves a model cut short at 100 bytes.
    ASSERT_TRUE(model.open(QIODevice::ReadWrite));
    model.resize(100);
    model.close();
    o = run({"histogram", dir.filePath("pictures/a.png"), dir.filePath("out.png"), "--params",
             dir.filePath("h.json")});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("h.qvhist"), std::string::npos) << o.err;
}

// fit skin learns the model and its own bounds, checked by running the rule;
// the preset runs it again in every command, and a model that is damaged,
// missing or of another colour space is refused naming what is wrong.
TEST(CliFit, TheSkinRuleRunsFromItsPresetAndRefusesABadModel) {
    QTemporaryDir dir;
    writePair(dir, imaging::pixelRule("hsv").defaults());
    const QString pictures = dir.filePath("pictures"), masks = dir.filePath("masks");
    const QString preset = dir.filePath("s.json"), picture = dir.filePath("pictures/a.png");
    Outcome o = run({"fit", "skin", pictures, "--truth", masks, "--out", preset});
    ASSERT_EQ(o.code, 0) << o.err;
    // No value is asked for, only that the score of the running rule is reported.
    EXPECT_NE(o.out.find("skin f1 "), std::string::npos) << o.out;
    ASSERT_TRUE(QFile::exists(dir.filePath("s.qvhist")));
    o = run({"skin", picture, dir.filePath("one.png"), "--params", preset});
    ASSERT_EQ(o.code, 0) << o.err;
    o = run({"batch", "skin", pictures, "--out", dir.filePath("batch"), "--params", preset});
    ASSERT_EQ(o.code, 0) << o.err;
    // One picture and a batch must give equal pixels from the same preset.
    EXPECT_EQ(QImage(dir.filePath("one.png")), QImage(dir.filePath("batch/a.png")));

    QFile file(preset);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The good preset is kept as bytes, so each refusal below starts from it with one thing
    // changed.
    const QByteArray json = file.readAll();
    file.close();
    // The edited preset goes into the folder of the good one, so its place is not what makes it
    // fail. The lambda returns nothing because ASSERT_TRUE needs a plain return.
    auto refused = [&](const QByteArray& text, const std::string& message) {
        SCOPED_TRACE(message);
        QFile edited(dir.filePath("edited.json"));
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edited.write(text);
        edited.close();
        const Outcome bad = run(
            {"skin", picture, dir.filePath("bad.png"), "--params", dir.filePath("edited.json")});
        EXPECT_EQ(bad.code, 1);
        EXPECT_NE(bad.err.find(message), std::string::npos) << bad.err;
    };
    // The copy is needed because replace changes the array it is called on. The model itself stays
    // in rgb, so the preset and its model now disagree.
    refused(QByteArray(json).replace("\"rgb\"", "\"hsv\""), "in rgb, not hsv");
    refused(QByteArray(json).replace("s.qvhist", "none.qvhist"), "none.qvhist");
    // Damaged last, since the two refusals above need a whole model. The preset text goes back
    // unchanged, so the model alone is at fault.
    QFile model(dir.filePath("s.qvhist"));
    ASSERT_TRUE(model.open(QIODevice::ReadWrite));
    model.resize(100);
    model.close();
    refused(json, "s.qvhist");
}

TEST(CliFit, BadInputIsRefusedNamingTheFileOrTheValue) {
    QTemporaryDir dir, narrow;
    writePair(dir, imaging::pixelRule("hsv").defaults());
    // The masks here are 30 pixels wide against pictures of 60, which gives the "30x40" of two
    // cases below.
    writePair(narrow, imaging::pixelRule("hsv").defaults(), 30);
    const QString pictures = dir.filePath("pictures"), masks = dir.filePath("masks");
    const QString out = dir.filePath("p.json");
    struct Case {
        QStringList words;
        // 2 when the words of the command are at fault, 1 when the words are fine and the files
        // they name are not.
        int code;
        std::string message;
    };
    // Each case has one fault. Some values are wrong in themselves, such as 65 levels where 40
    // were accepted above; "--space hsv" is a good value given to a rule that does not take the
    // option.
    const Case cases[] = {
        {{"fit", "bw", pictures, "--truth", masks, "--out", out}, 2, "nothing to fit"},
        {{"fit", "hsv", pictures, "--out", out}, 2, "--truth"},
        {{"fit", "hsv", pictures, "--truth", masks}, 2, "--out"},
        {{"fit", "hsv", pictures, "--truth", masks, "--out", out, "--objective", "f2"}, 2, "f2"},
        {{"fit", "histogram", pictures, "--truth", masks, "--out", out, "--levels", "65"}, 2, "65"},
        {{"fit", "histogram", pictures, "--truth", masks, "--out", out, "--space", "lab"},
         2,
         "lab"},
        {{"fit", "hsv", pictures, "--truth", masks, "--out", out, "--space", "hsv"}, 2, "--space"},
        {{"fit", "histogram", narrow.filePath("pictures"), "--truth", narrow.filePath("masks"),
          "--out", out},
         1,
         "a.png is 30x40"},
        {{"fit", "histogram", pictures, "--truth", dir.filePath("none"), "--out", out}, 1, "none"},
        {{"fit", "skin", narrow.filePath("pictures"), "--truth", narrow.filePath("masks"), "--out",
          out},
         1,
         "a.png is 30x40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const Outcome o = run(c.words);
        EXPECT_EQ(o.code, c.code) << o.err;
        // Only a fragment is looked for, the option, value or file to blame, so the rest of the
        // wording may change.
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    // The cases that give --out share this one path, so a single check after the loop shows that
    // no refused run left a preset.
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
