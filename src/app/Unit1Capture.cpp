// The camera commands and the frame tick.
#include "app/Unit1Capture.h"

#include "app/Application.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "app/VideoPlayback.h"
#include "base/Exceptions.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

CaptureHandle hCaptureWnd;
VideoFormat captureFormat;
std::int32_t driverIndex = 0;

namespace {

// The frame size asked of the driver. It is its own setting, apart from the
// size the capture window is created at (captureWidth × captureHeight), even
// though both are 320 × 240.
constexpr std::int32_t kRequestedWidth = 320;
constexpr std::int32_t kRequestedHeight = 240;
constexpr int kPreviewRate = 33; // ms between frames of the live picture

const char kConnectFailed[] = "攝影機連接失敗..";

// How much sooner than the interval the next tick comes while a file plays.
constexpr int kFileTickLead = 3; // ms

} // namespace

void TForm1::Btn_PREVIEWClick(QObject*) {
    // Each Preview makes a new window; one made earlier stays beneath it.
    hCaptureWnd = createCaptureWindow(QStringLiteral("My Capture Window"), 0, 0, captureWidth,
                                      captureHeight, Panel1, m_drivers, m_frameClipboard);

    // The lowest index that accepts wins.
    driverIndex = 0;
    while (driverIndex < kDriverCount) {
        if (hCaptureWnd.driverConnect(driverIndex)) break;
        ++driverIndex;
    }

    if (driverIndex == kDriverCount) {
        TApplication::instance()->showMessage(QString::fromUtf8(kConnectFailed));
    } else {
        hCaptureWnd.getVideoFormat(captureFormat, kVideoFormatSize);
        captureFormat.biWidth = kRequestedWidth;
        captureFormat.biHeight = kRequestedHeight;
        // A driver that takes the new format is connected again to settle into it;
        // one that refuses it keeps its own.
        if (hCaptureWnd.setVideoFormat(captureFormat, kVideoFormatSize)) {
            hCaptureWnd.driverDisconnect();
            hCaptureWnd.driverConnect(driverIndex);
        }
        hCaptureWnd.setOverlay(true);
        hCaptureWnd.setScale(true);
        hCaptureWnd.setPreviewRate(kPreviewRate);
        // The window takes the size the driver reports now. A video file
        // keeps its own size, whatever was asked: its picture is fitted into
        // a window of the size the capture window was created at.
        hCaptureWnd.getVideoFormat(captureFormat, kVideoFormatSize);
        if (m_videoPlayback->playing())
            hCaptureWnd.setWindowPos(0, 0, captureWidth, captureHeight);
        else
            hCaptureWnd.setWindowPos(0, 0, captureFormat.biWidth, captureFormat.biHeight);
    }
    m_videoPlayback->updateKeys();

    // Capturing, whether or not a driver accepted.
    Timer1->start(kTimerInterval);
    Btn_STOP->setEnabled(true);
    Btn_PREVIEW->setEnabled(false);
    CheckBox1->setEnabled(true);
}

void TForm1::Btn_STOPClick(QObject*) {
    Timer1->stop();
    // Preview switched overlay on; STOP switches preview off, then lets the
    // driver go. The window stays, showing the last picture.
    hCaptureWnd.setPreview(false);
    hCaptureWnd.driverDisconnect();
    Btn_STOP->setEnabled(false);
    Btn_PREVIEW->setEnabled(true);
    CheckBox1->setEnabled(false);
    m_videoPlayback->updateKeys();
}

void TForm1::Btn_SOURCEClick(QObject*) {
    hCaptureWnd.dlgVideoSource();
}

void TForm1::Btn_FORMATClick(QObject*) {
    hCaptureWnd.dlgVideoFormat();
}

void TForm1::Btn_COMPRESSIONClick(QObject*) {
    hCaptureWnd.dlgVideoCompression();
}

// One frame: grab, copy to the frame clipboard, take it from there into Image3
// and sourceBitmap, and run the live skin detection when asked. The timer is
// off meanwhile, so ticks never overlap; an error leaves it off. A tick that
// ends well tells the model, whose listeners (the head follower, the lab's
// live preview) then run with the timer already counting towards the next
// frame. A video file that broke off has given its last good frame to this
// tick; the capture then stops as STOP stops it, and the file's message goes
// to the error box.
//
// While a video file plays, the next tick comes one interval after this one
// began rather than after it ended, and kFileTickLead before that: the
// file's frames come at its own rate, which a tick's working time (a few
// milliseconds at 1920 × 1080) and the timer's own lateness would otherwise
// push below 30 a second. A tick that comes early waits in its grab for the
// frame falling due (at most one interval), so each frame is taken once.
// A tick longer than the interval is followed as soon as the window's other
// messages have run, so ticks still never overlap.
void TForm1::Timer1Timer(QObject* Sender) {
    QElapsedTimer working;
    working.start();
    Timer1->stop();
    // Exit releases the images without stopping the camera first; a tick
    // that is still due then has nothing to work on, and ends the ticks.
    if (!sourceBitmap || !workBitmap) return;

    hCaptureWnd.grabFrameNoStop();
    hCaptureWnd.editCopy();
    if (m_frameClipboard.hasDib()) {
        // Decoded before Image3 changes: a frame that cannot be read leaves
        // Image3 as it was.
        TPicture frame;
        frame.setGraphic(std::make_unique<BitmapGraphic>(m_frameClipboard.bitmap()));
        Image3->setPicture(std::move(frame));
    }
    copyFromPicture(*sourceBitmap, Image3->picture());
    if (CheckBox1->isChecked()) Button2Click(Sender);
    const CaptureDriver* driver = hCaptureWnd.window() ? hCaptureWnd.window()->driver() : nullptr;
    if (driver && driver->lost() && !driver->failure().isEmpty()) {
        const std::string failure = driver->failure().toStdString();
        m_model.announceFrameTaken();
        Btn_STOPClick(Sender);
        throw EReadError(failure);
    }
    if (m_videoPlayback->playing()) {
        // Qt's default timers may come 5 % late.
        Timer1->setTimerType(Qt::PreciseTimer);
        Timer1->start(std::max(0, kTimerInterval - kFileTickLead - int(working.elapsed())));
    } else {
        Timer1->setTimerType(Qt::CoarseTimer);
        Timer1->start(kTimerInterval);
    }
    m_model.announceFrameTaken();
}
