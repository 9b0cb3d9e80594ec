#pragma once
// The capture window: a child widget that owns one driver connection, keeps
// the frame buffer of the last grabbed frame and shows the live picture itself.
//
// It is driven only through CaptureHandle, whose operations are the capture
// messages one for one. A handle may name no window, or one that has been
// destroyed; every operation is then not sent and gives 0.
//
// Each message reaches the window as a synchronous Qt event, delivered before
// the sender goes on: whoever wants to watch the messages (a test checking
// exact sequences) installs an event filter on the application, and the
// window needs no hook for it.
//
// A window connects its drivers through the driver registry and copies its
// frames to the frame clipboard it is given: the main window's.
//
// Beyond the messages, the window
// - notes an unplugged camera on its picture (攝影機已中斷) instead of
//   freezing on the last frame, and looks for a camera at the same index
//   every kReturnPollMs until one connects, which then goes on where the
//   lost one stopped;
// - shows a playing video file whole within the window (its aspect kept),
//   with the file's time and frame number beneath the picture;
// - records the frames it grabs (those the frame tick takes), as it shows
//   them, when a recording is started on it.

#include "capture/CaptureDriver.h"
#include "capture/DriverRegistry.h"
#include "capture/FrameClipboard.h"
#include "capture/VideoFormat.h"
#include "imaging/TBitmap.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class CaptureRecording;
class QDialog;
class QPainter;
class VideoPlayer;

// The capture messages.
enum class CaptureMessage {
    DriverConnect,       // wParam: driver index 0 … 9; result nonzero = connected
    DriverDisconnect,    // release the driver
    EditCopy,            // the frame buffer to the frame clipboard
    DlgVideoFormat,      // the driver's format dialog
    DlgVideoSource,      // the driver's source dialog
    GetVideoFormat,      // wParam: record size; the driver's format into the record
    SetVideoFormat,      // wParam: record size; result nonzero = accepted
    DlgVideoCompression, // the compression dialog
    SetPreview,          // wParam: 1 on, 0 off
    SetOverlay,          // wParam: 1 on, 0 off
    SetPreviewRate,      // wParam: milliseconds between shown frames
    SetScale,            // wParam: 1 = the picture scaled to the window
    GrabFrameNoStop,     // one new frame into the frame buffer, shown; modes unchanged
};

class CaptureWindow;

// One capture message on its way to a window: the message, its wParam, and
// what the window does for it; the window's answer comes back in `result`.
class CaptureMessageEvent final : public QEvent {
public:
    using Delivery = std::function<int(CaptureWindow&)>;

    // The event type of every capture message.
    static QEvent::Type eventType();

    CaptureMessageEvent(CaptureMessage message, std::intptr_t wParam, const Delivery& deliver)
        : QEvent(eventType()), message(message), wParam(wParam), deliver(deliver) {}

    const CaptureMessage message;
    const std::intptr_t wParam;
    const Delivery& deliver;
    int result = 0;
    // An error the window met: it goes on to the sender rather than unwind
    // through Qt's event delivery.
    std::exception_ptr error;
};

class CaptureWindow final : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(CaptureWindow)

public:
    CaptureWindow(const QString& windowName, QWidget* parent, const DriverRegistry& drivers,
                  FrameClipboard& clipboard);
    ~CaptureWindow() override;

    bool connected() const { return m_driver != nullptr; }
    CaptureDriver* driver() const { return m_driver.get(); }
    const TBitmap& frameBuffer() const { return m_frameBuffer; }
    bool overlay() const { return m_overlay; }
    bool preview() const { return m_preview; }
    bool scale() const { return m_scale; }
    int previewRate() const { return m_previewRate; }
    // What the window shows now (null before the first frame).
    const QImage& shownPicture() const { return m_shown; }

    // Points drawn in red over every picture the window shows, in the
    // frame's pixels (scaled with the picture): the outlines of a followed
    // head. Empty: the bare pictures.
    void setMarks(std::vector<QPoint> points);
    const std::vector<QPoint>& marks() const { return m_marks; }

    // How often a camera that was unplugged is looked for again.
    static constexpr int kReturnPollMs = 500;
    // What the window notes over its picture ("攝影機已中斷" while its camera
    // is unplugged), or empty.
    const QString& notice() const { return m_notice; }
    // The playing file's time and frame number ("0:01.24  #31"), as drawn
    // beneath its picture; empty for a camera.
    const QString& playbackLabel() const { return m_playbackLabel; }
    // Reads the label again from the file (paused or not).
    void updatePlaybackLabel();
    // The video file the window plays; nullptr for a camera, or none.
    VideoPlayer* videoFile() const;

    // Records every frame the window grabs from now on, bare or as shown
    // (the recording's choice). A recording that fails ends, and its
    // message goes to the error box once the message being handled is done.
    void startRecording(std::unique_ptr<CaptureRecording> recording);
    // Ends the recording and finishes its file; true when all was written
    // (false with no recording). Disconnecting ends it too.
    bool stopRecording();
    const CaptureRecording* recording() const { return m_recording.get(); }
    // What the window shows at its top left while it records ("● REC 0:07",
    // in the program's language, beside a red mark), or empty. Only on the
    // screen: the recorded frames never carry it.
    QString recordingLabel() const;

    // The frame with the marks and labels drawn over it, at the frame's own
    // size, as the window shows them.
    TBitmap composed(const TBitmap& frame) const;

private:
    void drawRecordingMark(QPainter& painter, const QRect& area) const;
    friend class CaptureHandle;

    int driverConnect(int index);
    void driverDisconnect();
    int editCopy();
    int getVideoFormat(VideoFormat& format, std::uint32_t size);
    int setVideoFormat(const VideoFormat& format, std::uint32_t size);
    int grabFrameNoStop();
    void setOverlay(bool on);
    void setPreview(bool on);
    void setScale(bool on);
    void setPreviewRate(int milliseconds);
    int showDialog(CaptureMessage which);

    void showFrame(const TBitmap& frame);
    void updateLiveTimer();
    void showLiveFrame();
    // After a grab found nothing: notes a camera that went away and starts
    // looking for its return.
    void noteLoss();
    void lookForReturn();
    void record(const TBitmap& frame);
    // Ends the recording; its error is told later, when it failed.
    bool endRecording();
    // The labels and notice of a picture drawn into `area`, within `room`
    // (what the painter covers), lettered for text `textHeight` pixels high.
    void drawLabels(QPainter& painter, const QRect& area, const QRect& room, int textHeight) const;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    const DriverRegistry& m_drivers;
    FrameClipboard& m_clipboard;
    std::unique_ptr<CaptureDriver> m_driver;
    TBitmap m_frameBuffer;
    TBitmap m_liveFrame;
    QImage m_shown;
    std::vector<QPoint> m_marks;
    bool m_overlay = false;
    bool m_preview = false;
    bool m_scale = false;
    int m_previewRate = 0;
    QTimer m_liveTimer;

    int m_driverIndex = -1; // the index the driver connected at
    QString m_notice;
    QTimer m_returnWatch;
    bool m_fitted = false; // a file: its picture is fitted into the window, aspect kept
    QString m_playbackLabel;
    std::unique_ptr<CaptureRecording> m_recording;
};

// What names a capture window: empty until one is created, and empty again
// once that window is destroyed.
class CaptureHandle {
public:
    CaptureHandle() = default;
    explicit CaptureHandle(CaptureWindow* window) : m_window(window) {}

    bool isWindow() const { return !m_window.isNull(); }
    CaptureWindow* window() const { return m_window.data(); }
    friend bool operator==(const CaptureHandle& a, const CaptureHandle& b) {
        return a.m_window == b.m_window;
    }

    int driverConnect(int index) const;
    int driverDisconnect() const;
    int editCopy() const;
    int dlgVideoFormat() const;
    int dlgVideoSource() const;
    int getVideoFormat(VideoFormat& format, std::uint32_t size) const;
    int setVideoFormat(const VideoFormat& format, std::uint32_t size) const;
    int dlgVideoCompression() const;
    int setPreview(bool on) const;
    int setOverlay(bool on) const;
    int setPreviewRate(int milliseconds) const;
    int setScale(bool on) const;
    int grabFrameNoStop() const;

    // Moves and sizes the window within its parent and puts it above its
    // siblings. False when there is no window.
    bool setWindowPos(int x, int y, int width, int height) const;

private:
    int send(CaptureMessage message, std::intptr_t wParam,
             const CaptureMessageEvent::Delivery& deliver) const;

    QPointer<CaptureWindow> m_window;
};

// Creates a visible capture window as a child of the parent at the given place
// and size, connecting through `drivers` and copying to `clipboard`. An empty
// handle when there is no parent to hold it.
CaptureHandle createCaptureWindow(const QString& windowName, int x, int y, int width, int height,
                                  QWidget* parent, const DriverRegistry& drivers,
                                  FrameClipboard& clipboard);
