// Preview, STOP and the dialog commands: the exact capture messages each sends.
#include "CaptureFixture.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QSlider>

namespace {

// The tail of every start that finds a camera, whether or not it took the requested format. The
// format is read back last, and captureFormat keeps that answer.
const QStringList kLiveAndReadBack = {"overlay 1", "scale 1", "rate 33", "get 44"};

// Both ends are included: connectAttempts(0, 3) gives four messages, "connect 0" to "connect 3".
QStringList connectAttempts(int from, int to) {
    QStringList attempts;
    for (int i = from; i <= to; ++i)
        attempts << QStringLiteral("connect %1").arg(i);
    return attempts;
}

// One start of the preview: the cameras present, by driver index, and what must be seen
// afterwards. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct PreviewCase {
    const char* name;
    std::map<int, FakeCamera> cameras;
    QStringList messages; // capture messages sent, in order
    // When no camera answers this is 10, one past the last index tried.
    int driverIndex;      // after the search
    QSize window;         // size of the capture window afterwards
    bool failureMessage;  // "攝影機連接失敗.." shown
};

// The program still asks this camera for 320 × 240; the window must follow the 640 × 480 that is
// read back.
FakeCamera grants640x480() {
    FakeCamera camera;
    camera.grantedWidth = 640;
    camera.grantedHeight = 480;
    return camera;
}

// With the request refused, the camera's own 176 × 144 stays in force and sizes the window.
FakeCamera refusesFormat() {
    FakeCamera camera;
    camera.width = 176;
    camera.height = 144;
    camera.refusesFormat = true;
    return camera;
}

std::vector<PreviewCase> previewCases() {
    // The format is read, then set. An accepted format brings a disconnect and a new connect to
    // the index that was found, not to 0: for a camera at 3 the messages run connect 0 to 3, get,
    // set, disconnect, connect 3.
    const QStringList exchange = {"get 44", "set 44"};
    return {
        {"OneCameraAtIndexZero",
         {{0, FakeCamera{}}},
         QStringList{"connect 0"} + exchange + QStringList{"disconnect", "connect 0"} +
             kLiveAndReadBack,
         0,
         {320, 240},
         false},
        {"OnlyCameraAtIndexThree",
         {{3, FakeCamera{}}},
         connectAttempts(0, 3) + exchange + QStringList{"disconnect", "connect 3"} +
             kLiveAndReadBack,
         3,
         {320, 240},
         false},
        {"NoCamera", {}, connectAttempts(0, 9), 10, {320, 240}, true},
        {"DriverReports640x480",
         {{0, grants640x480()}},
         QStringList{"connect 0"} + exchange + QStringList{"disconnect", "connect 0"} +
             kLiveAndReadBack,
         0,
         {640, 480},
         false},
        // No reconnect between the refused format and the overlay.
        {"DriverRefusesFormat",
         {{0, refusesFormat()}},
         QStringList{"connect 0"} + exchange + kLiveAndReadBack,
         0,
         {176, 144},
         false},
    };
}

class PreviewSequence : public CaptureFixture, public testing::WithParamInterface<PreviewCase> {};

TEST_P(PreviewSequence, SendsExactMessagesAndEntersCapturing) {
    const PreviewCase& c = GetParam();
    // The cameras must be in place before the click, because the search for a driver runs inside
    // it.
    useCameras(c.cameras);

    form->Btn_PREVIEWClick(form->Btn_PREVIEW);

    EXPECT_EQ(sent, c.messages);
    EXPECT_EQ(driverIndex, c.driverIndex);
    // The fixture's `messages` holds texts shown to the user; c.messages lists capture messages
    // and is compared with `sent` above.
    EXPECT_EQ(messages, c.failureMessage ? QStringList{kConnectFailed} : QStringList{});
    // This holds for the case without a camera too: a failed search still starts the timer and
    // enables STOP.
    expectCapturing();
    // A fatal check, since the lines below dereference the window.
    ASSERT_TRUE(hCaptureWnd.isWindow());
    CaptureWindow* window = hCaptureWnd.window();
    EXPECT_EQ(window->parentWidget(), form->Panel1);
    EXPECT_EQ(window->geometry(), QRect(QPoint(0, 0), c.window));
    EXPECT_TRUE(window->isVisibleTo(form->Panel1));
    EXPECT_EQ(window->connected(), !c.failureMessage);
    if (!c.failureMessage) {
        // 320 × 240 was asked for, and the record holds what was read back.
        EXPECT_EQ(log->formatRequests, (std::vector<int>{320, 240}));
        EXPECT_EQ(captureFormat.biWidth, c.window.width());
        EXPECT_EQ(captureFormat.biHeight, c.window.height());
        EXPECT_TRUE(window->overlay() && window->scale());
        // The live picture relies on overlay; preview mode stays off although a preview rate is
        // set.
        EXPECT_FALSE(window->preview());
        EXPECT_EQ(window->previewRate(), 33);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewSequence, testing::ValuesIn(previewCases()),
                         [](const auto& info) { return std::string(info.param.name); });

using CaptureControl = CaptureFixture;

TEST_F(CaptureControl, PreviewStopPreviewLeavesTheFirstWindowBeneathTheSecond) {
    useCameras({{0, FakeCamera{}}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    // A copy of the handle, as the second preview puts another window into hCaptureWnd.
    const CaptureHandle first = hCaptureWnd;
    // Both lists are cleared together: the recorder appends to them in step, so entry i of one
    // belongs to entry i of the other.
    sent.clear();
    receivers.clear();

    form->Btn_STOPClick(form->Btn_STOP);
    // Preview-off, never overlay-off, then the driver goes; both to the first window.
    EXPECT_EQ(sent, (QStringList{"preview 0", "disconnect"}));
    EXPECT_EQ(receivers, (std::vector<const CaptureWindow*>{first.window(), first.window()}));
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->Btn_PREVIEW->isEnabled());
    EXPECT_FALSE(form->Btn_STOP->isEnabled());
    EXPECT_FALSE(form->CheckBox1->isEnabled());
    EXPECT_TRUE(first.isWindow()); // neither hidden nor destroyed
    EXPECT_TRUE(first.window()->isVisibleTo(form->Panel1));
    EXPECT_FALSE(first.window()->connected());

    sent.clear();
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    EXPECT_FALSE(hCaptureWnd == first);
    EXPECT_EQ(sent.first(), "connect 0"); // the search starts from 0 again
    EXPECT_EQ(driverIndex, 0);
    expectCapturing();

    // Image3 lowest, then the first window, the newest on top.
    QList<QWidget*> stack;
    // Qt keeps child widgets in stacking order, lowest first, so the list of children shows which
    // window covers which. The cast drops children that are not widgets.
    for (QObject* child : form->Panel1->children())
        if (auto* widget = qobject_cast<QWidget*>(child)) stack << widget;
    EXPECT_EQ(stack, (QList<QWidget*>{form->Image3, first.window(), hCaptureWnd.window()}));
    EXPECT_TRUE(first.window()->isVisibleTo(form->Panel1));
}

TEST_F(CaptureControl, DialogButtonsBeforeTheFirstPreviewDoNothing) {
    useCameras({{0, FakeCamera{}}});
    int opened = 0;
    // The comma operator counts the dialog and then yields the answer. The counter staying at 0
    // shows that no dialog was opened.
    dialogs.answerDriverDialog = [&](QDialog&) { return ++opened, int(QDialog::Rejected); };

    form->Btn_SOURCEClick(form->Btn_SOURCE);
    form->Btn_FORMATClick(form->Btn_FORMAT);
    form->Btn_COMPRESSIONClick(form->Btn_COMPRESSION);

    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->Btn_PREVIEW->isEnabled());
}

TEST_F(CaptureControl, DialogButtonsSendOneMessageEachAndChangeNothingElse) {
    FakeCamera camera;
    camera.hasCompression = true;
    useCameras({{0, camera}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    // Copies taken before the dialogs, so that the checks below can tell whether one of them
    // altered the format or the window.
    const VideoFormat before = captureFormat;
    const QRect geometry = hCaptureWnd.window()->geometry();
    sent.clear();
    QStringList titles;
    dialogs.answerDriverDialog = [&](QDialog& dialog) {
        titles << dialog.windowTitle();
        return int(QDialog::Rejected);
    };

    form->Btn_SOURCEClick(form->Btn_SOURCE);
    form->Btn_FORMATClick(form->Btn_FORMAT);
    form->Btn_COMPRESSIONClick(form->Btn_COMPRESSION);

    EXPECT_EQ(sent, (QStringList{"source dialog", "format dialog", "compression dialog"}));
    EXPECT_EQ(titles, (QStringList{"Video Source - Fake camera", "Video Format - Fake camera",
                                   "Video Compression - Fake camera"}));
    // Compares the whole record byte for byte, so a change in a field not named here is caught as
    // well.
    EXPECT_EQ(std::memcmp(&before, &captureFormat, sizeof before), 0);
    EXPECT_EQ(hCaptureWnd.window()->geometry(), geometry);
    // The timer must keep running and the buttons keep their state while dialogs come and go.
    expectCapturing();
}

TEST_F(CaptureControl, DialogsShowWhatTheCameraOffersAndApplyChanges) {
    useCameras({{0, FakeCamera{}}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);

    // Source: the inputs and the picture controls; a change reaches the camera.
    dialogs.answerDriverDialog = [&](QDialog& dialog) {
        auto* inputs = dialog.findChild<QComboBox*>(driverDialogs::kInputList);
        EXPECT_EQ(inputs->count(), 2);
        EXPECT_EQ(inputs->itemText(0), "Camera 1");
        auto* brightness = dialog.findChild<QSlider*>("Brightness");
        EXPECT_EQ(brightness->value(), 128);
        brightness->setValue(200);
        // The dialog ends as rejected, yet the log below holds the 200: a slider takes effect when
        // it is moved, without waiting for OK.
        return int(QDialog::Rejected);
    };
    form->Btn_SOURCEClick(form->Btn_SOURCE);
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(log->controlsSet.size(), 1u);
    EXPECT_EQ(log->controlsSet[0].second, 200);

    // Compression: a camera without settings says so.
    bool noted = false;
    dialogs.answerDriverDialog = [&](QDialog& dialog) {
        noted = dialog.findChild<QLabel*>(driverDialogs::kNoCompressionNote) != nullptr;
        return int(QDialog::Rejected);
    };
    form->Btn_COMPRESSIONClick(form->Btn_COMPRESSION);
    EXPECT_TRUE(noted);

    // Format: every size offered; OK on 640 × 480 makes the next frame that size.
    dialogs.answerDriverDialog = [&](QDialog& dialog) {
        auto* sizes = dialog.findChild<QListWidget*>(driverDialogs::kSizeList);
        EXPECT_EQ(sizes->count(), 3);
        EXPECT_EQ(sizes->currentRow(), 0); // the size in use
        // Row 1 is the 640 × 480 entry; the choice counts because the dialog is then accepted.
        sizes->setCurrentRow(1);
        return int(QDialog::Accepted);
    };
    form->Btn_FORMATClick(form->Btn_FORMAT);
    // The new size reaches sourceBitmap only with a grabbed frame, so one timer step is run by
    // hand.
    tick();
    EXPECT_EQ(form->sourceBitmap->width(), 640);
    EXPECT_EQ(form->sourceBitmap->height(), 480);
    EXPECT_EQ(hCaptureWnd.window()->geometry().size(),
              QSize(320, 240)); // the window keeps its size
}

TEST_F(CaptureControl, OperationsOnNoWindowOrADestroyedOneAreNotSentAndGiveZero) {
    useCameras({{0, FakeCamera{}}});
    // Two ways of having no window: a handle that was never given one, and a handle whose window
    // has since been deleted. Both must report that there is none instead of following a dead
    // pointer.
    CaptureHandle none;
    CaptureHandle destroyed = createCaptureWindow("w", 0, 0, 10, 10, form->Panel1, form->drivers(),
                                                  form->frameClipboard());
    // Deleting a child widget also takes it off its parent's list, so Panel1 does not delete it a
    // second time.
    delete destroyed.window();
    // An unusual 1 × 2 size, so that a read which wrongly fills the record would show in the width
    // checked at the end.
    VideoFormat format = rgb24Format(1, 2);

    for (const CaptureHandle& handle : {none, destroyed}) {
        EXPECT_FALSE(handle.isWindow());
        // The results are added so that one check covers all these commands; an answer of 1 from
        // any single command would make the sum differ from 0.
        EXPECT_EQ(handle.driverConnect(0) + handle.driverDisconnect() + handle.editCopy() +
                      handle.dlgVideoFormat() + handle.dlgVideoSource() +
                      handle.getVideoFormat(format, kVideoFormatSize) +
                      handle.setVideoFormat(format, kVideoFormatSize) +
                      handle.dlgVideoCompression() + handle.setPreview(false) +
                      handle.setOverlay(true) + handle.setPreviewRate(33) + handle.setScale(true) +
                      handle.grabFrameNoStop(),
                  0);
        EXPECT_FALSE(handle.setWindowPos(0, 0, 5, 5));
    }
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(format.biWidth, 1);
    EXPECT_EQ(log->connects, 0);
    // Without a parent no window is made, and the handle returned is empty.
    EXPECT_EQ(
        createCaptureWindow("orphan", 0, 0, 1, 1, nullptr, form->drivers(), form->frameClipboard())
            .isWindow(),
        false);
}

TEST_F(CaptureControl, LiveDisplayShowsFramesScaledToTheWindow) {
    useCameras({{0, grants640x480()}});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    // A timer step could replace the picture between the reads below, so frames now come only from
    // the explicit grab.
    form->Timer1->stop();
    CaptureWindow* window = hCaptureWnd.window();
    // The preview sized the window to the camera's 640 × 480; halving it makes the scaling
    // visible.
    hCaptureWnd.setWindowPos(0, 0, 320, 240);

    EXPECT_EQ(hCaptureWnd.grabFrameNoStop(), 1);
    EXPECT_EQ(window->shownPicture().size(), QSize(640, 480));
    const QImage shown = window->grab().toImage();
    // Scaled to half: window pixel (x, y) shows frame pixel (2x, 2y), give or
    // take the one the scaler rounds to.
    const QImage frame = window->shownPicture();
    // Window pixel (319, 239) maps to frame pixel (638, 478). The scaler may round to the
    // neighbour on the right, below or both, hence these four candidates.
    const QList<QRgb> near = {frame.pixel(638, 478), frame.pixel(639, 478), frame.pixel(638, 479),
                              frame.pixel(639, 479)};
    EXPECT_TRUE(near.contains(shown.pixel(319, 239)));

    hCaptureWnd.setScale(false);
    // With scaling off the frame is drawn one to one from its top left corner, so the same
    // coordinates name the same pixel in both pictures.
    EXPECT_EQ(window->grab().toImage().pixel(319, 239), frame.pixel(319, 239));
}

} // namespace
