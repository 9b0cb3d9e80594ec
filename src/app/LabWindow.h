#pragma once
// The lab: a tool window beside the main window for studying the detectors.
// The user picks a rule (every row of the rule table, then head detection),
// tunes its bounds with sliders and exact spin boxes in the rule's own units,
// and sees at once the result in Image2 (also on every camera frame while the
// camera runs), why the pixel under the pointer was or was not taken, the
// source's histograms in the rule's channels with the bounds drawn on them,
// the Cr–Cb plane with the box, and, against a ground-truth mask, the counts
// and scores. The head detection's radius range goes into Edit1 and Edit2,
// where Button5Click reads it. Values live in a preset (saved and loaded as
// JSON); the program starts with the defaults, and the window's buttons
// always run with them.

#include "imaging/Scores.h"
#include "imaging/TBitmap.h"
#include "presets/Preset.h"

#include <QMetaObject>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CrCbPlaneView;
class HistogramView;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;
class QSpinBox;
class QStackedWidget;
class TForm1;

namespace imaging {
struct PixelRule;
}

class LabWindow : public QWidget {
public:
    // The command of the head detection among the rules' commands.
    static constexpr std::string_view kHeadCommand = "head";
    // Bins of each histogram.
    static constexpr int kHistogramBins = 64;
    // Pixels looked at for the plots, at most: evenly spread over the source.
    static constexpr int kPlotSamples = 40000;

    explicit LabWindow(TForm1& form);

    // The rule being tuned, by its command ("hsv", …, "head").
    void selectRule(std::string_view command);
    std::string currentCommand() const;
    // The rule being tuned; nullptr for the head detection.
    const imaging::PixelRule* currentRule() const;

    // The controls of bound `index` of the current rule.
    QSlider* slider(int index) const;
    QDoubleSpinBox* spinBox(int index) const;
    QSpinBox* minRadiusBox() const { return m_minRadius; }
    QSpinBox* maxRadiusBox() const { return m_maxRadius; }
    // The head detection's scale (1, ½, ¼, auto), the window's for its
    // button and the live following; the following switch, shared with the
    // camera panel's menu; recording what it finds; its rates.
    QComboBox* scaleBox() const { return m_scale; }
    QCheckBox* followBox() const { return m_follow; }
    QCheckBox* recordBox() const { return m_record; }
    QString ratesText() const;

    // Every value the lab holds: the bounds of every rule and the radius range.
    const presets::Preset& preset() const { return m_preset; }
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
    bool hasTruth() const { return m_hasTruth; }
    // The scores of the last preview against the mask (all 0 without one).
    const imaging::Scores& scores() const { return m_scores; }
    QCheckBox* blackIsSkinBox() const { return m_blackIsSkin; }
    QCheckBox* agreementBox() const { return m_showAgreement; }
    QCheckBox* liveFramesBox() const { return m_liveFrames; }

    // Why the source pixel under the pointer was or was not taken; `inSource`
    // is true over Image1, false over Image2.
    void explainAt(int x, int y, bool inSource);
    QString whyText() const;
    QString metricsText() const;

    // Runs the current rule with the lab's bounds from sourceBitmap into
    // workBitmap and shows it in Image2 (the agreement colours instead, when
    // asked and a mask is held), and scores it against the mask.
    void preview();
    // The source image changed: recount the plots and preview.
    void sourceChanged();

    HistogramView* histograms() const { return m_histograms; }
    CrCbPlaneView* crcbPlane() const { return m_plane; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct RulePage {
        const imaging::PixelRule* rule = nullptr;
        std::vector<QSlider*> sliders;
        std::vector<QDoubleSpinBox*> spins;
    };

    QWidget* buildRulePage(RulePage& page);
    QWidget* buildHeadPage();
    void boundChanged(RulePage& page, int index, double value);
    void radiusChanged();
    int maxRadiusFor(int lowest) const;
    void recordChanged(bool on);
    void showRates();
    void showValues();
    void syncRadiusFromEdits();
    void frameArrived();
    void updateFrameHook();
    void recountPlots();
    void redrawBounds();
    void showScores();
    TBitmap agreementImage(const std::vector<std::uint8_t>& predicted) const;
    const imaging::PixelRule* explainedRule() const;

    TForm1& m_form;
    presets::Preset m_preset;
    std::vector<RulePage> m_pages; // one per rule of the table, in order
    QComboBox* m_ruleChoice = nullptr;
    QStackedWidget* m_stack = nullptr;
    QSpinBox* m_minRadius = nullptr;
    QSpinBox* m_maxRadius = nullptr;
    QLabel* m_radiusNote = nullptr;
    QComboBox* m_scale = nullptr;
    QCheckBox* m_follow = nullptr;
    QCheckBox* m_record = nullptr;
    QLabel* m_rates = nullptr;
    QLabel* m_why = nullptr;
    QLabel* m_metrics = nullptr;
    QLabel* m_truthName = nullptr;
    QCheckBox* m_blackIsSkin = nullptr;
    QCheckBox* m_showAgreement = nullptr;
    QCheckBox* m_liveFrames = nullptr;
    HistogramView* m_histograms = nullptr;
    CrCbPlaneView* m_plane = nullptr;

    TBitmap m_truth;
    bool m_hasTruth = false;
    imaging::Scores m_scores;
    bool m_scored = false;
    // The current rule with the lab's bounds, worked out once for the frames
    // and moves that follow until a bound or the rule changes.
    std::optional<imaging::PreparedRule> m_prepared;
    QString m_lastFolder;
    QMetaObject::Connection m_frameHook;
};
