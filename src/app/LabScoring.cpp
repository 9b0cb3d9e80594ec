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

LabScoring::LabScoring(QWidget* parent) : QGroupBox(QString::fromUtf8("標準答案"), parent) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_open = new QPushButton(QString::fromUtf8("開啟遮罩…"), this);
    m_truthName = new QLabel(QString::fromUtf8("（未開啟）"), this);
    row->addWidget(m_open);
    row->addWidget(m_truthName, 1);
    layout->addLayout(row);
    m_blackIsSkin =
        new QCheckBox(QString::fromUtf8("遮罩中黑色為膚色（預設：非黑色為膚色）"), this);
    m_showAgreement =
        new QCheckBox(QString::fromUtf8("在結果影像顯示比對：綠 TP、紅 FP、藍 FN"), this);
    layout->addWidget(m_blackIsSkin);
    layout->addWidget(m_showAgreement);
    m_keep = new QCheckBox(QString::fromUtf8("開啟下一張同樣大小的圖形時保留遮罩"), this);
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
    if (mask.width() != source.width() || mask.height() != source.height()) {
        throw Exception(QString::fromUtf8("遮罩是 %1 × %2，來源影像是 %3 × %4：大小必須相同")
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

void LabScoring::clearTruth() {
    m_truth = TBitmap();
    m_hasTruth = false;
    m_scored = false;
    m_scores = {};
    m_name.clear();
    m_truthName->setText(QString::fromUtf8("（未開啟）"));
    showScores(false);
}

void LabScoring::pictureReplaced(int width, int height) {
    if (!m_hasTruth) return;
    if (m_keep->isChecked() && m_truth.width() == width && m_truth.height() == height) return;
    clearTruth();
}

std::optional<TBitmap> LabScoring::score(const imaging::PixelRule* rule, const TBitmap& source,
                                         const TBitmap& work, imaging::RuleBounds bounds) {
    if (!rule) {
        showScores(true);
        return std::nullopt;
    }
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
            m_scores = imaging::scoreAgainstTruth(predicted, m_truth, skin);
            agreement = imaging::agreementImage(predicted, m_truth, blackIsSkin);
        } else {
            m_scores = imaging::scoreResultAgainstTruth(*rule, source, work, bounds, m_truth, skin);
        }
    } else {
        m_scores = {};
    }
    showScores(false);
    return agreement;
}

void LabScoring::showScores(bool headDetection) {
    if (!m_hasTruth) {
        m_metrics->setText(QString::fromUtf8("開啟與來源影像同樣大小的遮罩，即可計分。"));
        return;
    }
    if (headDetection) {
        m_metrics->setText(QString::fromUtf8("人臉偵測不以遮罩計分。"));
        return;
    }
    if (!m_scored) {
        m_metrics->setText(QString::fromUtf8("遮罩與來源影像大小不同，無法計分。"));
        return;
    }
    const imaging::Scores& s = m_scores;
    m_metrics->setText(
        QString::fromUtf8("對照遮罩 %1\n").arg(m_name) +
        QStringLiteral("TP %1　FP %2　FN %3　TN %4\n").arg(s.tp).arg(s.fp).arg(s.fn).arg(s.tn) +
        QString::fromUtf8("精確率 precision %1　召回率 recall %2\nF1 %3　IoU %4")
            .arg(scoreText(s.precision), scoreText(s.recall), scoreText(s.f1), scoreText(s.iou)));
}
