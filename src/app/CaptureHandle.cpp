// The capture messages as a handle sends them: each one a synchronous event
// to the window the handle names, answered by the window's own operation.
#include "app/CaptureWindow.h"

#include <QCoreApplication>

#include <algorithm>

// Wraps one operation in an event and waits for the answer. The event can live on the stack, and
// the callers' lambdas can capture by reference, because sendEvent returns only after delivery. A
// handle without a window answers 0 and the operation never runs.
int CaptureHandle::send(CaptureMessage message, std::intptr_t wParam,
                        const CaptureMessageEvent::Delivery& deliver) const {
    if (!isWindow()) return 0;
    CaptureMessageEvent event(message, wParam, deliver);
    QCoreApplication::sendEvent(m_window.data(), &event);
    // An exception from the operation travels inside the event rather than through Qt's delivery,
    // and continues to the caller from here. The result counts only when there is no error. Both
    // are read from the event, not from the window.
    if (event.error) std::rethrow_exception(event.error);
    return event.result;
}

int CaptureHandle::driverConnect(int index) const {
    return send(CaptureMessage::DriverConnect, index,
                [index](CaptureWindow& w) { return w.driverConnect(index); });
}

int CaptureHandle::driverDisconnect() const {
    return send(CaptureMessage::DriverDisconnect, 0, [](CaptureWindow& w) {
        // Read before disconnecting, since the answer is whether there was a connection to end: 1
        // if so, 0 if the window was already unconnected.
        const bool was = w.connected();
        w.driverDisconnect();
        return was ? 1 : 0;
    });
}

int CaptureHandle::editCopy() const {
    return send(CaptureMessage::EditCopy, 0, [](CaptureWindow& w) { return w.editCopy(); });
}

int CaptureHandle::dlgVideoFormat() const {
    return send(CaptureMessage::DlgVideoFormat, 0,
                [](CaptureWindow& w) { return w.showDialog(CaptureMessage::DlgVideoFormat); });
}

int CaptureHandle::dlgVideoSource() const {
    return send(CaptureMessage::DlgVideoSource, 0,
                [](CaptureWindow& w) { return w.showDialog(CaptureMessage::DlgVideoSource); });
}

int CaptureHandle::dlgVideoCompression() const {
    return send(CaptureMessage::DlgVideoCompression, 0,
                [](CaptureWindow& w) { return w.showDialog(CaptureMessage::DlgVideoCompression); });
}

// The window works on the caller's own format object through the captured reference. The size
// travels twice: in the event as wParam, and in the lambda as the argument actually used.
int CaptureHandle::getVideoFormat(VideoFormat& format, std::uint32_t size) const {
    return send(CaptureMessage::GetVideoFormat, size,
                [&format, size](CaptureWindow& w) { return w.getVideoFormat(format, size); });
}

int CaptureHandle::setVideoFormat(const VideoFormat& format, std::uint32_t size) const {
    return send(CaptureMessage::SetVideoFormat, size,
                [&format, size](CaptureWindow& w) { return w.setVideoFormat(format, size); });
}

int CaptureHandle::setPreview(bool on) const {
    return send(CaptureMessage::SetPreview, on ? 1 : 0, [on](CaptureWindow& w) {
        w.setPreview(on);
        return 1;
    });
}

int CaptureHandle::setOverlay(bool on) const {
    return send(CaptureMessage::SetOverlay, on ? 1 : 0, [on](CaptureWindow& w) {
        w.setOverlay(on);
        // Unlike preview, which answers 1 whenever the window is reached, this reports whether the
        // window is connected, even when overlay is being turned off.
        return w.connected() ? 1 : 0;
    });
}

int CaptureHandle::setPreviewRate(int milliseconds) const {
    return send(CaptureMessage::SetPreviewRate, milliseconds, [milliseconds](CaptureWindow& w) {
        w.setPreviewRate(milliseconds);
        return 1;
    });
}

int CaptureHandle::setScale(bool on) const {
    return send(CaptureMessage::SetScale, on ? 1 : 0, [on](CaptureWindow& w) {
        w.setScale(on);
        return 1;
    });
}

int CaptureHandle::grabFrameNoStop() const {
    return send(CaptureMessage::GrabFrameNoStop, 0,
                [](CaptureWindow& w) { return w.grabFrameNoStop(); });
}

// Acts on the widget directly instead of sending a message. Negative sizes become 0, so a width of
// -5 gives an empty window rather than an invalid rectangle; x and y pass unchanged. The window
// also moves to the top of its siblings.
bool CaptureHandle::setWindowPos(int x, int y, int width, int height) const {
    if (!isWindow()) return false;
    m_window->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    m_window->raise();
    return true;
}

CaptureHandle createCaptureWindow(const QString& windowName, int x, int y, int width, int height,
                                  QWidget* parent, const DriverRegistry& drivers,
                                  FrameClipboard& clipboard) {
    // Without a parent no window is made, and the empty handle returned answers 0 to later
    // messages.
    if (!parent) return {};
    auto* window = new CaptureWindow(windowName, parent, drivers, clipboard);
    window->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    window->raise();
    // A child widget added to a parent that is already visible stays hidden until it is shown
    // explicitly.
    window->show();
    return CaptureHandle(window);
}
