#include "app/LabHeadPage.h"

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/HeadFollower.h"
#include "app/LabHeadScore.h"
#include "app/LabLandscape.h"
#include "app/RuleCaptions.h"
#include "app/WindowModel.h"
#include "base/Exceptions.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadTracker.h"
#include "presets/Preset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace {

// The most heads the page shows at once: more would cover the picture.
constexpr int kMostHeadsShown = 10;
// The lines the pointer's explanation shows at once: its score and the face
// score's first parts.
constexpr int kPointLines = 8;

// The scale choices as the lab lists them.
QString scaleTitle(int reduction) {
    switch (reduction) {
    case 1:
        return QCoreApplication::translate("LabHeadPage", "Full size (1)");
    case 2:
        return QCoreApplication::translate("LabHeadPage", "Half size (1/2)");
    case 4:
        return QCoreApplication::translate("LabHeadPage", "Quarter size (1/4)");
    default:
        return QCoreApplication::translate("LabHeadPage", "Automatic");
    }
}

} // namespace

LabHeadPage::LabHeadPage(WindowModel& model, HeadFollower& follower, QWidget* parent)
    : QWidget(parent), m_model(model), m_follower(follower) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    m_minRadius = new QSpinBox(this);
    m_maxRadius = new QSpinBox(this);
    m_minRadius->setObjectName(QStringLiteral("minRadius"));
    m_maxRadius->setObjectName(QStringLiteral("maxRadius"));
    m_minRadius->setRange(presets::kRadiusLowest, kMaxRadius);
    m_maxRadius->setRange(presets::kRadiusLowest, kMaxRadius);
    m_minRadius->setKeyboardTracking(false);
    m_maxRadius->setKeyboardTracking(false);
    form->addRow(tr("Smallest radius"), m_minRadius);
    form->addRow(tr("Largest radius"), m_maxRadius);
    m_scale = new QComboBox(this);
    m_scale->setObjectName(QStringLiteral("headScale"));
    for (const int reduction : {1, 2, 4, kAutoReduction})
        m_scale->addItem(scaleTitle(reduction), reduction);
    form->addRow(tr("Search scale"), m_scale);
    m_radiusNote = new QLabel(this);
    m_radiusNote->setWordWrap(true);
    // Room for the longest note (two lines), so the page keeps its height
    // whichever scale is chosen.
    m_radiusNote->setMinimumHeight(2 * m_radiusNote->fontMetrics().lineSpacing());
    form->addRow(m_radiusNote);
    m_score = new LabHeadScore(m_model, this);
    form->addRow(m_score);
    auto* run = new QPushButton(ruleCaptions::labRuleName(ruleCaptions::kHeadCommand), this);
    form->addRow(run);
    connect(m_minRadius, &QSpinBox::valueChanged, this, [this] { radiusChanged(); });
    connect(m_maxRadius, &QSpinBox::valueChanged, this, [this] { radiusChanged(); });
    connect(m_scale, &QComboBox::currentIndexChanged, this, [this] {
        m_model.setHeadReduction(m_scale->currentData().toInt());
        radiusChanged();
    });
    // The command as its button runs it, reading Edit1 and Edit2.
    connect(run, &QPushButton::clicked, &m_model, &WindowModel::requestHeadDetection);

    // Following the head on every camera frame, and recording what it finds.
    m_follow = new QCheckBox(follower.followAction()->text(), this);
    m_follow->setObjectName(QStringLiteral("followHead"));
    m_follow->setChecked(m_model.following());
    connect(m_follow, &QCheckBox::toggled, &m_model, &WindowModel::setFollowing);
    connect(&m_model, &WindowModel::followingChanged, m_follow, &QCheckBox::setChecked);
    form->addRow(m_follow);
    m_record = new QCheckBox(tr("Record to a CSV file…"), this);
    m_record->setObjectName(QStringLiteral("recordHead"));
    form->addRow(m_record);
    connectHandler(m_record, &QCheckBox::toggled, this,
                   [this] { recordChanged(m_record->isChecked()); });
    m_rates = new QLabel(this);
    m_rates->setObjectName(QStringLiteral("followRates"));
    m_rates->setWordWrap(true);
    form->addRow(m_rates);
    follower.followed = [page = QPointer<LabHeadPage>(this)] {
        if (page && page->isVisible()) page->showRates();
    };
    showRates();

    // The page's own search of the source image, live.
    m_top = new QSpinBox(this);
    m_top->setObjectName(QStringLiteral("headTop"));
    m_top->setRange(1, kMostHeadsShown);
    m_top->setToolTip(tr("Show the best heads that do not overlap"));
    form->addRow(tr("Heads shown"), m_top);
    m_landscapeRadius = new QSpinBox(this);
    m_landscapeRadius->setObjectName(QStringLiteral("landscapeRadius"));
    m_landscapeRadius->setRange(0, kMaxRadius);
    m_landscapeRadius->setSpecialValueText(tr("the best head's"));
    m_landscapeRadius->setKeyboardTracking(false);
    form->addRow(tr("Landscape radius"), m_landscapeRadius);
    m_finding = new QLabel(this);
    m_finding->setObjectName(QStringLiteral("headFinding"));
    m_finding->setWordWrap(true);
    form->addRow(m_finding);
    m_marksButton = new QPushButton(tr("Load marked faces…"), this);
    m_marksButton->setObjectName(QStringLiteral("loadMarks"));
    form->addRow(m_marksButton);
    m_marksLine = new QLabel(this);
    m_marksLine->setObjectName(QStringLiteral("marksLine"));
    m_marksLine->setWordWrap(true);
    form->addRow(m_marksLine);
    connectHandler(m_marksButton, &QPushButton::clicked, this, [this] {
        const QString path = TApplication::instance()->dialogs().openFileName(
            tr("Load marked faces"), QString(), tr("Marked faces (*.json)"));
        if (!path.isEmpty()) loadMarkedFaces(path);
    });
    // The landscape is shown in the lab's picture column, beside the page:
    // text that changes here never moves it.
    m_landscape = new LabLandscape(this);
    m_landscape->hide();
    m_point = new QLabel(tr("Move the pointer over the landscape: the score of that centre and its "
                            "parts show here."),
                         this);
    m_point->setObjectName(QStringLiteral("headPoint"));
    m_point->setWordWrap(true);
    m_point->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_point->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A panel of fixed height, scrolling when a score has more parts than it
    // shows: the explanation's length changes as the pointer moves, and the
    // page around it must not.
    auto* pointPanel = new QScrollArea(this);
    pointPanel->setObjectName(QStringLiteral("headPointPanel"));
    pointPanel->setWidget(m_point);
    pointPanel->setWidgetResizable(true);
    pointPanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pointPanel->setFixedHeight(kPointLines * m_point->fontMetrics().lineSpacing() +
                               2 * pointPanel->frameWidth() + 4);
    form->addRow(pointPanel);
    m_landscape->hovered = [this](const QString& text) { m_point->setText(text); };

    connect(m_top, &QSpinBox::valueChanged, this, [this] { analyse(); });
    connect(m_landscapeRadius, &QSpinBox::valueChanged, this, [this] { analyse(); });
    connect(&m_model, &WindowModel::headOptionsChanged, this, [this] {
        showRadiusNote();
        analyse();
    });
    connect(&m_model, &WindowModel::radiusTextsChanged, this, [this] { analyse(); });
    connect(&m_model, &WindowModel::boundsChanged, this, [this](const QString& command) {
        // The face score asks the skin rule about each ellipse's inside.
        if (command.isEmpty() || command == QStringLiteral("hsv")) analyse();
    });
    // The window's button with a score of the table: what it found.
    connect(&m_model, &WindowModel::headFindingShown, this,
            [this](const imaging::HeadFinding& finding) { showFinding(finding); });
}

// The lab searches as the button would. A typed range or a number the search
// refuses is said here, where the result would be, rather than in an error
// box at every change: the button still reports it when it is pressed.
void LabHeadPage::analyse() {
    if (!isVisible() || m_model.detectionRunning()) return;
    const TBitmap* source = m_model.cleanSource();
    if (!source) return;
    try {
        const std::int32_t lowest = m_model.typedMinRadius();
        const std::int32_t highest = m_model.typedMaxRadius();
        m_landscape->analyse(*source, m_model.headScoreRow(), m_model.headSettings(lowest, highest),
                             m_model.headNumbers(), m_model.headMinScore(), m_top->value(),
                             m_landscapeRadius->value());
    } catch (const Exception& e) {
        m_landscape->clear();
        m_finding->setText(QString::fromStdString(e.message()));
        showMarks();
        return;
    }
    showFinding(m_landscape->finding());
    showMarks();
}

void LabHeadPage::loadMarkedFaces(const QString& path) {
    m_marked = facetruth::readFaceTruth(path);
    m_marksName = QFileInfo(path).fileName();
    showMarks();
}

QString LabHeadPage::marksText() const {
    return m_marksLine->text();
}

// The source picture's entry: the one whose name ends its path (a name under
// the marked folder, "office/a.png"), else the one of its file name alone.
void LabHeadPage::showMarks() {
    if (m_marksName.isEmpty()) return;
    const QString path = m_model.sourcePath();
    const facetruth::MarkedPicture* entry = nullptr;
    if (!path.isEmpty()) {
        for (const facetruth::MarkedPicture& marked : m_marked)
            if (path == marked.name || path.endsWith(QLatin1Char('/') + marked.name)) {
                entry = &marked;
                break;
            }
        const QString fileName = QFileInfo(path).fileName();
        for (std::size_t i = 0; !entry && i < m_marked.size(); ++i)
            if (QFileInfo(m_marked[i].name).fileName() == fileName) entry = &m_marked[i];
    }
    if (!entry) {
        m_landscape->setMarkedFaces(std::nullopt);
        m_marksLine->setText(
            path.isEmpty()
                ? tr("%1: the picture was not opened from a file").arg(m_marksName)
                : tr("%1 marks no faces for %2").arg(m_marksName, QFileInfo(path).fileName()));
        return;
    }
    m_landscape->setMarkedFaces(entry->boxes);
    const std::optional<imaging::HeadMatch> match = m_landscape->markedMatch();
    if (!match) {
        m_marksLine->setText(tr("%1: marked faces: %2").arg(m_marksName).arg(entry->boxes.size()));
        return;
    }
    m_marksLine->setText(tr("%1: %2 hit (green), %3 missed (blue boxes), %4 false heads (red)")
                             .arg(m_marksName)
                             .arg(match->hits)
                             .arg(match->misses)
                             .arg(match->falseHeads));
}

void LabHeadPage::showFinding(const imaging::HeadFinding& finding) {
    if (!finding.found) {
        QString text = HeadFollower::noHeadText();
        if (finding.searched)
            text += tr(" (closest score %1, threshold %2)")
                        .arg(finding.best.score)
                        .arg(m_model.headMinScore());
        m_finding->setText(text);
        return;
    }
    QStringList lines;
    for (std::size_t k = 0; k < finding.heads.size(); ++k) {
        const imaging::HeadAnswer& head = finding.heads[k];
        lines << tr("Head %1: at (%2, %3), radius %4, score %5")
                     .arg(k + 1)
                     .arg(head.x)
                     .arg(head.y)
                     .arg(head.radius)
                     .arg(head.score);
    }
    m_finding->setText(lines.join(QLatin1Char('\n')));
}

QString LabHeadPage::findingText() const {
    return m_finding->text();
}

QString LabHeadPage::pointText() const {
    return m_point->text();
}

// The largest radius the range may reach from `lowest` at the chosen scale.
int LabHeadPage::maxRadiusFor(int lowest) const {
    return int(std::min<std::int64_t>(
        kMaxRadius, std::int64_t(lowest) + presets::widestRadiusSpan(m_model.headReduction()) - 1));
}

void LabHeadPage::showValues() {
    m_score->showValues();
    const presets::Preset& preset = m_model.preset();
    {
        const QSignalBlocker block(m_scale);
        m_scale->setCurrentIndex(m_scale->findData(preset.headReduction));
    }
    setRange(preset.minRadius, preset.maxRadius);
}

void LabHeadPage::setRange(int lowest, int highest) {
    {
        const QSignalBlocker blockMin(m_minRadius);
        const QSignalBlocker blockMax(m_maxRadius);
        m_minRadius->setValue(lowest);
        m_maxRadius->setRange(lowest, maxRadiusFor(lowest));
        m_maxRadius->setValue(highest);
    }
    radiusChanged();
}

// The radius range: at most kOutlineCapacity radii at full size (more on a
// reduced picture), the smallest first. The largest radius can only be set
// within the range the detection takes, so the limit shows before the
// detection refuses it. The scale is the window's: its button and the live
// following search with it.
void LabHeadPage::radiusChanged() {
    const int lowest = m_minRadius->value();
    {
        const QSignalBlocker block(m_maxRadius);
        m_maxRadius->setRange(lowest, maxRadiusFor(lowest));
    }
    showRadiusNote();
    m_model.setRadiusRange(lowest, m_maxRadius->value());
}

void LabHeadPage::showRadiusNote() {
    const int lowest = m_minRadius->value();
    const int highest = m_maxRadius->value();
    const int reduction = m_model.headReduction();
    if (!m_model.headScoreRow().usesRadiusRange) {
        // The other scores plan their own sizes, from their numbers.
        m_radiusNote->setText(tr("%1 plans the head sizes it searches from its own numbers; the "
                                 "radii and the search scale above are not used.")
                                  .arg(QString::fromStdString(m_model.headScore())));
    } else if (reduction == kAutoReduction) {
        m_radiusNote->setText(tr("Automatic: reduced so that 25 radii cover heads from a tenth to "
                                 "half the picture's height; the radii above are not used."));
    } else if (reduction == 1) {
        m_radiusNote->setText(tr("%1 radii; at most %2 at a time (spacing at most 25).")
                                  .arg(highest - lowest + 1)
                                  .arg(kOutlineCapacity));
    } else {
        m_radiusNote->setText(tr("%1 radii, searched on the picture reduced %2 times; at most %3.")
                                  .arg(highest - lowest + 1)
                                  .arg(reduction)
                                  .arg(presets::widestRadiusSpan(reduction)));
    }
}

void LabHeadPage::syncRadiusFromEdits() {
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    try {
        lowest = m_model.typedMinRadius();
        highest = m_model.typedMaxRadius();
    } catch (const EConvertError&) {
        return;
    }
    if (lowest < presets::kRadiusLowest || highest < lowest || highest > kMaxRadius ||
        highest > maxRadiusFor(lowest))
        return;
    setRange(lowest, highest);
}

// The switch shows what happened: on only once a file is being written.
void LabHeadPage::recordChanged(bool on) {
    if (on && !m_follower.recording()) {
        try {
            m_follower.chooseRecording();
        } catch (...) {
            const QSignalBlocker block(m_record);
            m_record->setChecked(false);
            throw;
        }
    } else if (!on) {
        m_follower.stopRecording();
    }
    const QSignalBlocker block(m_record);
    m_record->setChecked(m_follower.recording());
}

void LabHeadPage::showRates() {
    const HeadFollower::Rates rates = m_follower.rates();
    m_rates->setText(tr("camera %1 frames/s, shown %2 frames/s, detection %3 ms/frame")
                         .arg(rates.delivered, 0, 'f', 1)
                         .arg(rates.shown, 0, 'f', 1)
                         .arg(rates.detectionMs, 0, 'f', 2));
}

QString LabHeadPage::ratesText() const {
    return m_rates->text();
}
