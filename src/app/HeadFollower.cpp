#include "app/HeadFollower.h"

#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "base/Convert.h"
#include "base/Exceptions.h"
#include "imaging/PixelRules.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QTimer>

#include <utility>
#include <vector>

namespace {

constexpr qint64 kRateWindowNs = 1'000'000'000;

const char kRecordFilter[] = "CSV (*.csv)";

// The edge map the head detection searches: the same bounds as the window's
// edge button.
const std::vector<double>& edgeBounds() {
    static const std::vector<double> bounds = imaging::pixelRule("edge").defaults();
    return bounds;
}

} // namespace

HeadFollower::HeadFollower(TForm1& form) : QObject(&form), m_form(form) {
    setObjectName(QStringLiteral("headFollower"));
    m_follow = new QAction(QString::fromUtf8("即時追蹤頭部"), &form);
    m_follow->setObjectName(QStringLiteral("followHead"));
    m_follow->setCheckable(true);
    connectHandler(m_follow, &QAction::toggled, this,
                   [this] { setFollowing(m_follow->isChecked()); });
    m_clock.start();
}

bool HeadFollower::following() const {
    return m_follow->isChecked();
}

void HeadFollower::setFollowing(bool on) {
    if (m_follow->isChecked() != on) m_follow->setChecked(on); // comes back here
    m_samples.clear();
    // Off: the live picture goes back to the bare frames.
    if (!on) {
        if (CaptureWindow* window = hCaptureWnd.window()) window->setMarks({});
    }
}

void HeadFollower::tickEnded() {
    if (!following()) return;
    // A range that cannot be searched is reported once, not at every frame:
    // following stops first.
    try {
        followFrame();
    } catch (...) {
        setFollowing(false);
        throw;
    }
}

void HeadFollower::followFrame() {
    if (!m_form.sourceBitmap || m_form.sourceBitmap->empty()) return;
    const std::int32_t minRadius = StrToInt(m_form.Edit1->text().toStdString());
    const std::int32_t maxRadius = StrToInt(m_form.Edit2->text().toStdString());

    const qint64 startNs = m_clock.nsecsElapsed();
    m_last = m_tracker.find(*m_form.sourceBitmap, minRadius, maxRadius, m_form.headReduction,
                            edgeBounds());
    const qint64 detectionNs = m_clock.nsecsElapsed() - startNs;

    m_marked = *m_form.sourceBitmap;
    m_tracker.draw(m_last, m_marked);
    m_form.Image1->showBitmap(m_marked);
    showMarks();
    setCaption(m_form.Label1, QString::number(m_last.x));
    setCaption(m_form.Label2, QString::number(m_last.y));
    setCaption(m_form.Label3, QString::number(m_last.radius));
    setCaption(m_form.Label7, QString::number(m_last.score));
    ++m_framesFollowed;

    const qint64 nowNs = m_clock.nsecsElapsed();
    CaptureWindow* window = hCaptureWnd.window();
    const std::uint64_t delivered =
        window && window->driver() ? window->driver()->framesDelivered() : 0;
    m_samples.push_back({nowNs, delivered, detectionNs});
    while (m_samples.size() > 2 && nowNs - m_samples.front().atNs > kRateWindowNs)
        m_samples.pop_front();

    if (m_record.isOpen()) {
        const double seconds = double(nowNs - m_recordStartNs) / 1e9;
        m_record.write(QStringLiteral("%1,%2,%3,%4,%5\n")
                           .arg(seconds, 0, 'f', 3)
                           .arg(m_last.x)
                           .arg(m_last.y)
                           .arg(m_last.radius)
                           .arg(m_last.score)
                           .toUtf8());
        m_record.flush();
    }
    if (followed) followed();
}

// The outlines over the live picture, in the frame's coordinates.
void HeadFollower::showMarks() {
    CaptureWindow* window = hCaptureWnd.window();
    if (!window) return;
    std::vector<QPoint> points;
    for (const auto& [x, y] : m_tracker.ringPoints(m_last))
        points.emplace_back(x, y);
    window->setMarks(std::move(points));
}

HeadFollower::Rates HeadFollower::rates() const {
    Rates rates;
    if (m_samples.empty()) return rates;
    qint64 detectionNs = 0;
    for (const Sample& sample : m_samples)
        detectionNs += sample.detectionNs;
    rates.detectionMs = double(detectionNs) / double(m_samples.size()) / 1e6;
    if (m_samples.size() < 2) return rates;
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const double seconds = double(last.atNs - first.atNs) / 1e9;
    if (seconds <= 0) return rates;
    rates.shown = double(m_samples.size() - 1) / seconds;
    rates.delivered = double(last.delivered - first.delivered) / seconds;
    return rates;
}

void HeadFollower::startRecording(const QString& path) {
    stopRecording();
    m_record.setFileName(path);
    if (!m_record.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw EFCreateError(formatMessage(messages::kCannotCreateFile, {path.toStdString()}));
    m_record.write(QByteArray(kRecordHeader) + '\n');
    m_record.flush();
    m_recordStartNs = m_clock.nsecsElapsed();
}

void HeadFollower::stopRecording() {
    if (m_record.isOpen()) m_record.close();
}

void HeadFollower::chooseRecording() {
    const QString path = TApplication::instance()->dialogs().saveFileName(
        QString::fromUtf8("記錄頭部位置"), QStringLiteral("head.csv"),
        QString::fromLatin1(kRecordFilter));
    if (path.isEmpty()) return;
    startRecording(path);
}
