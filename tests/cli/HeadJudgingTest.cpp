// Heads judged against marked faces on the command line: batch head --faces
// counts each picture's hits, misses and false heads and sums them by folder,
// --marks writes heads that read back as faces they all hit, curve head gives
// a point at every score of the heads, and bad truth files are refused naming
// the file. The pictures are dark blobs on light ground, found by the tests'
// own `dark` score; the truth files are made from its answers, so each count
// is known by construction.
#include "imaging/HeadMarks.h"
#include "pictures/ImageFiles.h"
#include "presets/FaceTruth.h"

#include "support/cli/CliRun.h"
#include "support/imaging/DarkScore.h"
#include "support/imaging/FacePictures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using clirun::Outcome;

// Hands the command the tests' table of scores, without which "--score dark" would not be known.
Outcome run(const QStringList& words) {
    return clirun::run(words, imaging::pixelRules(), testscores::scoresWithDark());
}

// The text ends with a newline, so the split leaves an empty last piece, which is dropped. A line
// that is not JSON becomes an empty object, whose fields read as 0 or "" and fail the checks that
// follow.
std::vector<QJsonObject> jsonLines(const std::string& text) {
    std::vector<QJsonObject> lines;
    for (const QByteArray& line : QByteArray::fromStdString(text).split('\n'))
        if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

// WriteOnly empties an existing file first, so one path can be rewritten case after case. The
// destructor closes the file before the command reads it.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Pictures of 0, 1 and 3 dark blobs in two folders, each with the `dark`
// score's answers at --top 3.
struct MadeSet {
    // Must stay the first member: root is made from it, and members are set in the order they are
    // declared. Truth files and outputs go here beside the set, not inside it, where the pictures
    // are searched for.
    QTemporaryDir dir;
    QString root;
    std::map<QString, std::vector<imaging::HeadAnswer>> answers; // by place

    // Draws each picture, saves it, and searches the bitmap in memory. The commands search the
    // saved file, so the counts agree only because PNG loses nothing.
    MadeSet() : root(dir.filePath("set")) {
        struct Blob {
            int x, y, a;
        };
        const std::map<QString, std::vector<Blob>> pictures = {
            {"a/none.png", {}},
            {"a/one.png", {{100, 110, 30}}},
            {"b/three.png", {{60, 60, 20}, {200, 80, 28}, {150, 180, 24}}},
        };
        for (const auto& [place, blobs] : pictures) {
            TBitmap picture(320, 240);
            facepictures::fill(picture, {230, 230, 230});
            // Each blob is a little taller than wide, as a head is: a half-width of 30 gives a
            // half-height of 36.
            for (const Blob& b : blobs)
                facepictures::ellipse(picture, b.x, b.y, b.a, b.a * 1.2, {20, 20, 20});
            QDir().mkpath(QFileInfo(root + "/" + place).path());
            writeImage(picture, root + "/" + place);
            // The same search as "--score dark --top 3" makes. The numbers are left unset, so the
            // score's default threshold applies.
            imaging::HeadRequest request;
            request.row = &testscores::kDark;
            request.top = 3;
            answers[place] = imaging::findHeads(request, picture).heads;
        }
    }
};

// Truth: of each picture's answers the ones `kept` picks become its faces,
// and one face lies where no head is (a miss) on the pictures `missed` names.
QByteArray truthOf(const MadeSet& set, const std::set<std::pair<QString, std::size_t>>& kept,
                   const std::set<QString>& missed) {
    std::vector<facetruth::MarkedPicture> marks;
    for (const auto& [place, heads] : set.answers) {
        // Every picture gets an entry, even with no faces, because a truth file that leaves one
        // out is refused.
        facetruth::MarkedPicture m{place, {}};
        // The index counts in the order findHeads answered, so a pair such as {"b/three.png", 2}
        // means that picture's third head.
        for (std::size_t i = 0; i < heads.size(); ++i)
            if (kept.count({place, i})) m.boxes.push_back(imaging::boxOfHead(heads[i]));
        // Spans x 290 to 310 and y 200 to 230, inside the 320x240 picture but far from the blob of
        // one.png, which ends at x 130, so no head there can hit it.
        if (missed.count(place)) m.boxes.push_back({290, 200, 20, 30});
        marks.push_back(m);
    }
    return facetruth::faceTruthJson(marks);
}

TEST(CliHeadJudging, EachPicturesHitsMissesAndFalseHeadsAreCountedAndSummedByFolder) {
    MadeSet set;
    const auto& one = set.answers.at("a/one.png");
    const auto& three = set.answers.at("b/three.png");
    // The truth below picks heads by index, so the heads must be there first; otherwise a face
    // would silently drop out and the counts would mislead.
    ASSERT_GE(one.size(), 1u);
    ASSERT_EQ(three.size(), 3u);
    // one.png: its best head a face, a face with no head; three.png: two of
    // its heads faces, the third a false head; none.png: no face.
    const QString truth = set.dir.filePath("truth.json");
    writeFile(truth, truthOf(set, {{"a/one.png", 0}, {"b/three.png", 0}, {"b/three.png", 2}},
                             {"a/one.png"}));
    const Outcome outcome = run({"batch", "head", set.root, "--score", "dark", "--top", "3",
                                 "--faces", truth, "--group-by", "folder", "-j", "2"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    // Two workers ran, yet the lines are read by position below, so they must come in the order of
    // the pictures and not in the order they were finished.
    const std::vector<QJsonObject> lines = jsonLines(outcome.out);
    // One line for each of the three pictures, then the summary.
    ASSERT_EQ(lines.size(), 4u);
    struct Expected {
        int faces, hits, misses, falseHeads;
    };
    // The false heads of the first two pictures are taken from the search itself, since the score
    // may answer with more heads than there are blobs.
    const std::map<QString, Expected> expected = {
        {"a/none.png", {0, 0, 0, int(set.answers.at("a/none.png").size())}},
        {"a/one.png", {2, 1, 1, int(one.size()) - 1}},
        {"b/three.png", {2, 2, 0, 1}},
    };
    int falseHeads = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // Cuts the root and the slash after it, so ".../set/a/one.png" becomes "a/one.png".
        const QString place = lines[i]["path"].toString().mid(set.root.size() + 1);
        SCOPED_TRACE(place.toStdString());
        const Expected& e = expected.at(place);
        EXPECT_EQ(lines[i]["faces"].toInt(), e.faces);
        EXPECT_EQ(lines[i]["hits"].toInt(), e.hits);
        EXPECT_EQ(lines[i]["misses"].toInt(), e.misses);
        EXPECT_EQ(lines[i]["falseHeads"].toInt(), e.falseHeads);
        EXPECT_EQ(lines[i]["heads"].toArray().size(), set.answers.at(place).size());
        falseHeads += e.falseHeads;
    }
    // three.png's third head is the false one.
    EXPECT_FALSE(lines[2]["heads"].toArray()[1].toObject()["hit"].toBool());
    // The faces were made from heads 0 and 2, so the hit flags must follow the heads' own order
    // and not just add up to two.
    EXPECT_TRUE(lines[2]["heads"].toArray()[2].toObject()["hit"].toBool());

    const QJsonObject summary = lines[3]["summary"].toObject();
    // 0 + 2 + 2 faces, of which 0 + 1 + 2 are hit and one is missed, so the recall below is 3 / 4.
    EXPECT_EQ(summary["faces"].toInt(), 4);
    EXPECT_EQ(summary["hits"].toInt(), 3);
    EXPECT_EQ(summary["misses"].toInt(), 1);
    EXPECT_EQ(summary["falseHeads"].toInt(), falseHeads);
    EXPECT_DOUBLE_EQ(summary["recall"].toDouble(), 0.75);
    // Hits over all heads judged, with the false heads summed in the loop above.
    EXPECT_DOUBLE_EQ(summary["precision"].toDouble(), 3.0 / (3 + falseHeads));
    // Divided by all three pictures, the one without faces included.
    EXPECT_DOUBLE_EQ(summary["falseHeadsPerPicture"].toDouble(), falseHeads / 3.0);
    EXPECT_EQ(summary["withoutFaces"].toInt(), 1);
    // one.png and three.png have two faces each, but only three.png has both found, hence the 1 on
    // the next line.
    EXPECT_EQ(summary["withSeveralFaces"].toInt(), 2);
    EXPECT_EQ(summary["twoFoundWithSeveral"].toInt(), 1);
    const QJsonObject groups = summary["groups"].toObject();
    // Folder a holds none.png and one.png: two faces and one hit, a recall of 0.5. Folder b has
    // both of its faces hit.
    EXPECT_EQ(groups["a"].toObject()["faces"].toInt(), 2);
    EXPECT_DOUBLE_EQ(groups["a"].toObject()["recall"].toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(groups["b"].toObject()["recall"].toDouble(), 1.0);
    // The worst group is the one with the lowest recall, 0.5 against 1.
    EXPECT_EQ(summary["worst"].toObject()["group"].toString(), "a");

    // Without --top only the best head of each picture is judged.
    const Outcome best =
        run({"batch", "head", set.root, "--score", "dark", "--faces", truth, "-j", "1"});
    ASSERT_EQ(best.code, 0) << best.err;
    const QJsonObject bestSummary = jsonLines(best.out).back()["summary"].toObject();
    // Head 0 is a face in both one.png and three.png, so each gives one hit. The second face of
    // three.png now counts as missed, and only none.png can add a false head.
    EXPECT_EQ(bestSummary["hits"].toInt(), 2);
    EXPECT_EQ(bestSummary["falseHeads"].toInt(), set.answers.at("a/none.png").empty() ? 0 : 1);
}

TEST(CliHeadJudging, MarksWrittenByABatchReadBackAsFacesItsHeadsAllHit) {
    MadeSet set;
    // Outside the set, so the written marks are not among the inputs of the second batch.
    const QString marks = set.dir.filePath("out/marks.json");
    QDir().mkpath(set.dir.filePath("out"));
    Outcome outcome =
        run({"batch", "head", set.root, "--score", "dark", "--top", "3", "--marks", marks});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const std::vector<facetruth::MarkedPicture> read = facetruth::readFaceTruth(marks);
    // none.png must have its entry too, with as many boxes as it has heads; without it the second
    // batch would refuse the file.
    ASSERT_EQ(read.size(), 3u);
    int heads = 0;
    for (const facetruth::MarkedPicture& m : read) {
        ASSERT_EQ(m.boxes.size(), set.answers.at(m.name).size()) << m.name.toStdString();
        heads += int(m.boxes.size());
    }
    // The score and --top must be the same as in the first batch: another search could give other
    // heads than those the marks were made from.
    outcome = run({"batch", "head", set.root, "--score", "dark", "--top", "3", "--faces", marks});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const QJsonObject summary = jsonLines(outcome.out).back()["summary"].toObject();
    EXPECT_EQ(summary["faces"].toInt(), heads);
    // As many hits as faces and no false head: each written box is hit by the head it came from.
    EXPECT_EQ(summary["hits"].toInt(), heads);
    EXPECT_EQ(summary["misses"].toInt(), 0);
    EXPECT_EQ(summary["falseHeads"].toInt(), 0);
    // The marks never replace an input.
    EXPECT_EQ(
        run({"batch", "head", set.root, "--score", "dark", "--marks", set.root + "/a/one.png"})
            .code,
        1);
}

TEST(CliHeadJudging, TheCurveHasAPointAtEveryScoreOfTheHeads) {
    MadeSet set;
    const QString truth = set.dir.filePath("truth.json");
    writeFile(truth, truthOf(set, {{"a/one.png", 0}, {"b/three.png", 0}, {"b/three.png", 2}},
                             {"a/one.png"}));
    const QString out = set.dir.filePath("curve");
    const Outcome outcome = run({"curve", "head", set.root, "--faces", truth, "--score", "dark",
                                 "--top", "3", "--number", "minScore=600"});
    // Checked first with all the other words right, so the missing option alone explains the code;
    // the same words with --out then succeed.
    ASSERT_EQ(outcome.code, 2); // no --out
    const Outcome drawn = run({"curve", "head", set.root, "--faces", truth, "--score", "dark",
                               "--top", "3", "--number", "minScore=600", "--out", out});
    ASSERT_EQ(drawn.code, 0) << drawn.err;
    EXPECT_FALSE(QImage(out + "/curve.png").isNull());

    // The expected points: every head of the search at threshold 0 (the
    // answers above were searched at 500, and the lowest threshold may add
    // heads), by score, hits and false heads counted down from the highest.
    std::vector<std::pair<int, bool>> heads; // score, hit
    // The heads that are faces in the truth above, as indexes into the answers of the set and not
    // into the new search below.
    std::map<QString, std::set<std::size_t>> faces = {{"a/one.png", {0}}, {"b/three.png", {0, 2}}};
    for (const auto& [place, answers] : set.answers) {
        // Read back from the file, as the command does it.
        TBitmap picture = readSourceImage(set.root + "/" + place);
        imaging::HeadRequest request;
        request.row = &testscores::kDark;
        request.numbers = {0};
        request.top = 3;
        const auto all = imaging::findHeads(request, picture).heads;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Matched by place and size, because the search at threshold 0 may order its heads
            // differently. For none.png the map gives an empty set, so every head there is false.
            bool hit = false;
            for (const std::size_t f : faces[place])
                hit = hit || (all[i].x == answers[f].x && all[i].y == answers[f].y &&
                              all[i].radius == answers[f].radius);
            heads.push_back({all[i].score, hit});
        }
    }
    // Highest score first, the order in which the curve's lines are expected.
    std::map<int, std::pair<int, int>, std::greater<>> byScore; // score → hits, false
    // Heads of equal score share one point, since a threshold lets them in together. With a hit at
    // 900 and a hit and a false head at 700, the points are 900 with 1 hit and 0 false, then 700
    // with 2 hits and 1 false.
    for (const auto& [score, hit] : heads)
        (hit ? byScore[score].first : byScore[score].second) += 1;

    QFile file(out + "/curve.jsonl");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<QJsonObject> lines = jsonLines(file.readAll().toStdString());
    // One line for each different score, and the summary.
    ASSERT_EQ(lines.size(), byScore.size() + 1);
    int hits = 0, falseHeads = 0;
    std::size_t i = 0;
    for (const auto& [score, counts] : byScore) {
        // Running totals: a threshold keeps the heads that score at least as much, so each point
        // includes all those before it.
        hits += counts.first, falseHeads += counts.second;
        SCOPED_TRACE(score);
        EXPECT_EQ(lines[i]["threshold"].toInt(), score);
        EXPECT_EQ(lines[i]["hits"].toInt(), hits);
        EXPECT_EQ(lines[i]["falseHeads"].toInt(), falseHeads);
        // Over the four faces of the truth. The face without a head is never hit, so the recall
        // cannot pass 0.75.
        EXPECT_DOUBLE_EQ(lines[i]["recall"].toDouble(), hits / 4.0);
        EXPECT_DOUBLE_EQ(lines[i]["falseHeadsPerPicture"].toDouble(), falseHeads / 3.0);
        ++i;
    }
    const QJsonObject summary = lines.back()["summary"].toObject();
    EXPECT_EQ(summary["faces"].toInt(), 4);
    // The score's own threshold; the chosen one on the next line is the 600 given with --number.
    EXPECT_EQ(summary["default"].toObject()["threshold"].toInt(), 500);
    EXPECT_EQ(summary["chosen"].toObject()["threshold"].toInt(), 600);
    // Counted straight from the heads, because 500 need not be the score of any head and so may
    // have no line of its own on the curve.
    int above = 0;
    for (const auto& [score, hit] : heads)
        above += score >= 500 && hit;
    EXPECT_EQ(summary["default"].toObject()["hits"].toInt(), above);
}

TEST(CliHeadJudging, BadTruthFilesAreRefusedNamingTheFile) {
    MadeSet set;
    const QString truth = set.dir.filePath("bad.json");
    // The start every message must have; the cases add what is wrong with the file.
    const std::string named = "The truth file " + truth.toStdString() + ": ";
    // Good entries without faces, put together below so that each text has a single kind of fault:
    // a face without its size, a picture left out, one too many, one named twice.
    const QByteArray none = R"({"file": "a/none.png", "faces": []})";
    const QByteArray one = R"({"file": "a/one.png", "faces": []})";
    const QByteArray three = R"({"file": "b/three.png", "faces": []})";
    struct Case {
        QByteArray text;
        std::string says;
    };
    const Case cases[] = {
        {"[" + none + "," + one + R"(, {"file": "b/three.png", "faces": [{"x": 1, "y": 2}]}])",
         "face 1 has no number \"w\""},
        {"[" + none + "," + one + "]", "it does not name the picture \"b/three.png\""},
        {"[" + none + "," + one + "," + three + R"(, {"file": "c.png", "faces": []}])",
         "\"c.png\" is not among the pictures given"},
        {"[" + none + "," + one + "," + three + "," + one + "]", "is named twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        writeFile(truth, c.text);
        // Both commands must refuse the file alike, with the same words on the error stream.
        for (const QStringList& words : {QStringList{"batch", "head", set.root, "--faces", truth},
                                         QStringList{"curve", "head", set.root, "--faces", truth,
                                                     "--out", set.dir.filePath("curve")}}) {
            const Outcome outcome = run(words);
            EXPECT_EQ(outcome.code, 1);
            // The whole file is checked before any picture is reported, so not one line comes out.
            EXPECT_TRUE(outcome.out.empty()) << outcome.out;
            // rfind with position 0 matches at the start only, so nothing may come before the
            // file's name.
            EXPECT_EQ(outcome.err.rfind(named, 0), 0u) << outcome.err;
            EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        }
    }
    // A box outside its picture: the batch fails that picture's line, the
    // curve the whole run.
    writeFile(truth, "[" + none + "," + one + R"(, {"file": "b/three.png", "faces": )" +
                         R"([{"x": 400, "y": 10, "w": 20, "h": 20}]}])");
    Outcome outcome = run({"batch", "head", set.root, "--faces", truth});
    EXPECT_EQ(outcome.code, 1);
    const std::vector<QJsonObject> lines = jsonLines(outcome.out);
    // The file as a whole is well formed, so the other pictures are still judged and the summary
    // still comes; only the exit code tells of the failure.
    ASSERT_EQ(lines.size(), 4u);
    // The centre is what is tested: 400 + 20 / 2 = 410 and 10 + 20 / 2 = 20, and 410 lies beyond
    // the width of 320.
    EXPECT_EQ(lines[2]["error"].toString().toStdString(),
              named + "face 1 of \"b/three.png\" is centred at (410, 20), outside the "
                      "picture's 320x240");
    EXPECT_FALSE(lines[1].contains("error"));
    // The curve sums over all pictures, so one bad box leaves no result worth drawing and the run
    // fails.
    outcome = run({"curve", "head", set.root, "--faces", truth, "--out", set.dir.filePath("c")});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_NE(outcome.err.find(named + "face 1 of \"b/three.png\""), std::string::npos);

    // The options of heads against faces belong to head.
    EXPECT_EQ(run({"batch", "hsv", set.root, "--faces", truth}).code, 2);
    // Refused with 2 as a fault of the words, before the kind of file given matters.
    EXPECT_EQ(run({"batch", "info", set.root, "--marks", truth}).code, 2);
    EXPECT_EQ(run({"curve", "hsv", set.root, "--faces", truth}).code, 2);
    // The other way round: for head the curve cannot do without faces, as there would be nothing
    // to count hits against.
    EXPECT_EQ(run({"curve", "head", set.root, "--out", set.dir.filePath("c")}).code, 2);
}

} // namespace
