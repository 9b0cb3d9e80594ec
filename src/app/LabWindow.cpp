#include "app/LabWindow.h"

#include "app/Application.h"
#include "app/LabExplain.h"
#include "app/LabHeadPage.h"
#include "app/LabPlots.h"
#include "app/LabRulePage.h"
#include "app/LabScoring.h"
#include "app/LabSliders.h"
#include "app/RuleCaptions.h"
#include "app/WindowModel.h"
#include "imaging/PixelKernels.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

using imaging::PixelRule;

namespace {

const PixelRule* ruleOf(std::string_view command) {
    for (const PixelRule& rule : imaging::pixelRules())
        if (rule.command == command) return &rule;
    return nullptr;
}

const QString kPresetFilter = QStringLiteral("設定 (*.json)");

} // namespace

LabWindow::LabWindow(WindowModel& model, HeadFollower& follower, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_model(model) {
    setObjectName(QStringLiteral("labWindow"));
    setWindowTitle(QString::fromUtf8("實驗室"));

    auto* controls = new QVBoxLayout;

    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(QString::fromUtf8("規則："), this));
    m_ruleChoice = new QComboBox(this);
    m_ruleChoice->setObjectName(QStringLiteral("ruleChoice"));
    choice->addWidget(m_ruleChoice, 1);
    controls->addLayout(choice);

    m_stack = new QStackedWidget(this);
    for (const PixelRule& rule : imaging::pixelRules()) {
        m_pages.push_back(new LabRulePage(rule, m_model, this));
        m_ruleChoice->addItem(ruleCaptions::ruleCaption(rule.command, rule.name),
                              fromView(rule.command));
        m_stack->addWidget(m_pages.back());
    }
    m_headPage = new LabHeadPage(m_model, follower, this);
    m_ruleChoice->addItem(ruleCaptions::ruleCaption(kHeadCommand), fromView(kHeadCommand));
    m_stack->addWidget(m_headPage);
    controls->addWidget(m_stack);
    connect(m_ruleChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_stack->setCurrentIndex(index);
        TApplication::runHandler([this] {
            recountPlots();
            preview();
        });
    });
    connectHandler(&m_model, &WindowModel::boundsChanged, this,
                   [this](const QString& command) { boundsChanged(command); });

    auto* presetRow = new QHBoxLayout;
    auto* defaults = new QPushButton(QString::fromUtf8("預設值"), this);
    defaults->setObjectName(QStringLiteral("defaultsButton"));
    auto* load = new QPushButton(QString::fromUtf8("載入設定…"), this);
    auto* save = new QPushButton(QString::fromUtf8("儲存設定…"), this);
    presetRow->addWidget(defaults);
    presetRow->addWidget(load);
    presetRow->addWidget(save);
    controls->addLayout(presetRow);
    connectHandler(defaults, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    connectHandler(load, &QPushButton::clicked, this, [this] { loadPreset(); });
    connectHandler(save, &QPushButton::clicked, this, [this] { savePreset(); });

    m_liveFrames = new QCheckBox(QString::fromUtf8("攝影機執行時，每一格都預覽"), this);
    m_liveFrames->setChecked(true);
    connect(m_liveFrames, &QCheckBox::toggled, this, [this] { updateFrameHook(); });
    controls->addWidget(m_liveFrames);

    m_scoring = new LabScoring(this);
    controls->addWidget(m_scoring);
    connectHandler(m_scoring->openButton(), &QPushButton::clicked, this, [this] { openTruth(); });
    connectHandler(m_scoring->blackIsSkinBox(), &QCheckBox::toggled, this, [this] { preview(); });
    connectHandler(m_scoring->agreementBox(), &QCheckBox::toggled, this, [this] { preview(); });

    m_why =
        new QLabel(QString::fromUtf8("將指標移到來源或結果影像上，這裡會說明該像素的判斷。"), this);
    m_why->setObjectName(QStringLiteral("why"));
    m_why->setWordWrap(true);
    // Three lines: where and which colour, its values, the verdict.
    m_why->setMinimumHeight(3 * fontMetrics().lineSpacing() + 8);
    m_why->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_why->setTextInteractionFlags(Qt::TextSelectableByMouse);
    controls->addWidget(m_why);
    controls->addStretch(1);

    m_plots = new LabPlots(m_model, this);

    auto* columns = new QHBoxLayout(this);
    columns->addLayout(controls, 3);
    columns->addWidget(m_plots, 2);

    // The pointer over the images, and a new picture opened or dropped: the
    // open lab explains the pixel and follows the picture.
    connectHandler(&m_model, &WindowModel::pointerMoved, this, [this](int x, int y, bool inSource) {
        if (isVisible()) explainAt(x, y, inSource);
    });
    connectHandler(&m_model, &WindowModel::sourceReplaced, this, [this] {
        if (isVisible()) sourceChanged();
    });

    showValues();
}

LabWindow::~LabWindow() = default;

void LabWindow::selectRule(std::string_view command) {
    const int index = m_ruleChoice->findData(fromView(command));
    if (index < 0) throw std::out_of_range("no rule " + std::string(command) + " in the lab");
    m_ruleChoice->setCurrentIndex(index);
}

std::string LabWindow::currentCommand() const {
    return m_ruleChoice->currentData().toString().toStdString();
}

LabRulePage* LabWindow::currentPage() const {
    const int index = m_ruleChoice->currentIndex();
    return index >= 0 && std::size_t(index) < m_pages.size() ? m_pages[std::size_t(index)]
                                                             : nullptr;
}

const PixelRule* LabWindow::currentRule() const {
    const LabRulePage* page = currentPage();
    return page ? &page->rule() : nullptr;
}

QSlider* LabWindow::slider(int index) const {
    return m_pages.at(std::size_t(m_ruleChoice->currentIndex()))->slider(index);
}

QDoubleSpinBox* LabWindow::spinBox(int index) const {
    return m_pages.at(std::size_t(m_ruleChoice->currentIndex()))->spinBox(index);
}

// Puts the model's values into every control without running anything.
void LabWindow::showValues() {
    for (LabRulePage* page : m_pages)
        page->showValues();
    m_headPage->showValues();
}

// A bound moved on a page: the current rule previews with it; the Cr–Cb
// plane's box follows the CrCb rule's bounds whichever rule is shown.
void LabWindow::boundsChanged(const QString& command) {
    const PixelRule* rule = currentRule();
    if (rule && command == fromView(rule->command)) {
        preview();
        redrawBounds();
    } else if (command == QStringLiteral("crcb")) {
        redrawBounds();
    }
}

const presets::Preset& LabWindow::preset() const {
    return m_model.preset();
}

void LabWindow::applyPreset(const presets::Preset& preset) {
    m_model.applyPreset(preset);
    showValues();
    recountPlots();
    preview();
}

void LabWindow::restoreDefaults() {
    applyPreset(presets::defaultPreset());
}

void LabWindow::loadPreset() {
    const QString path = TApplication::instance()->dialogs().openFileName(
        QString::fromUtf8("載入設定"), m_lastFolder, kPresetFilter);
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    applyPreset(presets::loadPresetFile(path, imaging::pixelRules(), m_model.headScores()));
}

void LabWindow::savePreset() {
    const QString suggested =
        (m_lastFolder.isEmpty() ? QString() : m_lastFolder + QLatin1Char('/')) +
        QStringLiteral("preset.json");
    const QString path = TApplication::instance()->dialogs().saveFileName(
        QString::fromUtf8("儲存設定"), suggested, kPresetFilter);
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    presets::savePresetFile(m_model.preset(), path, m_model.headScores());
}

void LabWindow::openTruth() {
    const QString path = TApplication::instance()->dialogs().openFileName(
        QString::fromUtf8("開啟標準答案遮罩"), m_lastFolder,
        QString::fromUtf8("遮罩 (%1)").arg(extensionsFor(FormatUse::Image, "*.").join(' ')));
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    m_scoring->setTruth(readSourceImage(path), *m_model.sourceBitmap, QFileInfo(path).fileName());
    preview();
}

void LabWindow::setTruth(TBitmap mask) {
    m_scoring->setTruth(std::move(mask), *m_model.sourceBitmap, QString::fromUtf8("（已載入）"));
    preview();
}

const PixelRule* LabWindow::explainedRule() const {
    // The head detection searches the edge map: the pointer explains that.
    if (const PixelRule* rule = currentRule()) return rule;
    return ruleOf("edge");
}

void LabWindow::explainAt(int x, int y, bool inSource) {
    const TBitmap* source = m_model.sourceBitmap.get();
    const PixelRule* rule = explainedRule();
    if (!source || !rule) {
        m_why->setText(QString::fromUtf8("（指標不在來源影像上）"));
        return;
    }
    m_why->setText(
        pixelVerdictText(*rule, m_model.boundsOf(rule->command), *source, x, y, inSource));
}

QString LabWindow::whyText() const {
    return m_why->text();
}

void LabWindow::preview() {
    if (!m_model.sourceBitmap || !m_model.workBitmap) return;
    // A head detection lets messages run while it searches the edge map in
    // workBitmap: a slider moved meanwhile must not rewrite it under the
    // search. The next move after the detection shows the bounds.
    if (m_model.detectionRunning()) return;
    const PixelRule* rule = currentRule();
    if (!rule) {
        m_scoring->score(nullptr, {}, {}, {});
        m_headPage->analyse();
        return;
    }
    const TBitmap& source = *m_model.sourceBitmap;
    TBitmap& work = *m_model.workBitmap;
    const std::vector<double>& bounds = m_model.boundsOf(rule->command);
    const imaging::PixelKernels& kernels = imaging::pixelKernels();
    if (!m_prepared || !m_prepared->isFor(*rule, bounds, kernels))
        m_prepared.emplace(*rule, bounds, kernels);
    m_prepared->run(source, work);

    const std::optional<TBitmap> agreement = m_scoring->score(rule, source, work, bounds);
    m_model.showAsResult(agreement ? *agreement : work);
}

void LabWindow::sourceChanged() {
    recountPlots();
    preview();
}

void LabWindow::recountPlots() {
    m_plots->recount(explainedRule());
}

void LabWindow::redrawBounds() {
    m_plots->redrawBounds(explainedRule());
}

void LabWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_headPage->syncRadiusFromEdits();
    updateFrameHook();
    TApplication::runHandler([this] { recountPlots(); });
}

void LabWindow::hideEvent(QHideEvent* event) {
    updateFrameHook();
    QWidget::hideEvent(event);
}

// Follows the camera only while the lab is open and asked to: then every
// frame is previewed right after the tick that took it; otherwise a tick
// does its own steps only.
void LabWindow::updateFrameHook() {
    const bool wanted = isVisible() && m_liveFrames->isChecked();
    if (wanted && !m_frameHook) {
        m_frameHook = connect(&m_model, &WindowModel::frameTaken, this,
                              [this] { TApplication::runHandler([this] { sourceChanged(); }); });
    } else if (!wanted && m_frameHook) {
        disconnect(m_frameHook);
        m_frameHook = {};
    }
}
