/*
 * Runs a capture window by messages that work like plain calls. A CaptureHandle message operation
 * wraps a lambda in a CaptureMessageEvent; CaptureWindow::event() runs it and stores the result or
 * the exception, which send() returns or throws again. Grabbed frames go to m_frameBuffer and
 * timed live frames to m_liveFrame; both are copied into m_shown, the picture paintEvent() draws.
 * Changes of driver, overlay, preview or rate end in updateLiveTimer().
 */
#include "app/CaptureWindow.h"

#include "app/DriverDialogs.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// Puts a frame into the picture the window draws: its own copy, so the frame
// can change. A picture of the same size is written over rather than made
// anew, as a frame is too large for the allocator to recycle.
void copyInto(QImage& picture, const TBitmap& frame) {
    if (frame.empty()) {
        picture = QImage();
        return;
    }
    if (picture.width() != frame.width() || picture.height() != frame.height() ||
        picture.format() != QImage::Format_BGR888)
        picture = QImage(frame.width(), frame.height(), QImage::Format_BGR888);
    // Copies stride() bytes a row, so a frame row may not be longer than the picture's, which Qt
    // pads to four bytes: 3 pixels take 9 bytes, padded to 12.
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(picture.scanLine(y), frame.row(y), frame.stride());
}

} // namespace

QEvent::Type CaptureMessageEvent::eventType() {
    // Registered on the first call and kept, since each registration gives a new number and
    // event() recognises messages by this one.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

CaptureWindow::CaptureWindow(const QString& windowName, QWidget* parent,
                             const DriverRegistry& drivers, FrameClipboard& clipboard)
    : QWidget(parent), m_drivers(drivers), m_clipboard(clipboard) {
    setObjectName(windowName);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The timer is a member as well as a child: members go before the QWidget base, so it has left
    // the child list by the time Qt deletes the children.
    m_liveTimer.setParent(this);
    QObject::connect(&m_liveTimer, &QTimer::timeout, this, [this] { showLiveFrame(); });
}

CaptureWindow::~CaptureWindow() = default;

int CaptureWindow::driverConnect(int index) {
    // A window holds one connection: a new one replaces the old.
    driverDisconnect();
    // The old driver is already gone here, so a failed connection leaves the window with none.
    // Overlay, preview and rate keep their settings and apply to the new driver at once.
    m_driver = m_drivers.connectDriver(index);
    if (!m_driver) return 0;
    updateLiveTimer();
    return 1;
}

void CaptureWindow::driverDisconnect() {
    m_driver.reset();
    updateLiveTimer(); // what was shown last stays shown
}

// Copies the last grabbed frame, not the live one, and still works after a disconnect, which
// leaves the frame buffer alone.
int CaptureWindow::editCopy() {
    if (m_frameBuffer.empty()) return 0;
    m_clipboard.setBitmap(m_frameBuffer);
    return 1;
}

int CaptureWindow::getVideoFormat(VideoFormat& format, std::uint32_t size) {
    if (!m_driver) return 0;
    const VideoFormat current = m_driver->videoFormat();
    // A short record gets only its first bytes, and a long one is filled no further than
    // kVideoFormatSize; the result is the count written.
    const std::uint32_t copied = std::min(size, kVideoFormatSize);
    std::memcpy(&format, &current, copied);
    return int(copied);
}

int CaptureWindow::setVideoFormat(const VideoFormat& format, std::uint32_t size) {
    if (!m_driver || size < VideoFormat::kHeaderSize) return 0;
    return m_driver->setVideoFormat(format) ? 1 : 0;
}

int CaptureWindow::grabFrameNoStop() {
    if (!m_driver || !m_driver->grabFrame(m_frameBuffer)) return 0;
    showFrame(m_frameBuffer);
    return 1;
}

void CaptureWindow::setOverlay(bool on) {
    m_overlay = on;
    updateLiveTimer();
}

void CaptureWindow::setPreview(bool on) {
    m_preview = on;
    updateLiveTimer();
}

void CaptureWindow::setScale(bool on) {
    m_scale = on;
    update();
}

void CaptureWindow::setPreviewRate(int milliseconds) {
    // Negative rates become 0, and 0, also the starting value, keeps the live picture stopped even
    // with preview on.
    m_previewRate = std::max(milliseconds, 0);
    updateLiveTimer();
}

int CaptureWindow::showDialog(CaptureMessage which) {
    if (!m_driver) return 0;
    switch (which) {
    case CaptureMessage::DlgVideoSource:
        driverDialogs::runSourceDialog(*this);
        break;
    case CaptureMessage::DlgVideoFormat:
        driverDialogs::runFormatDialog(*this);
        break;
    default:
        driverDialogs::runCompressionDialog(*this);
        break;
    }
    return 1;
}

void CaptureWindow::showFrame(const TBitmap& frame) {
    copyInto(m_shown, frame);
    update();
}

// The live picture runs while a driver is connected and overlay or preview is
// on, one frame per preview period.
void CaptureWindow::updateLiveTimer() {
    if (m_driver && (m_overlay || m_preview) && m_previewRate > 0) {
        // Starting a running timer begins its period again, so repeated calls with the same rate
        // would keep putting off the next frame.
        if (m_liveTimer.interval() != m_previewRate || !m_liveTimer.isActive())
            m_liveTimer.start(m_previewRate);
    } else {
        m_liveTimer.stop();
    }
}

void CaptureWindow::showLiveFrame() {
    // The newest frame ready, without waiting; it does not touch the frame buffer.
    if (m_driver && m_driver->readyFrame(m_liveFrame)) showFrame(m_liveFrame);
}

bool CaptureWindow::event(QEvent* event) {
    if (event->type() != CaptureMessageEvent::eventType()) return QWidget::event(event);
    auto* message = static_cast<CaptureMessageEvent*>(event);
    try {
        message->result = message->deliver(*this);
    } catch (...) {
        // Kept with its type for send() to throw again; if it escaped, TApplication::notify()
        // would show it and the sender would just read 0.
        message->error = std::current_exception();
    }
    return true;
}

void CaptureWindow::setMarks(std::vector<QPoint> points) {
    if (points.empty() && m_marks.empty()) return;
    m_marks = std::move(points);
    update();
}

void CaptureWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_shown.isNull()) return;
    if (m_scale) {
        painter.drawImage(rect(), m_shown);
        // The picture is already drawn to fit; this scale is for the marks below.
        painter.scale(double(width()) / m_shown.width(), double(height()) / m_shown.height());
    } else {
        painter.drawImage(0, 0, m_shown);
    }
    if (m_marks.empty()) return;
    // Each mark covers its frame pixel, whatever the scale: a square of side
    // 1 centred in the pixel.
    painter.setPen(QPen(Qt::red, 1.0, Qt::SolidLine, Qt::SquareCap));
    // Applied inside the scale, so the half is half a frame pixel: at scale 2, a mark at 10 is
    // centred on 21 and covers 20 to 22.
    painter.translate(0.5, 0.5);
    painter.drawPoints(m_marks.data(), int(m_marks.size()));
}

// wParam is there for watchers; the window acts only on deliver. The event refers to the caller's
// function object, which holds because sendEvent() returns after delivery. A filter that swallows
// the event leaves the result 0.
int CaptureHandle::send(CaptureMessage message, std::intptr_t wParam,
                        const CaptureMessageEvent::Delivery& deliver) const {
    if (!isWindow()) return 0;
    CaptureMessageEvent event(message, wParam, deliver);
    QCoreApplication::sendEvent(m_window.data(), &event);
    if (event.error) std::rethrow_exception(event.error);
    return event.result;
}

int CaptureHandle::driverConnect(int index) const {
    return send(CaptureMessage::DriverConnect, index,
                [index](CaptureWindow& w) { return w.driverConnect(index); });
}

int CaptureHandle::driverDisconnect() const {
    return send(CaptureMessage::DriverDisconnect, 0, [](CaptureWindow& w) {
        // Read first, as disconnecting clears it.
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
        // The setting is kept either way; 0 only reports that no driver is connected to show it.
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

bool CaptureHandle::setWindowPos(int x, int y, int width, int height) const {
    if (!isWindow()) return false;
    // Acts on the widget directly, so no capture message is sent.
    m_window->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    m_window->raise();
    return true;
}

CaptureHandle createCaptureWindow(const QString& windowName, int x, int y, int width, int height,
                                  QWidget* parent, const DriverRegistry& drivers,
                                  FrameClipboard& clipboard) {
    if (!parent) return {};
    // The parent owns the window and deletes it; the handle only watches. The window keeps
    // references to drivers and clipboard, so both must outlive it.
    auto* window = new CaptureWindow(windowName, parent, drivers, clipboard);
    window->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    window->raise();
    window->show();
    return CaptureHandle(window);
}
