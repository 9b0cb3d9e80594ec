#include "app/HeadFollower.h"

#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/Unit1Capture.h"
#include "app/WindowModel.h"
#include "base/Exceptions.h"
#include "capture/VideoFiles.h"
#include "imaging/PixelRules.h"

#include <QAction>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>

#include <utility>
#include <vector>

namespace {

// One second in nanoseconds, the span that rates() averages over.
constexpr qint64 kRateWindowNs = 1'000'000'000;

const char kRecordFilter[] = "CSV (*.csv)";

// The note's pixels, as dark pixels of the text drawn in the window's font at
// a size that reads on a 320 × 240 frame, set a few pixels in from the frame's
// top left corner. Drawn as marks, it shows wherever the ring would.
std::vector<QPoint> textPoints(const QString& text) {
    QFont font;
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 2, metrics.height() + 2,
                 QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(1, 1 + metrics.ascent(), text);
    }
    constexpr int kInset = 4;
    std::vector<QPoint> points;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x] < 128) points.emplace_back(x + kInset, y + kInset);
    }
    return points;
}

} // namespace

HeadFollower::HeadFollower(WindowModel& model, QObject* parent) : QObject(parent), m_model(model) {
    setObjectName(QStringLiteral("headFollower"));
    m_follow = new QAction(tr("Follow the head live"), this);
    m_follow->setObjectName(QStringLiteral("followHead"));
    m_follow->setCheckable(true);
    connectHandler(m_follow, &QAction::toggled, this,
                   [this] { setFollowing(m_follow->isChecked()); });
    QObject::connect(&m_model, &WindowModel::followingChanged, this, [this](bool on) {
        m_follow->setChecked(on);
        m_samples.clear();
        // Off: the live picture goes back to the bare frames.
        if (!on) m_model.setHeadMarks({});
    });
    connectHandler(&m_model, &WindowModel::frameTaken, this, [this] { frameTaken(); });
    // New options start a new following: the next frame is searched in full.
    QObject::connect(&m_model, &WindowModel::headOptionsChanged, this,
                     [this] { m_scored.reset(); });
    QObject::connect(&m_model, &WindowModel::radiusTextsChanged, this,
                     [this] { m_scored.reset(); });
    QObject::connect(&m_model, &WindowModel::boundsChanged, this, [this] { m_scored.reset(); });
    QObject::connect(&m_model, &WindowModel::followingChanged, this, [this] { m_scored.reset(); });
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
    if (!frame || frame->empty()) return;
    const std::int32_t minRadius = m_model.typedMinRadius();
    const std::int32_t maxRadius = m_model.typedMaxRadius();

    const qint64 startNs = m_clock.nsecsElapsed();
    findHead(*frame, minRadius, maxRadius);
    const qint64 detectionNs = m_clock.nsecsElapsed() - startNs;

    m_marked = *frame;
    m_drawing.draw(m_last, m_marked);
    if (m_last.radius == 0 && !m_model.headScoreRow().answersWhenNothingScores) {
        if (m_noHeadPoints.empty()) m_noHeadPoints = textPoints(noHeadText());
        for (const QPoint& p : m_noHeadPoints)
            m_marked.setPixel(p.x(), p.y(), clRed);
    }
    m_model.showAsSource(m_marked);
    showMarks();
    m_model.showHeadPosition(m_last.x, m_last.y, m_last.radius);
    m_model.showHeadScore(m_last.score);
    ++m_framesFollowed;

    const qint64 nowNs = m_clock.nsecsElapsed();
    CaptureWindow* window = hCaptureWnd.window();
    const std::uint64_t delivered =
        window && window->driver() ? window->driver()->framesDelivered() : 0;
    m_samples.push_back({nowNs, delivered, detectionNs});
    while (m_samples.size() > 2 && nowNs - m_samples.front().atNs > kRateWindowNs)
        m_samples.pop_front();

    if (m_record.isOpen()) {
        // A video file's line gives the frame's own number and time in the
        // file, so a line finds its frame again; a camera's, its count and
        // the time since recording began.
        const VideoPlayer* file = window ? window->videoFile() : nullptr;
        const bool inFile = file && file->frameIndex() >= 0;
        const double seconds =
            inFile ? std::max(file->frameTime(), 0.0) : double(nowNs - m_recordStartNs) / 1e9;
        const std::int64_t frame = inFile ? std::int64_t(file->frameIndex()) : m_framesRecorded;
        ++m_framesRecorded;
        m_record.write(QStringLiteral("%1,%2,%3,%4,%5,%6\n")
                           .arg(frame)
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

void HeadFollower::findHead(const TBitmap& frame, std::int32_t minRadius, std::int32_t maxRadius) {
    const imaging::HeadScoreRow& row = m_model.headScoreRow();
    if (!m_scored)
        m_scored.emplace(row, m_model.headSettings(minRadius, maxRadius), m_model.headNumbers());
    m_lastFollowed = m_scored->follow(frame);
    m_lastReduction = 1;
    if (m_lastFollowed.finding.found) {
        m_last = m_lastFollowed.shown;
        if (row.usesRadiusRange)
            m_lastReduction = planHeadSearch(frame.width(), frame.height(), minRadius, maxRadius,
                                             m_model.headReduction())
                                  .reduction;
    } else if (row.answersWhenNothingScores) {
        // Only a frame with no placement at all has no answer: nothing is
        // drawn, and the labels show the detection's start.
        m_last = imaging::HeadAnswer{};
    } else {
        m_last = imaging::HeadAnswer{};
        m_last.x = 0;
        m_last.y = 0;
        m_last.score = m_lastFollowed.finding.best.score;
    }
}

// The outlines over the live picture, in the frame's coordinates, or the
// note that the frame has no head.
void HeadFollower::showMarks() {
    if (m_last.radius == 0 && !m_model.headScoreRow().answersWhenNothingScores) {
        m_model.setHeadMarks(m_noHeadPoints);
        return;
    }
    std::vector<QPoint> points;
    for (const auto& [x, y] : m_drawing.ringPoints(m_last))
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
    stopRecording();
    m_record.setFileName(path);
    if (!m_record.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw EFCreateError(formatMessage(messages::kCannotCreateFile, {path.toStdString()}));
    m_record.write(QByteArray(kRecordHeader) + '\n');
    m_record.flush();
    m_recordStartNs = m_clock.nsecsElapsed();
    m_framesRecorded = 0;
}

void HeadFollower::stopRecording() {
    if (m_record.isOpen()) m_record.close();
}

void HeadFollower::chooseRecording() {
    const QString path = TApplication::instance()->dialogs().saveFileName(
        tr("Record head positions"), QStringLiteral("head.csv"),
        QString::fromLatin1(kRecordFilter));
    if (path.isEmpty()) return;
    startRecording(path);
}
