#pragma once
// The lab's ground truth: a mask of the source's size, which side of it is
// skin, whether Image2 shows the agreement colours, and the scores of the
// last preview against it.

#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "imaging/TBitmap.h"

#include <QCoreApplication>
#include <QGroupBox>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

class LabScoring : public QGroupBox {
    Q_DECLARE_TR_FUNCTIONS(LabScoring)

public:
    explicit LabScoring(QWidget* parent);

    QPushButton* openButton() const { return m_open; }
    QCheckBox* blackIsSkinBox() const { return m_blackIsSkin; }
    QCheckBox* agreementBox() const { return m_showAgreement; }
    // Whether the mask stays for the next picture opened when its size is
    // the mask's (a series of frames of one scene); off, as a mask is drawn
    // for one picture.
    QCheckBox* keepBox() const { return m_keep; }
    QString metricsText() const;

    // Takes a mask for `source`: an error naming both sizes when they
    // differ, and the mask held before stays.
    void setTruth(TBitmap mask, const TBitmap& source, const QString& name);
    bool hasTruth() const { return m_hasTruth; }
    const QString& truthName() const { return m_name; }
    const TBitmap& truth() const { return m_truth; }
    // Another picture was opened (its size given): the mask goes, unless the
    // user asked to keep it and the sizes match.
    void pictureReplaced(int width, int height);
    void clearTruth();
    const imaging::Scores& scores() const { return m_scores; }

    // Scores the rule's result (`work`, from `source` with these bounds)
    // against the mask, and returns the agreement colours when they are to
    // be shown instead of the result. Without a rule (the head detection),
    // or without a mask of the source's size, there is nothing to score.
    std::optional<TBitmap> score(const imaging::PixelRule* rule, const TBitmap& source,
                                 const TBitmap& work, imaging::RuleBounds bounds);

private:
    void showScores(bool headDetection);

    QPushButton* m_open = nullptr;
    QLabel* m_truthName = nullptr;
    QCheckBox* m_blackIsSkin = nullptr;
    QCheckBox* m_showAgreement = nullptr;
    QCheckBox* m_keep = nullptr;
    QLabel* m_metrics = nullptr;

    TBitmap m_truth;
    bool m_hasTruth = false;
    QString m_name;
    imaging::Scores m_scores;
    bool m_scored = false;
};
