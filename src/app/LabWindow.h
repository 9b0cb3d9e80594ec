#pragma once
// The lab: a tool window beside the main window for studying the detectors.
// The user picks a rule (every row of the rule table, then head detection),
// tunes its bounds with sliders and exact spin boxes in the rule's own units
// (one page per rule, LabRulePage; the head detection's LabHeadPage), and
// sees at once the result in Image2 (also on every camera frame while the
// camera runs), why the pixel under the pointer was or was not taken, the
// source's histograms in the rule's channels with the bounds drawn on them,
// the Cr–Cb plane with the box, and, against a ground-truth mask
// (LabScoring), the counts and scores. The head detection's radius range
// goes into Edit1 and Edit2, where Button5Click reads it. Values live in the
// window's model and travel as presets (saved and loaded as JSON); the
// program starts with the defaults, and the window's buttons always run with
// them. The lab reads and changes the window only through its model.

#include "app/LabHeadPage.h"
#include "app/LabPlots.h"
#include "app/LabScoring.h"
#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "imaging/TBitmap.h"
#include "presets/Preset.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CrCbPlaneView;
class LabFitting;
class LabPictureView;
class QPainter;
class QScrollArea;
class HeadFollower;
class HistogramView;
class LabRulePage;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QSpinBox;
class QStackedWidget;
class WindowModel;

class LabWindow : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(LabWindow)

public:
    // The command of the head detection among the rules' commands.
    static constexpr std::string_view kHeadCommand = "head";

    LabWindow(WindowModel& model, HeadFollower& follower, QWidget* parent);
    ~LabWindow() override;

    // Where the lab opens: where the user last put it (kept in the
    // application's settings), when that is still on a screen; else beside
    // `main` on its right (or left) when the screen has room, else over it.
    // Its size is at most the screen's.
    void placeBeside(const QWidget& main);
    static constexpr const char* kGeometryKey = "lab/geometry";

    // The rule being tuned, by its command ("hsv", …, "head").
    void selectRule(std::string_view command);
    std::string currentCommand() const;
    // The rule being tuned; nullptr for the head detection.
    const imaging::PixelRule* currentRule() const;

    // The controls of bound `index` of the current rule.
    QSlider* slider(int index) const;
    QDoubleSpinBox* spinBox(int index) const;
    // The head detection's page: its range, its scale (1, ½, ¼, auto), the
    // window's for its button and the live following; the following switch,
    // shared with the camera panel's menu; recording what it finds; its rates.
    QSpinBox* minRadiusBox() const { return m_headPage->minRadiusBox(); }
    QSpinBox* maxRadiusBox() const { return m_headPage->maxRadiusBox(); }
    QComboBox* scaleBox() const { return m_headPage->scaleBox(); }
    QCheckBox* followBox() const { return m_headPage->followBox(); }
    QCheckBox* recordBox() const { return m_headPage->recordBox(); }
    QString ratesText() const { return m_headPage->ratesText(); }
    // The head page itself: its score, its search and its landscape.
    LabHeadPage* headPage() const { return m_headPage; }

    // Every value the lab holds: the bounds of every rule, the radius range,
    // the scale, and the head score with its numbers.
    const presets::Preset& preset() const;
    // Shows the preset's values, writes its radius range into Edit1 and
    // Edit2, and previews the current rule with them.
    void applyPreset(const presets::Preset& preset);
    void restoreDefaults();
    // Through the application's file dialogs.
    void loadPreset();
    void savePreset();

    // Ground truth: a mask of the source's size. Raises an error when its size
    // differs; the mask held before stays.
    void openTruth();
    void setTruth(TBitmap mask);
    bool hasTruth() const { return m_scoring->hasTruth(); }
    // The scores of the last preview against the mask (all 0 without one).
    const imaging::Scores& scores() const { return m_scoring->scores(); }
    QCheckBox* blackIsSkinBox() const { return m_scoring->blackIsSkinBox(); }
    QCheckBox* agreementBox() const { return m_scoring->agreementBox(); }
    QCheckBox* liveFramesBox() const { return m_liveFrames; }

    // Why the source pixel under the pointer was or was not taken; `inSource`
    // is true over Image1, false over Image2.
    void explainAt(int x, int y, bool inSource);
    QString whyText() const;
    QString metricsText() const { return m_scoring->metricsText(); }

    // Runs the current rule with the lab's bounds from sourceBitmap into
    // workBitmap and shows it in Image2 (the agreement colours instead, when
    // asked and a mask is held), and scores it against the mask.
    void preview();
    // The source image changed: recount the plots and preview.
    void sourceChanged();

    // The whole picture of the rule pages (the result, the source or the
    // mask, chosen by shownBox()); the head page shows its landscape there.
    LabPictureView* pictureView() const { return m_view; }
    QComboBox* shownBox() const { return m_shown; }
    LabPlots* plots() const { return m_plots; }
    // Fitting the current box rule to the mask or to a folder, and its curve.
    LabFitting* fitting() const { return m_fitting; }
    // Fits the current rule to the mask held and puts the bounds found into
    // the sliders; an error when there is no mask or nothing can be fitted.
    void fitToMask();
    // Starts fitting the current rule to a folder of pictures and one of
    // masks (matched as batch --truth matches them); the bounds go into the
    // sliders when it ends.
    void fitToFolder(const QString& pictures, const QString& masks);

    HistogramView* histograms() const { return m_plots->histograms(); }
    CrCbPlaneView* crcbPlane() const { return m_plots->crcbPlane(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    LabRulePage* currentPage() const;
    void showPage();
    void showInView(const TBitmap* result);
    void drawMarks(QPainter& painter) const;
    void boundsChanged(const QString& command);
    void showValues();
    void updateFrameHook();
    void saveGeometry() const;
    void recountPlots();
    void redrawBounds();
    void putBounds(const imaging::PixelRule& rule, const std::vector<double>& bounds);
    imaging::TruthSkin truthSkin() const;
    const imaging::PixelRule* explainedRule() const;

    WindowModel& m_model;
    std::vector<LabRulePage*> m_pages; // one per rule of the table, in order
    LabHeadPage* m_headPage = nullptr;
    QComboBox* m_ruleChoice = nullptr;
    QStackedWidget* m_stack = nullptr;
    LabScoring* m_scoring = nullptr;
    LabFitting* m_fitting = nullptr;
    QLabel* m_why = nullptr;
    QCheckBox* m_liveFrames = nullptr;
    LabPlots* m_plots = nullptr;
    QScrollArea* m_controls = nullptr;
    QComboBox* m_shown = nullptr;
    QStackedWidget* m_views = nullptr;
    LabPictureView* m_view = nullptr;

    // The current rule with the lab's bounds, worked out once for the frames
    // and moves that follow until a bound or the rule changes.
    std::optional<imaging::PreparedRule> m_prepared;
    QString m_lastFolder;
    QMetaObject::Connection m_frameHook;
    bool m_placed = false; // placed by placeBeside: moves from then on are the user's
};
