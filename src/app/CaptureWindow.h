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

#include "capture/CaptureDriver.h"
#include "capture/DriverRegistry.h"
#include "capture/FrameClipboard.h"
#include "capture/VideoFormat.h"
#include "imaging/TBitmap.h"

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

class QDialog;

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

private:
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
