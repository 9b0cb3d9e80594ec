// track VIDEO and batch track on small videos the tests write: one line per
// followed frame, then a summary; --every, --skin, --out, --results; a
// damaged or interrupted run keeps its rows and fails; refusals name what
// they refuse.
#include "jobs/Track.h"
#include "capture/VideoLibrary.h"
#include "capture/video/VideoReader.h"
#include "capture/video/VideoWriter.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "jobs/PictureWork.h"
#include "pictures/ImageFiles.h"
#include "presets/Preset.h"

#include "support/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using clirun::Outcome;
using clirun::run;

constexpr int kWidth = 160, kHeight = 120, kFrames = 12;

// Frame n: a dark head-sized ellipse on a light wall, moving right two pixels
// a frame, and a skin-coloured band along the bottom for --skin.
TBitmap frameOf(int n) {
    TBitmap image(kWidth, kHeight);
    const int cx = 60 + 2 * n, cy = 50;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = double(x - cx) / 20, dy = double(y - cy) / 24;
            std::uint8_t bgr[3] = {200, 200, 200};
            if (dx * dx + dy * dy <= 1) bgr[0] = bgr[1] = bgr[2] = 40;
            if (y >= 100) bgr[0] = 120, bgr[1] = 150, bgr[2] = 220;
            std::copy_n(bgr, 3, image.row(y) + 3 * x);
        }
    return image;
}

// Lossless, so the frames decoded are exactly those written.
std::string writeVideo(const QString& path) {
    VideoWriter writer(path.toStdString(), kWidth, kHeight, videoEncodings::mkvFfv1(),
                       VideoWriter::Options{25, 4, {}});
    for (int n = 0; n < kFrames; ++n)
        writer.push(frameOf(n));
    EXPECT_TRUE(writer.finish()) << writer.error();
    return path.toStdString();
}

std::vector<QJsonObject> linesOf(const std::string& text) {
    std::vector<QJsonObject> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return lines;
}

std::string contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The run, with `signal` sent every 10 ms until it returns, so one lands
// while it works however fast the machine is. A signal before or after the
// run's own handler is ignored, not the end of the test program.
Outcome runInterrupted(const QStringList& words, int signal) {
    // The video library is opened before the signals start: opening it (and
    // FFmpeg's libraries) at a run's first video takes long enough, under the
    // sanitizers, for the first signal to land while the first video is still
    // being opened, which is not the stop these tests are about.
    videoLibrary();
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(signal, &ignore, &previous);
    std::atomic<bool> returned = false;
    std::jthread interrupter([&returned, signal] {
        while (!returned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!returned) kill(getpid(), signal);
        }
    });
    const Outcome outcome = run(words);
    returned = true;
    interrupter.join();
    sigaction(signal, &previous, nullptr);
    return outcome;
}

// A video of `frames` frames, for a run long enough to be interrupted.
void writeLongVideo(const QString& path, int frames) {
    VideoWriter writer(path.toStdString(), kWidth, kHeight, videoEncodings::mkvFfv1(),
                       VideoWriter::Options{25, 4, VideoWriter::WhenFull::Wait});
    for (int n = 0; n < frames; ++n)
        writer.push(frameOf(n % kFrames));
    ASSERT_TRUE(writer.finish()) << writer.error();
}

class Track : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        writeVideo(video);
    }
    QString at(const char* name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    const QString video = folder.filePath("walk.mkv");
};

// Each frame's line; the first frame is searched in full, so its line is what
// head gives that frame as a picture; every line before the summary is a
// frame's, with its time.
TEST_F(Track, OneLinePerFrameThenASummaryTheFirstFrameAsHeadFindsIt) {
    const QString first = at("first.png");
    writeImage(frameOf(0), first);
    const QStringList choices[] = {{}, {"--score", "face"}, {"--number", "minScore=1000"}};
    for (const QStringList& choice : choices) {
        SCOPED_TRACE(choice.join(' ').toStdString());
        const Outcome outcome = run(QStringList{"track", video} + choice);
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        const std::vector<QJsonObject> lines = linesOf(outcome.out);
        ASSERT_EQ(lines.size(), std::size_t(kFrames + 1));
        for (int n = 0; n < kFrames; ++n) {
            EXPECT_EQ(lines[n]["frame"].toInt(-1), n);
            EXPECT_DOUBLE_EQ(lines[n]["time"].toDouble(), n / 25.0);
            EXPECT_TRUE(lines[n].contains("x") != lines[n].contains("found")) << n;
        }
        const QJsonObject summary = lines.back()["summary"].toObject();
        EXPECT_EQ(summary["frames"].toInt(), kFrames);
        EXPECT_EQ(summary["followed"].toInt(), kFrames);
        EXPECT_EQ(summary["width"].toInt(), kWidth);
        EXPECT_FALSE(summary.contains("error"));

        const Outcome head = run(QStringList{"head", first} + choice);
        ASSERT_EQ(head.code, 0) << head.err;
        const QJsonObject& row = lines[0];
        const std::string asHead = row.contains("found") ? std::string("none\n")
                                                         : QString("%1 %2 %3 %4\n")
                                                               .arg(row["x"].toInt())
                                                               .arg(row["y"].toInt())
                                                               .arg(row["radius"].toInt())
                                                               .arg(row["score"].toInt())
                                                               .toStdString();
        EXPECT_EQ(asHead, head.out);
    }
    const std::vector<QJsonObject> none =
        linesOf(run({"track", video, "--number", "minScore=1000"}).out);
    EXPECT_EQ(none[0]["found"], QJsonValue(false));
    EXPECT_EQ(none.back()["summary"].toObject()["withHead"].toInt(), 0);
}

// --every 4 follows frames 0, 4, 8; the drawn video still has every frame at
// the file's size; --skin's share is the rule's over the frame; --results
// holds what stdout would.
TEST_F(Track, EveryNthFrameAllFramesDrawnSkinShareAndResultsFile) {
    const QString drawn = at("drawn.mp4"), results = at("rows.jsonl");
    const QStringList words = {"track", video, "--every", "4", "--skin", "hsv"};
    const Outcome outcome = run(words + QStringList{"--out", drawn, "--results", results});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    const std::vector<QJsonObject> lines = linesOf(contents(results));
    ASSERT_EQ(lines.size(), 4u);
    const imaging::PixelRule& hsv = imaging::pixelRule("hsv");
    const std::vector<double> bounds = hsv.defaults();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i]["frame"].toInt(), 4 * i);
        const TBitmap frame = frameOf(4 * i);
        TBitmap marked;
        hsv.fast(frame, marked, bounds, imaging::pixelKernels());
        const double share =
            double(imaging::markedCount(hsv, frame, marked, bounds)) / (kWidth * kHeight);
        EXPECT_GT(share, 0.1);
        EXPECT_DOUBLE_EQ(lines[i]["fraction"].toDouble(), share);
    }
    EXPECT_EQ(lines[3]["summary"].toObject()["frames"].toInt(), kFrames);
    EXPECT_EQ(lines[3]["summary"].toObject()["followed"].toInt(), 3);
    // Stdout's lines are the file's, the summary's time aside.
    const std::vector<QJsonObject> printed = linesOf(run(words).out);
    ASSERT_EQ(printed.size(), lines.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(printed[i], lines[i]);

    VideoReader reader(drawn.toStdString());
    EXPECT_EQ(reader.info().width, kWidth);
    EXPECT_EQ(reader.info().height, kHeight);
    VideoFrame frame;
    int frames = 0;
    while (reader.next(frame))
        ++frames;
    EXPECT_EQ(frames, kFrames);
}

// A file cut short: the rows before the damage are written and kept (on
// stdout and in --results), the summary says what failed, the run fails
// with one line; never exit 0.
TEST_F(Track, ADamagedFileKeepsItsRowsThenFails) {
    const QString cut = at("cut.mkv");
    std::string bytes = contents(video);
    bytes.resize(bytes.size() * 6 / 10);
    std::ofstream(cut.toStdString(), std::ios::binary) << bytes;

    const QString results = at("rows.jsonl"), drawn = at("drawn.mkv");
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "--results" : "stdout");
        const Outcome outcome =
            run(toFile ? QStringList{"track", cut, "--results", results, "--out", drawn}
                       : QStringList{"track", cut});
        EXPECT_EQ(outcome.code, 1);
        const std::vector<QJsonObject> lines = linesOf(toFile ? contents(results) : outcome.out);
        ASSERT_GE(lines.size(), 3u);
        const int kept = int(lines.size()) - 1;
        EXPECT_LT(kept, kFrames);
        for (int n = 0; n < kept; ++n)
            EXPECT_EQ(lines[n]["frame"].toInt(-1), n);
        const std::string message = "Video file " + cut.toStdString() + " is damaged after " +
                                    std::to_string(kept) + " frames";
        EXPECT_EQ(outcome.err, message + "\n");
        EXPECT_EQ(lines.back()["summary"].toObject()["error"].toString().toStdString(), message);
        if (toFile) {
            VideoReader reader(drawn.toStdString());
            VideoFrame frame;
            int frames = 0;
            while (reader.next(frame))
                ++frames;
            EXPECT_EQ(frames, kept);
        }
    }
}

// Frames too small for any head, or of odd sides: every frame still gets its
// line, with whatever each score finds there.
TEST_F(Track, TinyAndOddFramesAreFollowed) {
    const int sizes[][2] = {{1, 1}, {3, 2}, {33, 17}};
    for (const auto& size : sizes) {
        const QString path = at("tiny.mkv");
        {
            VideoWriter writer(path.toStdString(), size[0], size[1], videoEncodings::mkvFfv1(),
                               VideoWriter::Options{25, 4, {}});
            for (int n = 0; n < 3; ++n)
                writer.push(frameOf(n));
            ASSERT_TRUE(writer.finish()) << writer.error();
        }
        for (const char* score : {"edge", "face"}) {
            SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + " " + score);
            const Outcome outcome = run({"track", path, "--score", score, "--skin", "hsv"});
            EXPECT_EQ(outcome.code, 0) << outcome.err;
            const std::vector<QJsonObject> lines = linesOf(outcome.out);
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[3]["summary"].toObject()["width"].toInt(), size[0]);
        }
    }
}

// A reader of stdout that goes away (`| head`), or a full disk under it: the
// rows end and the run fails saying why, but the frames drawn so far are
// a finished video kept under its name, nothing hidden left beside it.
TEST_F(Track, AClosedStdoutFailsTheRunAndKeepsItsDrawnVideo) {
    const struct {
        const char* name;
        std::string err;
    } cases[] = {{"a pipe whose reader went away", "broken pipe"},
                 {"/dev/full", "no space left on device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        if (c.err == "broken pipe") {
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
        } else {
            ends[1] = open("/dev/full", O_WRONLY);
            ASSERT_GE(ends[1], 0);
        }
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        testing::internal::CaptureStderr();
        const int code = runCli({"track", video, "--out", at("drawn.mp4")});
        std::fflush(stderr);
        const std::string err = testing::internal::GetCapturedStderr();
        dup2(saved, STDOUT_FILENO);
        close(saved);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err, "Cannot write the results to standard output: " + c.err + "\n");
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  QStringList({"drawn.mp4", "walk.mkv"}));
        VideoReader reader(at("drawn.mp4").toStdString());
        VideoFrame frame;
        EXPECT_TRUE(reader.next(frame));
        EXPECT_EQ(frame.image.width(), kWidth);
        QFile::remove(at("drawn.mp4"));
    }
}

TEST_F(Track, RefusesWhatItCannotTakeNamingIt) {
    const QString text = at("notes.txt");
    std::ofstream(text.toStdString()) << "not a video\n";
    // Two outputs that are one file under two spellings: one not yet made,
    // and one made and hard-linked under a second name.
    QDir().mkpath(at("sub"));
    const QString kept = at("kept.mkv");
    std::ofstream(kept.toStdString()) << "kept\n";
    ASSERT_EQ(link(kept.toUtf8().constData(), at("linked.mkv").toUtf8().constData()), 0);
    const std::string oneFile = "quorvane-cli track: --results and --out cannot name one file";
    struct Case {
        QStringList words;
        int code;
        std::string err; // the first line
    };
    const Case cases[] = {
        {{video, "--every", "0"}, 2, "quorvane-cli track: --every needs a whole number from 1"},
        {{video, "--out", at("drawn.gif")},
         2,
         "quorvane-cli track: --out needs a video file ending in .mp4 or .mkv"},
        {{video, "--skin", "nose"}, 2, "quorvane-cli track: --skin needs a rule's command"},
        {{video, "--score", "nose"}, 1, "There is no head score 'nose'"},
        {{video, "--number", "minScore=2000"}, 1, "minScore = 2000 is out of range"},
        {{video, "--results", video}, 1, "The output " + video.toStdString() + " is the input"},
        {{video, "--results", at("sub/../same.mkv"), "--out", at("same.mkv")}, 2, oneFile},
        {{video, "--results", kept, "--out", at("linked.mkv")}, 2, oneFile},
        {{at("missing.mp4")}, 1, "Cannot open file " + at("missing.mp4").toStdString()},
        {{text}, 1, text.toStdString() + " is not a video file that can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        const Outcome outcome = run(QStringList{"track"} + c.words);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err) << outcome.err;
    }
    EXPECT_EQ(contents(video).empty(), false);
    EXPECT_EQ(contents(kept), "kept\n");
    EXPECT_FALSE(QFile::exists(at("same.mkv")));
}

// A folder of videos, each followed as track follows it: its summary in its
// line, its frame lines under --out; a damaged one fails in its own line and
// keeps its rows, and the batch fails.
TEST_F(Track, BatchFollowsEachVideoAsTrackDoes) {
    QDir().mkpath(at("videos"));
    QFile::copy(video, at("videos/a.mkv"));
    std::string bytes = contents(video);
    bytes.resize(bytes.size() * 6 / 10);
    std::ofstream(at("videos/b.mkv").toStdString(), std::ios::binary) << bytes;
    // c: whole in length, its bytes overwritten in the middle.
    bytes = contents(video);
    std::fill_n(bytes.begin() + std::ptrdiff_t(bytes.size() / 2), 64, '\xa5');
    std::ofstream(at("videos/c.mkv").toStdString(), std::ios::binary) << bytes;
    std::ofstream(at("videos/notes.txt").toStdString()) << "not taken\n";

    const QString out = at("rows");
    const Outcome outcome = run({"batch", "track", at("videos"), "--out", out, "-j", "2"});
    EXPECT_EQ(outcome.code, 1);
    const std::vector<QJsonObject> lines = linesOf(outcome.out);
    ASSERT_EQ(lines.size(), 4u) << outcome.out;
    EXPECT_EQ(lines[0]["frames"].toInt(), kFrames);
    EXPECT_FALSE(lines[0].contains("error"));
    // A damaged video's line keeps its counts and names its rows, as its
    // rows' summary does.
    for (const int damaged : {1, 2}) {
        const QJsonObject& line = lines[damaged];
        EXPECT_TRUE(line["error"].toString().contains("is damaged after")) << outcome.out;
        EXPECT_GE(line["frames"].toInt(), 1);
        EXPECT_LT(line["frames"].toInt(), kFrames);
        const QString rows = out + (damaged == 1 ? "/b.jsonl" : "/c.jsonl");
        EXPECT_EQ(line["out"].toString(), rows);
        const QJsonObject summary = linesOf(contents(rows)).back()["summary"].toObject();
        for (const char* key : {"frames", "followed", "withHead", "fullSearches", "width"})
            EXPECT_EQ(line[key], summary[key]) << key;
    }
    // A folder without videos names what it lacks.
    QDir().mkpath(at("empty"));
    const Outcome empty = run({"batch", "track", at("empty")});
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(linesOf(empty.out).at(0)["error"].toString(),
              "The folder " + at("empty") + " holds no videos");
    // The summary counts videos; a sum of frame sizes would mean nothing.
    const QJsonObject summary = lines[3]["summary"].toObject();
    EXPECT_EQ(summary["failed"].toInt(), 2);
    EXPECT_EQ(summary["videos"].toInt(), 3);
    EXPECT_FALSE(summary.contains("pictures") || summary.contains("pixels")) << outcome.out;

    const std::vector<QJsonObject> single = linesOf(run({"track", at("videos/a.mkv")}).out);
    const std::vector<QJsonObject> rows = linesOf(contents(out + "/a.jsonl"));
    ASSERT_EQ(rows.size(), single.size());
    for (int n = 0; n < kFrames; ++n)
        EXPECT_EQ(rows[n], single[n]);
    // A damaged video's rows are the frames before its damage, in order,
    // then its summary with the error.
    for (const char* name : {"/b.jsonl", "/c.jsonl"}) {
        SCOPED_TRACE(name);
        const std::vector<QJsonObject> damaged = linesOf(contents(out + name));
        ASSERT_GE(damaged.size(), 2u);
        const QJsonObject summary = damaged.back()["summary"].toObject();
        EXPECT_TRUE(summary.contains("error"));
        EXPECT_EQ(summary["frames"].toInt(), int(damaged.size()) - 1);
        for (std::size_t n = 0; n + 1 < damaged.size(); ++n)
            EXPECT_EQ(damaged[n], single[n]);
    }
}

// Batches whose lines differ have different run ids, so merge never joins
// shards that followed other frames or measured another rule's share; the
// threads change no line and no id.
TEST_F(Track, TheRunIdTellsTheFramesFollowedAndTheSkinRule) {
    QDir().mkpath(at("videos"));
    QFile::copy(video, at("videos/a.mkv"));
    const auto runOf = [&](const QStringList& extra) {
        const Outcome outcome = run(QStringList{"batch", "track", at("videos")} + extra);
        EXPECT_EQ(outcome.code, 0) << outcome.err;
        return linesOf(outcome.out).back()["summary"].toObject()["run"].toString();
    };
    const QStringList choices[] = {
        {}, {"--every", "2"}, {"--every", "5"}, {"--skin", "hsv"}, {"--skin", "bw"}};
    QStringList ids;
    for (const QStringList& choice : choices)
        ids << runOf(choice);
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), qsizetype(std::size(choices))) << ids.join(' ').toStdString();
    EXPECT_EQ(runOf({}), runOf({"-j", "2"}));
}

// Ctrl-C, or a scheduler's SIGTERM: the frames followed so far keep their
// lines (on stdout or in --results), the drawn video is finished under its
// name with every frame read, the summary says the run was interrupted, and
// the run fails.
TEST_F(Track, AnInterruptedRunKeepsWhatItFollowedAndFails) {
    constexpr int kLong = 300;
    const QString longer = at("long.mkv");
    writeLongVideo(longer, kLong);
    const QString drawn = at("drawn.mp4"), results = at("rows.jsonl");
    for (const int signal : {SIGINT, SIGTERM}) {
        const bool toFile = signal == SIGTERM;
        SCOPED_TRACE(toFile ? "SIGTERM, --results" : "SIGINT, stdout");
        QStringList words = {"track", longer, "--out", drawn};
        if (toFile) words << "--results" << results;
        const Outcome outcome = runInterrupted(words, signal);

        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.err, "");
        const std::vector<QJsonObject> lines = linesOf(toFile ? contents(results) : outcome.out);
        ASSERT_GE(lines.size(), 2u);
        const int followed = int(lines.size()) - 1;
        EXPECT_LT(followed, kLong);
        for (int n = 0; n < followed; ++n)
            EXPECT_EQ(lines[n]["frame"].toInt(-1), n);
        const QJsonObject summary = lines.back()["summary"].toObject();
        EXPECT_EQ(summary["frames"].toInt(), followed);
        EXPECT_EQ(summary["followed"].toInt(), followed);
        EXPECT_EQ(
            summary["stopped"].toString(),
            QString("interrupted: the frames after frame %1 were not followed").arg(followed - 1));

        VideoReader reader(drawn.toStdString());
        EXPECT_EQ(reader.info().width, kWidth);
        VideoFrame frame;
        int frames = 0;
        while (reader.next(frame))
            ++frames;
        EXPECT_EQ(frames, followed);
        // Nothing half-written is left beside it.
        QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        EXPECT_EQ(names, toFile ? QStringList({"drawn.mp4", "long.mkv", "rows.jsonl", "walk.mkv"})
                                : QStringList({"drawn.mp4", "long.mkv", "walk.mkv"}));
    }
}

// Ctrl-C on batch track: the video in hand stops after its frame as track
// stops, its rows kept under --out; its line fails saying so, no further
// video is started, and the run fails.
TEST_F(Track, AnInterruptedBatchStopsTheVideoInHand) {
    constexpr int kLong = 300;
    QDir().mkpath(at("videos"));
    writeLongVideo(at("videos/a.mkv"), kLong);
    writeLongVideo(at("videos/b.mkv"), kLong);
    const Outcome outcome =
        runInterrupted({"batch", "track", at("videos"), "-j", "1", "--out", at("rows")}, SIGINT);
    EXPECT_EQ(outcome.code, 1);
    const std::vector<QJsonObject> lines = linesOf(outcome.out);
    ASSERT_EQ(lines.size(), 2u) << outcome.out;
    EXPECT_TRUE(lines[0]["error"].toString().startsWith("interrupted: the frames after frame"))
        << outcome.out;
    const QJsonObject summary = lines[1]["summary"].toObject();
    EXPECT_EQ(summary["failed"].toInt(), 1);
    EXPECT_EQ(summary["succeeded"].toInt(), 0);
    EXPECT_EQ(summary["stopped"].toString(), "interrupted: 1 of 2 inputs were not worked on");
    const std::vector<QJsonObject> rows = linesOf(contents(at("rows/a.jsonl")));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_LT(rows.size(), std::size_t(kLong + 1));
    EXPECT_TRUE(rows.back()["summary"].toObject().contains("stopped"));
}

// A signal while several videos run: the ones that ran to their end before
// their turn to be written still get their lines, the ones in hand stop and
// say so, each keeping its counts and its rows; no rows under --out lack a
// line, and the last line says the run stopped.
TEST_F(Track, AnInterruptedBatchKeepsTheLinesOfEveryVideoItRan) {
    constexpr int kLong = 300;
    QDir().mkpath(at("videos"));
    writeLongVideo(at("videos/a.mkv"), kLong);
    for (const char* name : {"b.mkv", "c.mkv", "d.mkv", "e.mkv", "f.mkv", "g.mkv"})
        QFile::copy(video, at("videos/") + name);
    const QString rows = at("rows"), results = at("lines.jsonl");
    const Outcome outcome = runInterrupted(
        {"batch", "track", at("videos"), "-j", "3", "--out", rows, "--results", results}, SIGTERM);
    EXPECT_EQ(outcome.code, 1);
    const std::vector<QJsonObject> lines = linesOf(contents(results));
    ASSERT_GE(lines.size(), 2u);
    const QJsonObject summary = lines.back()["summary"].toObject();
    const int given = int(lines.size()) - 1;
    EXPECT_EQ(summary["videos"].toInt(), given);
    EXPECT_EQ(summary["stopped"].toString(),
              QString("interrupted: %1 of 7 inputs were not worked on").arg(7 - given));
    QStringList named;
    for (int i = 0; i < given; ++i) {
        const QJsonObject& line = lines[std::size_t(i)];
        // A video whose opening the stop cut short wrote nothing.
        if (line.contains("out")) named << line["out"].toString();
        // A video in hand stops after the frame it is on, or, when the stop
        // came while it was opening, before its first.
        const QString error = line["error"].toString();
        if (line.contains("error"))
            EXPECT_TRUE(line["frames"].toInt() >= 1
                            ? error.startsWith("interrupted: the frames after frame")
                            : error.startsWith("interrupted: before its first frame") ||
                                  error.contains("was interrupted"))
                << error.toStdString();
        else
            EXPECT_EQ(line["frames"].toInt(), kFrames) << i;
    }
    // The long video was in hand when the signal came, whatever the speed.
    EXPECT_TRUE(lines[0].contains("error")) << contents(results);
    QStringList written;
    for (const QString& name : QDir(rows).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        written << rows + "/" + name;
    named.sort();
    EXPECT_EQ(written, named);
}

// A stream whose frames grow as it goes: Motion-JPEG, each frame a picture
// of its own size, small frames then large ones joined end to end. Returns
// the pixels of the larger frames.
std::int64_t writeGrowingStream(const QString& path, int smallWidth, int largeWidth) {
    const VideoEncoding mjpeg{"MJPEG", "mjpeg", "mjpeg", "mjpeg", "yuvj420p", "yuvj444p",
                              "",      0,       "",      "",      2,          false};
    std::string joined;
    double time = 0;
    for (const int width : {smallWidth, largeWidth}) {
        const QString part = path + ".part";
        {
            VideoWriter writer(part.toStdString(), width, width * 3 / 4, mjpeg,
                               VideoWriter::Options{25, 4, VideoWriter::WhenFull::Wait});
            for (int n = 0; n < 5; ++n, time += 0.04)
                writer.push(TBitmap(width, width * 3 / 4), time);
            EXPECT_TRUE(writer.finish()) << writer.error();
        }
        joined += contents(part);
        QFile::remove(part);
    }
    std::ofstream(path.toStdString(), std::ios::binary) << joined;
    return std::int64_t(largeWidth) * (largeWidth * 3 / 4);
}

// Each frame larger than all before it is told as it comes, so a batch
// prices the video by the frames it really holds. Under a budget that holds
// two videos by their first frames but not one by its larger ones, each
// grows alone, and the lines are those of one video at a time.
TEST_F(Track, AStreamThatGrowsIsPricedByItsLargerFrames) {
    QDir().mkpath(at("videos"));
    const std::int64_t large = writeGrowingStream(at("videos/a.mjpeg"), 32, 640);
    QFile::copy(at("videos/a.mjpeg"), at("videos/b.mjpeg"));
    std::vector<std::int64_t> told;
    TrackSettings settings;
    settings.request = headRequestOf(presets::defaultPreset(imaging::pixelRules()));
    const TrackResult result = trackVideo(
        at("videos/a.mjpeg"), settings, [](const QJsonObject&) { return true; }, {},
        [&](std::int64_t pixels) {
            told.push_back(pixels);
            return true;
        });
    EXPECT_EQ(result.frames, 10) << result.damage;
    EXPECT_EQ(result.width, 32);
    EXPECT_EQ(told, std::vector<std::int64_t>{large});

    const auto linesWithout = [&](const QStringList& extra) {
        std::vector<QJsonObject> lines = linesOf(
            run(QStringList{"batch", "track", at("videos"), "--out", at("rows")} + extra).out);
        for (QJsonObject& line : lines) {
            line.remove("ms");
            if (line.contains("summary")) line = QJsonObject{};
        }
        return lines;
    };
    const std::vector<QJsonObject> alone = linesWithout({"-j", "1"});
    ASSERT_EQ(alone.size(), 3u);
    EXPECT_EQ(alone[0]["frames"].toInt(), 10) << alone[0]["error"].toString().toStdString();
    EXPECT_EQ(linesWithout({"-j", "2", "--memory", "20"}), alone);
}

// The memory a video is given under --memory follows its frames' size: a
// large video is given room for its frames ahead and in hand, a small one far
// less; a file that is no video takes little (its line fails at once).
TEST_F(Track, AVideosMemoryFollowsItsFrameSize) {
    constexpr int kWide = 2560, kHigh = 1440;
    const QString large = at("large.mkv");
    {
        VideoWriter writer(large.toStdString(), kWide, kHigh, videoEncodings::mkvFfv1(),
                           VideoWriter::Options{25, 4, VideoWriter::WhenFull::Wait});
        writer.push(TBitmap(kWide, kHigh));
        ASSERT_TRUE(writer.finish()) << writer.error();
    }
    std::ofstream(at("notes.mkv").toStdString()) << "not a video\n";
    BatchSettings settings;
    settings.command = &batchCommand("track", imaging::pixelRules());
    const auto memory = [&](const QString& path) {
        return estimatedMemory(settings, BatchInput{path, {}, {}});
    };
    const std::int64_t frame = std::int64_t(kWide) * kHigh * 3;
    EXPECT_GE(memory(large), 5 * frame);
    EXPECT_LT(memory(video), frame);
    EXPECT_LE(memory(at("notes.mkv")), memory(video));
}

} // namespace
