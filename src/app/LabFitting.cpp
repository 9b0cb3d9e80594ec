/*
 * Fits a rule's bounds or learned model to masked pictures on a worker thread, and plots ROC and
 * precision–recall curves with the current setting marked. startMaskFit and startFolderFit differ
 * in how they supply pictures and masks; startFit runs both and posts progress, results and errors
 * back to the widget's thread. The counts a fit gathers replace those showPoint makes from the
 * lab's own picture, and stay in use until forgetCounts. m_worker is set from the start of a fit
 * until its finished handler runs, which limits the panel to one fit at a time.
 */
#include "app/LabFitting.h"

#include "base/Exceptions.h"
#include "imaging/SkinCurves.h"
#include "jobs/BatchInputs.h"
#include "jobs/BatchSettings.h"
#include "jobs/Fitting.h"
#include "jobs/PictureSteps.h"
#include "jobs/PictureWork.h"

#include <QComboBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace {

// Thrown through the fitting when the user stops it.
struct Stopped {};

// Enough points for a smooth small curve; each costs one sum of the counts.
constexpr int kCurvePoints = 41;

// The objectives offered: those without a level to choose.
constexpr const char* kObjectives[] = {"f1", "iou", "youden"};

// A null rule is allowed and counts as one that cannot be fitted, so callers need no check of
// their own.
bool fitsRule(const imaging::PixelRule* rule) {
    return rule && (rule->carriesModel || imaging::hasBoxFit(*rule));
}

// The histogram rule's values of a learned rule's: its threshold (the first
// value), then the model packed after the rule's own bounds.
std::vector<double> histogramValues(const imaging::PixelRule& rule, imaging::RuleBounds values) {
    // A rule with 3 bounds and 10 values gives 8 here: values[0], then the 7 after the bounds.
    // Without a packed model the result is the threshold alone, and without values it is a single
    // 0.
    std::vector<double> histogram = {values.empty() ? 0.0 : values[0]};
    if (values.size() > rule.bounds.size())
        histogram.insert(histogram.end(), values.begin() + std::ptrdiff_t(rule.bounds.size()),
                         values.end());
    return histogram;
}

// One plot of the curve in `area`: x and y of every point, and the marked one.
void drawPlot(QPainter& painter, const QRectF& area, const QString& title,
              const std::vector<QPointF>& points, const std::optional<QPointF>& marked) {
    painter.setPen(QPen(Qt::gray, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    painter.drawText(area.adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, title);
    auto place = [&](QPointF p) {
        // Points run from 0 to 1 on both axes, and y is turned over because widget coordinates
        // grow downwards. In an area 100 wide and high at (2, 2), the point (0.2, 0.9) lands at
        // (22, 12).
        return QPointF(area.left() + p.x() * area.width(), area.bottom() - p.y() * area.height());
    };
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(30, 90, 200), 1.5));
    // Starting at 1 means that an empty curve or a single point draws no line.
    for (std::size_t i = 1; i < points.size(); ++i)
        painter.drawLine(place(points[i - 1]), place(points[i]));
    if (marked) {
        painter.setPen(QPen(Qt::red, 1));
        painter.setBrush(Qt::red);
        painter.drawEllipse(place(*marked), 3.5, 3.5);
    }
}

double rateOf(std::int64_t part, std::int64_t whole) {
    // An empty class, such as a mask without any skin, gives a rate of 0 instead of a division by
    // zero.
    return whole > 0 ? double(part) / double(whole) : 0.0;
}

QPointF rocOf(const imaging::Scores& s) {
    // False positive rate across, true positive rate up: tp 80, fn 20, fp 30 and tn 270 give the
    // point (0.1, 0.8).
    return {rateOf(s.fp, s.fp + s.tn), rateOf(s.tp, s.tp + s.fn)};
}

QPointF prOf(const imaging::Scores& s) {
    return {s.recall, s.precision};
}

} // namespace

LabCurve::LabCurve(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(110);
}

void LabCurve::setCurve(std::vector<imaging::CurvePoint> points) {
    m_points = std::move(points);
    update();
}

void LabCurve::setPoint(std::optional<imaging::Scores> point) {
    m_point = point;
    update();
}

void LabCurve::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Two squares side by side, with 2 pixels at either end and 8 between them, 12 in all. A width
    // of 212 allows a side of 100, with the second plot running from 110 to 210; the height may
    // limit it further.
    const double side = std::min((width() - 12) / 2.0, height() - 4.0);
    if (side < 20) return;
    std::vector<QPointF> roc, pr;
    for (const imaging::CurvePoint& p : m_points) {
        roc.push_back(rocOf(p.scores));
        // A box that takes nothing has no precision: left out of its plot.
        if (p.scores.tp + p.scores.fp > 0) pr.push_back(prOf(p.scores));
    }
    // The points are joined in order, so they are sorted along x first. At equal x the ROC points
    // go upwards, as that curve rises; the precision–recall points below go downwards, as theirs
    // tends to fall.
    std::sort(roc.begin(), roc.end(), [](QPointF a, QPointF b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    std::sort(pr.begin(), pr.end(), [](QPointF a, QPointF b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() > b.y());
    });
    std::optional<QPointF> rocPoint, prPoint;
    if (m_point) rocPoint = rocOf(*m_point);
    // The marked point follows the same rule as the curve: no precision, no mark.
    if (m_point && m_point->tp + m_point->fp > 0) prPoint = prOf(*m_point);
    drawPlot(painter, QRectF(2, 2, side, side), QCoreApplication::translate("LabFitting", "ROC"),
             roc, rocPoint);
    drawPlot(painter, QRectF(side + 10, 2, side, side),
             QCoreApplication::translate("LabFitting", "P–R"), pr, prPoint);
}

LabFitting::LabFitting(QWidget* parent) : QGroupBox(tr("Fitting"), parent) {
    setObjectName(QStringLiteral("labFitting"));
    auto* column = new QVBoxLayout(this);
    auto* objectiveRow = new QHBoxLayout;
    objectiveRow->addWidget(new QLabel(tr("Objective:"), this));
    m_objective = new QComboBox(this);
    // The item's data holds the untranslated word that objective() parses, so the captions can be
    // translated freely. The colour space box works the same way.
    m_objective->addItem(tr("F1"), QString::fromLatin1(kObjectives[0]));
    m_objective->addItem(tr("IoU"), QString::fromLatin1(kObjectives[1]));
    m_objective->addItem(tr("Youden's J"), QString::fromLatin1(kObjectives[2]));
    objectiveRow->addWidget(m_objective, 1);
    column->addLayout(objectiveRow);
    m_modelRow = new QWidget(this);
    auto* modelRow = new QHBoxLayout(m_modelRow);
    modelRow->setContentsMargins(0, 0, 0, 0);
    modelRow->addWidget(new QLabel(tr("Colour space:"), m_modelRow));
    m_space = new QComboBox(m_modelRow);
    m_space->setObjectName(QStringLiteral("fitSpace"));
    m_space->addItem(tr("RGB"), QStringLiteral("rgb"));
    m_space->addItem(tr("YCrCb"), QStringLiteral("ycrcb"));
    m_space->addItem(tr("HSV"), QStringLiteral("hsv"));
    modelRow->addWidget(m_space, 1);
    modelRow->addWidget(new QLabel(tr("Levels:"), m_modelRow));
    m_levels = new QSpinBox(m_modelRow);
    m_levels->setObjectName(QStringLiteral("fitLevels"));
    m_levels->setRange(imaging::kHistogramLowestLevels, imaging::kHistogramHighestLevels);
    m_levels->setValue(imaging::kHistogramLowestLevels);
    m_levels->setToolTip(tr("Levels a channel of the learned colour model"));
    modelRow->addWidget(m_levels);
    column->addWidget(m_modelRow);
    auto* buttons = new QHBoxLayout;
    m_fitMask = new QPushButton(tr("fit to this mask"), this);
    m_fitMask->setObjectName(QStringLiteral("fitMaskButton"));
    m_fitFolder = new QPushButton(tr("fit to a folder…"), this);
    m_fitFolder->setObjectName(QStringLiteral("fitFolderButton"));
    buttons->addWidget(m_fitMask);
    buttons->addWidget(m_fitFolder);
    column->addLayout(buttons);
    auto* progressRow = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_cancel = new QPushButton(tr("Stop"), this);
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_cancel);
    column->addLayout(progressRow);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelFit(); });
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("fitResult"));
    m_result->setWordWrap(true);
    column->addWidget(m_result);
    m_curve = new LabCurve(this);
    m_curve->setObjectName(QStringLiteral("labCurve"));
    column->addWidget(m_curve);
    setRunning(false);
}

LabFitting::~LabFitting() {
    if (m_worker) {
        // The worker reads m_stop through this object, so it has to finish before the members go.
        // The flag is set first, or the wait would last for the whole fit.
        m_stop = true;
        m_worker->wait();
    }
}

QString LabFitting::resultText() const {
    return m_result->text();
}

imaging::FitObjective LabFitting::objective() const {
    return imaging::parseObjective(m_objective->currentData().toString().toStdString());
}

void LabFitting::setRunning(bool running) {
    m_progress->setVisible(running);
    m_cancel->setVisible(running);
    m_fitMask->setEnabled(!running);
    m_fitFolder->setEnabled(!running);
}

FitRequest LabFitting::request(const imaging::PixelRule& rule, imaging::TruthSkin skin) const {
    FitRequest request;
    // Only the address is kept, and the worker uses it throughout the fit, so the rule must
    // outlive the fit.
    request.rule = &rule;
    request.objective = objective();
    request.space = imaging::parseHistogramSpace(m_space->currentData().toString().toStdString());
    request.levels = m_levels->value();
    request.truthSkin = skin;
    return request;
}

void LabFitting::setRule(const imaging::PixelRule* rule) {
    const bool fits = fitsRule(rule);
    setVisible(fits);
    // The rule may be null here, which is why fits is tested first.
    m_modelRow->setVisible(fits && rule->carriesModel);
    // Visibility is settled before this return, so choosing the same rule again keeps its counts,
    // curve and result text.
    if (rule == m_rule) return;
    // A folder fit is for the rule it was started on.
    if (m_worker) m_stop = true;
    m_rule = fits ? rule : nullptr;
    forgetCounts();
    m_result->clear();
}

void LabFitting::forgetCounts() {
    // The tally is built from the counts, so the two go together. The emptied m_curveModel makes
    // showModelPoint draw its curve afresh once there are counts again.
    m_tally.reset();
    m_counts.reset();
    m_histogram.reset();
    m_curveModel.clear();
    m_curve->setCurve({});
    m_curve->setPoint(std::nullopt);
}

void LabFitting::takeCounts(std::unique_ptr<imaging::BoxCounts> counts,
                            imaging::RuleBounds around) {
    m_counts = std::move(counts);
    m_tally = std::make_unique<imaging::BoxTally>(*m_counts);
    // The curve is computed once for each set of counts, around the bounds of that moment. When
    // the bounds move later, only the marked point follows.
    m_curve->setCurve(imaging::boxCurve(*m_counts, around, kCurvePoints));
}

void LabFitting::showPoint(const imaging::PixelRule& rule, const TBitmap& source,
                           const TBitmap* truth, imaging::TruthSkin skin,
                           imaging::RuleBounds bounds) {
    if (rule.carriesModel) return showModelPoint(rule, source, truth, skin, bounds);
    if (!imaging::hasBoxFit(rule)) return;
    // Rules are told apart by address, so counts gathered for another rule are never used for this
    // one.
    if (m_counts && &m_counts->rule() != &rule) forgetCounts();
    // Source and truth are read only when there are no counts yet. After a picture or mask has
    // changed, forgetCounts must run first, or the point is still measured on the old pixels.
    // After a fit this is what keeps the point on the fitted pictures.
    if (!m_counts) {
        if (!truth || truth->width() != source.width() || truth->height() != source.height())
            return;
        auto counts = std::make_unique<imaging::BoxCounts>(rule);
        counts->add(source, *truth, skin);
        takeCounts(std::move(counts), bounds);
    }
    // The point of the bounds as the counts can tell them: each bound taken
    // up to the cut at or above it (exact for bounds on the cuts).
    m_curve->setPoint(m_tally->scores(m_tally->onCuts(bounds)));
}

// The histogram rule's curve over its threshold moved across the model its
// values carry, drawn again only when the model changes; the point is the
// threshold's. A rule without a learned model has no threshold to move, and
// the skin rule no curve (see the header).
void LabFitting::showModelPoint(const imaging::PixelRule& rule, const TBitmap& source,
                                const TBitmap* truth, imaging::TruthSkin skin,
                                imaging::RuleBounds values) {
    if (rule.command != "histogram") return;
    const std::vector<double> histogram = histogramValues(rule, values);
    imaging::HistogramModel model;
    if (!imaging::modelOfValues(histogram, model)) {
        // The curve goes but the histogram counts stay, so a model that arrives later can be
        // plotted without counting again.
        m_curveModel.clear();
        m_curve->setCurve({});
        m_curve->setPoint(std::nullopt);
        return;
    }
    if (!m_histogram) {
        if (!truth || truth->width() != source.width() || truth->height() != source.height())
            return;
        m_histogram = std::make_unique<imaging::HistogramCounts>();
        m_histogram->add(source, *truth, skin);
        // New counts need a new curve even if the model is the same, and an emptied copy forces
        // the comparison below to fail.
        m_curveModel.clear();
    }
    // The stored copy leaves out the threshold, so moving only the threshold keeps the curve and
    // shifts the point. The sizes are compared first because std::equal reads as many values from
    // the second range as the first one has.
    if (m_curveModel.size() + 1 != histogram.size() ||
        !std::equal(m_curveModel.begin(), m_curveModel.end(), histogram.begin() + 1)) {
        m_curve->setCurve(imaging::histogramCurve(*m_histogram, model, kCurvePoints));
        m_curveModel.assign(histogram.begin() + 1, histogram.end());
    }
    const double threshold = histogram[0];
    // The sweep is asked for one threshold, so its first entry is the point.
    m_curve->setPoint(imaging::histogramSweep(*m_histogram, model, {&threshold, 1}).at(0));
}

void LabFitting::showFit(const imaging::Scores& scores, double reached, int pictures) {
    m_result->setText(tr("Pictures fitted: %1. %2 reached %3 (F1 %4, precision %5, recall %6)")
                          .arg(pictures)
                          .arg(m_objective->currentText())
                          .arg(reached, 0, 'f', 4)
                          .arg(scores.f1, 0, 'f', 4)
                          .arg(scores.precision, 0, 'f', 4)
                          .arg(scores.recall, 0, 'f', 4));
}

void LabFitting::startMaskFit(const imaging::PixelRule& rule, const TBitmap& source,
                              const TBitmap& truth, imaging::TruthSkin skin,
                              std::function<void(const std::vector<double>&)> done,
                              std::function<void(const QString&)> failed) {
    // Copies: the lab's picture may be replaced (a camera frame) while the
    // fit runs.
    auto pair = std::make_shared<const std::pair<TBitmap, TBitmap>>(source, truth);
    startFit(
        rule, skin,
        [pair] {
            // One pair, so the index is ignored. The shared pointer is captured by value, which
            // keeps both bitmaps alive for as long as the worker can visit them.
            const FitPairs pairs = {1, [pair](std::size_t, const UsePair& use) {
                                        try {
                                            // Whatever is done with the pair happens inside this
                                            // call, so an invalid_argument from the fitting or the
                                            // counting also gets the prefix that tells the user to
                                            // look at the mask.
                                            use(pair->first, pair->second);
                                        } catch (const std::invalid_argument& e) {
                                            throw EInvalidGraphic(std::string("The mask: ") +
                                                                  e.what());
                                        }
                                    }};
            return pairs;
        },
        std::move(done), std::move(failed));
}

void LabFitting::startFolderFit(const imaging::PixelRule& rule, const QString& pictures,
                                const QString& masks, imaging::TruthSkin skin,
                                std::function<void(const std::vector<double>&)> done,
                                std::function<void(const QString&)> failed) {
    startFit(
        rule, skin,
        [pictures, masks, skin] {
            // This runs on the worker thread, so listing a large folder does not block the window,
            // and an error while listing is reported like one from the fit itself.
            BatchSettings settings;
            settings.truth = masks;
            settings.truthSkin = skin;
            auto inputs = std::make_shared<const std::vector<BatchInput>>(expandInputs({pictures}));
            const FitPairs pairs = {inputs->size(),
                                    [inputs, settings](std::size_t i, const UsePair& use) {
                                        const BatchInput& input = (*inputs)[i];
                                        // An input that could not be resolved ends the fit when it
                                        // is visited; it is not skipped.
                                        if (!input.error.isEmpty())
                                            throw EFOpenError(input.error.toStdString());
                                        // Picture and mask are read again on every visit and
                                        // dropped afterwards, so the memory used does not grow
                                        // with the size of the folder, at the price of reading the
                                        // files once per pass.
                                        const TBitmap picture = readPixels(input.path);
                                        use(picture, readMask(truthPath(settings, input), picture));
                                    }};
            return pairs;
        },
        std::move(done), std::move(failed));
}

void LabFitting::startFit(const imaging::PixelRule& rule, imaging::TruthSkin skin,
                          std::function<FitPairs()> open,
                          std::function<void(const std::vector<double>&)> done,
                          std::function<void(const QString&)> failed) {
    // A start during a running fit is ignored, and neither callback is called for it.
    if (m_worker) return;
    m_stop = false;
    const FitRequest fitting = request(rule, skin);
    // An empty range makes the bar show a busy state until the number of pictures is known.
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    setRunning(true);
    m_result->setText(tr("Counting…"));
    const imaging::PixelRule* fitted = &rule;
    m_worker = QThread::create([this, fitted, skin, fitting, open, done, failed] {
        // Widgets may be touched only on their own thread, so the worker posts its messages there,
        // and the callbacks run there too. A stop by the user changes the text but does not call
        // failed.
        auto fail = [this, failed](const QString& message, bool stopped) {
            QMetaObject::invokeMethod(
                this,
                [this, failed, message, stopped] {
                    m_result->setText(message);
                    if (failed && !stopped) failed(message);
                },
                Qt::QueuedConnection);
        };
        try {
            const FitPairs pairs = open();
            const int total = int(pairs.count);
            // Counting and checking; the skin rule searches in between.
            const int passes = searchesCandidates(*fitted) ? 3 : 2;
            QMetaObject::invokeMethod(
                this, [this, total, passes] { m_progress->setRange(0, passes * total); },
                Qt::QueuedConnection);
            // The search and its check are the CLI's (jobs/Fitting.h); the
            // counting pass also gathers the counts the curve is drawn from.
            std::shared_ptr<imaging::BoxCounts> counts;
            std::shared_ptr<imaging::HistogramCounts> histogram;
            if (!fitted->carriesModel)
                counts = std::make_shared<imaging::BoxCounts>(*fitted);
            else if (fitted->command == "histogram")
                histogram = std::make_shared<imaging::HistogramCounts>();
            bool counted = false;
            const VisitPair visit = [&](std::size_t i, const UsePair& use) {
                // The flag is looked at before each visit, so a stop takes effect between pictures
                // and not in the middle of one.
                if (m_stop) throw Stopped();
                pairs.visit(i, [&](const TBitmap& picture, const TBitmap& mask) {
                    use(picture, mask);
                    // Later passes visit the same pictures again. Once the counting step has
                    // reported all of them, counted stops them from being added a second time.
                    if (!counted && counts) counts->add(picture, mask, skin);
                    if (!counted && histogram) histogram->add(picture, mask, skin);
                });
            };
            const FitProgress progress = [&](const char* step, std::size_t done) {
                const std::string_view name = step;
                if (name == "counting" && done == std::size_t(total)) counted = true;
                // Each pass takes total steps of the bar. With 10 pictures and three passes,
                // searching picture 4 shows 14 and checking it shows 24; with two passes the check
                // starts at 10, so it shows 14.
                const int before = name == "counting"    ? 0
                                   : name == "searching" ? total
                                                         : (passes - 1) * total;
                const int shown = before + int(done);
                QMetaObject::invokeMethod(
                    this, [this, shown] { m_progress->setValue(shown); }, Qt::QueuedConnection);
            };
            const auto found =
                std::make_shared<const FittedRule>(fitRule(fitting, pairs.count, visit, progress));
            QMetaObject::invokeMethod(
                this,
                [this, found, counts, histogram, total, done] {
                    // The old counts go first, as they may come from the lab's picture or from an
                    // earlier fit.
                    forgetCounts();
                    if (counts)
                        takeCounts(std::make_unique<imaging::BoxCounts>(*counts), found->values);
                    // Only the counts are stored here. The curve also needs the model, so it is
                    // drawn when showPoint is next called with values that carry one.
                    if (histogram)
                        m_histogram = std::make_unique<imaging::HistogramCounts>(*histogram);
                    showFit(found->scores, found->reached, total);
                    // This runs before the finished handler clears m_worker, so a new fit started
                    // directly from done would be ignored.
                    done(found->values);
                },
                Qt::QueuedConnection);
        } catch (const Stopped&) {
            // Stopped has no base class, so the handlers for errors below would not catch it.
            fail(tr("Stopped"), true);
        } catch (const Exception& e) {
            fail(QString::fromStdString(e.message()), false);
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()), false);
        }
    });
    // The signal comes from the worker thread and is queued behind the calls posted above, so the
    // result or error is shown before the buttons are enabled again.
    connect(m_worker, &QThread::finished, this, [this] {
        m_worker->deleteLater();
        m_worker = nullptr;
        setRunning(false);
    });
    m_worker->start();
}

// Events have to be processed while waiting, because m_worker is cleared by a queued handler on
// this thread; blocking on the thread alone would never end the loop. The callbacks of the fit
// therefore run inside this call.
void LabFitting::waitForFit() {
    while (m_worker)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
