// The main window with the real V4L2 back end and the emulated camera at
// /dev/video0: Preview, live frames into sourceBitmap, the live HSV result, a
// head detection during capture, STOP, Preview again, a stall, an unplug and
// the camera's return.
#include "EmulatedCameraFixture.h"

#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "capture/FrameClipboard.h"
#include "capture/v4l2/V4l2Driver.h"
#include "support/app/DialogsSpy.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class WindowOnEmulatedCamera : public EmulatedCameraTest {
protected:
    void SetUp() override {
        EmulatedCameraTest::SetUp();
        hCaptureWnd = {};
        captureFormat = {};
        driverIndex = 0;
        form = createMainForm();
    }

    void TearDown() override {
        form.reset();
        EmulatedCameraTest::TearDown();
    }

    int sourceFrame() const { return emucam::frameNumber(*form->sourceBitmap); }

    // Lets the window's own timers run until the source image holds a frame
    // newer than `after`.
    bool waitForFrameAfter(int after) {
        return QTest::qWaitFor([&] { return sourceFrame() > after; }, 2000);
    }

    DialogsSpy dialogs;
    std::unique_ptr<TForm1> form;
};

TEST_F(WindowOnEmulatedCamera, PreviewShowsTheCameraLiveAndEveryTickBringsItsNewestFrame) {
    // A YUYV camera of 640 × 480 only: libv4l2 converts and scales to the
    // 320 × 240 Preview asks for.
    use("node /dev/video0\nformat YUYV 640x480\nfps 30\npicture PHOTO\n");
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);

    EXPECT_EQ(driverIndex, 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The granted size survived Preview's reconnect: the window fits Panel1.
    EXPECT_EQ(captureFormat.biWidth, 320);
    EXPECT_EQ(captureFormat.biHeight, 240);
    ASSERT_TRUE(hCaptureWnd.isWindow());
    EXPECT_EQ(hCaptureWnd.window()->size(), QSize(320, 240));

    ASSERT_TRUE(waitForFrameAfter(0));
    const int first = sourceFrame();
    ASSERT_TRUE(waitForFrameAfter(first + 2)); // frames keep coming, the picture moves
    EXPECT_EQ(form->sourceBitmap->width(), 320);
    EXPECT_EQ(form->sourceBitmap->height(), 240);
    EXPECT_TRUE(dialogs.errors.isEmpty());

    // One tick by hand: what the capture window shows is what the tick put
    // into sourceBitmap.
    form->Timer1->stop();
    form->Timer1Timer(form->Timer1);
    const QImage shown = hCaptureWnd.window()->shownPicture();
    ASSERT_EQ(shown.size(), QSize(320, 240));
    TBitmap fromWindow(320, 240);
    for (int y = 0; y < 240; ++y)
        std::memcpy(fromWindow.row(y), shown.constScanLine(y), fromWindow.stride());
    EXPECT_EQ(fromWindow, *form->sourceBitmap);
    EXPECT_TRUE(form->Timer1->isActive());

    // The live skin detection: each tick's work image is what the button
    // makes of that tick's frame.
    form->CheckBox1->setChecked(true);
    form->Timer1->stop();
    form->Timer1Timer(form->Timer1);
    const TBitmap fromTick = *form->workBitmap;
    ASSERT_EQ(fromTick.width(), 320);
    form->Button2Click(form->Button2);
    EXPECT_EQ(fromTick, *form->workBitmap);
    form->CheckBox1->setChecked(false);
}

TEST_F(WindowOnEmulatedCamera, AHeadDetectionDuringCaptureSTOPAndPreviewAgainThenAnUnplug) {
    use("node /dev/video0\nformat MJPG 640x480 320x240\nfps 30\npicture PHOTO\n");
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    ASSERT_TRUE(waitForFrameAfter(0));

    // The detection lets messages run: ticks go on inside it and it ends on
    // whatever frame the last of them left.
    const int before = sourceFrame();
    TApplication::runHandler([&] { form->Button5Click(form->Button5); });
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_GT(form->Label7->text().toInt(), 0); // the score
    EXPECT_GE(sourceFrame(), before);

    // STOP lets the camera go and keeps the last frame.
    form->Btn_STOPClick(form->Btn_STOP);
    EXPECT_EQ(emucam::stats("/dev/video0").openFiles, 0);
    const int stopped = sourceFrame();
    QTest::qWait(100);
    EXPECT_EQ(sourceFrame(), stopped);

    // Preview again: a new window, and frames come again.
    const CaptureWindow* firstWindow = hCaptureWnd.window();
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    EXPECT_NE(hCaptureWnd.window(), firstWindow);
    ASSERT_TRUE(waitForFrameAfter(stopped));

    // Unplugged mid-stream: the device is closed at once; the ticks go on
    // with the last frame, as on a failed grab, and nothing is shown.
    emucam::unplug("/dev/video0");
    EXPECT_TRUE(QTest::qWaitFor([] { return emucam::stats("/dev/video0").openFiles == 0; }, 500));
    EXPECT_TRUE(hCaptureWnd.window()->driver()->lost());
    // The frame taken before the unplug may still reach the next tick.
    QTest::qWait(100);
    const int last = sourceFrame();
    QTest::qWait(150);
    EXPECT_EQ(sourceFrame(), last);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    form->Btn_STOPClick(form->Btn_STOP);
}

TEST_F(WindowOnEmulatedCamera, AStalledCameraNeverHoldsTheWindowLongerThanAFramePeriod) {
    use("node /dev/video0\nformat YUYV 320x240\nfps 30\nstall-after 3\n");
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    ASSERT_TRUE(waitForFrameAfter(2));

    // A 5 ms timer of our own: the longest gap between its ticks is the
    // longest the window's thread was held.
    QElapsedTimer clock;
    clock.start();
    qint64 previous = clock.elapsed();
    qint64 longest = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - previous);
        previous = clock.elapsed();
    });
    probe.start(5);
    QTest::qWait(400);
    probe.stop();

    EXPECT_EQ(sourceFrame(), 3);
    EXPECT_TRUE(form->Timer1->isActive()); // the ticks go on with the last frame
    EXPECT_LT(longest, V4l2Driver::kGrabWaitMs + 40);
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(WindowOnEmulatedCamera, AnUnpluggedCameraIsNotedOnThePictureAndPickedUpWhenItReturns) {
    use("node /dev/video0\nformat YUYV 640x480\nfps 30\npicture PHOTO\n");
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    ASSERT_TRUE(waitForFrameAfter(0));
    EXPECT_TRUE(hCaptureWnd.window()->notice().isEmpty());

    emucam::unplug("/dev/video0");
    const QString unplugged = QString::fromUtf8("攝影機已中斷");
    ASSERT_TRUE(QTest::qWaitFor([&] { return hCaptureWnd.window()->notice() == unplugged; }, 1000));
    // Drawn over the picture, which stays the last frame.
    const QImage picture = hCaptureWnd.window()->grab().toImage();
    EXPECT_NE(picture, hCaptureWnd.window()->shownPicture().scaled(picture.size()));
    const TBitmap last = *form->sourceBitmap;

    // Plugged in again: the window that is running takes it, at the size
    // Preview was granted, with no click.
    emucam::install(scenario);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return hCaptureWnd.window()->notice().isEmpty() && *form->sourceBitmap != last &&
                   sourceFrame() > 0;
        },
        3000));
    EXPECT_FALSE(hCaptureWnd.window()->driver()->lost());
    EXPECT_EQ(form->sourceBitmap->width(), 320);
    EXPECT_EQ(form->sourceBitmap->height(), 240);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    form->Btn_STOPClick(form->Btn_STOP);
    EXPECT_EQ(emucam::stats("/dev/video0").openFiles, 0);
}

} // namespace
