#pragma once
// One page of the lab for one rule of the rule table: a slider and an exact
// spin box per bound, in the rule's own units, showing the window model's
// bounds and changing them there; the rule's note below.

#include <QWidget>

#include <vector>

class QDoubleSpinBox;
class QSlider;
class WindowModel;

namespace imaging {
struct PixelRule;
}

class LabRulePage : public QWidget {
public:
    LabRulePage(const imaging::PixelRule& rule, WindowModel& model, QWidget* parent);

    const imaging::PixelRule& rule() const { return m_rule; }
    QSlider* slider(int index) const { return m_sliders.at(std::size_t(index)); }
    QDoubleSpinBox* spinBox(int index) const { return m_spins.at(std::size_t(index)); }

    // Puts the model's values into the controls without running anything.
    void showValues();

private:
    const imaging::PixelRule& m_rule;
    WindowModel& m_model;
    std::vector<QSlider*> m_sliders;
    std::vector<QDoubleSpinBox*> m_spins;
};
