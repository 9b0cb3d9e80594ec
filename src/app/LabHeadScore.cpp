/*
 * Keeps a combo box, a note and a grid of slider and spin box pairs in step with the head score
 * held by the window's model. User input runs one way: a slider sets its spin box, the spin box
 * writes the number to the model, and the combo box writes the score. The way back is showValues,
 * run on headOptionsChanged, which fills the controls with their signals blocked so that showing a
 * value does not count as entering one. buildNumbers replaces the pairs when the chosen score is
 * another one.
 */
#include "app/LabHeadScore.h"

#include "app/Application.h"
#include "app/LabSliders.h"
#include "app/TableTexts.h"
#include "app/WindowModel.h"
#include "imaging/HeadScores.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

LabHeadScore::LabHeadScore(WindowModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(tr("Head score"), this));
    m_score = new QComboBox(this);
    m_score->setObjectName(QStringLiteral("headScore"));
    for (const imaging::HeadScoreRow& row : m_model.headScores()) {
        m_score->addItem(fromView(row.name), fromView(row.name));
        m_score->setItemData(m_score->count() - 1, fromView(row.meaning), Qt::ToolTipRole);
    }
    choice->addWidget(m_score, 1);
    column->addLayout(choice);
    m_meaning = new QLabel(this);
    m_meaning->setObjectName(QStringLiteral("headScoreMeaning"));
    m_meaning->setWordWrap(true);
    column->addWidget(m_meaning);
    // Connected only after the list is filled: the first addItem moves the current index from -1
    // to 0, which would otherwise write the first score to the model.
    connect(m_score, &QComboBox::currentIndexChanged, this, [this] {
        TApplication::runHandler(
            [this] { m_model.setHeadScore(m_score->currentData().toString().toStdString()); });
    });
    // A score chosen here, by a preset or by the defaults: its own numbers.
    connect(&m_model, &WindowModel::headOptionsChanged, this, [this] { showValues(); });
    showValues();
}

void LabHeadScore::buildNumbers() {
    // Deleting the container deletes the sliders and spin boxes in it, so the vectors pointing at
    // them are cleared along with it.
    delete m_numbers;
    m_sliders.clear();
    m_spins.clear();
    m_numbers = new QWidget(this);
    auto* grid = new QGridLayout(m_numbers);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    const imaging::HeadScoreRow& row = m_model.headScoreRow();
    for (std::size_t i = 0; i < row.numbers.size(); ++i) {
        const imaging::ScoreNumber& number = row.numbers[i];
        // The caption says what the number is, on its own line above the
        // slider (some are long); the key is its name in presets.
        auto* title = new QLabel(headScoreText(number.caption), m_numbers);
        title->setToolTip(fromView(number.key));
        title->setWordWrap(true);
        auto* slider = new QSlider(Qt::Horizontal, m_numbers);
        // The slider counts whole steps up from the lowest value: with a lowest of 0.5 and a step
        // of 0.1, position 3 sets the spin box to 0.8.
        slider->setRange(0, sliderPosition(number, number.highest));
        slider->setMinimumWidth(100);
        auto* spin = new QDoubleSpinBox(m_numbers);
        spin->setDecimals(number.decimals);
        spin->setRange(number.lowest, number.highest);
        spin->setSingleStep(stepOf(number));
        // A typed value is reported when typing is finished, not at each key, so a half-typed
        // number does not reach the model.
        spin->setKeyboardTracking(false);
        slider->setObjectName(fromView(number.key) + QStringLiteral("Slider"));
        spin->setObjectName(fromView(number.key) + QStringLiteral("Spin"));
        grid->addWidget(title, 2 * int(i), 0, 1, 2);
        grid->addWidget(slider, 2 * int(i) + 1, 0);
        grid->addWidget(spin, 2 * int(i) + 1, 1);
        m_sliders.push_back(slider);
        m_spins.push_back(spin);
        connect(slider, &QSlider::valueChanged, this, [spin, number](int position) {
            spin->setValue(number.lowest + position * stepOf(number));
        });
        // A value the row refuses (a smallest head above the largest) is
        // reported with the row's message, and the controls go back to the
        // model's values.
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, slider, number, i](double value) {
            {
                // Unblocked, the slider would answer with its own rounded step and overwrite a
                // typed value that lies between two steps.
                const QSignalBlocker block(slider);
                slider->setValue(sliderPosition(number, value));
            }
            TApplication::runHandler([this, i, value] {
                try {
                    m_model.setHeadNumber(i, value);
                } catch (...) {
                    showValues();
                    throw;
                }
            });
        });
    }
    static_cast<QVBoxLayout*>(layout())->addWidget(m_numbers);
}

void LabHeadScore::showValues() {
    const imaging::HeadScoreRow& row = m_model.headScoreRow();
    {
        const QSignalBlocker block(m_score);
        m_score->setCurrentIndex(m_score->findData(fromView(row.name)));
    }
    m_score->setToolTip(headScoreText(row.meaning));
    m_meaning->setText(headScoreText(row.meaning));
    // Updates for the same score keep the widgets, so a spin box is not deleted while its own
    // change is still being handled.
    if (!m_numbers || m_builtFor != row.name) {
        buildNumbers();
        m_builtFor = row.name;
    }
    // Read by the spin boxes' index, so the model must give at least one value per number of the
    // row.
    const std::vector<double> values = m_model.headNumbers();
    for (std::size_t i = 0; i < m_spins.size(); ++i) {
        const QSignalBlocker blockSpin(m_spins[i]);
        const QSignalBlocker blockSlider(m_sliders[i]);
        m_spins[i]->setValue(values[i]);
        m_sliders[i]->setValue(sliderPosition(row.numbers[i], values[i]));
    }
}
