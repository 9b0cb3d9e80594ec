// The frame tick: grab, copy to the frame clipboard, Image3, sourceBitmap, the
// live skin detection, and the timer around it all.
#include "CaptureFixture.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace {

using FrameTick = CaptureFixture;

const QString kConversionError = QStringLiteral("Cannot assign a TPicture to a TBitmap.");

TEST_F(FrameTick, FirstTickAfterAGoodPreviewTakesOneFreshFrame) {
    useCameras({{0, FakeCamera{}}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    sent.clear();

    tick();

    EXPECT_EQ(sent, (QStringList{"grab", "copy"}));
    const TBitmap first = FakeDriver::pattern(320, 240, 1);
    EXPECT_EQ(form->frameClipboard().bitmap(), first);
    ASSERT_NE(form->Image3->picture().bitmap(), nullptr);
    EXPECT_EQ(*form->Image3->picture().bitmap(), first);
    EXPECT_EQ(*form->sourceBitmap, first);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(errors.isEmpty());

    tick(); // every tick brings a new frame
    EXPECT_EQ(*form->sourceBitmap, FakeDriver::pattern(320, 240, 2));
}

TEST_F(FrameTick, LiveDetectionRunsOncePerTickOnlyWhileCheckBox1IsTicked) {
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        form = createMainForm(); // a new window: a new frame clipboard, nothing on it
        useCameras({{0, FakeCamera{}}});
        form->Btn_PREVIEWClick(form->Btn_PREVIEW);
        form->CheckBox1->setChecked(checked);
        int detections = 0;

        for (int n = 1; n <= 3; ++n) {
            *form->workBitmap = TBitmap(); // emptied, so this tick's detection shows
            tick();
            ASSERT_EQ(*form->sourceBitmap, FakeDriver::pattern(320, 240, n));
            if (form->workBitmap->empty()) continue;
            ++detections;
            // The detection ran on the new frame, once it was the source image:
            // the work image is what the skin button makes of that frame.
            const TBitmap fromTick = *form->workBitmap;
            form->Button2Click(form->Button2);
            EXPECT_EQ(fromTick, *form->workBitmap);
        }

        EXPECT_EQ(detections, checked ? 3 : 0);
        // Unticked, the work image and Image2 stay as they were: empty.
        EXPECT_EQ(form->workBitmap->width(), checked ? 320 : 0);
        EXPECT_EQ(form->Image2->picture().graphic() != nullptr, checked);
        EXPECT_TRUE(form->Timer1->isActive());
    }
}

// No frame ever arrived and Image3 never had one: the conversion error, shown
// once; the ticks stop until STOP and Preview.
struct NoFrameCase {
    const char* name;
    std::map<int, FakeCamera> cameras;
};

class FailingFirstTick : public CaptureFixture, public testing::WithParamInterface<NoFrameCase> {};

TEST_P(FailingFirstTick, ShowsTheConversionErrorOnceAndStopsTheTicks) {
    useCameras(GetParam().cameras);
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    form->Timer1->setInterval(1); // a 1 ms period, so several would have run

    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 2000));
    QTest::qWait(50);

    EXPECT_EQ(errors, QStringList{kConversionError});
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->Btn_PREVIEW->isEnabled()); // still the Capturing controls
    EXPECT_TRUE(form->Btn_STOP->isEnabled());
    EXPECT_EQ(form->Image3->picture().graphic(), nullptr);

    // STOP and a Preview with a camera start them again.
    useCameras({{0, FakeCamera{}}});
    form->Btn_STOPClick(form->Btn_STOP);
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->framesDelivered >= 2; }, 2000));
    EXPECT_EQ(errors.size(), 1);
}

FakeCamera deliversNothing() {
    FakeCamera camera;
    camera.deliversFrames = false;
    return camera;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingFirstTick,
                         testing::Values(NoFrameCase{"NoCamera", {}},
                                         NoFrameCase{"CameraDeliversNothing",
                                                     {{0, deliversNothing()}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTick, StopKeepsTheLastFrameAsTheSourceImage) {
    useCameras({{0, FakeCamera{}}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    tick();
    tick();
    form->Btn_STOPClick(form->Btn_STOP);

    const TBitmap last = FakeDriver::pattern(320, 240, 2);
    EXPECT_EQ(*form->sourceBitmap, last);
    EXPECT_EQ(*form->Image3->picture().bitmap(), last);
    EXPECT_EQ(form->frameClipboard().bitmap(), last);
    QTest::qWait(60); // no tick after STOP
    EXPECT_EQ(log->framesDelivered, 2);
}

TEST_F(FrameTick, ACameraUnpluggedMidCaptureLeavesTheLastFrameAndTicksGoOn) {
    FakeCamera camera;
    camera.framesBeforeLoss = 2;
    useCameras({{0, camera}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);

    for (int i = 0; i < 4; ++i)
        tick();

    EXPECT_EQ(*form->sourceBitmap, FakeDriver::pattern(320, 240, 2));
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FrameTick, AHandlerThatLetsMessagesRunSeesTheNewestFrame) {
    // The head detection lets messages run while it searches; a tick inside it
    // replaces the source image, and the rest of the search uses that frame.
    useCameras({{0, FakeCamera{}}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    form->Timer1->setInterval(1);
    tick();
    ASSERT_EQ(*form->sourceBitmap, FakeDriver::pattern(320, 240, 1));

    TApplication::runHandler([&] {
        while (log->framesDelivered < 3)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });

    form->Timer1->stop();
    EXPECT_EQ(*form->sourceBitmap, FakeDriver::pattern(320, 240, log->framesDelivered));
}

TEST_F(FrameTick, TheSystemClipboardIsNeverReadNorWritten) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // What another program put there: a picture that must not pass for a frame.
    QImage foreign(8, 8, QImage::Format_RGB888);
    foreign.fill(Qt::red);
    clipboard->setImage(foreign);
    QSignalSpy changes(clipboard, &QClipboard::dataChanged);

    // A failed Preview: the foreign picture is not taken; the tick fails.
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    TApplication::runHandler([&] { tick(); });
    EXPECT_EQ(errors, QStringList{kConversionError});
    EXPECT_TRUE(form->sourceBitmap->empty());

    // A capturing camera: frames come and go, the clipboard stays as it was.
    form->Btn_STOPClick(form->Btn_STOP);
    useCameras({{0, FakeCamera{}}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    for (int i = 0; i < 3; ++i)
        tick();
    form->Btn_STOPClick(form->Btn_STOP);

    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(clipboard->image(), foreign.convertToFormat(clipboard->image().format()));
}

TEST_F(FrameTick, ATickAfterExitTouchesNoImageAndEndsTheTicks) {
    useCameras({{0, FakeCamera{}}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    form->Button3Click(form->Button3); // Exit does not stop the camera

    tick();

    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(errors.isEmpty());
}

} // namespace
