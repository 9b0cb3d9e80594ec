#include "app/CaptureWindow.h"

#include "app/Application.h"
#include "app/CaptureRecording.h"
#include "app/DriverDialogs.h"
#include "capture/VideoFiles.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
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

const char* const kUnplugged = QT_TRANSLATE_NOOP("CaptureWindow", "The camera is disconnected");

// A file's place and time: minutes, seconds to the hundredth, frame number.
QString playbackLabelOf(const VideoPlayer& file) {
    if (file.frameIndex() < 0) return {};
    const double time = std::max(file.frameTime(), 0.0);
    const int minutes = int(time / 60);
    QString label = QStringLiteral("%1:%2  #%3")
                        .arg(minutes)
                        .arg(time - minutes * 60, 5, 'f', 2, QLatin1Char('0'))
                        .arg(file.frameIndex() + 1);
    if (file.paused()) label += QStringLiteral("  ❚❚");
    return label;
}

// Where a picture of `size` lies in `area` with its aspect kept, centred.
QRect fittedRect(const QSize& size, const QRect& area) {
    const QSize fitted = size.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - fitted.width()) / 2,
                 area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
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
    m_liveTimer.setParent(this);
    QObject::connect(&m_liveTimer, &QTimer::timeout, this, [this] { showLiveFrame(); });
    m_returnWatch.setParent(this);
    QObject::connect(&m_returnWatch, &QTimer::timeout, this, [this] { lookForReturn(); });
}

CaptureWindow::~CaptureWindow() {
    // The window goes with the main window, as the program closes: no event
    // loop may be left to carry a message queued for later, so a recording
    // that cannot be finished (a full disk) is told now.
    if (m_recording && !m_recording->finish())
        if (TApplication* application = TApplication::instance())
            application->showException(m_recording->error());
}

VideoPlayer* CaptureWindow::videoFile() const {
    return dynamic_cast<VideoPlayer*>(m_driver.get());
}

int CaptureWindow::driverConnect(int index) {
    // A window holds one connection: a new one replaces the old.
    driverDisconnect();
    m_driver = m_drivers.connectDriver(index);
    if (!m_driver) return 0;
    m_driverIndex = index;
    m_notice.clear();
    m_fitted = videoFile() != nullptr;
    m_playbackLabel.clear();
    updateLiveTimer();
    update();
    return 1;
}

void CaptureWindow::driverDisconnect() {
    m_returnWatch.stop();
    if (m_recording) endRecording();
    m_driver.reset();
    updateLiveTimer(); // what was shown last stays shown
}

void CaptureWindow::noteLoss() {
    if (!m_driver || !m_driver->lost() || !m_driver->mayReturn() || m_returnWatch.isActive())
        return;
    m_notice = tr(kUnplugged);
    m_returnWatch.start(kReturnPollMs);
    update();
}

// A camera plugged in again at the index takes the lost one's place, at the
// size the lost one delivered: a camera may come back as another device (a
// new bus address), which knows nothing of what Preview asked of the old
// one. As Preview does, a camera that takes the size is connected again to
// settle into it.
void CaptureWindow::lookForReturn() {
    const VideoFormat wanted = m_driver ? m_driver->videoFormat() : VideoFormat{};
    std::unique_ptr<CaptureDriver> driver = m_drivers.connectDriver(m_driverIndex);
    if (!driver) return;
    const VideoFormat offered = driver->videoFormat();
    if (wanted.biWidth > 0 &&
        (offered.biWidth != wanted.biWidth ||
         std::abs(offered.biHeight) != std::abs(wanted.biHeight)) &&
        driver->setVideoFormat(wanted)) {
        driver.reset();
        driver = m_drivers.connectDriver(m_driverIndex);
        if (!driver) return;
    }
    m_returnWatch.stop();
    m_driver = std::move(driver);
    m_notice.clear();
    updateLiveTimer();
    update();
}

void CaptureWindow::startRecording(std::unique_ptr<CaptureRecording> recording) {
    if (m_recording) endRecording();
    m_recording = std::move(recording);
    update();
}

bool CaptureWindow::stopRecording() {
    return m_recording && endRecording();
}

bool CaptureWindow::endRecording() {
    const std::unique_ptr<CaptureRecording> recording = std::move(m_recording);
    update();
    if (recording->finish()) return true;
    // Told once the message under way is handled: the tick that found the
    // failure goes on, and no box opens inside a capture message.
    QTimer::singleShot(0, TApplication::instance(), [message = recording->error()] {
        TApplication::instance()->showException(message);
    });
    return false;
}

void CaptureWindow::record(const TBitmap& frame) {
    const bool kept = m_recording->choice().withMarks ? m_recording->record(composed(frame))
                                                      : m_recording->record(frame);
    if (!kept) endRecording();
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
    if (!m_driver) return 0;
    if (!m_driver->grabFrame(m_frameBuffer)) {
        noteLoss();
        return 0;
    }
    showFrame(m_frameBuffer);
    // The grabbed frames are recorded, each once: the live picture may show
    // a frame a grab hands out again.
    if (m_recording) record(m_frameBuffer);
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
    if (videoFile()) m_playbackLabel = playbackLabelOf(*videoFile());
    update();
}

void CaptureWindow::updatePlaybackLabel() {
    if (!videoFile()) return;
    m_playbackLabel = playbackLabelOf(*videoFile());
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
    if (!m_driver) return;
    if (m_driver->readyFrame(m_liveFrame)) {
        showFrame(m_liveFrame);
    } else {
        noteLoss();
    }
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
    if (m_shown.isNull()) {
        drawLabels(painter, rect(), rect(), fontMetrics().height());
        return;
    }
    QRect area = rect();
    if (m_scale) {
        if (m_fitted) area = fittedRect(m_shown.size(), rect());
        painter.drawImage(area, m_shown);
    } else {
        area = QRect(QPoint(0, 0), m_shown.size());
        painter.drawImage(0, 0, m_shown);
    }
    if (!m_marks.empty()) {
        painter.save();
        painter.translate(area.topLeft());
        painter.scale(double(area.width()) / m_shown.width(),
                      double(area.height()) / m_shown.height());
        // Each mark covers its frame pixel, whatever the scale: a square of
        // side 1 centred in the pixel.
        painter.setPen(QPen(Qt::red, 1.0, Qt::SolidLine, Qt::SquareCap));
        painter.translate(0.5, 0.5);
        painter.drawPoints(m_marks.data(), int(m_marks.size()));
        painter.restore();
    }
    drawLabels(painter, area, rect(), fontMetrics().height());
    drawRecordingMark(painter, area);
}

QString CaptureWindow::recordingLabel() const {
    if (!m_recording) return {};
    const int seconds = int(m_recording->seconds());
    return tr("REC %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// A red dot and the time recorded, at the picture's top left, so a running
// recording is never forgotten.
void CaptureWindow::drawRecordingMark(QPainter& painter, const QRect& area) const {
    const QString label = recordingLabel();
    if (label.isEmpty()) return;
    painter.save();
    const int textHeight = std::max(fontMetrics().height(), 8);
    const int margin = std::max(textHeight / 4, 2);
    const int dot = textHeight * 2 / 3;
    const QRect text = painter.fontMetrics().boundingRect(label);
    const QRect band(area.left() + margin, area.top() + margin, dot + text.width() + 4 * margin,
                     textHeight + 2 * margin);
    painter.fillRect(band, QColor(0, 0, 0, 160));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 0, 0));
    painter.drawEllipse(QRect(band.left() + margin, band.center().y() - dot / 2, dot, dot));
    painter.setPen(Qt::white);
    painter.drawText(band.adjusted(dot + 2 * margin, 0, -margin, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, label);
    painter.restore();
}

void CaptureWindow::drawLabels(QPainter& painter, const QRect& area, const QRect& room,
                               int textHeight) const {
    if (m_playbackLabel.isEmpty() && m_notice.isEmpty()) return;
    QFont font = painter.font();
    font.setPixelSize(std::max(textHeight, 8));
    painter.setFont(font);
    const int margin = std::max(textHeight / 4, 2);
    if (!m_playbackLabel.isEmpty()) {
        // Beneath the picture where the window leaves room (a file wider
        // than the window's shape), else on a dark band across its bottom,
        // readable on any picture.
        const int bandHeight = textHeight + 2 * margin;
        const bool below = room.contains(area) && room.bottom() - area.bottom() >= bandHeight;
        const QRect band(area.left(), below ? area.bottom() + 1 : area.bottom() + 1 - bandHeight,
                         area.width(), bandHeight);
        painter.fillRect(band, QColor(0, 0, 0, 160));
        painter.setPen(Qt::white);
        painter.drawText(band.adjusted(margin, 0, -margin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         m_playbackLabel);
    }
    if (!m_notice.isEmpty()) {
        const QRect box = painter.fontMetrics().boundingRect(m_notice).adjusted(
            -2 * margin, -margin, 2 * margin, margin);
        QRect place = box;
        place.moveCenter(area.center());
        painter.fillRect(place, QColor(0, 0, 0, 200));
        painter.setPen(Qt::yellow);
        painter.drawText(place, Qt::AlignCenter, m_notice);
    }
}

TBitmap CaptureWindow::composed(const TBitmap& frame) const {
    QImage picture;
    copyInto(picture, frame);
    if (picture.isNull()) return frame;
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(QPen(Qt::red, 1.0, Qt::SolidLine, Qt::SquareCap));
        painter.translate(0.5, 0.5);
        painter.drawPoints(m_marks.data(), int(m_marks.size()));
        painter.resetTransform();
        // Lettered as large, against the frame, as the window letters them.
        const int shownHeight = m_fitted && m_scale && height() > 0
                                    ? fittedRect(picture.size(), rect()).height()
                                    : picture.height();
        drawLabels(painter, picture.rect(), picture.rect(),
                   fontMetrics().height() * picture.height() / std::max(shownHeight, 1));
    }
    TBitmap result(frame.width(), frame.height());
    for (int y = 0; y < frame.height(); ++y)
        std::memcpy(result.row(y), picture.constScanLine(y), result.stride());
    return result;
}
