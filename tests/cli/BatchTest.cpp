// quorvane-cli batch and merge, run in-process: every result equals the
// single-picture command's on any number of threads, shards merged equal the
// whole run, bad inputs fail alone, and the scores equal counts taken here.
#include "imaging/PixelRules.h"
#include "imaging/TBitmap.h"
#include "pictures/PictureLimits.h"
#include "support/cli/CliRun.h"
#include "support/imaging/RuleForms.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <random>
#include <set>

namespace {

// Runs the command line in-process through clirun::run and compares what it prints and writes with
// the single-picture command's output or with counts taken here from the pixels. The BatchData
// fixture builds a fresh folder of three pictures for each of its tests. Batch output passes
// through parse(), which splits the JSON lines into results and summary, or through
// withoutTimes(), which makes two runs comparable as text. The BatchUsage cases use no pictures,
// because they expect the words themselves to be refused.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA);

using clirun::Outcome;
using clirun::run;

// A file that cannot be opened reads as empty, so comparing two of these means something only once
// the commands that write the files are known to have exited with 0.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The image is taken by value, so the conversion leaves the caller's picture as it was. BGR888
// stores blue first, which is why the tests read red at offset 2 of a pixel.
TBitmap fromQImage(QImage image) {
    image.convertTo(QImage::Format_BGR888);
    TBitmap bitmap(image.width(), image.height());
    // Each row copies bitmap.stride() bytes, so the stride must not exceed QImage's bytes per
    // line, which Qt rounds up to a multiple of four. A 40 pixel row is 120 bytes in both, without
    // padding.
    for (int y = 0; y < bitmap.height(); ++y)
        std::copy_n(image.constScanLine(y), bitmap.stride(), bitmap.row(y));
    return bitmap;
}

// Skin-like and other colours at random, so every rule accepts some pixels
// and refuses others.
QImage noisyPicture(int width, int height, unsigned seed) {
    // The seed fixes the sequence of numbers, but the compiler may choose the order in which
    // qRgb's arguments are evaluated. Tests must therefore count from the picture itself and not
    // expect particular colours.
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           random() % 2
                               ? qRgb(200 + random() % 40, 120 + random() % 40, 90 + random() % 40)
                               : qRgb(random() % 256, random() % 256, random() % 256));
    return image;
}

// The lines of a batch's output: the result objects and the summary.
struct Results {
    // Kept in printed order, so a test can match a line to its input by position.
    std::vector<QJsonObject> lines;
    // Stays an empty object when the output has no summary line; its lookups then give 0 or an
    // empty string.
    QJsonObject summary;
};

// Any object with a "summary" key counts as the summary, and the inner object is what is kept. A
// line that is no JSON object is reported with EXPECT, since googletest's ASSERT cannot be used in
// a function that returns a value.
Results parse(const std::string& out) {
    Results results;
    for (const QByteArray& text : QByteArray::fromStdString(out).split('\n')) {
        // The output ends in a newline, so the split yields an empty last piece.
        if (text.isEmpty()) continue;
        // Unparsable text gives a null document, whose object() is empty, so one check catches
        // both bad JSON and an empty object.
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        EXPECT_FALSE(object.isEmpty()) << text.toStdString();
        if (object.contains("summary"))
            results.summary = object["summary"].toObject();
        else
            results.lines.push_back(object);
    }
    return results;
}

// The output without the times, which differ from run to run.
std::string withoutTimes(const std::string& out) {
    std::string kept;
    // Each line is parsed and written again in compact form. QJsonObject keeps its keys sorted, so
    // spacing and key order do not count in a comparison, while the order of the lines still does.
    for (const QByteArray& text : QByteArray::fromStdString(out).split('\n')) {
        if (text.isEmpty()) continue;
        QJsonObject object = QJsonDocument::fromJson(text).object();
        object.remove("ms");
        if (object.contains("summary")) {
            // toObject() returns a copy, so the summary without its time has to be put back into
            // the line.
            QJsonObject summary = object["summary"].toObject();
            summary.remove("ms");
            object["summary"] = summary;
        }
        kept += QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
    }
    return kept;
}

// A small data set: two photos at the top, a generated PNG in a subfolder.
class BatchData : public testing::Test {
protected:
    // When an ASSERT fails here, googletest skips the test's body, so no test runs on a half-made
    // folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The pictures get a folder of their own below dir. Results, masks and presets are written
        // beside it, where a walk of the pictures does not meet them.
        pictures = dir.filePath("pictures");
        QDir().mkpath(pictures + "/sub");
        QFile::copy(kData + "/photos/astronaut-320x240.bmp", pictures + "/astronaut.bmp");
        QFile::copy(kData + "/photos/grace_hopper-320x240.bmp", pictures + "/hopper.bmp");
        ASSERT_TRUE(noisyPicture(40, 30, 1).save(pictures + "/sub/noise.png"));
        // Not a picture: a folder walk passes it by.
        QFile notes(pictures + "/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    }
    // Each test has its own fixture object, so the folder and everything in it is removed when
    // that test ends.
    QTemporaryDir dir;
    QString pictures;
    // In the order in which the batch is expected to report them. The tests use a position here as
    // the index into Results::lines, so a picture added to SetUp needs its entry at the right
    // place.
    const QStringList relatives = {"astronaut.bmp", "hopper.bmp", "sub/noise.png"};
};

// Each result is held against two references: the file the single command writes, byte for byte,
// and the number of marked pixels counted from the literal form of the rule.
TEST_F(BatchData, RuleResultsEqualTheSingleCommandsOnOneAndFourThreads) {
    for (const char* command : {"hsv", "crcb", "bw", "edge"}) {
        const imaging::PixelRule& rule = imaging::pixelRule(command);
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string(command) + " -j " + jobs);
            // A folder for each command and thread count, so a file left by an earlier round
            // cannot stand in for one that this round failed to write.
            const QString out = dir.filePath(QString("out-%1-%2").arg(command, jobs));
            const Outcome outcome = run({"batch", command, "-j", jobs, "--out", out, pictures});
            ASSERT_EQ(outcome.code, 0) << outcome.err << outcome.out;
            EXPECT_EQ(outcome.err, "");
            const Results results = parse(outcome.out);
            // Must stop the test on a mismatch, because the loop below indexes lines by the
            // position in relatives.
            ASSERT_EQ(results.lines.size(), relatives.size());
            for (int i = 0; i < relatives.size(); ++i) {
                const QString input = pictures + "/" + relatives[i];
                const QJsonObject& line = results.lines[std::size_t(i)];
                EXPECT_EQ(line["path"].toString(), input);
                EXPECT_EQ(line["index"].toInt(), i);
                // The same bytes as the single command writes.
                const QString single = dir.filePath("single.png");
                // single.png is written again for every picture, so it has to be compared before
                // the next round replaces it.
                ASSERT_EQ(run({command, input, single}).code, 0);
                // Taking the text before the first dot keeps the subfolder: sub/noise.png becomes
                // sub/noise, and the result is expected at sub/noise.png below the output folder.
                const QString written = out + "/" + relatives[i].section('.', 0, 0) + ".png";
                EXPECT_EQ(line["out"].toString(), written);
                EXPECT_EQ(contents(written), contents(single)) << written.toStdString();
                // The marked pixels counted here: accepted colours, or black
                // pixels of the edge map.
                const TBitmap source = fromQImage(QImage(input));
                TBitmap work;
                testrules::runLiteral(command, source, work);
                qint64 marked = 0;
                for (int y = 0; y < source.height(); ++y)
                    for (int x = 0; x < source.width(); ++x) {
                        const std::uint8_t* pixel = source.row(y) + 3 * x;
                        const std::uint8_t* result = work.row(y) + 3 * x;
                        // A rule with literalColour is judged on the source pixel, passed as red,
                        // green, blue although the bytes lie the other way: bytes 90, 120, 200
                        // give literalColour(200, 120, 90). A rule without it is judged on its
                        // result, where a pixel is marked when all three bytes are 0.
                        marked += rule.literalColour ? rule.literalColour(pixel[2], pixel[1],
                                                                          pixel[0], rule.defaults())
                                                     : (result[0] | result[1] | result[2]) == 0;
                    }
                EXPECT_EQ(line["marked"].toInteger(), marked);
                EXPECT_EQ(line["width"].toInt(), source.width());
                EXPECT_EQ(line["height"].toInt(), source.height());
                EXPECT_DOUBLE_EQ(line["fraction"].toDouble(),
                                 double(marked) / (source.width() * source.height()));
            }
            EXPECT_EQ(results.summary["pictures"].toInt(), 3);
            EXPECT_EQ(results.summary["failed"].toInt(), 0);
        }
    }
}

TEST_F(BatchData, HeadAndInfoEqualTheSingleCommands) {
    // With the defaults, and with a preset whose edge step and scale the
    // batch must take as the single command takes them.
    const QString preset = dir.filePath("head.json");
    {
        QFile file(preset);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"edge": {"threshold": 60}, "head": {"radius": [10, 40], "scale": 0.5}})");
    }
    // The empty list runs the defaults. The same words go to the batch and to the single command,
    // so a difference comes from how each applies them.
    for (const QStringList& params : {QStringList{}, QStringList{"--params", preset}}) {
        SCOPED_TRACE(params.join(' ').toStdString());
        // Both rounds use this folder, so the second batch has to succeed with the first round's
        // files already in place.
        const QString out = dir.filePath("heads");
        const Outcome outcome =
            run(QStringList{"batch", "head", "-j", "4", "--out", out, "--format", "bmp"} + params +
                QStringList{pictures});
        ASSERT_EQ(outcome.code, 0) << outcome.out;
        const Results results = parse(outcome.out);
        ASSERT_EQ(results.lines.size(), 3u);
        for (int i = 0; i < relatives.size(); ++i) {
            const QJsonObject& line = results.lines[std::size_t(i)];
            const QString drawn = dir.filePath("drawn.bmp");
            // --source-out names the picture that is compared with the batch's "out" file; both
            // are BMP, so their bytes can be equal.
            const Outcome single = run(
                QStringList{"head", pictures + "/" + relatives[i], "--source-out", drawn} + params);
            ASSERT_EQ(single.code, 0);
            // Rebuilds the single command's whole output, four numbers parted by spaces and a
            // newline, from the fields of the batch's line.
            EXPECT_EQ(QString("%1 %2 %3 %4\n")
                          .arg(line["x"].toInt())
                          .arg(line["y"].toInt())
                          .arg(line["radius"].toInt())
                          .arg(line["score"].toInt())
                          .toStdString(),
                      single.out);
            EXPECT_EQ(contents(line["out"].toString()), contents(drawn));
        }
    }

    const Results info = parse(run({"batch", "info", pictures}).out);
    ASSERT_EQ(info.lines.size(), 3u);
    EXPECT_EQ(info.lines[0]["kind"].toString(), "bitmap");
    EXPECT_EQ(info.lines[0]["width"].toInt(), 320);
    // info reads what the single info command reads, and refuses what it refuses.
    const Outcome single = run({"info", pictures + "/sub/noise.png"});
    // The single command ends its message with a newline, which the JSON field does not carry.
    EXPECT_EQ(info.lines[2]["error"].toString().toStdString() + "\n", single.err);
}

// Masks made here: the literal prediction with a band of rows flipped, so
// every count of the confusion matrix is known.
TEST_F(BatchData, ScoresEqualCountsTakenHereWithEitherMaskColourAndKeysAsListed) {
    const QString masks = dir.filePath("masks");
    QDir().mkpath(masks + "/sub");
    const QString inverses = dir.filePath("inverses");
    QDir().mkpath(inverses);
    struct Counts {
        // The truth is the mask and the prediction is the rule: fp is a pixel the rule accepts and
        // the mask denies, fn the reverse.
        qint64 tp = 0, fp = 0, fn = 0, tn = 0;
    };
    std::vector<Counts> expected;
    // This test calls literalColour without checking it, so the rule chosen here must have one.
    const imaging::PixelRule& rule = imaging::pixelRule("crcb");
    for (const QString& relative : relatives) {
        const TBitmap source = fromQImage(QImage(pictures + "/" + relative));
        QImage mask(source.width(), source.height(), QImage::Format_RGB32);
        // The two images share their pixels until the first setPixel gives each its own. The loop
        // below sets every pixel, so the uninitialised contents never reach a file.
        QImage inverse = mask;
        Counts counts;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const std::uint8_t* p = source.row(y) + 3 * x;
                const bool predicted = rule.literalColour(p[2], p[1], p[0], rule.defaults());
                // Rows 0, 3, 6 and so on contradict the prediction and supply the fp and fn
                // counts; the other rows supply tp and tn. In the 40x30 picture that is 10 rows,
                // so 400 of 1200 pixels are wrong.
                const bool skin = y % 3 == 0 ? !predicted : predicted;
                (predicted ? (skin ? counts.tp : counts.fp) : (skin ? counts.fn : counts.tn))++;
                mask.setPixel(x, y, skin ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
                // The pixels that are not skin are (0, 0, 1), one step from black, so a reader
                // that took nearly black for black would get the counts wrong. The file format
                // must be lossless for this to survive.
                inverse.setPixel(x, y, skin ? qRgb(0, 0, 0) : qRgb(0, 0, 1));
            }
        expected.push_back(counts);
        const QString stem = relative.section('.', 0, 0);
        ASSERT_TRUE(mask.save(masks + "/" + stem + ".png"));
        // These masks lie in one flat folder, so the pattern's {stem} has to become noise for
        // sub/noise.png, without the subfolder. The masks in the other folder mirror the
        // subfolders instead.
        ASSERT_TRUE(inverse.save(inverses + "/" + QFileInfo(stem).fileName() + "_mask.ppm"));
    }
    const Outcome byFolder = run({"batch", "crcb", "--truth", masks, pictures});
    const Outcome byPattern = run({"batch", "crcb", "--truth", inverses + "/{stem}_mask.ppm",
                                   "--truth-skin", "black", pictures});
    ASSERT_EQ(byFolder.code, 0) << byFolder.out;
    ASSERT_EQ(byPattern.code, 0) << byPattern.out;
    // Both runs have the same inputs and differ only in how the masks are found and coloured, so
    // all but the times must match.
    EXPECT_EQ(withoutTimes(byFolder.out), withoutTimes(byPattern.out));

    const Results results = parse(byFolder.out);
    Counts total;
    double meanF1 = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QJsonObject& line = results.lines[i];
        const Counts& counts = expected[i];
        EXPECT_EQ(line["tp"].toInteger(), counts.tp);
        EXPECT_EQ(line["fp"].toInteger(), counts.fp);
        EXPECT_EQ(line["fn"].toInteger(), counts.fn);
        EXPECT_EQ(line["tn"].toInteger(), counts.tn);
        // The cast comes before the division, or the integers would be divided and the fraction
        // lost.
        EXPECT_DOUBLE_EQ(line["precision"].toDouble(), double(counts.tp) / (counts.tp + counts.fp));
        EXPECT_DOUBLE_EQ(line["recall"].toDouble(), double(counts.tp) / (counts.tp + counts.fn));
        // With tp 6, fp 2 and fn 2 this is 12 / 16 = 0.75, while the iou below is 6 / 10 = 0.6.
        const double f1 = 2.0 * counts.tp / (2 * counts.tp + counts.fp + counts.fn);
        EXPECT_DOUBLE_EQ(line["f1"].toDouble(), f1);
        EXPECT_DOUBLE_EQ(line["iou"].toDouble(),
                         double(counts.tp) / (counts.tp + counts.fp + counts.fn));
        total.tp += counts.tp, total.fp += counts.fp, total.fn += counts.fn, total.tn += counts.tn;
        // The mean weighs every picture alike, while the summary's own f1 is taken from the added
        // counts. For tp 1 with no errors and tp 1 with fp 2, the scores 1 and 0.5 have the mean
        // 0.75, but the sums give 4 / 6.
        meanF1 += f1 / double(expected.size());
    }
    EXPECT_EQ(results.summary["tp"].toInteger(), total.tp);
    EXPECT_EQ(results.summary["fn"].toInteger(), total.fn);
    EXPECT_DOUBLE_EQ(results.summary["f1"].toDouble(),
                     2.0 * total.tp / (2 * total.tp + total.fp + total.fn));
    EXPECT_DOUBLE_EQ(results.summary["mean"].toObject()["f1"].toDouble(), meanF1);

    // keys() returns a new list on each call, so begin and end must come from one named list. The
    // line's keys must match exactly, so a stray "out" or "error" fails; the summary may hold more
    // than the keys named below.
    const QStringList keys = results.lines[0].keys();
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()),
              (std::set<QString>{"index", "path", "width", "height", "ms", "marked", "fraction",
                                 "tp", "fp", "fn", "tn", "precision", "recall", "f1", "iou"}));
    const QStringList summaryKeys = results.summary.keys();
    for (const char* key : {"pictures", "succeeded", "failed", "pixels", "marked", "tp", "fp", "fn",
                            "tn", "precision", "recall", "f1", "iou", "mean", "inputs"})
        EXPECT_TRUE(summaryKeys.contains(key)) << key;
}

TEST_F(BatchData, ShardsMergedEqualTheWholeRun) {
    // Seven inputs, so three shards are uneven; one of them fails.
    QFile::copy(kData + "/png/rgb_64x64_truncated_in_idat.png", pictures + "/sub/broken.png");
    // Each picture has its own width and seed, so results swapped between shards would show in the
    // comparison.
    for (int i = 0; i < 3; ++i)
        noisyPicture(8 + i, 5, 10 + i).save(pictures + QString("/n%1.ppm").arg(i));
    const Outcome whole = run({"batch", "hsv", "-j", "3", pictures});
    // The broken picture makes the exit code 1, yet all seven inputs still get a line; the merge
    // must repeat that code.
    ASSERT_EQ(whole.code, 1);
    ASSERT_EQ(parse(whole.out).lines.size(), 7u);

    QStringList shardFiles;
    for (int shard = 1; shard <= 3; ++shard) {
        const QString results = dir.filePath(QString("shard%1.jsonl").arg(shard));
        const Outcome outcome = run({"batch", "hsv", "--shard", QString("%1/3").arg(shard),
                                     "--results", results, pictures});
        // With --results the lines go to the file, and nothing may reach stdout. The exit code is
        // left unchecked, as it depends on which shard gets the broken picture.
        EXPECT_EQ(outcome.out, "");
        // Prepending gives the merge the shards as 3, 2, 1, so it has to restore the order of the
        // inputs itself.
        shardFiles.prepend(results); // in any order
    }
    const Outcome merged = run(QStringList{"merge"} + shardFiles);
    EXPECT_EQ(merged.code, 1);
    EXPECT_EQ(withoutTimes(merged.out), withoutTimes(whole.out));

    // A missing shard or one given twice is refused, and nothing printed.
    Outcome partial = run({"merge", shardFiles[0], shardFiles[1]});
    EXPECT_EQ(partial.code, 1);
    EXPECT_EQ(partial.out, "");
    EXPECT_NE(partial.err.find("a shard is missing"), std::string::npos) << partial.err;
    // All three shards are present here and shard 3 comes twice, so the repetition alone must be
    // enough for a refusal.
    partial = run({"merge", shardFiles[0], shardFiles[0], shardFiles[1], shardFiles[2]});
    EXPECT_EQ(partial.code, 1);
    EXPECT_EQ(partial.out, "");
}

TEST_F(BatchData, BadInputsFailInTheirOwnLinesAndLoseNothingElse) {
    const QString bad = dir.filePath("bad");
    QDir().mkpath(bad + "/empty");
    QFile::copy(kData + "/png/rgb_64x64_truncated_in_idat.png", bad + "/damaged.png");
    QFile::copy(kData + "/png/tiny_file_claiming_100000x100000.png", bad + "/huge.png");
    QFile::copy(kData + "/photos/astronaut-320x240.bmp", bad + "/unmasked.bmp");
    // The damaged and the huge picture get masks, so their expected errors can only come from the
    // pictures themselves. sub/noise.png has none, yet the error expected for it is about its
    // output.
    const QString masks = dir.filePath("masks");
    QDir().mkpath(masks);
    for (const char* stem : {"astronaut", "hopper", "damaged", "huge"})
        QImage(320, 240, QImage::Format_RGB32).save(masks + "/" + QString(stem) + ".png");
    // The result of sub/noise.png cannot be written: a file holds its folder's place.
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    QFile blocker(out + "/sub");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Lines are expected in the order of these words, with the folder's pictures in the folder's
    // place, whichever thread finishes first.
    const Outcome outcome = run({"batch", "hsv", "-j", "4", "--out", out, "--truth", masks,
                                 bad + "/damaged.png", bad + "/empty", pictures, bad + "/huge.png",
                                 bad + "/unmasked.bmp", bad + "/damaged.png"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "");
    const Results results = parse(outcome.out);
    // Pairs of path and error. A line without an "error" field gives an empty string, which stands
    // for success below.
    std::vector<std::pair<QString, QString>> lines;
    for (const QJsonObject& line : results.lines)
        lines.emplace_back(QDir(dir.path()).relativeFilePath(line["path"].toString()),
                           line["error"].toString());
    // The second damaged.png is refused although the first one failed and left no file, so the
    // clash is judged by the output names and not by what is on disk.
    const std::vector<std::pair<QString, QString>> expected = {
        {"bad/damaged.png", "Bitmap image is not valid"},
        {"bad/empty", "The folder " + bad + "/empty holds no pictures"},
        {"pictures/astronaut.bmp", ""},
        {"pictures/hopper.bmp", ""},
        {"pictures/sub/noise.png", "Cannot create file " + out + "/sub/noise.png"},
        {"bad/huge.png", QString::fromStdString(limits::tooLargeMessage(100000, 100000))},
        {"bad/unmasked.bmp",
         "No mask for " + bad + "/unmasked.bmp: no picture named unmasked in " + masks},
        // Two inputs with one place under --out: the second would overwrite
        // the first's result.
        {"bad/damaged.png", "The result of " + bad + "/damaged.png would overwrite the result of " +
                                bad + "/damaged.png: " + out + "/damaged.png"},
    };
    EXPECT_EQ(lines, expected);
    // The good pictures and their results are all there.
    EXPECT_TRUE(QFile::exists(out + "/astronaut.png"));
    EXPECT_TRUE(QFile::exists(out + "/hopper.png"));
    // Of the eight lines, the six failures include the empty folder, which counts as one input,
    // and the repeated damaged.png.
    EXPECT_EQ(results.summary["failed"].toInt(), 6);
    EXPECT_EQ(results.summary["succeeded"].toInt(), 2);
}

// The name becomes part of the googletest name, so it must be unique and made of letters and
// digits. words must not be empty, since the test reads words[0].
struct UsageCase {
    const char* name;
    QStringList words;
};

class BatchUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(BatchUsage, ExitsTwoWithOneLineAndWhereTheHelpIs) {
    const QStringList& words = GetParam().words;
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.out, "");
    const std::string who = "quorvane-cli " + words[0].toStdString();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(outcome.err.rfind(who + ": ", 0), 0u) << outcome.err;
    const std::string hint = "Try '" + who + " --help'.\n";
    // Has to stop the test on failure: the subtraction below relies on err being longer than the
    // hint.
    ASSERT_TRUE(outcome.err.ends_with(hint)) << outcome.err;
    // One line of message before the hint.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - hint.size() - 1) << outcome.err;
}

// No x.png is made for these cases. Exit code 2 rather than 1 shows that the words are refused
// before an input is counted as failed.
INSTANTIATE_TEST_SUITE_P(
    Words, BatchUsage,
    testing::Values(UsageCase{"NoCommand", {"batch"}},
                    UsageCase{"UnknownCommand", {"batch", "blur", "x.png"}},
                    UsageCase{"NoInput", {"batch", "hsv"}},
                    UsageCase{"NoThreads", {"batch", "hsv", "-j", "0", "x.png"}},
                    UsageCase{"ShardPastTheEnd", {"batch", "hsv", "--shard", "3/2", "x.png"}},
                    UsageCase{"ShardFromZero", {"batch", "hsv", "--shard", "0/2", "x.png"}},
                    UsageCase{"UnknownFormat", {"batch", "hsv", "--format", "gif", "x.png"}},
                    UsageCase{"TruthForHead", {"batch", "head", "--truth", "m", "x.png"}},
                    UsageCase{"UnknownOption", {"batch", "hsv", "--blur", "x.png"}},
                    UsageCase{"NothingToMerge", {"merge"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchData, ListFilesAndPresetsAreRead) {
    const QString list = dir.filePath("list.txt");
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The blank line must be skipped, and the folder must be expanded as it would be on the
    // command line, so three lines of text give two results.
    file.write((pictures + "/hopper.bmp\n\n" + pictures + "/sub\n").toUtf8());
    // Closing flushes the buffered text; the command opens the file by name and would otherwise
    // find it incomplete.
    file.close();
    const QString preset = dir.filePath("preset.json");
    QFile presetFile(preset);
    ASSERT_TRUE(presetFile.open(QIODevice::WriteOnly));
    presetFile.write(R"({"bw": {"red": 100}})");
    presetFile.close();

    const Outcome outcome = run({"batch", "bw", "--params", preset, "@" + list});
    ASSERT_EQ(outcome.code, 0) << outcome.out;
    const Results results = parse(outcome.out);
    ASSERT_EQ(results.lines.size(), 2u);
    EXPECT_EQ(results.lines[1]["path"].toString(), pictures + "/sub/noise.png");
    // The preset's threshold, counted here: red below 100 is black.
    const TBitmap source = fromQImage(QImage(pictures + "/hopper.bmp"));
    qint64 dark = 0;
    // Offset 3 * x + 2 is the red byte, as the rows hold blue, green, red. The comparison is
    // strict, so a red of exactly 100 is not counted.
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            dark += source.row(y)[3 * x + 2] < 100;
    EXPECT_EQ(results.lines[0]["marked"].toInteger(), dark);

    // A list that cannot be opened becomes one failed line with the path without its @, and not a
    // usage error.
    const Results missing = parse(run({"batch", "bw", "@" + dir.filePath("nolist.txt")}).out);
    ASSERT_EQ(missing.lines.size(), 1u);
    EXPECT_EQ(missing.lines[0]["error"].toString(),
              "Cannot open file " + dir.filePath("nolist.txt"));
}

} // namespace
