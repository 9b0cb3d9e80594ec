/*
 * Builds a row of title, slider and spin box per bound and sends user edits through the spin box:
 * a slider move sets it, and its change signal realigns the slider and writes the bound to the
 * model. Values from the model go the other way, through showValues.
 */
#include "app/LabRulePage.h"

#include "app/Application.h"
#include "app/LabSliders.h"
#include "app/RuleCaptions.h"
#include "app/TableTexts.h"
#include "app/WindowModel.h"
#include "imaging/PixelRules.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

LabRulePage::LabRulePage(const imaging::PixelRule& rule, WindowModel& model, QWidget* parent)
    : QWidget(parent), m_rule(rule), m_model(model) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < rule.bounds.size(); ++i) {
        const imaging::RuleBound& bound = rule.bounds[i];
        auto* title = new QLabel(ruleCaptions::boundCaption(bound.name), this);
        title->setToolTip(pixelRuleText(bound.meaning));
        auto* slider = new QSlider(Qt::Horizontal, this);
        // Positions count steps up from the lowest value: a bound from -1 to 1 with 2 decimals
        // gives 0 to 200.
        slider->setRange(0, sliderPosition(bound, bound.highest));
        slider->setMinimumWidth(100);
        auto* spin = new QDoubleSpinBox(this);
        // Must precede setRange, which rounds the limits to the decimals in force.
        spin->setDecimals(bound.decimals);
        spin->setRange(bound.lowest, bound.highest);
        spin->setSingleStep(stepOf(bound));
        spin->setKeyboardTracking(false);
        slider->setObjectName(fromView(bound.name) + QStringLiteral("Slider"));
        spin->setObjectName(fromView(bound.name) + QStringLiteral("Spin"));
        grid->addWidget(title, int(i), 0);
        grid->addWidget(slider, int(i), 1);
        grid->addWidget(spin, int(i), 2);
        m_sliders.push_back(slider);
        m_spins.push_back(spin);

        connect(slider, &QSlider::valueChanged, this, [spin, bound](int position) {
            spin->setValue(bound.lowest + position * stepOf(bound));
        });
        // The reference to bound points into the rule's own table, so the rule must outlive the
        // page.
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, slider, &bound, i](double value) {
            {
                // Stops the slider from calling back into the spin box whose change is being
                // handled.
                const QSignalBlocker block(slider);
                slider->setValue(sliderPosition(bound, value));
            }
            TApplication::runHandler(
                [this, i, value] { m_model.setBound(m_rule.command, i, value); });
        });
    }
    const QString note = ruleCaptions::ruleNote(rule.command);
    if (!note.isEmpty()) grid->addWidget(new QLabel(note, this), int(rule.bounds.size()), 0, 1, 3);
    grid->setRowStretch(int(rule.bounds.size()) + 1, 1);
}

void LabRulePage::showValues() {
    const std::vector<double>& values = m_model.boundsOf(m_rule.command);
    for (std::size_t i = 0; i < m_spins.size(); ++i) {
        // Unblocked, the spin box would write to the model while its values are being read;
        // blocked, it no longer moves the slider, hence the explicit call below.
        const QSignalBlocker blockSpin(m_spins[i]);
        const QSignalBlocker blockSlider(m_sliders[i]);
        m_spins[i]->setValue(values[i]);
        m_sliders[i]->setValue(sliderPosition(m_rule.bounds[i], values[i]));
    }
}
