#pragma once
// The lab's fitting of a rule to truth masks, as quorvane-cli fit fits it: a
// box rule (hsv, crcb, any rule with a box fit) its bounds, a rule that
// carries a learned model (histogram, skin) the model in the colour space and
// at the levels chosen here, with its own values. "fit to this mask" fits the
// picture and the mask the lab holds, "fit to a folder…" a folder of pictures
// with a folder of masks matched as batch --truth matches them
// (jobs/PictureWork.h's truthPath); both run off the GUI thread, with their
// progress and a way to stop them. Both search exactly (imaging/SkinFitting.h)
// for the chosen objective and say the score reached.
//
// Below them the rule's curve (LabCurve): ROC and precision–recall over the
// widening of the box the counts were gathered around, or for `histogram`
// over its threshold moved across its model (imaging/SkinCurves.h), with the
// point of the lab's bounds marked. The counts of a picture and its mask are
// gathered once; a slider moved only sums them again, so the point follows
// the slider without running the rule. The skin rule's verdict depends on a
// pixel's neighbours, which counts per colour cannot tell: it has no curve.

#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "imaging/SkinCurves.h"
#include "imaging/SkinFitting.h"
#include "imaging/SkinHistogram.h"
#include "imaging/TBitmap.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QThread;
struct FitRequest;

// ROC (false-positive rate against true-positive rate) and precision against
// recall, drawn small side by side, with one point of each marked.
class LabCurve : public QWidget {
public:
    explicit LabCurve(QWidget* parent);
    void setCurve(std::vector<imaging::CurvePoint> points);
    void setPoint(std::optional<imaging::Scores> point);
    const std::vector<imaging::CurvePoint>& curve() const { return m_points; }
    const std::optional<imaging::Scores>& point() const { return m_point; }
    QSize sizeHint() const override { return {240, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<imaging::CurvePoint> m_points;
    std::optional<imaging::Scores> m_point;
};

class LabFitting : public QGroupBox {
    Q_DECLARE_TR_FUNCTIONS(LabFitting)

public:
    explicit LabFitting(QWidget* parent);
    ~LabFitting() override;

    QComboBox* objectiveBox() const { return m_objective; }
    // The learned model's colour space and levels, shown for a rule that
    // carries one.
    QComboBox* spaceBox() const { return m_space; }
    QSpinBox* levelsBox() const { return m_levels; }
    QPushButton* maskButton() const { return m_fitMask; }
    QPushButton* folderButton() const { return m_fitFolder; }
    QPushButton* cancelButton() const { return m_cancel; }
    QProgressBar* progressBar() const { return m_progress; }
    LabCurve* curve() const { return m_curve; }
    QString resultText() const;
    imaging::FitObjective objective() const;

    // The rule the lab shows: the box shows for a rule with a box fit or a
    // learned model only; another rule forgets the counts.
    void setRule(const imaging::PixelRule* rule);
    // The picture, the mask or which side is skin changed: the counts go (a
    // folder fit running goes on: camera frames replace the picture all the
    // time, and the folder is not the picture). Another rule stops it.
    void forgetCounts();
    // The curve and its point for the lab's bounds: the counts of the picture
    // and its mask gathered now if they are not held (no mask: no curve).
    void showPoint(const imaging::PixelRule& rule, const TBitmap& source, const TBitmap* truth,
                   imaging::TruthSkin skin, imaging::RuleBounds bounds);

    // Both fits run fitRule (the command line's fit: counting, the skin
    // rule's search, the check) on a worker thread, with their progress and
    // Stop, so that no picture however big holds up the window; `done` gets
    // the rule's values (a box's bounds; a learned rule's with its model
    // packed after them) on the GUI thread, `failed` the message of a fit
    // that fails (not one stopped). Nothing when a fit runs.
    //
    // Fits the rule to the picture and its mask (copied: the lab's picture
    // may change meanwhile). A mask of another size fails naming the mask.
    void startMaskFit(const imaging::PixelRule& rule, const TBitmap& source, const TBitmap& truth,
                      imaging::TruthSkin skin, std::function<void(const std::vector<double>&)> done,
                      std::function<void(const QString&)> failed);
    // Fits the rule to the folders' pictures and masks.
    void startFolderFit(const imaging::PixelRule& rule, const QString& pictures,
                        const QString& masks, imaging::TruthSkin skin,
                        std::function<void(const std::vector<double>&)> done,
                        std::function<void(const QString&)> failed);
    bool fitRunning() const { return m_worker != nullptr; }
    void cancelFit() { m_stop = true; }
    // Runs events until the fit has ended (for tests).
    void waitForFit();

private:
    // The pairs of a fit: how many, and pair i handed over (read on the
    // worker thread).
    struct FitPairs {
        std::size_t count = 0;
        std::function<void(std::size_t i,
                           const std::function<void(const TBitmap&, const TBitmap&)>&)>
            visit;
    };
    void startFit(const imaging::PixelRule& rule, imaging::TruthSkin skin,
                  std::function<FitPairs()> open,
                  std::function<void(const std::vector<double>&)> done,
                  std::function<void(const QString&)> failed);
    void takeCounts(std::unique_ptr<imaging::BoxCounts> counts, imaging::RuleBounds around);
    void showModelPoint(const imaging::PixelRule& rule, const TBitmap& source, const TBitmap* truth,
                        imaging::TruthSkin skin, imaging::RuleBounds values);
    void showFit(const imaging::Scores& scores, double reached, int pictures);
    FitRequest request(const imaging::PixelRule& rule, imaging::TruthSkin skin) const;
    void setRunning(bool running);

    QComboBox* m_objective = nullptr;
    QWidget* m_modelRow = nullptr;
    QComboBox* m_space = nullptr;
    QSpinBox* m_levels = nullptr;
    QPushButton* m_fitMask = nullptr;
    QPushButton* m_fitFolder = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_result = nullptr;
    LabCurve* m_curve = nullptr;

    const imaging::PixelRule* m_rule = nullptr;
    std::unique_ptr<imaging::BoxCounts> m_counts; // of the held picture and mask, or a folder
    std::unique_ptr<imaging::BoxTally> m_tally;
    // The histogram rule's counts of the held picture and mask (or a folder),
    // and the model values (after the threshold) its curve was drawn for.
    std::unique_ptr<imaging::HistogramCounts> m_histogram;
    std::vector<double> m_curveModel;
    QThread* m_worker = nullptr;
    std::atomic<bool> m_stop = false;
};
