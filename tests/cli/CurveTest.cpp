// quorvane-cli curve and the batch's breakdown by group, on made pictures
// whose counts the test knows from the literal rule: the curve's points are
// the counts the rule gives when run with their bounds, its ends take
// nothing and everything, the presets are marked, each group has its own
// counts; bad input is refused naming the file or the value.
#include "imaging/PixelRules.h"
#include "imaging/SkinDetection.h"

#include "support/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <random>
#include <string>
#include <vector>

namespace {

using clirun::Outcome;
using clirun::run;

// Pixels by truth and by verdict: tp is skin the rule takes, fn skin it leaves, fp other pixels it
// takes, tn other pixels it leaves.
struct Counts {
    qint64 tp = 0, fp = 0, fn = 0, tn = 0;
};

// A picture of random colours and a mask of random skin, written as
// pictures/NAME.png and masks/NAME.png under `dir`; the counts of the HSV box
// with `bounds` against the mask added to `counts`.
void writePair(const QString& dir, const QString& name, unsigned seed,
               const std::vector<double>& bounds, Counts& counts, int maskWidth = 30) {
    // The part before the last slash: "one/a" gives "one", and a plain "a" gives an empty folder,
    // which leaves just pictures/ and masks/.
    const QString folder = name.contains('/') ? name.left(name.lastIndexOf('/')) : QString();
    QDir(dir).mkpath("pictures/" + folder);
    QDir(dir).mkpath("masks/" + folder);
    // The picture is always 30x20. A caller passes another mask width only to provoke a mismatch
    // in size.
    QImage picture(30, 20, QImage::Format_RGB888), mask(maskWidth, 20, QImage::Format_RGB888);
    // A new QImage has undefined pixels, and below only the skin is painted, so the rest must be
    // made black first.
    mask.fill(Qt::black);
    // The sequence of mt19937 is fixed by the C++ standard, so a seed stands for one picture and
    // one mask. Tests rely on this when they write the same pair again to count it with other
    // bounds.
    std::mt19937 random(seed);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // Each variable is initialised before the next, so the three draws always come in the
            // order r, g, b.
            const int r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
            picture.setPixel(x, y, qRgb(r, g, b));
            // About one pixel in three is skin, independent of its colour. The draw is made even
            // where a narrow mask has no such pixel, which keeps the random sequence the same for
            // every mask width.
            const bool skin = random() % 3 == 0;
            if (skin && x < maskWidth) mask.setPixel(x, y, qRgb(255, 255, 255));
            // The verdict is computed here pixel by pixel with the literal rule, so the expected
            // counts do not come from the command under test.
            const bool taken = imaging::isSkinHsvLiteral(std::uint8_t(r), std::uint8_t(g),
                                                         std::uint8_t(b), bounds);
            (skin ? (taken ? counts.tp : counts.fn) : (taken ? counts.fp : counts.tn)) += 1;
        }
    // PNG keeps the colours exactly, otherwise the counts would not hold for the saved files. A
    // failed save leaves only this function, not the test that called it.
    ASSERT_TRUE(picture.save(dir + "/pictures/" + name + ".png"));
    ASSERT_TRUE(mask.save(dir + "/masks/" + name + ".png"));
}

// Reads a file with one JSON object on each line, in file order.
std::vector<QJsonObject> jsonLines(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<QJsonObject> lines;
    // The last line break leaves an empty piece after it, which is skipped. A line that does not
    // parse is kept as an empty object, so it still counts in the size.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

// A key that is absent reads as 0, so it goes unnoticed where 0 is the expected count.
void expectCounts(const QJsonObject& o, const Counts& c) {
    EXPECT_EQ(o["tp"].toInteger(), c.tp);
    EXPECT_EQ(o["fp"].toInteger(), c.fp);
    EXPECT_EQ(o["fn"].toInteger(), c.fn);
    EXPECT_EQ(o["tn"].toInteger(), c.tn);
}

// The bounds a curve point reports, in their written order, ready to be given to writePair.
std::vector<double> boundsOf(const QJsonObject& line) {
    std::vector<double> bounds;
    for (const QJsonValue v : line["bounds"].toArray())
        bounds.push_back(v.toDouble());
    return bounds;
}

// Every point reports the bounds it stands for, so the test can rerun the literal rule with them
// and compare the counts.
TEST(CliCurve, ABoxsPointsAreTheCountsOfItsBoundsFromNothingToEverything) {
    QTemporaryDir dir;
    const std::vector<double> defaults = imaging::pixelRule("hsv").defaults();
    // writePair adds to the counts it is given, so g1 gathers both pictures of folder one and g2
    // the single one of folder two.
    Counts all, g1, g2;
    writePair(dir.path(), "one/a", 1, defaults, g1);
    writePair(dir.path(), "one/b", 2, defaults, g1);
    writePair(dir.path(), "two/c", 3, defaults, g2);
    for (const Counts* c : {&g1, &g2})
        all.tp += c->tp, all.fp += c->fp, all.fn += c->fn, all.tn += c->tn;
    const QString out = dir.filePath("curve");
    const Outcome o =
        run({"curve", "hsv", dir.filePath("pictures"), "--truth", dir.filePath("masks"), "--out",
             out, "--points", "21", "--group-by", "folder"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(QImage(out + "/curve.png").width() > 0);
    const std::vector<QJsonObject> lines = jsonLines(out + "/curve.jsonl");
    // Three curves of 21 points, for all pictures, one and two, and the summary line: 64 in all.
    // The indexes below depend on this.
    ASSERT_EQ(lines.size(), 3u * 21 + 1);

    // All pictures first: from t = −1 to 1, monotone, ending with every pixel.
    const QJsonObject& last = lines[20];
    EXPECT_EQ(last["threshold"].toDouble(), 1.0);
    // At the end every pixel is taken: all skin is tp and all the rest fp, which together make the
    // 1800 pixels of three 30x20 pictures.
    expectCounts(last, {all.tp + all.fn, all.fp + all.tn, 0, 0});
    // Raising the threshold may only add skin pixels, never lose one. Points of the overall curve
    // carry no group key, which tells them from those of the folders.
    for (int k = 1; k < 21; ++k) {
        EXPECT_GE(lines[std::size_t(k)]["tp"].toInteger(),
                  lines[std::size_t(k - 1)]["tp"].toInteger());
        EXPECT_FALSE(lines[std::size_t(k)].contains("group"));
    }
    // t = 0 is the box itself; every point is what the rule gives with its
    // bounds.
    expectCounts(lines[10], all);
    // The ends, the middle and points between them are counted anew. The seeds are those used
    // above, so the pictures are the same and only the bounds differ.
    for (const int k : {0, 4, 10, 15}) {
        Counts c;
        QTemporaryDir again;
        const std::vector<double> bounds = boundsOf(lines[std::size_t(k)]);
        writePair(again.path(), "one/a", 1, bounds, c);
        writePair(again.path(), "one/b", 2, bounds, c);
        writePair(again.path(), "two/c", 3, bounds, c);
        SCOPED_TRACE(k);
        expectCounts(lines[std::size_t(k)], c);
    }
    // Then each folder's own curve, and the summary with the marks.
    EXPECT_EQ(lines[21]["group"].toString(), "one");
    // The second and third curves start at 21 and 42, right after the 21 points of the one before.
    EXPECT_EQ(lines[42]["group"].toString(), "two");
    const QJsonObject summary = lines.back()["summary"].toObject();
    // The summary repeats the counts at the default bounds, for all pictures and for each group.
    expectCounts(summary["default"].toObject(), all);
    expectCounts(summary["groups"].toObject()["one"].toObject()["default"].toObject(), g1);
    expectCounts(summary["groups"].toObject()["two"].toObject()["default"].toObject(), g2);
    EXPECT_EQ(summary["pictures"].toInt(), 3);
    const double auc = summary["auc"].toDouble();
    EXPECT_GT(auc, 0.0);
    EXPECT_LE(auc, 1.0);
}

// The model is fitted on the same pictures it is then measured on, which is enough here because
// only the agreement between the commands is tested.
TEST(CliCurve, AHistogramsThresholdRunsOverItsModelAndThePresetIsMarked) {
    QTemporaryDir dir;
    Counts c;
    // The bounds and the counts belong to the HSV box and are not used further; writePair just
    // needs them to make the files.
    writePair(dir.path(), "a", 5, imaging::pixelRule("hsv").defaults(), c);
    writePair(dir.path(), "b", 6, imaging::pixelRule("hsv").defaults(), c);
    const QString pictures = dir.filePath("pictures"), masks = dir.filePath("masks");
    // Fitting must come first: the preset it writes is what both the curve and the batch below
    // load.
    ASSERT_EQ(
        run({"fit", "histogram", pictures, "--truth", masks, "--out", dir.filePath("h.json")}).code,
        0);
    const Outcome o = run({"curve", "histogram", pictures, "--truth", masks, "--out",
                           dir.filePath("curve"), "--params", dir.filePath("h.json")});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<QJsonObject> lines = jsonLines(dir.filePath("curve/curve.jsonl"));
    // Without --points the curve has 100 points, followed by the summary.
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[0]["tp"].toInteger() + lines[0]["fp"].toInteger(), 0);
    // The threshold falls along this curve, from taking nothing towards taking more, while the
    // box's one rises. The loop ends at index 99 because the last line is the summary.
    for (std::size_t k = 1; k < 100; ++k)
        EXPECT_LE(lines[k]["threshold"].toDouble(), lines[k - 1]["threshold"].toDouble());
    // The preset's point is the batch's.
    const Outcome batch = run({"batch", "histogram", pictures, "--truth", masks, "--params",
                               dir.filePath("h.json"), "-j", "1"});
    // The summary is the last line of the output. Trimming removes the final line break, so the
    // last one left stands just before the summary.
    const QByteArray text = QByteArray::fromStdString(batch.out).trimmed();
    const QJsonObject batchSummary = QJsonDocument::fromJson(text.mid(text.lastIndexOf('\n') + 1))
                                         .object()["summary"]
                                         .toObject();
    const QJsonObject preset = lines.back()["summary"].toObject()["preset"].toObject();
    for (const char* key : {"tp", "fp", "fn", "tn"})
        EXPECT_EQ(preset[key].toInteger(), batchSummary[key].toInteger()) << key;
}

TEST(CliBatch, TheSummaryBreaksTheScoresDownByGroupWithTheWorstGroup) {
    QTemporaryDir dir;
    const std::vector<double> defaults = imaging::pixelRule("hsv").defaults();
    Counts g1, g2;
    writePair(dir.path(), "x/a", 1, defaults, g1);
    writePair(dir.path(), "y/b", 2, defaults, g2);
    writePair(dir.path(), "y/c", 3, defaults, g2);
    QFile table(dir.filePath("groups.tsv"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // The table holds a header, a comment and a name no picture has. None of them may show up as a
    // group, so "third" must be absent below.
    table.write("name\tgroup\n# a comment\na\tfirst\nb\tsecond\nc\tsecond\nunused\tthird\n");
    table.close();
    const QString pictures = dir.filePath("pictures"), masks = dir.filePath("masks");
    // If the output has a single line, lastIndexOf gives -1 and mid(0) takes all of it.
    const auto summaryOf = [](const Outcome& o) {
        const QByteArray text = QByteArray::fromStdString(o.out).trimmed();
        return QJsonDocument::fromJson(text.mid(text.lastIndexOf('\n') + 1))
            .object()["summary"]
            .toObject();
    };
    // The same batch without groups, kept as the reference for the other keys of the summary.
    const QJsonObject plain = summaryOf(run({"batch", "hsv", pictures, "--truth", masks}));
    // Both ways of grouping put picture a by itself and b with c, so the same counts serve for
    // either and only the group names change.
    for (const auto& [words, names] :
         {std::pair{QStringList{"--group-by", "folder"}, QStringList{"x", "y"}},
          std::pair{QStringList{"--groups", dir.filePath("groups.tsv")},
                    QStringList{"first", "second"}}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        const Outcome o = run(QStringList{"batch", "hsv", pictures, "--truth", masks} + words);
        ASSERT_EQ(o.code, 0) << o.err;
        QJsonObject summary = summaryOf(o);
        const QJsonObject groups = summary["groups"].toObject();
        // QJsonObject returns its keys sorted, so the expected names are listed alphabetically.
        // The checks that follow index by them and need both to exist.
        ASSERT_EQ(groups.keys(), names);
        expectCounts(groups[names[0]].toObject(), g1);
        expectCounts(groups[names[1]].toObject(), g2);
        EXPECT_EQ(groups[names[1]].toObject()["pictures"].toInt(), 2);
        const double f1a = groups[names[0]].toObject()["f1"].toDouble();
        const double f1b = groups[names[1]].toObject()["f1"].toDouble();
        const QJsonObject worst = summary["worst"].toObject();
        // The worst group is the one with the lower f1, and with two groups its gap is the
        // difference between them.
        EXPECT_EQ(worst["group"].toString(), f1a < f1b ? names[0] : names[1]);
        EXPECT_DOUBLE_EQ(worst["gap"].toDouble(), std::abs(f1a - f1b));
        // The summary's own keys stay as they were.
        summary.remove("groups");
        summary.remove("worst");
        QJsonObject expected = plain;
        // The two runs were given different words and took their own time, so ms and run are
        // removed from both sides before comparing.
        for (QJsonObject* s : {&summary, &expected}) {
            s->remove("ms");
            s->remove("run");
        }
        EXPECT_EQ(summary, expected);
    }
}

TEST(CliCurve, BadInputIsRefusedNamingTheFileOrTheValue) {
    QTemporaryDir dir, narrow;
    Counts c;
    writePair(dir.path(), "a", 1, imaging::pixelRule("hsv").defaults(), c);
    // Here the mask is 20 pixels wide against a picture of 30, for the row that expects a message
    // about the size.
    writePair(narrow.path(), "a", 1, imaging::pixelRule("hsv").defaults(), c, 20);
    const QString pictures = dir.filePath("pictures"), masks = dir.filePath("masks");
    const QString out = dir.filePath("out");
    // Writes a small group table and returns its path. The file closes when the lambda returns, so
    // the text is on disk before a command reads it.
    const auto table = [&](const char* name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return dir.filePath(name);
    };
    const QString noPicture = table("none.tsv", "zz\tone\n");
    const QString emptyGroup = table("empty.tsv", "a\tone\nb\t\n");
    const QString twice = table("twice.tsv", "a\tone\na\ttwo\n");
    const QStringList curve = {"curve", "hsv", pictures, "--truth", masks, "--out", out};
    const QStringList batch = {"batch", "hsv", pictures, "--truth", masks};
    // The message is a part of stderr, not the whole, so a row pins only the words that name the
    // file or the value.
    struct Case {
        QStringList words;
        int code;
        std::string message;
    };
    // Words that cannot work together exit with 2, and files whose contents or absence stop the
    // command exit with 1. A histogram without a preset belongs to the first kind, because its
    // model was not given.
    const Case cases[] = {
        {{"curve", "bw", pictures, "--truth", masks, "--out", out}, 2, "no sensitivity"},
        // skin carries a model too, but no one threshold orders its pixels.
        {{"curve", "skin", pictures, "--truth", masks, "--out", out}, 2, "skin has no sensitivity"},
        {{"curve", "hsv", pictures, "--out", out}, 2, "--truth"},
        {{"curve", "hsv", pictures, "--truth", masks}, 2, "--out"},
        {{"curve", "hsv", pictures, "--truth", dir.filePath("nomasks"), "--out", out},
         1,
         "No mask for"},
        {{"curve", "hsv", narrow.filePath("pictures"), "--truth", narrow.filePath("masks"), "--out",
          out},
         1,
         "a.png is 20x20"},
        {curve + QStringList{"--points", "1"}, 2, "--points takes 2"},
        {{"curve", "histogram", pictures, "--truth", masks, "--out", out}, 2, "learned model"},
        {curve + QStringList{"--groups", noPicture}, 1, "none.tsv names none of the pictures"},
        {curve + QStringList{"--groups", emptyGroup}, 1, "empty.tsv, line 2"},
        {curve + QStringList{"--groups", twice}, 1, "twice.tsv, line 2"},
        {curve + QStringList{"--group-by", "tone"}, 2, "--group-by takes folder"},
        {batch + QStringList{"--groups", noPicture}, 1, "none.tsv names none"},
        {batch + QStringList{"--groups", dir.filePath("missing.tsv")}, 1, "missing.tsv"},
        {{"batch", "hsv", pictures, "--group-by", "folder"}, 2, "needs --truth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const Outcome o = run(c.words);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    // All curve rows that name an output share this directory, so one check at the end shows that
    // none of them wrote a curve before refusing.
    EXPECT_FALSE(QFile::exists(out + "/curve.jsonl"));
}

} // namespace
