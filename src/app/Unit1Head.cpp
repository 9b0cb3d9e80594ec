// The head detection command and its image methods: the window's side of the
// head search (labels, message pump, showing the images) and the guards that
// keep the outlines and images in place while a detection lets messages run.
// The steps themselves are detectHead's, taken through the image methods.
#include "app/Unit1.h"

#include "app/TImage.h"
#include "base/Convert.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadScores.h"
#include "imaging/HeadTracker.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

OutlineTable outlines;

namespace {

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

// The detection with a head score other than the command's own: the chosen
// score's search over the source image (at its sizes, with its numbers and
// the lab's skin bounds), shown as the command shows its result. The work
// image becomes the source's edge map, the best answer's outline and the
// next larger one are drawn in red into both images (3 pixels down and right
// in the source), and the labels show its position, radius and score. An
// answer below the score's threshold is no head: nothing is drawn, the
// position and radius labels read 0 (no ring has radius 0) and the score
// label the best score the search came to, so it can be set against the
// threshold; the lab says 未找到頭部. The search is done before anything
// changes, so a refused number leaves images and labels as they were. It
// takes milliseconds and lets no messages run.
void runScoredHeadDetection(TForm1& form) {
    WindowModel& model = form.model();
    const imaging::HeadRequest request = model.headRequest(form.minRadius, form.maxRadius);
    const imaging::HeadFinding finding =
        imaging::findHeads(request, *form.sourceBitmap, *form.workBitmap);
    imaging::HeadDrawing().draw(request, finding, *form.sourceBitmap, *form.workBitmap);
    form.Image1->showBitmap(*form.sourceBitmap);
    form.Image2->showBitmap(*form.workBitmap);
    if (finding.found) {
        const imaging::HeadAnswer& head = finding.heads.front();
        model.showHeadPosition(head.x, head.y, head.radius);
        model.showHeadScore(head.score);
    } else {
        model.showHeadPosition(0, 0, 0);
        model.showHeadScore(finding.best.score);
    }
    model.showHeadFinding(finding);
}

} // namespace

// What the detection shows in the window: the result labels (through the
// model), the pump.
class HeadDetectionView : public HeadSearchObserver {
public:
    explicit HeadDetectionView(TForm1& form) : m_form(form) { m_sinceLastPump.start(); }

    void labelsReset() override { m_form.m_model.showHeadPosition(0, 0, 0); }

    // Captions are set only where the window can show them (right before a
    // pump, and at the end): setting them at every placement would only cost.
    void placementScored(std::int32_t x, std::int32_t y, std::int32_t radius,
                         std::int32_t best) override {
        m_form.m_model.showHeadPosition(x, y, radius);
        m_form.m_model.showHeadScore(best);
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
        m_form.m_model.showHeadPosition(x, y, radius);
    }

private:
    static constexpr unsigned kClockEvery = 16;
    TForm1& m_form;
    QElapsedTimer m_sinceLastPump;
    unsigned m_calls = 0;
};

// The detection's steps taken through the window's image methods, on its own
// images, outline table and best match.
class WindowDetectionSteps final : public HeadDetectionSteps {
public:
    explicit WindowDetectionSteps(TForm1& form) : m_form(form) {}

    void makeOutline(EllipticalOutline& outline, std::int32_t a, std::int32_t b) override {
        m_form.makeEllipticalOutline(outline, a, b);
    }
    void releaseOutline(EllipticalOutline& outline) override { m_form.freeOutline(outline); }
    void edgeMap(const TBitmap&, TBitmap&) override { m_form.smoothImage(); }

    // searchForHead, which ends with displayEllipse; every placement that
    // may beat the best is scored with perimGrad.
    std::int32_t searchAndDraw(TBitmap& source, TBitmap& work,
                               std::span<const EllipticalOutline> family, std::int32_t minRadius,
                               BestMatch& best, HeadSearchObserver& observer) override {
        const std::int32_t score =
            ::searchForHead(source, work, family, minRadius, best, observer,
                            [this](const EllipticalOutline& o, std::int32_t cx, std::int32_t cy) {
                                return m_form.perimGrad(o, cx, cy);
                            });
        if (observer.stopRequested()) return score;
        m_form.displayEllipse();
        observer.imagesDrawn();
        return score;
    }

private:
    TForm1& m_form;
};

void TForm1::Button5Click(QObject*) {
    // A click handled inside a running detection's pump would rebuild the
    // outlines that detection is searching with: it is ignored.
    if (m_model.detectionRunning()) return;
    // The ring goes into the source image; the lab keeps studying the
    // picture without it.
    m_model.keepCleanSource();

    minRadius = StrToInt(Edit1->text().toStdString());
    maxRadius = StrToInt(Edit2->text().toStdString());
    if (!m_model.headScoreRow().detectionCommand) {
        runScoredHeadDetection(*this);
        return;
    }
    if (m_model.headReduction() != 1) {
        runReducedHeadDetection();
        return;
    }

    m_model.setDetectionRunning(true);
    try {
        runHeadDetection();
    } catch (...) {
        finishHeadDetection();
        throw;
    }
    finishHeadDetection();
}

// A range the table or the steps cannot hold is refused before anything
// changes; the outlines are released however the detection ends (it ends
// early when the window is being closed at a pump).
void TForm1::runHeadDetection() {
    WindowDetectionSteps steps(*this);
    HeadDetectionView view(*this);
    detectHead(*sourceBitmap, *workBitmap, minRadius, maxRadius, steps, view, m_headMatch,
               outlines);
}

// The detection on a reduced copy of the source image: the range is checked in
// the reduced picture's radii (a range of 50 radii is fine at ½), the work
// image shows the full picture's edge map as the detection at full size
// leaves it, and both images get the outlines at full size. It takes a few
// milliseconds, so it runs without letting messages run.
void TForm1::runReducedHeadDetection() {
    // The command's score with the row's own numbers: the button's result
    // has no threshold.
    imaging::HeadRequest request;
    request.row = &m_model.headScoreRow();
    request.settings = m_model.headSettings(minRadius, maxRadius);
    planHeadSearch(sourceBitmap->width(), sourceBitmap->height(), minRadius, maxRadius,
                   request.settings.reduction);
    m_model.showHeadPosition(0, 0, 0);
    const imaging::HeadFinding finding = imaging::findHeads(request, *sourceBitmap, *workBitmap);
    imaging::HeadDrawing().draw(request, finding, *sourceBitmap, *workBitmap);
    const imaging::HeadAnswer& head = finding.best;
    Image1->showBitmap(*sourceBitmap);
    Image2->showBitmap(*workBitmap);
    m_model.showHeadPosition(head.x, head.y, head.radius);
    m_model.showHeadScore(head.score);
}

void TForm1::finishHeadDetection() {
    m_model.setDetectionRunning(false);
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
    if (m_model.detectionRunning()) {
        if (m_pendingClose == PendingClose::None) m_pendingClose = PendingClose::CloseBox;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::searchForHead() {
    HeadDetectionView view(*this);
    WindowDetectionSteps(*this).searchAndDraw(
        *sourceBitmap, *workBitmap, familyOf(minRadius, maxRadius), minRadius, m_headMatch, view);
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
    ::displayEllipse(*sourceBitmap, *workBitmap, familyOf(minRadius, maxRadius), m_headMatch);
    Image1->showBitmap(*sourceBitmap);
    Image2->showBitmap(*workBitmap);
}
