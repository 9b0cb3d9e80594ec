// quorvane-cli's commands, run in-process: what they print, what they write,
// and their exit codes.
#include "cli/Commands.h"
#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelRules.h"
#include "pictures/ImageFiles.h"
#include "support/imaging/DarkScore.h"
#include "support/imaging/FacePictures.h"
#include "support/imaging/RedAboveRule.h"
#include "support/imaging/RuleForms.h"

#include "support/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace {

// The data directory comes from the build as a macro. Paths under it are appended with their own
// leading slash.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA);
// This must stay below kData: objects at namespace scope in one file are initialised in the order
// they are defined, and this one reads kData.
const QString kPhoto = kData + "/photos/astronaut-320x240.bmp";

using clirun::Outcome;
using clirun::run;

// Turns a picture read by Qt into the bitmap type the rules work on, so that two results can be
// compared with ==. The image is taken by value because convertTo changes it in place; the
// caller's picture keeps its format.
TBitmap fromQImage(QImage image) {
    image.convertTo(QImage::Format_BGR888);
    TBitmap bitmap(image.width(), image.height());
    // Rows are copied one by one, each through its own scan line, so neither side depends on where
    // the other starts its next row. The length is the bitmap's stride, so a line of the QImage
    // must hold at least that many bytes; at 320 pixels of 3 bytes that is 960, already a multiple
    // of Qt's 4-byte alignment.
    for (int y = 0; y < bitmap.height(); ++y)
        std::copy_n(image.constScanLine(y), bitmap.stride(), bitmap.row(y));
    return bitmap;
}

// One file given to the info command and what must come back.
struct InfoCase {
    // Path below kData, starting with a slash.
    const char* file;
    int code;
    // Exact stdout, or null for a metafile, where the kind is checked but not the size.
    const char* out;
    // Exact stderr, in which %1 stands for the full path of the file.
    const char* err;
};

class CliInfo : public testing::TestWithParam<InfoCase> {};

// A failure must leave stdout empty and put its message on stderr with exit code 1; a success must
// leave stderr empty.
TEST_P(CliInfo, PrintsSizeAndKindOrTheMessageWithoutAFullStop) {
    const InfoCase& row = GetParam();
    const Outcome outcome = run({"info", kData + row.file});
    EXPECT_EQ(outcome.code, row.code);
    // Null and the empty string mean different things here. A null row only needs a line ending in
    // " metafile", while "" in the error rows still demands that nothing was printed.
    if (row.out)
        EXPECT_EQ(outcome.out, row.out);
    else
        EXPECT_NE(outcome.out.find(" metafile\n"), std::string::npos) << outcome.out;
    // The path is known only once kData is joined to the file name, so it is filled in here.
    // Messages without %1 pass through replace unchanged.
    EXPECT_EQ(outcome.err,
              QString::fromUtf8(row.err).replace("%1", kData + row.file).toStdString());
}

// The cases are named by index, 0 to 4, because GoogleTest does not accept slashes and dots in
// test names. A row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Files, CliInfo,
    testing::Values(InfoCase{"/photos/astronaut-320x240.bmp", 0, "320x240 bitmap\n", ""},
                    InfoCase{"/open/icon.ico", 0, "16x16 icon\n", ""},
                    InfoCase{"/open/missing.bmp", 1, "", "Cannot open file %1\n"},
                    InfoCase{"/open/README.md", 1, "", "Unknown picture file extension (.md)\n"},
                    InfoCase{"/open/drawing.wmf", 0, nullptr, ""}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Cli, ImageCommandsWriteTheWorkImage) {
    QTemporaryDir out;
    // Each word serves three times: as the command, as the name of the rule that gives the
    // expected image, and as the stem of the output file.
    const char* const commands[] = {"hsv", "crcb", "bw", "edge"};

    const TBitmap source = fromQImage(QImage(kPhoto));
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const QString path = out.filePath(QString("%1.png").arg(command));
        const Outcome outcome = run({command, kPhoto, path});
        // The picture below exists only if the command succeeded. A failure here leaves the whole
        // test, so the commands after it are not tried.
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        TBitmap expected;
        testrules::runFast(command, source, expected);
        // PNG is lossless, so the file read back must match the directly computed image pixel for
        // pixel.
        EXPECT_EQ(fromQImage(QImage(path)), expected);
    }
}

// JPEG is lossy, so its file is pinned by bytes: those Qt's writer gives for
// the work image in its own blue-green-red layout, however the result is
// handed to the encoder on the way.
TEST(Cli, JpegResultsAreTheBytesQtWritesForTheWorkImage) {
    QTemporaryDir out;
    const TBitmap source = fromQImage(QImage(kPhoto));
    // Both spellings of the extension must lead to the same encoder and the same bytes.
    for (const char* name : {"hsv.jpg", "hsv.jpeg"}) {
        SCOPED_TRACE(name);
        const QString path = out.filePath(name);
        ASSERT_EQ(run({"hsv", kPhoto, path}).code, 0);
        TBitmap work;
        testrules::runFast("hsv", source, work);
        const QString expected = out.filePath("expected.jpg");
        // This QImage only wraps the memory of work and copies nothing, so work has to outlive the
        // statement. The stride is passed because Qt would otherwise assume its own row alignment.
        // No quality is given, which leaves Qt's default.
        ASSERT_TRUE(QImage(work.bits(), work.width(), work.height(), qsizetype(work.stride()),
                           QImage::Format_BGR888)
                        .save(expected, "jpeg"));
        QFile written(path), reference(expected);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly) && reference.open(QIODevice::ReadOnly));
        // EXPECT_TRUE on the comparison keeps a failure from dumping two whole binary files into
        // the log, as EXPECT_EQ would.
        EXPECT_TRUE(written.readAll() == reference.readAll());
    }
}

// The photo is rewritten in two lossless formats, so the command must give the same result as for
// the original pixels. A difference would come from reading the input, not from the rule.
TEST(Cli, ReadsPngAndPpmThroughQtAsTheSourceImage) {
    QTemporaryDir out;
    const QImage photo(kPhoto);
    for (const char* format : {"png", "ppm"}) {
        const QString in = out.filePath(QString("in.%1").arg(format));
        ASSERT_TRUE(photo.save(in, format));
        // Both passes write the same file. The assertion on the exit code keeps the second from
        // being compared with what the first left there.
        const QString result = out.filePath("out.bmp");
        ASSERT_EQ(run({"bw", in, result}).code, 0);
        TBitmap expected;
        testrules::runFast("bw", fromQImage(photo), expected);
        EXPECT_EQ(fromQImage(QImage(result)), expected) << format;
    }
}

// One refusal concerns the input and one the output. Both exit with 1, the code for a command that
// was understood but could not be carried out.
TEST(Cli, RefusesWhatTheWindowRefuses) {
    QTemporaryDir out;
    Outcome outcome = run({"hsv", kData + "/open/icon.ico", out.filePath("x.png")});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "Cannot assign a TPicture to a TBitmap\n");

    // The input is the photo the other tests use, so the extension of the output is the only
    // reason left to refuse.
    outcome = run({"edge", kPhoto, out.filePath("x.gif")});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "Unknown picture file extension (.gif)\n");
}

// Only the size is pinned, not the pixels: without options the output must have the 16x16 that
// info reports for the same icon.
TEST(Cli, RenderDrawsThePictureAtNaturalSize) {
    QTemporaryDir out;
    const QString path = out.filePath("drawing.png");
    ASSERT_EQ(run({"render", kData + "/open/icon.ico", path}).code, 0);
    EXPECT_EQ(QImage(path).size(), QSize(16, 16));
}

// Exit code 2 is kept for words that do not form a command, as against 1 for files or values that
// fail.
TEST(Cli, WrongCommandLinesAreUsageErrors) {
    // In turn: no command, an unknown one, FILE missing and OUT missing. The test never makes
    // a.bmp, so code 2 also shows that the missing word is reported rather than the file.
    for (const QStringList& words : {QStringList{}, QStringList{"nonsense"}, QStringList{"info"},
                                     QStringList{"hsv", "a.bmp"}}) {
        const Outcome outcome = run(words);
        EXPECT_EQ(outcome.code, 2) << words.join(' ').toStdString();
        // The text stops before the closing words because the hint may go on with the name of the
        // command.
        EXPECT_NE(outcome.err.find("Try 'quorvane-cli"), std::string::npos);
    }
}

} // namespace

namespace {

TEST(CliHead, PrintsTheLabelsAndWritesBothImages) {
    QTemporaryDir out;
    const QString sourceOut = out.filePath("source.png"), workOut = out.filePath("work.bmp");
    // Radii 20 to 22 make a search over just three sizes. The two images go to different lossless
    // formats, so both can be compared exactly.
    const Outcome outcome = run({"head", kPhoto, "--min", "20", "--max", "22", "--source-out",
                                 sourceOut, "--work-out", workOut});
    ASSERT_EQ(outcome.code, 0) << outcome.err;

    // The same detection run directly.
    TBitmap source = fromQImage(QImage(kPhoto)), work;
    HeadSearchObserver quiet;
    BestMatch best;
    OutlineTable outlines;
    // Both bitmaps are passed as variables and compared after the call, so whatever the detection
    // changes in them must be in the written files too.
    const HeadDetection found = detectHead(
        source, work, 20, 22, [](const TBitmap& in, TBitmap& out) { imaging::edgeMap(in, out); },
        quiet, best, outlines);
    // The line is x, y, radius and score with single spaces between them.
    EXPECT_EQ(outcome.out, std::to_string(found.x) + " " + std::to_string(found.y) + " " +
                               std::to_string(found.radius) + " " + std::to_string(found.score) +
                               "\n");
    EXPECT_EQ(fromQImage(QImage(sourceOut)), source);
    EXPECT_EQ(fromQImage(QImage(workOut)), work);
}

// --scale searches a reduced copy and reports in the full picture: 1 is the
// search above, 0.5 and auto what the detection at that reduction finds.
TEST(CliHead, ScaleSearchesAReducedCopy) {
    // Builds the line head is expected to print, so that each reduction is compared as text.
    const auto printed = [](const imaging::HeadAnswer& found) {
        return std::to_string(found.x) + " " + std::to_string(found.y) + " " +
               std::to_string(found.radius) + " " + std::to_string(found.score) + "\n";
    };
    // The request below is filled by hand, so it is given the edge rule's default bounds
    // explicitly; the command line in this test names none.
    const std::vector<double> edge = imaging::pixelRule("edge").defaults();
    QTemporaryDir out;
    // The reduction is the inverse of the scale: 0.5 goes with 2 and 0.25 with 4. Only the first
    // pair spells out its type, and the list takes its element type from that one.
    for (const auto& [scale, reduction] :
         {std::pair{"1", 1}, {"0.5", 2}, {"0.25", 4}, {"auto", kAutoReduction}}) {
        SCOPED_TRACE(scale);
        const QString sourceOut = out.filePath("source.bmp");
        const Outcome outcome = run({"head", kPhoto, "--min", "20", "--max", "60", "--scale", scale,
                                     "--source-out", sourceOut});
        TBitmap source = fromQImage(QImage(kPhoto)), work;
        // The refusal is the expected result at full size, so this pass ends before anything reads
        // the output. The reduced passes accept the same 41 radii.
        if (reduction == 1) {
            EXPECT_EQ(outcome.code, 1); // 41 radii: too many for one search at full size
            continue;
        }
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        imaging::HeadRequest request;
        // The radii are those of the command line whatever the reduction, not divided by it.
        request.settings.minRadius = 20;
        request.settings.maxRadius = 60;
        request.settings.reduction = reduction;
        request.settings.edgeBounds = edge;
        const imaging::HeadFinding found = imaging::findHeads(request, source, work);
        // Drawing has to follow the search: done first, its marks would be part of the picture
        // searched. The file from --source-out is then compared with the marked source.
        imaging::HeadDrawing().draw(request, found, source, work);
        EXPECT_EQ(outcome.out, printed(found.best));
        EXPECT_EQ(fromQImage(QImage(sourceOut)), source);
    }
    // A number between the accepted ones is refused as a usage error, not rounded to the nearest
    // scale.
    const Outcome bad = run({"head", kPhoto, "--scale", "0.3"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("--scale needs 1, 0.5, 0.25 or auto"), std::string::npos) << bad.err;
}

TEST(CliHead, RefusesWhatTheWindowRefuses) {
    Outcome outcome = run({"head", kPhoto, "--min", "abc"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "'abc' is not a valid integer value\n");
    // Zero is a valid integer, so it gets past the check that stops abc and is refused with a
    // different message.
    outcome = run({"head", kPhoto, "--min", "0"});
    EXPECT_EQ(outcome.err, "Invalid floating point operation\n");
    // Here the value after --min is missing, and so is the picture, which makes it a usage error.
    EXPECT_EQ(run({"head", "--min"}).code, 2);
}

} // namespace

namespace {

TEST(CliRules, ARuleAddedToTheTableIsACommandThatWritesItsResult) {
    // A copy of the program's table, so the added rule exists only in this test.
    std::vector<imaging::PixelRule> rules(imaging::pixelRules().begin(),
                                          imaging::pixelRules().end());
    rules.push_back(testrules::kRedAbove);

    QTemporaryDir out;
    const QString path = out.filePath("red.bmp");
    // The table is handed to run with the words; the command red exists only through it.
    const Outcome outcome = run({"red", kPhoto, path}, rules);
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const TBitmap source = fromQImage(QImage(kPhoto));
    TBitmap expected;
    // The expected image comes from the rule's literal form with its default bounds, independently
    // of the path the command takes.
    testrules::redAboveLiteral(source, expected, rules.back().defaults());
    EXPECT_EQ(fromQImage(QImage(path)), expected);
    // Counts the pixels that are not white. Two blank images would be equal as well, so the
    // comparison above means something only if the rule kept part of the photo.
    int kept = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            kept += expected.pixel(x, y) != 0xFFFFFFu;
    EXPECT_GT(kept, 0);

    // It is in the help, with its summary; the program's own table has no such command.
    const Outcome usage = run({"--help"}, rules);
    EXPECT_NE(usage.out.find("  red IN OUT [OPTIONS]   red above 200 kept, the rest white\n"),
              std::string::npos)
        << usage.out;
    // The same words without the extra table name an unknown command, hence 2.
    EXPECT_EQ(run({"red", kPhoto, path}).code, 2);
}

// A head score added to the table the command line is given: --score, a
// preset's score and numbers, and the batch's head run it as the program's
// own; the program's own table has no such score.
TEST(CliScores, AScoreAddedToTheTableReachesHeadPresetsAndBatch) {
    const auto scores = testscores::scoresWithDark();
    // The rules are the program's own; they are passed because run takes the scores after them.
    const auto rules = imaging::pixelRules();
    QTemporaryDir dir;
    // The picture gets a folder of its own, since the batch below is given that folder while the
    // preset and the results lie beside it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("in"));
    const QString picture = dir.filePath("in/blob.bmp");
    // A dark ellipse of level 20 on a ground of level 230 gives the search one clear target.
    TBitmap blob(320, 240);
    facepictures::fill(blob, {230, 230, 230});
    facepictures::ellipse(blob, 200, 100, 30, 36, {20, 20, 20});
    writeImage(blob, picture);
    // Apart from the score, the request keeps its defaults, so the command without further options
    // has to search with the same settings.
    imaging::HeadRequest request;
    request.row = &testscores::kDark;
    const imaging::HeadFinding expected = imaging::findHeads(request, blob);
    // This must hold before front() is called, which is undefined on an empty list.
    ASSERT_TRUE(expected.found);
    const imaging::HeadAnswer& head = expected.heads.front();
    const std::string printed = std::to_string(head.x) + " " + std::to_string(head.y) + " " +
                                std::to_string(head.radius) + " " + std::to_string(head.score) +
                                "\n";

    Outcome outcome = run({"head", picture, "--score", "dark"}, rules, scores);
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, printed);

    const QString preset = dir.filePath("dark.json");
    QFile file(preset);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"head": {"score": "dark", "minScore": 1000}})");
    // Closing flushes the buffered text; the command opens the file by its path and would
    // otherwise risk finding it empty.
    file.close();
    // The picture and score are as before, but the preset asks for at least 1000. Finding no head
    // is a result and not a failure, so the exit code stays 0.
    outcome = run({"head", picture, "--params", preset}, rules, scores);
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "none\n"); // its threshold, from the preset

    outcome = run({"batch", "head", "--out", dir.filePath("out"), "--format", "bmp", "--score",
                   "dark", dir.filePath("in")},
                  rules, scores);
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("\"x\":" + std::to_string(head.x)), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("\"score\":" + std::to_string(head.score)), std::string::npos)
        << outcome.out;

    // Without the extra table the score is an unknown value rather than a malformed command line,
    // so the code is 1, both for the option and for the preset that names it.
    EXPECT_EQ(run({"head", picture, "--score", "dark"}).code, 1);
    EXPECT_EQ(run({"head", picture, "--params", preset}).code, 1);
}

} // namespace

namespace {

// --params: a preset's bounds reach every image command and the head
// detection; its errors name the key and exit 1, a missing value exits 2.
QString writePreset(const QTemporaryDir& dir, const char* name, const QByteArray& json) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // There is no explicit close: the destructor of the file flushes and closes it on return,
    // before the caller runs a command on it.
    file.write(json);
    return path;
}

TEST(CliParams, EachImageCommandRunsWithThePresetsBounds) {
    QTemporaryDir dir;
    // One preset holds the sections of all four commands, and each command has to pick its own.
    // The hue runs from 5.9 to 1.2, so a first number above the second must be accepted.
    const QString preset = writePreset(dir, "tuned.json", R"(
        {"hsv": {"hue": [5.9, 1.2], "saturation": [0.1, 0.8]},
         "crcb": {"cr": [128, 180], "cb": [70, 140]},
         "bw": {"red": 99.5},
         "edge": {"threshold": 30}})");
    // The full list of bounds for each rule, in the order its literal form takes them. The preset
    // gives hsv no third pair, so 0.35 and 1.0 must come from the defaults.
    const std::map<std::string, std::vector<double>> bounds = {
        {"hsv", {5.9, 1.2, 0.1, 0.8, 0.35, 1.0}},
        {"crcb", {128, 180, 70, 140}},
        {"bw", {99.5}},
        {"edge", {30}}};
    const TBitmap source = fromQImage(QImage(kPhoto));
    for (const auto& [command, values] : bounds) {
        SCOPED_TRACE(command);
        const QString out = dir.filePath(QString::fromStdString(command) + ".bmp");
        const Outcome outcome =
            run({QString::fromStdString(command), kPhoto, out, "--params", preset});
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        TBitmap expected, defaults;
        imaging::pixelRule(command).literal(source, expected, values);
        EXPECT_EQ(fromQImage(QImage(out)), expected);
        // The same rule at its defaults, to prove that the preset is not simply ignored.
        testrules::runFast(command, source, defaults);
        EXPECT_NE(expected, defaults); // the preset made a difference
    }
}

TEST(CliParams, HeadTakesTheRadiiAndTheEdgeStep) {
    QTemporaryDir dir;
    const QString preset = writePreset(
        dir, "head.json", R"({"head": {"radius": [20, 22]}, "edge": {"threshold": 60}})");
    const QString workOut = dir.filePath("work.bmp");
    const Outcome outcome = run({"head", kPhoto, "--params", preset, "--work-out", workOut});
    ASSERT_EQ(outcome.code, 0) << outcome.err;

    TBitmap source = fromQImage(QImage(kPhoto)), work;
    HeadSearchObserver quiet;
    BestMatch best;
    OutlineTable outlines;
    // The edge bounds as a list; the lambda below captures it by reference, so it has to live
    // until the detection returns.
    const std::vector<double> step = {60.0};
    const HeadDetection found = detectHead(
        source, work, 20, 22,
        [&](const TBitmap& in, TBitmap& out) { imaging::edgeMapLiteral(in, out, step); }, quiet,
        best, outlines);
    EXPECT_EQ(outcome.out, std::to_string(found.x) + " " + std::to_string(found.y) + " " +
                               std::to_string(found.radius) + " " + std::to_string(found.score) +
                               "\n");
    EXPECT_EQ(fromQImage(QImage(workOut)), work);

    // --min and --max still decide the radii.
    const Outcome narrowed =
        run({"head", kPhoto, "--params", preset, "--min", "21", "--max", "21"});
    ASSERT_EQ(narrowed.code, 0) << narrowed.err;
    // With one radius left the third number must be 21. The spaces on both sides keep 121 or 210
    // from matching.
    EXPECT_NE(narrowed.out.find(" 21 "), std::string::npos) << narrowed.out;
}

TEST(CliParams, PresetErrorsNameTheKeyAndWrongWordsAreUsageErrors) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.png");
    // The first hue is allowed and the second is not, so the message has to name the value 9 as
    // well as the key.
    const QString bad = writePreset(dir, "bad.json", R"({"hsv": {"hue": [0, 9]}})");
    Outcome outcome = run({"hsv", kPhoto, out, "--params", bad});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "The preset key hsv.hue has 9, outside its range 0 to 6.284\n");
    // The preset is refused before any result is written.
    EXPECT_FALSE(QFile::exists(out));

    const QString unknown = writePreset(dir, "unknown.json", R"({"head": {"radii": [1, 2]}})");
    outcome = run({"head", kPhoto, "--params", unknown});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "Unknown preset key head.radii\n");

    const QString missing = dir.filePath("missing.json");
    outcome = run({"edge", kPhoto, out, "--params", missing});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "Cannot open file " + missing.toStdString() + "\n");

    // In turn: a missing value, an unknown option, a missing OUT and a missing value for head. The
    // third also names the bad preset, yet code 2 is expected, so the word count takes precedence
    // over the preset's contents.
    for (const QStringList& words :
         {QStringList{"bw", kPhoto, out, "--params"},
          QStringList{"bw", kPhoto, out, "--bounds", bad},
          QStringList{"bw", kPhoto, "--params", bad}, QStringList{"head", kPhoto, "--params"}}) {
        outcome = run(words);
        EXPECT_EQ(outcome.code, 2) << words.join(' ').toStdString();
        EXPECT_NE(outcome.err.find("Try 'quorvane-cli"), std::string::npos);
    }
}

} // namespace
