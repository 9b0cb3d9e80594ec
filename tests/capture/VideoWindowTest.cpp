// The window playing a video file as its camera, against a clock the tests
// move: frames reach the source image in order and at the file's rate, the
// keys pause and step, the file loops, STOP and Preview, a damaged file ends
// the capture with its message, the dialogs, and recording what the window
// shows.
#include "CaptureFixture.h"

#include "app/CaptureRecording.h"
#include "app/FileDrop.h"
#include "app/ImageContextMenu.h"
#include "app/RecordingDialog.h"
#include "app/VideoPlayback.h"
#include "capture/video/VideoFileDriver.h"
#include "capture/video/VideoReader.h"
#include "imaging/PixelRules.h"
#include "video/VideoTestFiles.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Time stands still here unless a test calls pass or the player sleeps, so which frame is due
// never depends on how fast the machine runs. A sleep returns at once, with the time moved to the
// moment asked for.
class TestClock final : public PlaybackClock {
public:
    std::chrono::nanoseconds now() const override { return m_now; }
    // The maximum keeps the time from running backwards: a moment already past leaves it as it is.
    void sleepUntil(std::chrono::nanoseconds moment) override { m_now = std::max(m_now, moment); }
    void pass(std::chrono::nanoseconds span) { m_now += span; }

private:
    std::chrono::nanoseconds m_now{1'000'000'000};
};

// Ten frames of 64 × 48 at 25 frames a second: a frame lasts 40 ms.
constexpr int kFrames = 10;
constexpr auto kFrame = 40ms;

// Gives each test its own folder with a fresh ten-frame file, and a form whose playback follows
// the test clock. A test moves the clock, ticks by hand, and then asks sourceFrame which frame
// arrived.
class VideoWindow : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        // FFV1 is lossless, so a decoded frame can be compared with the generated one pixel for
        // pixel.
        path = videoTest::write(at("ten.mkv"), videoEncodings::mkvFfv1(), 64, 48, kFrames);
        // The decoder gets all the time it needs: only the test clock decides.
        form->drivers().setPlaybackOptions({clock, 10s, {}});
    }

    std::string at(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

    // Plays the file as a drop does, then ticks by hand only.
    void play(const std::string& file) {
        // Opening the file starts the capture and its timer. The timer is stopped again so that no
        // tick comes between those a test makes itself.
        form->fileDrop()->open(QString::fromStdString(file));
        form->Timer1->stop();
    }

    // The frame of the file the source image shows; -1 for none of them.
    int sourceFrame() const {
        // Compares the whole bitmap with each generated frame, so a picture of another size or
        // with a single different pixel gives -1.
        for (int n = 0; n < kFrames; ++n)
            if (*form->sourceBitmap == videoTest::frame(64, 48, n)) return n;
        return -1;
    }

    // One tick as the timer runs it, an error going to the error box.
    void tickAsTimer() {
        // The handler catches what the tick throws and reports it, so a test finds the message in
        // errors and goes on.
        TApplication::runHandler([&] { tick(); });
        form->Timer1->stop();
    }

    CaptureWindow* window() const { return hCaptureWnd.window(); }

    QTemporaryDir dir;
    std::string path;
    // Shared with the driver's playback options, so a pass here is seen by the player at its next
    // look at the time.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
};

TEST_F(VideoWindow, ADroppedFilePlaysAsTheCameraFrameByFrameLoopingAtItsEnd) {
    EXPECT_FALSE(form->videoPlayback()->pauseAction()->isEnabled());
    form->fileDrop()->open(QString::fromStdString(path));
    expectCapturing();
    // Stopped only after expectCapturing has looked at the capture as the drop left it, which is
    // why this test does not use play.
    form->Timer1->stop();
    EXPECT_EQ(driverIndex, 0);
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_NE(window()->videoFile(), nullptr);
    // The file keeps its size; the window keeps the panel's.
    EXPECT_EQ(captureFormat.biWidth, 64);
    EXPECT_EQ(window()->geometry().size(), QSize(320, 240));
    EXPECT_TRUE(form->videoPlayback()->pauseAction()->isEnabled());

    // Every frame in order, the loop back to the first, and a slow tick that
    // skips frames rather than falling behind.
    std::vector<int> seen;
    // Twelve ticks, 40 ms apart. The clock moves after the tick, so the first shows frame 0, the
    // tenth frame 9, and the last two are frames 0 and 1 of the second round.
    for (int n = 0; n < kFrames + 2; ++n) {
        tick();
        seen.push_back(sourceFrame());
        clock->pass(kFrame);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
    // The frame shown has index 1: it begins 40 ms into the file and is the second when counted
    // from one. The label starts again with the loop.
    EXPECT_EQ(window()->playbackLabel(), "0:00.04  #2");
    // The loop above already let one frame time pass after its last tick. With these two, three
    // have gone by, so frame 1 is followed by 4, and 2 and 3 are skipped.
    clock->pass(2 * kFrame);
    tick();
    EXPECT_EQ(sourceFrame(), 4);

    // The live HSV box works on the file's frames as on a camera's.
    form->CheckBox1->setChecked(true);
    clock->pass(kFrame);
    tick();
    TBitmap expected;
    // The expected picture is made from the source image of this same tick, so the check does not
    // depend on which frame is due.
    imaging::runRule(imaging::pixelRule("hsv"), *form->sourceBitmap, expected);
    EXPECT_EQ(*form->workBitmap, expected);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(VideoWindow, SpacePausesAndTheArrowsStepAFrameWhilePaused) {
    play(path);
    form->show();
    form->activateWindow();
    // Qt gives key presses and shortcuts to the active window, so the keys below need the window
    // to be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    tick();
    clock->pass(kFrame);
    tick();
    ASSERT_EQ(sourceFrame(), 1);

    QTest::keyClick(form.get(), Qt::Key_Space);
    EXPECT_TRUE(window()->videoFile()->paused());
    EXPECT_TRUE(window()->playbackLabel().endsWith("❚❚"));
    clock->pass(10 * kFrame);
    tick();
    EXPECT_EQ(sourceFrame(), 1);

    // From frame 1 the keys lead to 2, 3, 2 and 1. The clock does not move between them, so only
    // the key can change the frame, and the tick after it brings that frame to the source image.
    const struct {
        Qt::Key key;
        int frame;
    } steps[] = {{Qt::Key_Right, 2}, {Qt::Key_Right, 3}, {Qt::Key_Left, 2}, {Qt::Key_Left, 1}};
    for (const auto& step : steps) {
        QTest::keyClick(form.get(), step.key);
        tick();
        EXPECT_EQ(sourceFrame(), step.frame);
    }

    QTest::keyClick(form.get(), Qt::Key_Space);
    EXPECT_FALSE(window()->videoFile()->paused());
    // Playing goes on from the frame stepped to: frame 1 and one frame time give frame 2.
    clock->pass(kFrame);
    tick();
    EXPECT_EQ(sourceFrame(), 2);

    // Without a file the keys are the window's own again.
    form->Btn_STOPClick(form->Btn_STOP);
    EXPECT_FALSE(form->videoPlayback()->pauseAction()->isEnabled());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(VideoWindow, STOPKeepsTheLastFrameAndPreviewPlaysTheFileFromItsStart) {
    play(path);
    // The four ticks show frames 0 to 3. The time that passes after the last one changes nothing,
    // since a frame reaches the source image only with a tick.
    for (int n = 0; n < 4; ++n) {
        tick();
        clock->pass(kFrame);
    }
    form->Btn_STOPClick(form->Btn_STOP);
    EXPECT_FALSE(window()->connected());
    EXPECT_EQ(sourceFrame(), 3);
    EXPECT_TRUE(form->Btn_PREVIEW->isEnabled());

    // The file stays chosen after STOP, so Preview opens it again, from frame 0 and not from frame
    // 4, which would have been next. Preview also starts the timer, hence the stop after it.
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    form->Timer1->stop();
    tick();
    EXPECT_EQ(sourceFrame(), 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(VideoWindow, ADamagedFileStopsTheCaptureWithItsMessageAndKeepsTheLastGoodFrame) {
    const std::string whole =
        videoTest::write(at("long.mkv"), videoEncodings::mkvFfv1(), 64, 48, 40);
    std::string bytes = videoTest::readBytes(whole);
    // Half the file keeps its beginning, so it opens and plays, and the damage is met only on the
    // way.
    bytes.resize(bytes.size() / 2);
    const std::string cut = at("cut.mkv");
    videoTest::writeBytes(cut, bytes);
    // Puts a picture into Image1 whose look is compared at the end, to show that the failing
    // capture leaves it alone.
    form->openPictureFile(QStringLiteral(QUORVANE_TEST_DATA "/photos/grace_hopper-320x240.bmp"));
    const QImage image1 = form->Image1->grab().toImage();

    play(cut);
    TBitmap lastShown;
    // Sixty ticks are more than the 40 frames of the whole file, and the limit ends the loop even
    // if no error ever comes.
    for (int n = 0; n < 60 && errors.isEmpty(); ++n) {
        tickAsTimer();
        // Taken only after a tick without an error, so it holds the last picture before the
        // failing tick.
        if (errors.isEmpty()) lastShown = *form->sourceBitmap;
        clock->pass(kFrame);
    }
    ASSERT_EQ(errors.size(), 1);
    const QString prefix = QString::fromStdString("Video file " + cut + " is damaged after ");
    ASSERT_TRUE(errors[0].startsWith(prefix)) << errors[0].toStdString();
    // How many frames survive the cut depends on the encoding, so the number is read from the
    // message and the message is then rebuilt around it. With "after 18 frames." good is 18, and
    // the last good frame has index 17.
    const int good = errors[0].mid(prefix.size()).section(' ', 0, 0).toInt();
    EXPECT_EQ(errors[0], prefix + QString::number(good) + " frames.");
    EXPECT_TRUE(videoTest::showsFrame(*form->sourceBitmap, good - 1, 0));
    EXPECT_EQ(*form->sourceBitmap, lastShown);

    // Stopped as STOP stops; nothing else changed.
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->Btn_PREVIEW->isEnabled());
    EXPECT_FALSE(form->Btn_STOP->isEnabled());
    EXPECT_EQ(form->Image1->grab().toImage(), image1);
}

TEST_F(VideoWindow, TinyAndOddFramesPlayAndRecordWithTheirLabels) {
    // Sizes with an odd width, down to a single pixel. The files keep their names from pass to
    // pass, so the capture is stopped at the end of each pass before the next one writes them
    // again.
    for (const QSize size : {QSize(1, 1), QSize(7, 5), QSize(5, 64)}) {
        // Packs both sides into one number for the trace: 7 × 5 reads 7005.
        SCOPED_TRACE(size.width() * 1000 + size.height());
        const std::string file = videoTest::write(at("odd.mkv"), videoEncodings::mkvFfv1(),
                                                  size.width(), size.height(), 3);
        play(file);
        const std::string recorded = at("odd-recorded.mkv");
        // The corner is the one point that lies inside the picture at each of these sizes, 1 × 1
        // included.
        window()->setMarks({QPoint(0, 0)});
        window()->startRecording(std::make_unique<CaptureRecording>(
            CaptureRecording::Choice{QString::fromStdString(recorded), true}, size.width(),
            size.height(), 25));
        for (int n = 0; n < 3; ++n) {
            tick();
            EXPECT_TRUE(videoTest::showsFrame(*form->sourceBitmap, n, 0)) << n;
            clock->pass(kFrame);
        }
        EXPECT_FALSE(window()->grab().isNull());
        // The recording has to be finished before the reader below opens its file.
        EXPECT_TRUE(window()->stopRecording());
        form->Btn_STOPClick(form->Btn_STOP);

        VideoReader reader(recorded);
        EXPECT_EQ(QSize(reader.info().width, reader.info().height), size);
        VideoFrame frame;
        int frames = 0;
        while (reader.next(frame))
            ++frames;
        // One frame for each tick, none lost or doubled.
        EXPECT_EQ(frames, 3);
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(VideoWindow, AFileThatIsNoVideoIsRefusedWithItsMessageAndNothingChanges) {
    const std::string fake = at("notes.mp4");
    videoTest::writeBytes(fake, "these are no frames");
    // The refusal is thrown out of the drop. The handler turns it into a message, and the checks
    // below can still run.
    TApplication::runHandler([&] { form->fileDrop()->open(QString::fromStdString(fake)); });
    EXPECT_EQ(errors,
              QStringList{QString::fromStdString(fake + " is not a video file that can be read.")});
    // A refused file is not kept as the chosen one, and no capture window has been made for it.
    EXPECT_TRUE(form->drivers().videoFile().isEmpty());
    EXPECT_FALSE(hCaptureWnd.isWindow());
    EXPECT_TRUE(form->Btn_PREVIEW->isEnabled());
}

TEST_F(VideoWindow, AChosenFileGoneSincePreviewGetsNoCameraInItsPlace) {
    std::vector<CaptureBackEnd> table = form->drivers().platformBackEnds();
    // A fake camera waits at index 0, ready to be taken if the search went on to cameras. Its log
    // shows whether it was ever asked.
    table.push_back(fakeCameras({{0, FakeCamera{}}}, log));
    form->drivers().setBackEnds(table);
    play(path);
    form->Btn_STOPClick(form->Btn_STOP);
    QFile::remove(QString::fromStdString(path));

    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    EXPECT_EQ(messages, QStringList{kConnectFailed});
    // The search ran through the indices to the end, yet the log counts no connect: the missing
    // file did not fall back to the camera.
    EXPECT_EQ(driverIndex, kDriverCount);
    EXPECT_EQ(log->connects, 0);
    form->Btn_STOPClick(form->Btn_STOP);
}

TEST_F(VideoWindow, VideoSourceChoosesAFileAndTheCamerasAgainAndVideoFormatDescribesIt) {
    if (anyVideoDevice()) GTEST_SKIP() << "a camera of this machine would win index 0";
    std::vector<CaptureBackEnd> table = form->drivers().platformBackEnds();
    // The fake camera comes after the platform's own back ends, so a real camera at index 0 would
    // be found before it.
    table.push_back(fakeCameras({{0, FakeCamera{}}}, log));
    form->drivers().setBackEnds(table);
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    ASSERT_EQ(window()->videoFile(), nullptr);

    // Presses one button of the source dialog. The answers are set first because the click on
    // Btn_SOURCE runs the dialog and calls them from inside. If the button is missing the answer
    // is Rejected, and the check after the call fails instead of a null pointer being used.
    const auto clickInSourceDialog = [&](const char* button) {
        dialogs.answerOpenFile = [&](const QString&) { return QString::fromStdString(path); };
        dialogs.answerDriverDialog = [&](QDialog& dialog) {
            auto* found = dialog.findChild<QPushButton*>(button);
            if (!found) return int(QDialog::Rejected);
            found->click();
            return dialog.result();
        };
        form->Btn_SOURCEClick(form->Btn_SOURCE);
        QCoreApplication::processEvents(); // the choice is made once the dialog is closed
    };
    clickInSourceDialog(driverDialogs::kVideoFileButton);
    ASSERT_NE(window()->videoFile(), nullptr);
    expectCapturing();

    QString note;
    // The text is copied while the dialog exists, and Rejected closes it without accepting a
    // format.
    dialogs.answerDriverDialog = [&](QDialog& dialog) {
        if (auto* label = dialog.findChild<QLabel*>(driverDialogs::kFormatNote))
            note = label->text();
        return int(QDialog::Rejected);
    };
    form->Btn_FORMATClick(form->Btn_FORMAT);
    EXPECT_TRUE(note.startsWith("FFmpeg video codec #1")) << note.toStdString();
    EXPECT_TRUE(note.contains("25 frames a second")) << note.toStdString();

    clickInSourceDialog(driverDialogs::kCamerasButton);
    ASSERT_TRUE(window()->connected());
    EXPECT_EQ(window()->videoFile(), nullptr);
    EXPECT_TRUE(errors.isEmpty());
}

// Records what the window shows through the panel's menu, ticking the whole
// file once; the file recorded.
class VideoRecording : public VideoWindow {
protected:
    // Returns the path as typed into the dialog; for a name without an extension the file on disk
    // has one added. The recording is finished on return, so the file can be read at once.
    std::string record(const std::string& name, bool withMarks) {
        play(path);
        auto* actions = dynamic_cast<RecordingActions*>(
            form->findChild<QObject*>(RecordingActions::kObjectName));
        EXPECT_NE(actions, nullptr);
        std::unique_ptr<QMenu> menu(form->imageContextMenu()->menuFor(ImageView::Frame));
        EXPECT_TRUE(menu->actions().contains(actions->startAction()));
        EXPECT_TRUE(actions->startAction()->isEnabled());
        EXPECT_FALSE(actions->stopAction()->isEnabled());

        const std::string file = at(name);
        dialogs.answerDriverDialog = [&](QDialog& dialog) {
            dialog.findChild<QLineEdit*>(recordingDialog::kPath)
                ->setText(QString::fromStdString(file));
            dialog.findChild<QCheckBox*>(recordingDialog::kWithMarks)->setChecked(withMarks);
            return int(QDialog::Accepted);
        };
        actions->startAction()->trigger();
        EXPECT_NE(window()->recording(), nullptr);
        // Set after the recording has begun but before the first tick, so that each recorded frame
        // carries them. They fill a block of 64 points, x 36 to 43 and y 4 to 11.
        if (withMarks) {
            std::vector<QPoint> marks;
            for (int y = 4; y < 12; ++y)
                for (int x = 36; x < 44; ++x)
                    marks.emplace_back(x, y);
            window()->setMarks(marks);
        }
        for (int n = 0; n < kFrames; ++n) {
            tick();
            clock->pass(kFrame);
        }
        // Asked before the stop, because afterwards the window has no recording to ask.
        EXPECT_EQ(window()->recording()->framesDropped(), 0);
        menu.reset(form->imageContextMenu()->menuFor(ImageView::Frame));
        EXPECT_FALSE(actions->startAction()->isEnabled());
        EXPECT_TRUE(actions->stopAction()->isEnabled());
        actions->stopAction()->trigger();
        EXPECT_EQ(window()->recording(), nullptr);
        return file;
    }
};

TEST_F(VideoRecording, AnFfv1RecordingOfAPlayedFileReadsBackPixelForPixel) {
    VideoReader reader(record("bare.mkv", false));
    VideoFrame frame;
    int n = 0;
    for (; reader.next(frame); ++n)
        EXPECT_EQ(frame.image, videoTest::frame(64, 48, n)) << n;
    EXPECT_EQ(n, kFrames);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(VideoRecording, AnMp4RecordingWithTheMarksHasTheMarksAndEveryFrame) {
    // A name without an extension takes the chosen encoding's (MP4 first).
    VideoReader reader(record("marked", true) + ".mp4");
    EXPECT_EQ(reader.info().width, 64);
    EXPECT_EQ(reader.info().height, 48);
    VideoFrame frame;
    int n = 0;
    for (; reader.next(frame); ++n) {
        // The marks lie on the green quarter: red there now.
        const std::uint8_t* pixel = frame.image.row(8) + 3 * 40;
        // Column 40 of row 8 lies well inside the block of marks. A pixel's bytes are blue, green,
        // red, so index 2 is red and 1 is green. Limits stand in for exact values because this
        // encoding is lossy.
        EXPECT_GT(pixel[2], 160) << n;
        EXPECT_LT(pixel[1], 100) << n;
    }
    EXPECT_EQ(n, kFrames);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(VideoRecording, AcceptingTheOfferedNameNeverWritesOverAnEarlierRecording) {
    const std::string first = record("take.mkv", false);
    const std::string before = videoTest::readBytes(first);
    auto* actions =
        dynamic_cast<RecordingActions*>(form->findChild<QObject*>(RecordingActions::kObjectName));
    QStringList offered;
    // Accepts the dialog without touching the path, so the name offered is the name recorded to.
    dialogs.answerDriverDialog = [&](QDialog& dialog) {
        offered << dialog.findChild<QLineEdit*>(recordingDialog::kPath)->text();
        return int(QDialog::Accepted);
    };
    // Each take is stopped before the next begins, so its file already exists when the next name
    // is chosen: take.mkv leads to take-2.mkv, and that to take-3.mkv.
    for (int take = 2; take <= 3; ++take) {
        std::unique_ptr<QMenu> menu(form->imageContextMenu()->menuFor(ImageView::Frame));
        actions->startAction()->trigger();
        ASSERT_NE(window()->recording(), nullptr) << take;
        tick();
        clock->pass(kFrame);
        menu.reset(form->imageContextMenu()->menuFor(ImageView::Frame));
        actions->stopAction()->trigger();
    }
    EXPECT_EQ(offered, (QStringList{QString::fromStdString(at("take-2.mkv")),
                                    QString::fromStdString(at("take-3.mkv"))}));
    EXPECT_TRUE(videoTest::readBytes(first) == before); // unchanged
    EXPECT_EQ(VideoReader(at("take-3.mkv")).info().width, 64);
    EXPECT_TRUE(errors.isEmpty());
}

TEST(RecordingName, ANameTakenByAnythingGivesTheNextFreeNumberBesideIt) {
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    for (const char* name : {"a.mp4", "b-2.mkv", "b-3.mkv", "my.clip.mp4", "plain", "x-0.mp4"})
        ASSERT_TRUE(QFile(at(name)).open(QIODevice::WriteOnly)) << name;
    // A link to nothing still takes its name, though a test that follows links would call the name
    // free.
    ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling.mp4")));
    // The number goes before the last extension. A number already there is counted on: b-2 finds 2
    // and 3 taken and gives b-4, not b-2-2. The 0 of x-0 does not count as such a number, so -2 is
    // added after it.
    const std::pair<const char*, const char*> cases[] = {
        {"new.mp4", "new.mp4"},
        {"a.mp4", "a-2.mp4"},
        {"b-2.mkv", "b-4.mkv"},
        {"my.clip.mp4", "my.clip-2.mp4"},
        {"plain", "plain-2"},
        {"x-0.mp4", "x-0-2.mp4"},
        {"dangling.mp4", "dangling-2.mp4"},
    };
    for (const auto& [given, offered] : cases)
        EXPECT_EQ(recordingDialog::freshName(at(given)), at(offered)) << given;
}

TEST_F(VideoRecording, TheFileThatPlaysIsNeverRecordedOverByAnyOfItsNames) {
    play(path);
    const std::string before = videoTest::readBytes(path);
    // Comparing the text of the paths would catch only the first of the four names. The hard link
    // is not even a link to resolve: it is a second, equal name of the same file.
    const std::string symlink = at("symlink.mkv"), hardLink = at("hardlink.mkv");
    ASSERT_TRUE(QFile::link(QString::fromStdString(path), QString::fromStdString(symlink)));
    ASSERT_EQ(::link(path.c_str(), hardLink.c_str()), 0);
    auto* actions =
        dynamic_cast<RecordingActions*>(form->findChild<QObject*>(RecordingActions::kObjectName));
    for (const std::string& name : {path, symlink, hardLink, at("./ten.mkv")}) {
        // Emptied for each name, so that the comparison below demands exactly one message from
        // this attempt.
        errors.clear();
        dialogs.answerDriverDialog = [&](QDialog& dialog) {
            dialog.findChild<QLineEdit*>(recordingDialog::kPath)
                ->setText(QString::fromStdString(name));
            return int(QDialog::Accepted);
        };
        std::unique_ptr<QMenu> menu(form->imageContextMenu()->menuFor(ImageView::Frame));
        actions->startAction()->trigger();
        EXPECT_EQ(errors, QStringList{QString::fromStdString("Cannot create file " + name +
                                                             ": it is the video being played.")});
        EXPECT_EQ(window()->recording(), nullptr) << name;
        // The contents are compared because opening the file for writing would already have
        // emptied it.
        EXPECT_TRUE(videoTest::readBytes(path) == before) << name; // unchanged
    }
    // Playback has survived the four refusals; the clock has not moved, so the first frame is due.
    tick();
    EXPECT_EQ(sourceFrame(), 0);
}

TEST_F(VideoRecording, AFullDiskStopsTheRecordingWithItsMessageAndTheCaptureGoesOn) {
    play(path);
    const std::string file = at("full.mkv");
    window()->startRecording(std::make_unique<CaptureRecording>(
        CaptureRecording::Choice{QString::fromStdString(file), false}, 64, 48, 25));
    {
        // The encoder finds the full disk on its own thread: ticks go on
        // until the window hears of it.
        const videoTest::FileSizeLimit limit(64 * 1024);
        // Real time, not the test clock: the encoder's thread works in real time, and the deadline
        // keeps the test from hanging if the error never arrives.
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (window()->recording() && std::chrono::steady_clock::now() < giveUp) {
            tickAsTimer();
            clock->pass(kFrame);
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_EQ(window()->recording(), nullptr);
    QCoreApplication::processEvents(); // the box opens once the tick is done
    EXPECT_EQ(errors, QStringList{QString::fromStdString("Recording to " + file +
                                                         " stopped: File too large.")});
    tick();
    expectCapturing();

    // What was written plays up to where the disk stopped it.
    VideoReader reader(file);
    VideoFrame frame;
    // Only the first frame is asked for, since how many fit below the limit depends on the
    // encoder.
    EXPECT_TRUE(reader.next(frame));
}

TEST_F(VideoRecording, AFileThatCannotBeFinishedAsTheWindowGoesIsToldAtOnce) {
    play(path);
    const std::string file = at("closing.mkv");
    window()->startRecording(std::make_unique<CaptureRecording>(
        CaptureRecording::Choice{QString::fromStdString(file), false}, 64, 48, 25));
    for (int n = 0; n < 3; ++n) {
        tick();
        clock->pass(kFrame);
    }
    {
        // The disk fills as the program closes: no event loop is left to carry
        // a message queued for later.
        const videoTest::FileSizeLimit limit(1);
        // Destroying the form ends the recording, and the limit has to be in force while that
        // happens. The errors belong to the fixture and outlive the form.
        form.reset();
    }
    // No events are processed before this check, unlike in the full-disk test, so the message must
    // have been given before the reset returned.
    EXPECT_EQ(errors, QStringList{QString::fromStdString("Recording to " + file +
                                                         " stopped: File too large.")});
}

} // namespace
