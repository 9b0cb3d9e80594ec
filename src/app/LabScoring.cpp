/*
 * Holds a ground-truth mask and measures a rule's result against it. setTruth, clearTruth and
 * pictureReplaced decide which mask is held; score then refreshes m_scored and m_scores, and
 * showScores turns that state into the text shown. Storing a mask computes nothing, so score has
 * to run afterwards before the figures speak for the new mask.
 */
#include "app/LabScoring.h"

#include "base/Exceptions.h"
#include "imaging/PlotCounts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString scoreText(double value) {
    return QString::number(value, 'f', 3);
}

} // namespace

LabScoring::LabScoring(QWidget* parent) : QGroupBox(tr("Ground truth"), parent) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_open = new QPushButton(tr("Open mask…"), this);
    m_truthName = new QLabel(tr("(none open)"), this);
    row->addWidget(m_open);
    row->addWidget(m_truthName, 1);
    layout->addLayout(row);
    m_blackIsSkin =
        new QCheckBox(tr("Black is skin in the mask (default: non-black is skin)"), this);
    m_showAgreement =
        new QCheckBox(tr("Show the agreement in the result: green TP, red FP, blue FN"), this);
    layout->addWidget(m_blackIsSkin);
    layout->addWidget(m_showAgreement);
    m_keep = new QCheckBox(tr("Keep the mask for the next picture of the same size"), this);
    m_keep->setObjectName(QStringLiteral("keepTruth"));
    layout->addWidget(m_keep);
    m_metrics = new QLabel(this);
    m_metrics->setObjectName(QStringLiteral("metrics"));
    m_metrics->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_metrics);
    showScores(false);
}

QString LabScoring::metricsText() const {
    return m_metrics->text();
}

void LabScoring::setTruth(TBitmap mask, const TBitmap& source, const QString& name) {
    // Compared before any member changes, so the throw leaves the earlier mask, name and scores as
    // they were.
    if (mask.width() != source.width() || mask.height() != source.height()) {
        throw Exception(
            tr("The mask is %1 × %2, the source image %3 × %4: their sizes must be the same")
                .arg(mask.width())
                .arg(mask.height())
                .arg(source.width())
                .arg(source.height())
                .toStdString());
    }
    m_truth = std::move(mask);
    m_hasTruth = true;
    m_name = name;
    m_truthName->setText(name);
}

// Resets the state first and the text last, because showScores reads m_hasTruth to choose its
// message. The check boxes keep their settings.
void LabScoring::clearTruth() {
    m_truth = TBitmap();
    m_hasTruth = false;
    m_scored = false;
    m_scores = {};
    m_name.clear();
    m_truthName->setText(tr("(none open)"));
    showScores(false);
}

void LabScoring::pictureReplaced(int width, int height) {
    if (!m_hasTruth) return;
    // With the box checked, a 640 × 480 mask survives a 640 × 480 picture but not a 640 × 360 one.
    // A kept mask leaves the old figures standing until the next score.
    if (m_keep->isChecked() && m_truth.width() == width && m_truth.height() == height) return;
    clearTruth();
}

std::optional<TBitmap> LabScoring::score(const imaging::PixelRule* rule, const TBitmap& source,
                                         const TBitmap& work, imaging::RuleBounds bounds) {
    if (!rule) {
        // Changes the text alone: m_scores and m_scored still describe the last rule scored.
        showScores(true);
        return std::nullopt;
    }
    // Tested again on each call, since this source need not be the one setTruth checked against. A
    // mismatch does not drop the mask, so a later source of the right size is scored again.
    m_scored =
        m_hasTruth && m_truth.width() == source.width() && m_truth.height() == source.height();
    std::optional<TBitmap> agreement;
    if (m_scored) {
        // Read off the result just written: the rule runs once per preview.
        // The agreement colours need the verdict of every pixel; the figures
        // alone are counted in one pass over the result and the mask.
        const bool blackIsSkin = m_blackIsSkin->isChecked();
        const imaging::TruthSkin skin =
            blackIsSkin ? imaging::TruthSkin::Black : imaging::TruthSkin::NonBlack;
        if (m_showAgreement->isChecked()) {
            const std::vector<std::uint8_t> predicted =
                imaging::predictedMask(*rule, source, work, bounds);
            // The figures and the colours come from the same predicted mask, so they cannot
            // disagree.
            m_scores = imaging::scoreAgainstTruth(predicted, m_truth, skin);
            agreement = imaging::agreementImage(predicted, m_truth, blackIsSkin);
        } else {
            m_scores = imaging::scoreResultAgainstTruth(*rule, source, work, bounds, m_truth, skin);
        }
    } else {
        // Keeps scores() from returning the figures of an earlier preview.
        m_scores = {};
    }
    showScores(false);
    return agreement;
}

void LabScoring::showScores(bool headDetection) {
    // This test comes first, so without a mask the head detection also gets the prompt to open
    // one.
    if (!m_hasTruth) {
        m_metrics->setText(tr("Open a mask of the source image's size to score."));
        return;
    }
    if (headDetection) {
        m_metrics->setText(tr("Head detection is not scored against a mask."));
        return;
    }
    if (!m_scored) {
        m_metrics->setText(tr("The mask and the source image differ in size: no scores."));
        return;
    }
    const imaging::Scores& s = m_scores;
    // The mask's name is filled into its own piece before the pieces are joined, so a "%1" within
    // a file name is not replaced by a later number.
    m_metrics->setText(
        tr("Against the mask %1\n").arg(m_name) +
        QStringLiteral("TP %1　FP %2　FN %3　TN %4\n").arg(s.tp).arg(s.fp).arg(s.fn).arg(s.tn) +
        tr("precision %1  recall %2\nF1 %3  IoU %4")
            .arg(scoreText(s.precision), scoreText(s.recall), scoreText(s.f1), scoreText(s.iou)));
}
