/*
 * Runs a head detection on the model's source bitmap after a frame is taken, then hands the marked
 * copy, outlines, position and score back to the model. The on/off state lives in the model alone:
 * the menu action and setFollowing write it there, and followingChanged brings the action in line.
 * One clock, started in the constructor, stamps the detection times, the rate samples and the
 * recorded lines, so their times can be subtracted from each other.
 */
#include "app/HeadFollower.h"

#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/Unit1Capture.h"
#include "app/WindowModel.h"
#include "base/Exceptions.h"
#include "imaging/PixelRules.h"

#include <QAction>
#include <QPoint>

#include <utility>
#include <vector>

namespace {

// One second in nanoseconds, the span that rates() averages over.
constexpr qint64 kRateWindowNs = 1'000'000'000;

const char kRecordFilter[] = "CSV (*.csv)";

} // namespace

HeadFollower::HeadFollower(WindowModel& model, QObject* parent) : QObject(parent), m_model(model) {
    setObjectName(QStringLiteral("headFollower"));
    m_follow = new QAction(QString::fromUtf8("即時追蹤頭部"), this);
    m_follow->setObjectName(QStringLiteral("followHead"));
    m_follow->setCheckable(true);
    connectHandler(m_follow, &QAction::toggled, this,
                   [this] { setFollowing(m_follow->isChecked()); });
    QObject::connect(&m_model, &WindowModel::followingChanged, this, [this](bool on) {
        // This can answer a change that began at the action itself. The loop ends here, since
        // setChecked emits toggled only when the state differs.
        m_follow->setChecked(on);
        // Old samples would stretch the time span across the pause and make the next rates too
        // low.
        m_samples.clear();
        // Off: the live picture goes back to the bare frames.
        if (!on) m_model.setHeadMarks({});
    });
    connectHandler(&m_model, &WindowModel::frameTaken, this, [this] { frameTaken(); });
    m_clock.start();
}

bool HeadFollower::following() const {
    return m_model.following();
}

void HeadFollower::setFollowing(bool on) {
    m_model.setFollowing(on);
}

void HeadFollower::frameTaken() {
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
    const TBitmap* frame = m_model.sourceBitmap.get();
    // Without a frame nothing is touched: the last result, the samples and the record stay as they
    // are.
    if (!frame || frame->empty()) return;
    const std::int32_t minRadius = m_model.typedMinRadius();
    const std::int32_t maxRadius = m_model.typedMaxRadius();

    const qint64 startNs = m_clock.nsecsElapsed();
    // The edge map the head detection searches: the same bounds as the
    // window's edge button.
    m_last = m_tracker.find(*frame, minRadius, maxRadius, m_model.headReduction(),
                            imaging::pixelRule("edge").defaults());
    // Taken right after find, so drawing and showing the result do not count as detection time.
    const qint64 detectionNs = m_clock.nsecsElapsed() - startNs;

    m_marked = *frame;
    m_tracker.draw(m_last, m_marked);
    m_model.showAsSource(m_marked);
    showMarks();
    m_model.showHeadPosition(m_last.x, m_last.y, m_last.radius);
    m_model.showHeadScore(m_last.score);
    ++m_framesFollowed;

    const qint64 nowNs = m_clock.nsecsElapsed();
    CaptureWindow* window = hCaptureWnd.window();
    // Zero when there is no window or no driver to ask. The value is a running total, and rates()
    // uses only its difference.
    const std::uint64_t delivered =
        window && window->driver() ? window->driver()->framesDelivered() : 0;
    m_samples.push_back({nowNs, delivered, detectionNs});
    // At least two samples stay, however old, so rates() still has a span when frames are slow:
    // frames 1.5 s apart keep two samples and give about 0.67 per second.
    while (m_samples.size() > 2 && nowNs - m_samples.front().atNs > kRateWindowNs)
        m_samples.pop_front();

    if (m_record.isOpen()) {
        // Counted from the start of the recording: a clock at 12.5 s with a start at 10 s writes
        // 2.500.
        const double seconds = double(nowNs - m_recordStartNs) / 1e9;
        m_record.write(QStringLiteral("%1,%2,%3,%4,%5\n")
                           .arg(seconds, 0, 'f', 3)
                           .arg(m_last.x)
                           .arg(m_last.y)
                           .arg(m_last.radius)
                           .arg(m_last.score)
                           .toUtf8());
        // Flushed line by line, so the frames recorded so far do not wait in the program's buffer.
        m_record.flush();
    }
    // Called last, so rates() and lastHead() already include this frame. The callback may be
    // unset.
    if (followed) followed();
}

// The outlines over the live picture, in the frame's coordinates.
void HeadFollower::showMarks() {
    std::vector<QPoint> points;
    for (const auto& [x, y] : m_tracker.ringPoints(m_last))
        points.emplace_back(x, y);
    m_model.setHeadMarks(std::move(points));
}

HeadFollower::Rates HeadFollower::rates() const {
    Rates rates;
    if (m_samples.empty()) return rates;
    qint64 detectionNs = 0;
    for (const Sample& sample : m_samples)
        detectionNs += sample.detectionNs;
    rates.detectionMs = double(detectionNs) / double(m_samples.size()) / 1e6;
    // One sample is enough for a detection time but not for a rate, so the two rates stay 0.
    if (m_samples.size() < 2) return rates;
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const double seconds = double(last.atNs - first.atNs) / 1e9;
    if (seconds <= 0) return rates;
    // The samples mark the ends of intervals, one fewer than their number: 31 samples over one
    // second are 30 frames per second.
    rates.shown = double(m_samples.size() - 1) / seconds;
    rates.delivered = double(last.delivered - first.delivered) / seconds;
    return rates;
}

void HeadFollower::startRecording(const QString& path) {
    // A QFile must be closed before it gets another name, so a running recording ends here, even
    // if the new file then fails to open.
    stopRecording();
    m_record.setFileName(path);
    if (!m_record.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw EFCreateError(formatMessage(messages::kCannotCreateFile, {path.toStdString()}));
    m_record.write(QByteArray(kRecordHeader) + '\n');
    m_record.flush();
    // Set after the header is written; the time column counts from this moment.
    m_recordStartNs = m_clock.nsecsElapsed();
}

void HeadFollower::stopRecording() {
    if (m_record.isOpen()) m_record.close();
}

void HeadFollower::chooseRecording() {
    const QString path = TApplication::instance()->dialogs().saveFileName(
        QString::fromUtf8("記錄頭部位置"), QStringLiteral("head.csv"),
        QString::fromLatin1(kRecordFilter));
    // Cancelling returns before startRecording, so a recording already running goes on.
    if (path.isEmpty()) return;
    startRecording(path);
}
