#pragma once
// The lab's page for the head detection: the radius range (written into
// Edit1 and Edit2 through the window's model, where Button5Click reads it),
// the scale the window's detection searches at, its run button, the live
// following switch, recording what it finds, and its rates.

#include <QWidget>

class HeadFollower;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class WindowModel;

class LabHeadPage : public QWidget {
public:
    LabHeadPage(WindowModel& model, HeadFollower& follower, QWidget* parent);

    QSpinBox* minRadiusBox() const { return m_minRadius; }
    QSpinBox* maxRadiusBox() const { return m_maxRadius; }
    QComboBox* scaleBox() const { return m_scale; }
    QCheckBox* followBox() const { return m_follow; }
    QCheckBox* recordBox() const { return m_record; }
    QString ratesText() const;

    // Puts the model's range (the preset's) and scale into the controls.
    void showValues();
    // Starts from Edit1 and Edit2 when they hold a range the page can show.
    void syncRadiusFromEdits();

private:
    void radiusChanged();
    int maxRadiusFor(int lowest) const;
    void setRange(int lowest, int highest);
    void recordChanged(bool on);
    void showRates();

    WindowModel& m_model;
    HeadFollower& m_follower;
    QSpinBox* m_minRadius = nullptr;
    QSpinBox* m_maxRadius = nullptr;
    QLabel* m_radiusNote = nullptr;
    QComboBox* m_scale = nullptr;
    QCheckBox* m_follow = nullptr;
    QCheckBox* m_record = nullptr;
    QLabel* m_rates = nullptr;
};
