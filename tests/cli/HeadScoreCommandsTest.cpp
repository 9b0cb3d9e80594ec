// head and batch head with a choice of score: --score, --number, --top, a
// preset's score, "none" and found: false below the threshold, and the
// refusals naming what they refuse.
#include "imaging/HeadScores.h"

#include "support/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <vector>

namespace {

// These tests drive the command line through run and judge it by exit code, stdout and stderr.
// Most expectations set one run against another, such as a preset against the same words typed
// out, so few figures are written down here. Printed heads go through answersOf to become
// HeadAnswer values that can be compared, while a batch's answer is read from its first JSON line.
// The tests share only the photo, which they read; presets and pictures they write go to a
// temporary folder of their own.
const QString kData = QStringLiteral(QUORVANE_TEST_DATA);
const QString kPhoto = kData + "/photos/astronaut-320x240.bmp";

using clirun::Outcome;
using clirun::run;

// The answers printed, one "X Y RADIUS SCORE" a line.
std::vector<imaging::HeadAnswer> answersOf(const std::string& out) {
    // Reading stops at the first line that is not four numbers, so "none" gives an empty vector;
    // callers check the size before they index.
    std::vector<imaging::HeadAnswer> answers;
    std::istringstream lines(out);
    imaging::HeadAnswer a;
    while (lines >> a.x >> a.y >> a.radius >> a.score)
        answers.push_back(a);
    return answers;
}

QString writePreset(const QTemporaryDir& dir, const char* json) {
    const QString path = dir.filePath("preset.json");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is closed when it leaves scope, so the preset is complete on disk before the caller
    // runs a command on it. The folder goes with dir, which must outlive the path returned.
    file.write(json);
    return path;
}

TEST(HeadScoreCommand, TopGivesTheBestHeadsFirstAndNoneOverlaps) {
    for (const char* score : {"edge", "face"}) {
        SCOPED_TRACE(score);
        const Outcome one = run({"head", kPhoto, "--score", score});
        ASSERT_EQ(one.code, 0) << one.err;
        // Threshold 0: every placement above 0 may be an answer, so several are.
        const Outcome five =
            run({"head", kPhoto, "--score", score, "--top", "5", "--number", "minScore=0"});
        ASSERT_EQ(five.code, 0) << five.err;
        const std::vector<imaging::HeadAnswer> answers = answersOf(five.out);
        ASSERT_GE(answers.size(), 2u) << five.out;
        ASSERT_LE(answers.size(), 5u);
        // Asking for more heads at a lower threshold must not change the best one: the single
        // answer is the exact beginning of the longer list.
        EXPECT_EQ(five.out.substr(0, one.out.size()), one.out);
        for (std::size_t i = 0; i < answers.size(); ++i)
            for (std::size_t j = i + 1; j < answers.size(); ++j) {
                EXPECT_FALSE(imaging::overlap(answers[i], answers[j])) << i << " and " << j;
                EXPECT_GE(answers[i].score, answers[j].score);
            }
    }
}

// Below the threshold: "none", and no outline drawn into the source image.
TEST(HeadScoreCommand, AThresholdNoPlacementReachesGivesNone) {
    QTemporaryDir dir;
    const QString undrawn = dir.filePath("undrawn.png"), drawn = dir.filePath("drawn.png");
    for (const char* score : {"edge", "face"}) {
        SCOPED_TRACE(score);
        // 1000 is the highest minScore accepted, as 1001 is refused further down, so this is the
        // strictest threshold a user can ask for.
        const Outcome none = run({"head", kPhoto, "--score", score, "--number", "minScore=1000",
                                  "--source-out", undrawn});
        EXPECT_EQ(none.code, 0) << none.err;
        EXPECT_EQ(none.out, "none\n");
        ASSERT_EQ(run({"head", kPhoto, "--score", score, "--source-out", drawn}).code, 0);
        // QImage's comparison also looks at the pixel format, and a BMP and a PNG may load in
        // different ones, so the photo is converted first.
        EXPECT_EQ(QImage(undrawn), QImage(kPhoto).convertToFormat(QImage(undrawn).format()));
        // Without this the check above would also pass if --source-out never drew an outline at
        // all.
        EXPECT_NE(QImage(drawn), QImage(undrawn));
    }

    const Outcome batch = run({"batch", "head", kPhoto, "--number", "minScore=1000"});
    EXPECT_EQ(batch.code, 0) << batch.err;
    const QJsonObject line = QJsonDocument::fromJson(QByteArray::fromStdString(
                                                         batch.out.substr(0, batch.out.find('\n'))))
                                 .object();
    EXPECT_EQ(line["found"], QJsonValue(false)) << batch.out;
    // toInt() on a missing key gives 0, which could be a real coordinate, so the key itself has to
    // be absent.
    EXPECT_FALSE(line.contains("x"));
}

// A preset's score and numbers are the command line's --score and --number;
// the command line decides over them, and another score starts from its own
// defaults.
TEST(HeadScoreCommand, APresetsScoreIsTheCommandLines) {
    QTemporaryDir dir;
    const QString preset =
        writePreset(dir, R"({"head": {"score": "face", "minScore": 200, "maxHead": 0.5}})");
    const Outcome byPreset = run({"head", kPhoto, "--params", preset, "--top", "3"});
    const Outcome byWords = run({"head", kPhoto, "--score", "face", "--number", "minScore=200",
                                 "--number", "maxHead=0.5", "--top", "3"});
    ASSERT_EQ(byPreset.code, 0) << byPreset.err;
    EXPECT_EQ(byPreset.out, byWords.out);
    // Guards the comparison above, which would also hold if the preset's numbers and the typed
    // ones were both ignored.
    EXPECT_NE(byPreset.out, run({"head", kPhoto, "--score", "face", "--top", "3"}).out);

    // Plain head uses edge. The preset's maxHead is no number of edge, and its minScore of 200 was
    // meant for face, so neither may carry over once --score names another score.
    EXPECT_EQ(run({"head", kPhoto, "--params", preset, "--score", "edge"}).out,
              run({"head", kPhoto}).out);

    const Outcome batch = run({"batch", "head", kPhoto, "--params", preset});
    ASSERT_EQ(batch.code, 0) << batch.err;
    const std::vector<imaging::HeadAnswer> first = answersOf(byPreset.out);
    ASSERT_FALSE(first.empty());
    const QJsonObject line = QJsonDocument::fromJson(QByteArray::fromStdString(
                                                         batch.out.substr(0, batch.out.find('\n'))))
                                 .object();
    // The batch is given no --top and writes one head a picture, which must be the first of the
    // three the single command printed.
    EXPECT_EQ(line["x"].toInt(), first[0].x);
    EXPECT_EQ(line["radius"].toInt(), first[0].radius);
    EXPECT_EQ(line["score"].toInt(), first[0].score);
}

// The words follow "head" and the photo; err is the whole of stderr, compared exactly, so a change
// of wording has to be made here too.
struct RefusalCase {
    QStringList words;
    int code;
    std::string err;
};

TEST(HeadScoreCommand, RefusesWhatTheScoreCannotTakeNamingIt) {
    const std::string hint = "\nTry 'quorvane-cli head --help'.\n";
    // Exit code 1 is for well-formed words the score cannot accept, 2 for words that are
    // malformed, and only the latter end with the hint. The cases without --score are answered for
    // edge, the default. In the fourth case 0.8 and 0.3 are refused as a pair, since the smaller
    // bound comes out above the larger.
    const RefusalCase cases[] = {
        {{"--score", "nose"}, 1, "There is no head score 'nose'; the head scores are edge, face\n"},
        {{"--number", "minHead=0.2"},
         1,
         "The head score 'edge' has no number 'minHead'; its numbers are minScore\n"},
        {{"--number", "minScore=1001"},
         1,
         "minScore = 1001 is out of range for the head score 'edge': it takes 0 to 1000\n"},
        {{"--score", "face", "--number", "minHead=0.8", "--number", "maxHead=0.3"},
         1,
         "minHead = 0.8 is above maxHead = 0.3 for the head score 'face'\n"},
        {{"--number", "minScore"},
         2,
         "quorvane-cli head: --number needs KEY=VALUE with a number, such as minScore=400, not "
         "'minScore'" +
             hint},
        {{"--top", "0"}, 2, "quorvane-cli head: --top needs a whole number from 1 to 100" + hint},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const Outcome outcome = run(QStringList{"head", kPhoto} + c.words);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
    // A batch refuses them before any picture, as the single command does.
    const Outcome batch = run({"batch", "head", kPhoto, "--score", "nose"});
    EXPECT_EQ(batch.code, 1);
    EXPECT_EQ(batch.out, "");
    // The score's name is valid here, but hsv takes no score, so this counts as misuse of the
    // command line, with code 2.
    const Outcome misplaced = run({"batch", "hsv", kPhoto, "--score", "face"});
    EXPECT_EQ(misplaced.code, 2);
}

} // namespace
