#pragma once
// The lab's choice of head score: every row of the score table by name, its
// one-line meaning as the choice's tooltip and as a note below it, and the
// chosen row's numbers as sliders with exact spin boxes (each number's
// caption, range and decimals). The values live in the window's model; the
// controls show them and change them there.

#include <QCoreApplication>
#include <QWidget>

#include <string_view>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QSlider;
class WindowModel;

class LabHeadScore : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(LabHeadScore)

public:
    LabHeadScore(WindowModel& model, QWidget* parent);

    QComboBox* scoreBox() const { return m_score; }
    // The controls of number `index` of the chosen score.
    QSlider* slider(int index) const { return m_sliders.at(std::size_t(index)); }
    QDoubleSpinBox* spinBox(int index) const { return m_spins.at(std::size_t(index)); }
    int numberCount() const { return int(m_spins.size()); }

    // Puts the model's score and numbers into the controls without changing
    // the model.
    void showValues();

private:
    void buildNumbers();

    WindowModel& m_model;
    QComboBox* m_score = nullptr;
    QLabel* m_meaning = nullptr;
    QWidget* m_numbers = nullptr; // rebuilt for each score
    std::string_view m_builtFor;  // the score m_numbers is for
    std::vector<QSlider*> m_sliders;
    std::vector<QDoubleSpinBox*> m_spins;
};
