#include "app/LabWindow.h"

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/LabExplain.h"
#include "app/LabFitting.h"
#include "app/LabHeadPage.h"
#include "app/LabLandscape.h"
#include "app/LabPictureView.h"
#include "app/LabPlots.h"
#include "app/LabRulePage.h"
#include "app/LabScoring.h"
#include "app/LabSliders.h"
#include "app/RuleCaptions.h"
#include "app/WindowModel.h"
#include "base/Exceptions.h"
#include "imaging/PixelKernels.h"
#include "pictures/ImageFiles.h"
#include "pictures/PictureFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

using imaging::PixelRule;

namespace {

const PixelRule* ruleOf(std::string_view command) {
    for (const PixelRule& rule : imaging::pixelRules())
        if (rule.command == command) return &rule;
    return nullptr;
}

QString presetFilter() {
    return QCoreApplication::translate("LabWindow", "Presets (*.json)");
}

QString kWhyPrompt() {
    return QCoreApplication::translate("LabWindow",
                                       "Move the pointer over the source or the result image: how "
                                       "its pixel is judged shows here.");
}

} // namespace

LabWindow::LabWindow(WindowModel& model, HeadFollower& follower, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_model(model) {
    setObjectName(QStringLiteral("labWindow"));
    setWindowTitle(tr("Lab"));

    // The controls scroll within their column, so the lab fits a small
    // screen whatever the page holds; the picture and the plots beside them
    // shrink with the window.
    auto* controlsPanel = new QWidget;
    auto* controls = new QVBoxLayout(controlsPanel);

    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(tr("Rule:"), controlsPanel));
    m_ruleChoice = new QComboBox(controlsPanel);
    m_ruleChoice->setObjectName(QStringLiteral("ruleChoice"));
    choice->addWidget(m_ruleChoice, 1);
    controls->addLayout(choice);

    m_stack = new QStackedWidget(controlsPanel);
    for (const PixelRule& rule : imaging::pixelRules()) {
        m_pages.push_back(new LabRulePage(rule, m_model, this));
        m_ruleChoice->addItem(ruleCaptions::labRuleName(rule.command, rule.name),
                              fromView(rule.command));
        m_stack->addWidget(m_pages.back());
    }
    m_headPage = new LabHeadPage(m_model, follower, this);
    m_ruleChoice->addItem(ruleCaptions::labRuleName(kHeadCommand), fromView(kHeadCommand));
    m_stack->addWidget(m_headPage);
    controls->addWidget(m_stack);
    connect(m_ruleChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_stack->setCurrentIndex(index);
        showPage();
        TApplication::runHandler([this] {
            recountPlots();
            preview();
        });
    });
    connectHandler(&m_model, &WindowModel::boundsChanged, this,
                   [this](const QString& command) { boundsChanged(command); });

    auto* presetRow = new QHBoxLayout;
    auto* defaults = new QPushButton(tr("Defaults"), controlsPanel);
    defaults->setObjectName(QStringLiteral("defaultsButton"));
    auto* load = new QPushButton(tr("Load preset…"), controlsPanel);
    auto* save = new QPushButton(tr("Save preset…"), controlsPanel);
    presetRow->addWidget(defaults);
    presetRow->addWidget(load);
    presetRow->addWidget(save);
    controls->addLayout(presetRow);
    connectHandler(defaults, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    connectHandler(load, &QPushButton::clicked, this, [this] { loadPreset(); });
    connectHandler(save, &QPushButton::clicked, this, [this] { savePreset(); });

    m_liveFrames = new QCheckBox(tr("Preview every frame while the camera runs"), controlsPanel);
    m_liveFrames->setChecked(true);
    connect(m_liveFrames, &QCheckBox::toggled, this, [this] { updateFrameHook(); });
    controls->addWidget(m_liveFrames);

    m_scoring = new LabScoring(controlsPanel);
    controls->addWidget(m_scoring);
    connectHandler(m_scoring->openButton(), &QPushButton::clicked, this, [this] { openTruth(); });
    connectHandler(m_scoring->blackIsSkinBox(), &QCheckBox::toggled, this, [this] {
        m_fitting->forgetCounts();
        preview();
    });
    connectHandler(m_scoring->agreementBox(), &QCheckBox::toggled, this, [this] { preview(); });

    m_fitting = new LabFitting(controlsPanel);
    controls->addWidget(m_fitting);
    connectHandler(m_fitting->maskButton(), &QPushButton::clicked, this, [this] { fitToMask(); });
    connectHandler(m_fitting->folderButton(), &QPushButton::clicked, this, [this] {
        Dialogs& dialogs = TApplication::instance()->dialogs();
        const QString pictures = dialogs.openFolderName(tr("The folder of pictures"), m_lastFolder);
        if (pictures.isEmpty()) return;
        const QString masks = dialogs.openFolderName(tr("The folder of their masks"), pictures);
        if (masks.isEmpty()) return;
        m_lastFolder = masks;
        fitToFolder(pictures, masks);
    });

    m_why = new QLabel(kWhyPrompt(), controlsPanel);
    m_why->setObjectName(QStringLiteral("why"));
    m_why->setWordWrap(true);
    // Three lines: where and which colour, its values, the verdict.
    m_why->setMinimumHeight(3 * fontMetrics().lineSpacing() + 8);
    m_why->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_why->setTextInteractionFlags(Qt::TextSelectableByMouse);
    controls->addWidget(m_why);
    controls->addStretch(1);

    m_controls = new QScrollArea(this);
    m_controls->setObjectName(QStringLiteral("labControls"));
    m_controls->setWidgetResizable(true);
    m_controls->setFrameShape(QFrame::NoFrame);
    m_controls->setWidget(controlsPanel);
    // The column is never narrower than its controls: it scrolls up and
    // down only, so no control is cut at its right.
    m_controls->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The whole picture: the rule pages' own view, the head page's landscape.
    auto* pictures = new QWidget(this);
    auto* picturesColumn = new QVBoxLayout(pictures);
    picturesColumn->setContentsMargins(0, 0, 0, 0);
    auto* viewRow = new QHBoxLayout;
    m_shown = new QComboBox(pictures);
    m_shown->setObjectName(QStringLiteral("labShown"));
    m_shown->addItem(tr("Result"));
    m_shown->addItem(tr("Source"));
    m_shown->addItem(tr("Mask"));
    auto* fitButton = new QToolButton(pictures);
    fitButton->setText(tr("Fit"));
    fitButton->setToolTip(tr("Fit the whole picture into the view"));
    auto* actualButton = new QToolButton(pictures);
    actualButton->setText(QStringLiteral("1:1"));
    actualButton->setToolTip(tr("One screen pixel per picture pixel"));
    m_shown->setToolTip(tr("The picture the view shows"));
    viewRow->addWidget(m_shown, 1);
    viewRow->addWidget(fitButton);
    viewRow->addWidget(actualButton);
    picturesColumn->addLayout(viewRow);
    m_views = new QStackedWidget(pictures);
    m_view = new LabPictureView(m_views);
    m_view->setObjectName(QStringLiteral("labPicture"));
    m_views->addWidget(m_view);
    m_views->addWidget(m_headPage->landscape());
    picturesColumn->addWidget(m_views, 1);
    connect(m_shown, &QComboBox::currentIndexChanged, this,
            [this] { TApplication::runHandler([this] { preview(); }); });
    connect(fitButton, &QToolButton::clicked, this, [this] {
        if (m_views->currentWidget() == m_view)
            m_view->fit();
        else
            m_headPage->landscape()->fit();
    });
    connect(actualButton, &QToolButton::clicked, this, [this] {
        if (m_views->currentWidget() == m_view)
            m_view->showActualSize();
        else
            m_headPage->landscape()->showActualSize();
    });
    m_view->pointerAt = [this](int x, int y) {
        TApplication::runHandler([this, x, y] { explainAt(x, y, m_shown->currentIndex() != 0); });
    };
    m_view->overlay = [this](QPainter& painter) { drawMarks(painter); };
    connect(&m_model, &WindowModel::headMarksChanged, m_view, qOverload<>(&QWidget::update));

    m_plots = new LabPlots(m_model, this);

    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(pictures);
    right->addWidget(m_plots);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 1);
    right->setChildrenCollapsible(false);

    auto* columns = new QSplitter(Qt::Horizontal, this);
    columns->setObjectName(QStringLiteral("labColumns"));
    columns->addWidget(m_controls);
    columns->addWidget(right);
    // What grows is the picture; the controls keep their width.
    columns->setStretchFactor(0, 0);
    columns->setStretchFactor(1, 1);
    columns->setChildrenCollapsible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(columns);

    // The pointer over the images, and a new picture opened or dropped: the
    // open lab explains the pixel and follows the picture.
    connectHandler(&m_model, &WindowModel::pointerMoved, this, [this](int x, int y, bool inSource) {
        if (isVisible()) explainAt(x, y, inSource);
    });
    // A mask is drawn for one picture: another picture opened takes it away,
    // whether the lab is open or not.
    connectHandler(&m_model, &WindowModel::sourceReplaced, this, [this] {
        if (const TBitmap* source = m_model.cleanSource())
            m_scoring->pictureReplaced(source->width(), source->height());
        if (isVisible()) sourceChanged();
    });

    showValues();
    showPage();
}

LabWindow::~LabWindow() = default;

void LabWindow::placeBeside(const QWidget& main) {
    const QRect frame = main.frameGeometry();
    QScreen* screen = main.screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The frame around the lab's own area, as the window system draws it
    // (nothing before the lab is first shown: then a few pixels for it).
    const QSize decoration = isVisible() ? frameGeometry().size() - size() : QSize(8, 32);
    const QRect saved = QSettings().value(QString::fromLatin1(kGeometryKey)).toRect();
    if (saved.isValid() && available.contains(saved.topLeft()) &&
        saved.width() <= available.width() && saved.height() <= available.height()) {
        resize(saved.size().expandedTo(minimumSizeHint()));
        move(saved.topLeft());
        m_placed = true;
        return;
    }
    const int most = available.height() - decoration.height();
    const QSize wanted(qMax(minimumSizeHint().width(), 560), qMin(760, most));
    const int roomRight = available.right() - frame.right() - 8;
    const int roomLeft = frame.left() - available.left() - 8;
    QSize size = wanted.boundedTo(available.size() - decoration);
    QPoint at;
    if (roomRight >= minimumSizeHint().width() + decoration.width()) {
        size.setWidth(qMin(size.width(), roomRight - decoration.width()));
        at = QPoint(frame.right() + 8, frame.top());
    } else if (roomLeft >= minimumSizeHint().width() + decoration.width()) {
        size.setWidth(qMin(size.width(), roomLeft - decoration.width()));
        at = QPoint(frame.left() - 8 - size.width() - decoration.width(), frame.top());
    } else {
        // No room beside it: over the main window, its right part, so the
        // main window's images on the left still show.
        at = QPoint(available.right() + 1 - size.width() - decoration.width(), frame.top());
    }
    at.setY(qBound(available.top(), at.y(),
                   available.bottom() + 1 - size.height() - decoration.height()));
    at.setX(qMax(available.left(), at.x()));
    resize(size);
    move(at);
    m_placed = true;
}

void LabWindow::saveGeometry() const {
    if (!m_placed || !isVisible()) return;
    QSettings().setValue(QString::fromLatin1(kGeometryKey), QRect(pos(), size()));
}

void LabWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    saveGeometry();
}

void LabWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    saveGeometry();
}

void LabWindow::selectRule(std::string_view command) {
    const int index = m_ruleChoice->findData(fromView(command));
    // findData gives -1 for an unknown command, and setCurrentIndex(-1) would clear the choice
    // instead of reporting it.
    if (index < 0) throw std::out_of_range("no rule " + std::string(command) + " in the lab");
    // Choosing the rule that is already current emits no signal, so it runs no preview.
    m_ruleChoice->setCurrentIndex(index);
}

std::string LabWindow::currentCommand() const {
    return m_ruleChoice->currentData().toString().toStdString();
}

LabRulePage* LabWindow::currentPage() const {
    const int index = m_ruleChoice->currentIndex();
    // The head detection's index equals m_pages.size(): with three rule pages it is 3, past the
    // last page, and gives nullptr, as does -1 for no choice.
    return index >= 0 && std::size_t(index) < m_pages.size() ? m_pages[std::size_t(index)]
                                                             : nullptr;
}

const PixelRule* LabWindow::currentRule() const {
    const LabRulePage* page = currentPage();
    return page ? &page->rule() : nullptr;
}

QSlider* LabWindow::slider(int index) const {
    // at() throws std::out_of_range while the head detection is chosen, as its page is not in
    // m_pages.
    return m_pages.at(std::size_t(m_ruleChoice->currentIndex()))->slider(index);
}

QDoubleSpinBox* LabWindow::spinBox(int index) const {
    return m_pages.at(std::size_t(m_ruleChoice->currentIndex()))->spinBox(index);
}

// The page of the chosen rule: only it takes room in the controls' column
// (the column is as tall as the page shown, not as the tallest page); the
// readout of the rule before goes; the plots shown are those of the rule:
// the histograms of its channels, the Cr–Cb plane with the CrCb page only,
// none with the head detection, which shows its landscape instead.
void LabWindow::showPage() {
    for (int i = 0; i < m_stack->count(); ++i) {
        const bool current = i == m_stack->currentIndex();
        m_stack->widget(i)->setSizePolicy(current ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                          current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    m_stack->adjustSize();
    QWidget* panel = m_controls->widget();
    panel->layout()->activate();
    m_controls->setMinimumWidth(panel->minimumSizeHint().width() +
                                m_controls->verticalScrollBar()->sizeHint().width() + 2);
    m_why->setText(kWhyPrompt());
    const PixelRule* rule = currentRule();
    m_plots->setVisible(rule != nullptr);
    m_fitting->setRule(rule);
    m_plots->showPlane(rule && rule->command == "crcb");
    m_views->setCurrentIndex(rule ? 0 : 1);
    m_shown->setEnabled(rule != nullptr);
}

// The followed head's outlines over a camera frame, where the window shows
// them too.
void LabWindow::drawMarks(QPainter& painter) const {
    if (m_shown->currentIndex() == 2) return;
    painter.setPen(QPen(QColor(255, 0, 0), 0));
    for (const QPoint& point : m_model.headMarks())
        painter.drawPoint(point);
}

// The lab's view of the whole picture: the result just computed (or the
// agreement colours), the clean source, or the mask.
void LabWindow::showInView(const TBitmap* result) {
    const TBitmap* shown = nullptr;
    switch (m_shown->currentIndex()) {
    case 0:
        shown = result;
        break;
    case 2:
        shown = m_scoring->hasTruth() ? &m_scoring->truth() : nullptr;
        break;
    default:
        break;
    }
    if (!shown) shown = m_model.cleanSource();
    m_view->setPicture(shown ? imageView(*shown).copy() : QImage());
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
    // With the head detection chosen there is no rule, so only the second branch can apply. That
    // branch redraws without a preview, because the result on show does not come from the CrCb
    // rule.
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
    // The model comes first: preview takes its bounds from there, not from the controls.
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
        tr("Load preset"), m_lastFolder, presetFilter());
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    applyPreset(presets::loadPresetFile(path, imaging::pixelRules(), m_model.headScores()));
}

void LabWindow::savePreset() {
    const QString suggested =
        (m_lastFolder.isEmpty() ? QString() : m_lastFolder + QLatin1Char('/')) +
        QStringLiteral("preset.json");
    const QString path = TApplication::instance()->dialogs().saveFileName(
        tr("Save preset"), suggested, presetFilter());
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    presets::savePresetFile(m_model.preset(), path, m_model.headScores());
}

void LabWindow::openTruth() {
    const QString path = TApplication::instance()->dialogs().openFileName(
        tr("Open the ground-truth mask"), m_lastFolder,
        tr("Masks (%1)").arg(extensionsFor(FormatUse::Image, "*.").join(' ')));
    if (path.isEmpty()) return;
    m_lastFolder = QFileInfo(path).absolutePath();
    m_scoring->setTruth(readSourceImage(path), *m_model.cleanSource(), QFileInfo(path).fileName());
    m_fitting->forgetCounts();
    preview();
}

void LabWindow::setTruth(TBitmap mask) {
    m_scoring->setTruth(std::move(mask), *m_model.cleanSource(), tr("(loaded)"));
    m_fitting->forgetCounts();
    preview();
}

imaging::TruthSkin LabWindow::truthSkin() const {
    return m_scoring->blackIsSkinBox()->isChecked() ? imaging::TruthSkin::Black
                                                    : imaging::TruthSkin::NonBlack;
}

// A fit's values into the model (a learned rule's with its model); the
// sliders follow the model.
void LabWindow::putBounds(const PixelRule& rule, const std::vector<double>& values) {
    m_model.setValues(rule.command, values);
    showValues();
    preview();
}

namespace {

bool fitsInLab(const PixelRule* rule) {
    return rule && (rule->carriesModel || imaging::hasBoxFit(*rule));
}

} // namespace

void LabWindow::fitToMask() {
    const PixelRule* rule = currentRule();
    const TBitmap* source = m_model.cleanSource();
    if (!fitsInLab(rule)) return;
    if (!source || !m_scoring->hasTruth())
        throw Exception(tr("Open a mask of this picture first").toStdString());
    m_fitting->startMaskFit(
        *rule, *source, m_scoring->truth(), truthSkin(),
        [this, rule](const std::vector<double>& values) {
            TApplication::runHandler([this, rule, &values] {
                if (currentRule() == rule) putBounds(*rule, values);
            });
        },
        // The fit's failure said as a failed click says it.
        [](const QString& message) {
            TApplication::runHandler([&] { throw Exception(message.toStdString()); });
        });
}

void LabWindow::fitToFolder(const QString& pictures, const QString& masks) {
    const PixelRule* rule = currentRule();
    if (!fitsInLab(rule)) return;
    m_fitting->startFolderFit(*rule, pictures, masks, truthSkin(),
                              [this, rule](const std::vector<double>& values) {
                                  TApplication::runHandler([this, rule, &values] {
                                      if (currentRule() == rule) putBounds(*rule, values);
                                  });
                              },
                              {});
}

// Also picks the rule for the plots, so choosing the head detection shows the edge rule's there
// too. The result may be nullptr, which explainAt checks.
const PixelRule* LabWindow::explainedRule() const {
    // The head detection searches the edge map: the pointer explains that.
    if (const PixelRule* rule = currentRule()) return rule;
    return ruleOf("edge");
}

void LabWindow::explainAt(int x, int y, bool inSource) {
    const TBitmap* source = m_model.cleanSource();
    const PixelRule* rule = explainedRule();
    if (!source || !rule) {
        m_why->setText(tr("(the pointer is not over the source image)"));
        return;
    }
    m_why->setText(
        pixelVerdictText(*rule, m_model.boundsOf(rule->command), *source, x, y, inSource));
}

QString LabWindow::whyText() const {
    return m_why->text();
}

void LabWindow::preview() {
    if (!m_model.cleanSource() || !m_model.workBitmap) {
        m_view->setPicture({});
        return;
    }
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
    const TBitmap& source = *m_model.cleanSource();
    TBitmap& work = *m_model.workBitmap;
    const std::vector<double>& bounds = m_model.boundsOf(rule->command);
    const imaging::PixelKernels& kernels = imaging::pixelKernels();
    if (!m_prepared || !m_prepared->isFor(*rule, bounds, kernels))
        m_prepared.emplace(*rule, bounds, kernels);
    m_prepared->run(source, work);

    const std::optional<TBitmap> agreement = m_scoring->score(rule, source, work, bounds);
    m_fitting->showPoint(*rule, source, m_scoring->hasTruth() ? &m_scoring->truth() : nullptr,
                         truthSkin(), bounds);
    m_model.showAsResult(agreement ? *agreement : work);
    showInView(agreement ? &*agreement : &work);
}

void LabWindow::sourceChanged() {
    m_fitting->forgetCounts();
    recountPlots();
    preview();
}

void LabWindow::recountPlots() {
    m_plots->recount(explainedRule());
}

// For a moved bound: the source's pixels are the same, so the lines and the box are drawn anew
// without a recount.
void LabWindow::redrawBounds() {
    m_plots->redrawBounds(explainedRule());
}

void LabWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_headPage->syncRadiusFromEdits();
    updateFrameHook();
    TApplication::runHandler([this] {
        recountPlots();
        // Until the first preview, the picture as it is.
        if (m_view->picture().isNull()) showInView(nullptr);
    });
}

void LabWindow::hideEvent(QHideEvent* event) {
    // When the lab is hidden, Qt has cleared the visible flag before this event arrives, so
    // updateFrameHook finds isVisible() false and disconnects.
    updateFrameHook();
    QWidget::hideEvent(event);
}

// Follows the camera only while the lab is open and asked to: then every
// frame is previewed right after the tick that took it; otherwise a tick
// does its own steps only.
void LabWindow::updateFrameHook() {
    const bool wanted = isVisible() && m_liveFrames->isChecked();
    // Connects only when no connection is held: this runs at every show and toggle, and a second
    // connection would preview each frame twice.
    if (wanted && !m_frameHook) {
        m_frameHook = connect(&m_model, &WindowModel::frameTaken, this,
                              [this] { TApplication::runHandler([this] { sourceChanged(); }); });
    } else if (!wanted && m_frameHook) {
        // The stored handle removes just this connection and leaves the model's other signals to
        // the lab in place.
        disconnect(m_frameHook);
        m_frameHook = {};
    }
}
