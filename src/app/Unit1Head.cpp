// The head detection command and its image methods: the window's side of the
// head search (labels, message pump, showing the images) and the guards that
// keep the outlines and images in place while a detection lets messages run.
#include "app/Unit1.h"

#include "app/TImage.h"
#include "base/Convert.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelRules.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

OutlineTable outlines;

namespace {

// The best match of the last detection.
BestMatch headMatch;

// How often the search lets messages run. It may pump at every tenth
// placement; the fast search reaches one every few microseconds, where a pump
// costs more than the search itself, so it pumps only when this much time has
// passed since the last one: still well over a hundred times a second.
constexpr qint64 kPumpIntervalNs = 4'000'000;

std::span<const EllipticalOutline> familyOf(std::int32_t minRadius, std::int32_t maxRadius) {
    const std::int64_t last = std::int64_t(maxRadius) - minRadius;
    if (last < 0) return {};
    return {outlines.data(), std::size_t(std::min<std::int64_t>(last + 1, kOutlineCapacity))};
}

} // namespace

// What the detection shows in the window: the result labels, the pump, the images.
class HeadDetectionView : public HeadSearchObserver {
public:
    explicit HeadDetectionView(TForm1& form) : m_form(form) { m_sinceLastPump.start(); }

    void labelsReset() override {
        const QString zero = QStringLiteral("0");
        setCaption(m_form.Label1, zero);
        setCaption(m_form.Label2, zero);
        setCaption(m_form.Label3, zero);
    }

    // Captions are set only where the window can show them (right before a
    // pump, and at the end): setting them at every placement would only cost.
    void placementScored(std::int32_t x, std::int32_t y, std::int32_t radius,
                         std::int32_t best) override {
        setCaption(m_form.Label1, QString::number(x));
        setCaption(m_form.Label2, QString::number(y));
        setCaption(m_form.Label3, QString::number(radius));
        setCaption(m_form.Label7, QString::number(best));
    }

    // Asked at every tenth placement, that is every few microseconds: the
    // clock is read at one call in kClockEvery only, which costs less than
    // the search itself and still pumps within a fraction of a millisecond
    // of the interval.
    bool messagesDue() override {
        if (++m_calls % kClockEvery != 0) return false;
        return m_sinceLastPump.nsecsElapsed() >= kPumpIntervalNs;
    }

    void letMessagesRun() override {
        QCoreApplication::processEvents();
        m_sinceLastPump.restart();
    }

    bool stopRequested() override { return m_form.m_pendingClose != TForm1::PendingClose::None; }

    void resultFound(std::int32_t x, std::int32_t y, std::int32_t radius) override {
        setCaption(m_form.Label1, QString::number(x));
        setCaption(m_form.Label2, QString::number(y));
        setCaption(m_form.Label3, QString::number(radius));
    }

private:
    static constexpr unsigned kClockEvery = 16;
    TForm1& m_form;
    QElapsedTimer m_sinceLastPump;
    unsigned m_calls = 0;
};

void TForm1::Button5Click(QObject*) {
    // A click handled inside a running detection's pump would rebuild the
    // outlines that detection is searching with: it is ignored.
    if (m_headDetectionRunning) return;

    minRadius = StrToInt(Edit1->text().toStdString());
    maxRadius = StrToInt(Edit2->text().toStdString());
    if (headReduction != 1) {
        runReducedHeadDetection();
        return;
    }
    // A range the table or the steps cannot hold is refused before anything
    // changes.
    checkRadiusRange(minRadius, maxRadius);

    m_headDetectionRunning = true;
    try {
        runHeadDetection();
    } catch (...) {
        finishHeadDetection();
        throw;
    }
    finishHeadDetection();
}

void TForm1::runHeadDetection() {
    // The outlines built so far, released however the detection ends (it
    // ends early when the window is being closed at a pump).
    struct Family {
        TForm1& form;
        std::int32_t built = 0;
        ~Family() {
            for (std::int32_t k = 0; k < built; ++k)
                form.freeOutline(outlines[std::size_t(k)]);
        }
    } family{*this};
    for (std::int32_t k = 0; k <= maxRadius - minRadius; ++k) {
        const std::int32_t radius = minRadius + k;
        makeEllipticalOutline(outlines[std::size_t(k)], radius, verticalSemiAxis(radius));
        family.built = k + 1;
    }

    HeadDetectionView view(*this);
    view.labelsReset();
    view.letMessagesRun();
    if (view.stopRequested()) return;
    headMatch = BestMatch{};
    smoothImage();
    view.letMessagesRun();
    if (view.stopRequested()) return;
    searchForHead();
    if (view.stopRequested()) return;
    view.resultFound(headMatch.bestX, headMatch.bestY, headMatch.bestIndex + minRadius);
}

// The detection on a reduced copy of the source image: the range is checked in
// the reduced picture's radii (a range of 50 radii is fine at ½), the work
// image shows the full picture's edge map as the described detection leaves
// it, and both images get the outlines at full size. It takes a few
// milliseconds, so it runs without letting messages run.
void TForm1::runReducedHeadDetection() {
    planHeadSearch(sourceBitmap->width(), sourceBitmap->height(), minRadius, maxRadius,
                   headReduction);
    HeadDetectionView view(*this);
    view.labelsReset();
    const HeadDetection head =
        detectHeadAtReduction(*sourceBitmap, *workBitmap, minRadius, maxRadius, headReduction,
                              imaging::pixelRule("edge").defaults());
    Image1->showBitmap(*sourceBitmap);
    Image2->showBitmap(*workBitmap);
    view.resultFound(head.x, head.y, head.radius);
    setCaption(Label7, QString::number(head.score));
}

void TForm1::finishHeadDetection() {
    m_headDetectionRunning = false;
    // An Exit or a close asked for during the detection takes effect now,
    // with the search over and its outlines released.
    switch (std::exchange(m_pendingClose, PendingClose::None)) {
    case PendingClose::Exit:
        Button3Click(Button3);
        break;
    case PendingClose::CloseBox:
        close();
        break;
    case PendingClose::None:
        break;
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_headDetectionRunning) {
        if (m_pendingClose == PendingClose::None) m_pendingClose = PendingClose::CloseBox;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::searchForHead() {
    HeadDetectionView view(*this);
    // The fast search, which scores every placement that may beat the best
    // with perimGrad, as the literal search scores them all.
    ::searchForHead(*sourceBitmap, *workBitmap, familyOf(minRadius, maxRadius), minRadius,
                    headMatch, view,
                    [this](const EllipticalOutline& o, std::int32_t cx, std::int32_t cy) {
                        return perimGrad(o, cx, cy);
                    });
    if (view.stopRequested()) return;
    displayEllipse();
}

std::int32_t TForm1::perimGrad(const EllipticalOutline& outline, std::int32_t cx, std::int32_t cy) {
    return ::perimGrad(*workBitmap, outline, cx, cy);
}

void TForm1::makeEllipticalOutline(EllipticalOutline& outline, std::int32_t a, std::int32_t b) {
    ::makeEllipticalOutline(outline, a, b);
}

void TForm1::freeOutline(EllipticalOutline& outline) {
    ::freeOutline(outline);
}

void TForm1::displayEllipse() {
    ::displayEllipse(*sourceBitmap, *workBitmap, familyOf(minRadius, maxRadius), headMatch);
    Image1->showBitmap(*sourceBitmap);
    Image2->showBitmap(*workBitmap);
}
