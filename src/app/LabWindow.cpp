#include "app/LabWindow.h"

#include "app/Application.h"
#include "app/CrCbPlaneView.h"
#include "app/HeadFollower.h"
#include "app/HistogramView.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "base/Convert.h"
#include "base/Exceptions.h"
#include "imaging/EllipticalOutline.h"
#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/RuleExplain.h"
#include "imaging/SkinDetection.h"
#include "pictures/ImageFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

using imaging::PixelRule;

namespace {

// The window's own words for the rules it knows: the captions of their
// buttons. A rule added to the table shows its own name.
// The scale choices as the lab lists them.
QString scaleTitle(int reduction) {
    switch (reduction) {
    case 1:
        return QString::fromUtf8("原尺寸 (1)");
    case 2:
        return QString::fromUtf8("縮小一半 (1/2)");
    case 4:
        return QString::fromUtf8("縮小到四分之一 (1/4)");
    default:
        return QString::fromUtf8("自動 (auto)");
    }
}

QString ruleTitle(std::string_view command, std::string_view name) {
    static const std::map<std::string_view, const char*> kTitles = {{"hsv", "膚色偵測(HSV)"},
                                                                    {"crcb", "膚色偵測(CrCb)"},
                                                                    {"bw", "黑白"},
                                                                    {"edge", "輪廓"},
                                                                    {"head", "人臉偵測(橢圓)"}};
    const auto found = kTitles.find(command);
    return found != kTitles.end() ? QString::fromUtf8(found->second)
                                  : QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QString boundTitle(std::string_view name) {
    static const std::map<std::string_view, const char*> kTitles = {
        {"hue-min", "H 最小（弧度）"}, {"hue-max", "H 最大（弧度）"}, {"saturation-min", "S 最小"},
        {"saturation-max", "S 最大"},  {"value-min", "V 最小"},       {"value-max", "V 最大"},
        {"cr-min", "Cr 最小"},         {"cr-max", "Cr 最大"},         {"cb-min", "Cb 最小"},
        {"cb-max", "Cb 最大"},         {"level", "紅色門檻"},         {"step", "邊緣門檻"}};
    const auto found = kTitles.find(name);
    return found != kTitles.end() ? QString::fromUtf8(found->second)
                                  : QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// What the rule's notes tell about its bounds.
const char* ruleNote(std::string_view command) {
    if (command == "hsv") return "H 是角度：最小大於最大時，範圍跨過 0\n（紅色膚色在 0 的兩側）。";
    if (command == "bw") return "紅色低於門檻為黑，其餘為白。";
    if (command == "edge") return "紅色差的總和高於門檻為邊緣（黑）。";
    return "";
}

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A slider moves in steps of 10^−decimals from the bound's lowest value.
double stepOf(const imaging::RuleBound& bound) {
    return std::pow(10.0, -bound.decimals);
}

int sliderPosition(const imaging::RuleBound& bound, double value) {
    return int(std::lround((value - bound.lowest) / stepOf(bound)));
}

// Bounds that share a preset key ("hue": its minimum and maximum) measure
// one channel; the channels the explainer reports come in the same order.
std::vector<std::vector<int>> channelGroups(const PixelRule& rule) {
    std::vector<std::string_view> keys;
    std::vector<std::vector<int>> groups;
    for (std::size_t i = 0; i < rule.bounds.size(); ++i) {
        const std::string_view key = rule.bounds[i].keyInPreset();
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) {
            keys.push_back(key);
            groups.push_back({int(i)});
        } else {
            groups[std::size_t(at - keys.begin())].push_back(int(i));
        }
    }
    return groups;
}

const PixelRule* ruleOf(std::string_view command) {
    for (const PixelRule& rule : imaging::pixelRules())
        if (rule.command == command) return &rule;
    return nullptr;
}

// The agreement colours: true positives green, false positives red, false
// negatives blue; true negatives white.
constexpr TColor kTruePositive = 0x00B000;
constexpr TColor kFalsePositive = 0x0000E0;
constexpr TColor kFalseNegative = 0xE00000;

QString scoreText(double value) {
    return QString::number(value, 'f', 3);
}

} // namespace

LabWindow::LabWindow(TForm1& form)
    : QWidget(&form, Qt::Tool), m_form(form), m_preset(presets::defaultPreset()) {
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
    const std::span<const PixelRule> rules = imaging::pixelRules();
    m_pages.resize(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        m_pages[i].rule = &rules[i];
        m_ruleChoice->addItem(ruleTitle(rules[i].command, rules[i].name),
                              fromView(rules[i].command));
        m_stack->addWidget(buildRulePage(m_pages[i]));
    }
    m_ruleChoice->addItem(ruleTitle(kHeadCommand, {}), fromView(kHeadCommand));
    m_stack->addWidget(buildHeadPage());
    controls->addWidget(m_stack);
    connect(m_ruleChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_stack->setCurrentIndex(index);
        TApplication::runHandler([this] {
            recountPlots();
            preview();
        });
    });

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

    auto* truthBox = new QGroupBox(QString::fromUtf8("標準答案"), this);
    auto* truthLayout = new QVBoxLayout(truthBox);
    auto* truthRow = new QHBoxLayout;
    auto* openTruthButton = new QPushButton(QString::fromUtf8("開啟遮罩…"), truthBox);
    m_truthName = new QLabel(QString::fromUtf8("（未開啟）"), truthBox);
    truthRow->addWidget(openTruthButton);
    truthRow->addWidget(m_truthName, 1);
    truthLayout->addLayout(truthRow);
    m_blackIsSkin =
        new QCheckBox(QString::fromUtf8("遮罩中黑色為膚色（預設：非黑色為膚色）"), truthBox);
    m_showAgreement =
        new QCheckBox(QString::fromUtf8("在結果影像顯示比對：綠 TP、紅 FP、藍 FN"), truthBox);
    truthLayout->addWidget(m_blackIsSkin);
    truthLayout->addWidget(m_showAgreement);
    m_metrics = new QLabel(truthBox);
    m_metrics->setObjectName(QStringLiteral("metrics"));
    m_metrics->setTextInteractionFlags(Qt::TextSelectableByMouse);
    truthLayout->addWidget(m_metrics);
    controls->addWidget(truthBox);
    connectHandler(openTruthButton, &QPushButton::clicked, this, [this] { openTruth(); });
    connectHandler(m_blackIsSkin, &QCheckBox::toggled, this, [this] { preview(); });
    connectHandler(m_showAgreement, &QCheckBox::toggled, this, [this] { preview(); });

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

    auto* plots = new QVBoxLayout;
    plots->addWidget(new QLabel(QString::fromUtf8("來源影像的直方圖（紅線：目前的界限）"), this));
    m_histograms = new HistogramView(this);
    plots->addWidget(m_histograms);
    plots->addWidget(
        new QLabel(QString::fromUtf8("Cr–Cb 平面（顏色越深像素越多；紅框：CrCb 範圍）"), this));
    m_plane = new CrCbPlaneView(this);
    plots->addWidget(m_plane, 1);

    auto* columns = new QHBoxLayout(this);
    columns->addLayout(controls, 3);
    columns->addLayout(plots, 2);

    m_form.Image1->installEventFilter(this);
    m_form.Image2->installEventFilter(this);
    m_form.Image1->setMouseTracking(true);
    m_form.Image2->setMouseTracking(true);
    // A picture opened by the button: the plots follow it (this runs after
    // the handler, connected later).
    connect(m_form.Button1, &QPushButton::clicked, this, [this] {
        if (isVisible()) TApplication::runHandler([this] { sourceChanged(); });
    });

    showValues();
    showScores();
}

QWidget* LabWindow::buildRulePage(RulePage& page) {
    auto* widget = new QWidget(this);
    auto* grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    const PixelRule& rule = *page.rule;
    for (std::size_t i = 0; i < rule.bounds.size(); ++i) {
        const imaging::RuleBound& bound = rule.bounds[i];
        auto* title = new QLabel(boundTitle(bound.name), widget);
        title->setToolTip(fromView(bound.meaning));
        auto* slider = new QSlider(Qt::Horizontal, widget);
        slider->setRange(0, sliderPosition(bound, bound.highest));
        slider->setMinimumWidth(160);
        auto* spin = new QDoubleSpinBox(widget);
        spin->setDecimals(bound.decimals);
        spin->setRange(bound.lowest, bound.highest);
        spin->setSingleStep(stepOf(bound));
        spin->setKeyboardTracking(false);
        slider->setObjectName(fromView(bound.name) + QStringLiteral("Slider"));
        spin->setObjectName(fromView(bound.name) + QStringLiteral("Spin"));
        grid->addWidget(title, int(i), 0);
        grid->addWidget(slider, int(i), 1);
        grid->addWidget(spin, int(i), 2);
        page.sliders.push_back(slider);
        page.spins.push_back(spin);

        connect(slider, &QSlider::valueChanged, this, [spin, bound](int position) {
            spin->setValue(bound.lowest + position * stepOf(bound));
        });
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, &page, i](double value) {
            TApplication::runHandler(
                [this, &page, i, value] { boundChanged(page, int(i), value); });
        });
    }
    const char* note = ruleNote(rule.command);
    if (*note) {
        auto* label = new QLabel(QString::fromUtf8(note), widget);
        grid->addWidget(label, int(rule.bounds.size()), 0, 1, 3);
    }
    grid->setRowStretch(int(rule.bounds.size()) + 1, 1);
    return widget;
}

QWidget* LabWindow::buildHeadPage() {
    auto* widget = new QWidget(this);
    auto* form = new QFormLayout(widget);
    form->setContentsMargins(0, 0, 0, 0);
    m_minRadius = new QSpinBox(widget);
    m_maxRadius = new QSpinBox(widget);
    m_minRadius->setObjectName(QStringLiteral("minRadius"));
    m_maxRadius->setObjectName(QStringLiteral("maxRadius"));
    m_minRadius->setRange(presets::kRadiusLowest, kMaxRadius);
    m_maxRadius->setRange(presets::kRadiusLowest, kMaxRadius);
    m_minRadius->setKeyboardTracking(false);
    m_maxRadius->setKeyboardTracking(false);
    form->addRow(QString::fromUtf8("自最小半徑"), m_minRadius);
    form->addRow(QString::fromUtf8("偵測至最大半徑"), m_maxRadius);
    m_scale = new QComboBox(widget);
    m_scale->setObjectName(QStringLiteral("headScale"));
    for (const int reduction : {1, 2, 4, kAutoReduction})
        m_scale->addItem(scaleTitle(reduction), reduction);
    form->addRow(QString::fromUtf8("搜尋尺寸"), m_scale);
    m_radiusNote = new QLabel(widget);
    m_radiusNote->setWordWrap(true);
    // Room for the longest note (two lines), so the page keeps its height
    // whichever scale is chosen.
    m_radiusNote->setMinimumHeight(2 * m_radiusNote->fontMetrics().lineSpacing());
    form->addRow(m_radiusNote);
    auto* run = new QPushButton(QString::fromUtf8("人臉偵測(橢圓)"), widget);
    form->addRow(run);
    connect(m_minRadius, &QSpinBox::valueChanged, this, [this] { radiusChanged(); });
    connect(m_maxRadius, &QSpinBox::valueChanged, this, [this] { radiusChanged(); });
    connect(m_scale, &QComboBox::currentIndexChanged, this, [this] {
        m_preset.headReduction = m_scale->currentData().toInt();
        radiusChanged();
    });
    // The command as its button runs it, reading Edit1 and Edit2.
    connectHandler(run, &QPushButton::clicked, this,
                   [this] { m_form.Button5Click(m_form.Button5); });

    // Following the head on every camera frame, and recording what it finds.
    HeadFollower& follower = *m_form.headFollower();
    m_follow = new QCheckBox(follower.followAction()->text(), widget);
    m_follow->setObjectName(QStringLiteral("followHead"));
    m_follow->setChecked(follower.following());
    connect(m_follow, &QCheckBox::toggled, follower.followAction(), &QAction::setChecked);
    connect(follower.followAction(), &QAction::toggled, m_follow, &QCheckBox::setChecked);
    form->addRow(m_follow);
    m_record = new QCheckBox(QString::fromUtf8("記錄到 CSV 檔…"), widget);
    m_record->setObjectName(QStringLiteral("recordHead"));
    form->addRow(m_record);
    connectHandler(m_record, &QCheckBox::toggled, this,
                   [this] { recordChanged(m_record->isChecked()); });
    m_rates = new QLabel(widget);
    m_rates->setObjectName(QStringLiteral("followRates"));
    form->addRow(m_rates);
    follower.followed = [lab = QPointer<LabWindow>(this)] {
        if (lab && lab->isVisible()) lab->showRates();
    };
    showRates();
    return widget;
}

// The switch shows what happened: on only once a file is being written.
void LabWindow::recordChanged(bool on) {
    HeadFollower& follower = *m_form.headFollower();
    if (on && !follower.recording()) {
        try {
            follower.chooseRecording();
        } catch (...) {
            const QSignalBlocker block(m_record);
            m_record->setChecked(false);
            throw;
        }
    } else if (!on) {
        follower.stopRecording();
    }
    const QSignalBlocker block(m_record);
    m_record->setChecked(follower.recording());
}

void LabWindow::showRates() {
    const HeadFollower::Rates rates = m_form.headFollower()->rates();
    m_rates->setText(QString::fromUtf8("攝影機 %1 格/秒，顯示 %2 格/秒，偵測 %3 毫秒/格")
                         .arg(rates.delivered, 0, 'f', 1)
                         .arg(rates.shown, 0, 'f', 1)
                         .arg(rates.detectionMs, 0, 'f', 2));
}

QString LabWindow::ratesText() const {
    return m_rates->text();
}

void LabWindow::selectRule(std::string_view command) {
    const int index = m_ruleChoice->findData(fromView(command));
    if (index < 0) throw std::out_of_range("no rule " + std::string(command) + " in the lab");
    m_ruleChoice->setCurrentIndex(index);
}

std::string LabWindow::currentCommand() const {
    return m_ruleChoice->currentData().toString().toStdString();
}

const PixelRule* LabWindow::currentRule() const {
    const int index = m_ruleChoice->currentIndex();
    return index >= 0 && std::size_t(index) < m_pages.size() ? m_pages[std::size_t(index)].rule
                                                             : nullptr;
}

QSlider* LabWindow::slider(int index) const {
    const int page = m_ruleChoice->currentIndex();
    return m_pages.at(std::size_t(page)).sliders.at(std::size_t(index));
}

QDoubleSpinBox* LabWindow::spinBox(int index) const {
    const int page = m_ruleChoice->currentIndex();
    return m_pages.at(std::size_t(page)).spins.at(std::size_t(index));
}

// Puts the preset's values into every control without running anything.
void LabWindow::showValues() {
    for (RulePage& page : m_pages) {
        const std::span<const double> values = presets::boundsOf(m_preset, *page.rule);
        for (std::size_t i = 0; i < page.spins.size(); ++i) {
            const QSignalBlocker blockSpin(page.spins[i]);
            const QSignalBlocker blockSlider(page.sliders[i]);
            page.spins[i]->setValue(values[i]);
            page.sliders[i]->setValue(sliderPosition(page.rule->bounds[i], values[i]));
        }
    }
    const QSignalBlocker blockMin(m_minRadius);
    const QSignalBlocker blockMax(m_maxRadius);
    const QSignalBlocker blockScale(m_scale);
    m_scale->setCurrentIndex(m_scale->findData(m_preset.headReduction));
    m_minRadius->setValue(m_preset.minRadius);
    m_maxRadius->setRange(m_preset.minRadius, maxRadiusFor(m_preset.minRadius));
    m_maxRadius->setValue(m_preset.maxRadius);
    radiusChanged();
}

void LabWindow::boundChanged(RulePage& page, int index, double value) {
    {
        const QSignalBlocker block(page.sliders[std::size_t(index)]);
        page.sliders[std::size_t(index)]->setValue(
            sliderPosition(page.rule->bounds[std::size_t(index)], value));
    }
    m_preset.bounds[std::string(page.rule->command)][std::size_t(index)] = value;
    if (page.rule == currentRule()) {
        preview();
        redrawBounds();
    } else if (page.rule->command == "crcb") {
        redrawBounds();
    }
}

// The largest radius the range may reach from `lowest` at the lab's scale.
int LabWindow::maxRadiusFor(int lowest) const {
    return int(std::min<std::int64_t>(
        kMaxRadius, std::int64_t(lowest) + presets::widestRadiusSpan(m_preset.headReduction) - 1));
}

// The radius range: at most kOutlineCapacity radii at full size (more on a
// reduced picture), the smallest first. The largest radius can only be set
// within the range the detection takes, so the limit shows before the
// detection refuses it. The scale is the window's: its button and the live
// following search with it.
void LabWindow::radiusChanged() {
    const int lowest = m_minRadius->value();
    {
        const QSignalBlocker block(m_maxRadius);
        m_maxRadius->setRange(lowest, maxRadiusFor(lowest));
    }
    const int highest = m_maxRadius->value();
    m_preset.minRadius = lowest;
    m_preset.maxRadius = highest;
    const int reduction = m_preset.headReduction;
    m_form.headReduction = reduction;
    if (reduction == kAutoReduction) {
        m_radiusNote->setText(QString::fromUtf8(
            "自動：縮小到 25 個半徑涵蓋高為畫面十分之一到一半的頭；不用上面的半徑。"));
    } else if (reduction == 1) {
        m_radiusNote->setText(QString::fromUtf8("共 %1 個半徑；一次最多 %2 個（間距最大25）。")
                                  .arg(highest - lowest + 1)
                                  .arg(kOutlineCapacity));
    } else {
        m_radiusNote->setText(
            QString::fromUtf8("共 %1 個半徑，在縮小 %2 倍的畫面上搜尋；最多 %3 個。")
                .arg(highest - lowest + 1)
                .arg(reduction)
                .arg(presets::widestRadiusSpan(reduction)));
    }
    m_form.Edit1->setText(QString::number(lowest));
    m_form.Edit2->setText(QString::number(highest));
}

// Edit1 and Edit2 may have been typed into: the lab starts from them when
// they hold a range it can show.
void LabWindow::syncRadiusFromEdits() {
    try {
        const std::int32_t lowest = StrToInt(m_form.Edit1->text().toStdString());
        const std::int32_t highest = StrToInt(m_form.Edit2->text().toStdString());
        if (lowest < presets::kRadiusLowest || highest < lowest || highest > kMaxRadius ||
            highest > maxRadiusFor(lowest))
            return;
        m_preset.minRadius = lowest;
        m_preset.maxRadius = highest;
    } catch (const EConvertError&) {
        return;
    }
    const QSignalBlocker blockMin(m_minRadius);
    const QSignalBlocker blockMax(m_maxRadius);
    m_minRadius->setValue(m_preset.minRadius);
    m_maxRadius->setRange(m_preset.minRadius, maxRadiusFor(m_preset.minRadius));
    m_maxRadius->setValue(m_preset.maxRadius);
    radiusChanged();
}

void LabWindow::applyPreset(const presets::Preset& preset) {
    m_preset = preset;
    showValues();
    recountPlots();
    preview();
}

void LabWindow::restoreDefaults() {
    applyPreset(presets::defaultPreset());
}

void LabWindow::loadPreset() {
    const QString path = TApplication::instance()->dialogs().openFileName(
        QString::fromUtf8("載入設定"), m_lastFolder, QString::fromUtf8("設定 (*.json)"));
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    applyPreset(presets::loadPresetFile(path));
}

void LabWindow::savePreset() {
    const QString suggested =
        (m_lastFolder.isEmpty() ? QString() : m_lastFolder + QLatin1Char('/')) +
        QStringLiteral("preset.json");
    const QString path = TApplication::instance()->dialogs().saveFileName(
        QString::fromUtf8("儲存設定"), suggested, QString::fromUtf8("設定 (*.json)"));
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    presets::savePresetFile(m_preset, path);
}

void LabWindow::openTruth() {
    const QString path = TApplication::instance()->dialogs().openFileName(
        QString::fromUtf8("開啟標準答案遮罩"), m_lastFolder,
        QString::fromUtf8("遮罩 (*.png *.bmp *.jpg *.jpeg *.ppm)"));
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    setTruth(readSourceImage(path));
    m_truthName->setText(QFileInfo(path).fileName());
}

void LabWindow::setTruth(TBitmap mask) {
    const TBitmap& source = *m_form.sourceBitmap;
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
    m_truthName->setText(QString::fromUtf8("（已載入）"));
    preview();
}

const PixelRule* LabWindow::explainedRule() const {
    // The head detection searches the edge map: the pointer explains that.
    if (const PixelRule* rule = currentRule()) return rule;
    return ruleOf("edge");
}

void LabWindow::explainAt(int x, int y, bool inSource) {
    const TBitmap* source = m_form.sourceBitmap.get();
    const PixelRule* rule = explainedRule();
    if (!source || !rule || x < 0 || y < 0 || x >= source->width() || y >= source->height()) {
        m_why->setText(QString::fromUtf8("（指標不在來源影像上）"));
        return;
    }
    const std::span<const double> bounds = presets::boundsOf(m_preset, *rule);
    const ColourWord colour = source->pixel(x, y);
    QString text =
        QString::fromUtf8("(%1, %2)　顏色 0x%3").arg(x).arg(y).arg(colour, 8, 16, QLatin1Char('0'));

    imaging::Explanation why;
    if (rule->literalColour) {
        why = imaging::explainColour(*rule, std::uint8_t(colour & 0xFF),
                                     std::uint8_t(colour >> 8 & 0xFF),
                                     std::uint8_t(colour >> 16 & 0xFF), bounds);
    } else {
        // The edge map at (x, y) looks at the source pixel three to the right
        // and down: over the source, explain the map pixel that looks here.
        const int shift = inSource ? imaging::edges::kShift : 0;
        why = imaging::explainEdge(*source, x - shift, y - shift, bounds);
    }
    QStringList values;
    for (const imaging::ChannelValue& channel : why.channels)
        values << QStringLiteral("%1 %2").arg(fromView(channel.name),
                                              QString::number(channel.value, 'f', 3));
    text += QStringLiteral("\n") + values.join(QString::fromUtf8("　"));

    QString verdict;
    if (!why.computed) {
        verdict = QString::fromUtf8("白色邊框：不計算");
    } else if (why.accepted) {
        verdict = rule->paint == imaging::Paint::Keep ? QString::fromUtf8("接受：保留原色")
                                                      : QString::fromUtf8("接受：塗黑");
    } else {
        verdict = QString::fromUtf8("不接受（%1）：由 %2 決定")
                      .arg(rule->paint == imaging::Paint::Keep ? QString::fromUtf8("塗白")
                                                               : QString::fromUtf8("白"),
                           fromView(why.decidingBound));
    }
    m_why->setText(text + QStringLiteral("\n") + verdict);
}

QString LabWindow::whyText() const {
    return m_why->text();
}

QString LabWindow::metricsText() const {
    return m_metrics->text();
}

void LabWindow::preview() {
    if (!m_form.sourceBitmap || !m_form.workBitmap) return;
    // A head detection lets messages run while it searches the edge map in
    // workBitmap: a slider moved meanwhile must not rewrite it under the
    // search. The next move after the detection shows the bounds.
    if (m_form.headDetectionRunning()) return;
    const PixelRule* rule = currentRule();
    if (!rule) {
        showScores();
        return;
    }
    const TBitmap& source = *m_form.sourceBitmap;
    const std::span<const double> bounds = presets::boundsOf(m_preset, *rule);
    const imaging::PixelKernels& kernels = imaging::pixelKernels();
    if (!m_prepared || !m_prepared->isFor(*rule, bounds, kernels))
        m_prepared.emplace(*rule, bounds, kernels);
    m_prepared->run(source, *m_form.workBitmap);

    m_scored =
        m_hasTruth && m_truth.width() == source.width() && m_truth.height() == source.height();
    if (m_scored) {
        // Read off the result just written: the rule runs once per preview.
        // The agreement colours need the verdict of every pixel; the figures
        // alone are counted in one pass over the result and the mask.
        const imaging::TruthSkin skin =
            m_blackIsSkin->isChecked() ? imaging::TruthSkin::Black : imaging::TruthSkin::NonBlack;
        if (m_showAgreement->isChecked()) {
            const std::vector<std::uint8_t> predicted =
                imaging::predictedMask(*rule, source, *m_form.workBitmap, bounds);
            m_scores = imaging::scoreAgainstTruth(predicted, m_truth, skin);
            m_form.Image2->showBitmap(agreementImage(predicted));
            showScores();
            return;
        }
        m_scores = imaging::scoreResultAgainstTruth(*rule, source, *m_form.workBitmap, bounds,
                                                    m_truth, skin);
    } else {
        m_scores = {};
    }
    showScores();
    m_form.Image2->showBitmap(*m_form.workBitmap);
}

TBitmap LabWindow::agreementImage(const std::vector<std::uint8_t>& predicted) const {
    const bool blackIsSkin = m_blackIsSkin->isChecked();
    TBitmap image(m_truth.width(), m_truth.height());
    std::size_t i = 0;
    for (int y = 0; y < m_truth.height(); ++y) {
        for (int x = 0; x < m_truth.width(); ++x, ++i) {
            const bool skin = (m_truth.pixel(x, y) != 0) != blackIsSkin;
            const bool taken = predicted[i] == 1;
            image.setPixel(x, y,
                           taken ? (skin ? kTruePositive : kFalsePositive)
                                 : (skin ? kFalseNegative : TColor(0xFFFFFF)));
        }
    }
    return image;
}

void LabWindow::showScores() {
    if (!m_hasTruth) {
        m_metrics->setText(QString::fromUtf8("開啟與來源影像同樣大小的遮罩，即可計分。"));
        return;
    }
    if (!currentRule()) {
        m_metrics->setText(QString::fromUtf8("人臉偵測不以遮罩計分。"));
        return;
    }
    if (!m_scored) {
        m_metrics->setText(QString::fromUtf8("遮罩與來源影像大小不同，無法計分。"));
        return;
    }
    const imaging::Scores& s = m_scores;
    m_metrics->setText(
        QStringLiteral("TP %1　FP %2　FN %3　TN %4\n").arg(s.tp).arg(s.fp).arg(s.fn).arg(s.tn) +
        QString::fromUtf8("精確率 precision %1　召回率 recall %2\nF1 %3　IoU %4")
            .arg(scoreText(s.precision), scoreText(s.recall), scoreText(s.f1), scoreText(s.iou)));
}

void LabWindow::sourceChanged() {
    recountPlots();
    preview();
}

// Counts the source's pixels in the current rule's channels and on the Cr–Cb
// plane, from at most kPlotSamples pixels spread evenly over the image.
void LabWindow::recountPlots() {
    const TBitmap* source = m_form.sourceBitmap.get();
    const PixelRule* rule = explainedRule();
    std::vector<HistogramView::Channel> channels;
    std::vector<int> plane(std::size_t(CrCbPlaneView::kLevels) * CrCbPlaneView::kLevels, 0);
    const PixelRule* crcb = ruleOf("crcb");
    if (source && rule && !source->empty()) {
        const std::vector<std::vector<int>> groups = channelGroups(*rule);
        const std::span<const double> bounds = presets::boundsOf(m_preset, *rule);
        const std::vector<double> crcbBounds = crcb ? crcb->defaults() : std::vector<double>{};
        for (const std::vector<int>& group : groups) {
            HistogramView::Channel channel;
            channel.lowest = rule->bounds[std::size_t(group.front())].lowest;
            channel.highest = rule->bounds[std::size_t(group.front())].highest;
            channel.counts.assign(kHistogramBins, 0);
            channels.push_back(std::move(channel));
        }
        const double area = double(source->width()) * source->height();
        const int step = std::max(1, int(std::ceil(std::sqrt(area / kPlotSamples))));
        bool named = false;
        for (int y = 0; y < source->height(); y += step) {
            for (int x = 0; x < source->width(); x += step) {
                const ColourWord colour = source->pixel(x, y);
                const auto r = std::uint8_t(colour & 0xFF);
                const auto g = std::uint8_t(colour >> 8 & 0xFF);
                const auto b = std::uint8_t(colour >> 16 & 0xFF);
                const imaging::Explanation why =
                    rule->literalColour ? imaging::explainColour(*rule, r, g, b, bounds)
                                        : imaging::explainEdge(*source, x, y, bounds);
                if (why.computed) {
                    for (std::size_t c = 0; c < channels.size() && c < why.channels.size(); ++c) {
                        HistogramView::Channel& channel = channels[c];
                        if (!named) channel.name = fromView(why.channels[c].name);
                        const double at = (why.channels[c].value - channel.lowest) /
                                          (channel.highest - channel.lowest);
                        const int bin = std::clamp(int(at * kHistogramBins), 0, kHistogramBins - 1);
                        ++channel.counts[std::size_t(bin)];
                    }
                    named = named || !why.channels.empty();
                }
                if (crcb) {
                    const imaging::Explanation chroma =
                        imaging::explainColour(*crcb, r, g, b, crcbBounds);
                    const int cr =
                        std::clamp(int(chroma.channels[0].value), 0, CrCbPlaneView::kLevels - 1);
                    const int cb =
                        std::clamp(int(chroma.channels[1].value), 0, CrCbPlaneView::kLevels - 1);
                    ++plane[std::size_t(cr) * CrCbPlaneView::kLevels + std::size_t(cb)];
                }
            }
        }
    }
    m_histograms->setChannels(std::move(channels));
    m_plane->setDensity(plane);
    redrawBounds();
}

// Draws the current bounds on the plots; the counts stay.
void LabWindow::redrawBounds() {
    if (const PixelRule* rule = explainedRule()) {
        std::vector<HistogramView::Channel> channels = m_histograms->channels();
        const std::vector<std::vector<int>> groups = channelGroups(*rule);
        const std::span<const double> bounds = presets::boundsOf(m_preset, *rule);
        for (std::size_t c = 0; c < channels.size() && c < groups.size(); ++c) {
            channels[c].bounds.clear();
            for (int index : groups[c])
                channels[c].bounds.push_back(bounds[std::size_t(index)]);
        }
        m_histograms->setChannels(std::move(channels));
    }
    if (const PixelRule* crcb = ruleOf("crcb")) {
        const std::span<const double> box = presets::boundsOf(m_preset, *crcb);
        m_plane->setBox(box[imaging::crcb::kCrMin], box[imaging::crcb::kCrMax],
                        box[imaging::crcb::kCbMin], box[imaging::crcb::kCbMax]);
    }
}

bool LabWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove && isVisible() &&
        (watched == m_form.Image1 || watched == m_form.Image2)) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const bool inSource = watched == m_form.Image1;
        TApplication::runHandler([this, at, inSource] { explainAt(at.x(), at.y(), inSource); });
    }
    return false;
}

void LabWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncRadiusFromEdits();
    updateFrameHook();
    TApplication::runHandler([this] { recountPlots(); });
}

void LabWindow::hideEvent(QHideEvent* event) {
    updateFrameHook();
    QWidget::hideEvent(event);
}

// Follows the camera only while the lab is open and asked to: then every
// frame is previewed right after the tick (connected after the tick's own
// handler, so it runs once the tick has finished); otherwise the tick is as
// it always was.
void LabWindow::updateFrameHook() {
    const bool wanted = isVisible() && m_liveFrames->isChecked();
    if (wanted && !m_frameHook) {
        m_frameHook = connect(m_form.Timer1, &QTimer::timeout, this, [this] { frameArrived(); });
    } else if (!wanted && m_frameHook) {
        disconnect(m_frameHook);
        m_frameHook = {};
    }
}

void LabWindow::frameArrived() {
    // A tick that failed leaves the timer off: that frame is not previewed.
    if (!m_form.Timer1->isActive()) return;
    TApplication::runHandler([this] { sourceChanged(); });
}
