/*
 * Holds the window's state and tells others of changes by signals. Most options live in one
 * preset, which the setters change piece by piece and applyPreset() replaces whole; the radius
 * range is also kept as typed text, which may hold what the preset cannot. Setters that can refuse
 * a value check it before they store it, and those that compare old with new stay silent when
 * nothing changes, so a control that writes back what it was just shown starts no loop of signals.
 */
#include "app/WindowModel.h"

#include "base/Convert.h"
#include "imaging/HeadDetection.h"
#include "imaging/PixelRules.h"
#include "presets/Preset.h"

#include <cmath>
#include <stdexcept>
#include <utility>

WindowModel::WindowModel()
    : m_minRadiusText(QString::number(presets::kDefaultMinRadius)),
      m_maxRadiusText(QString::number(presets::kDefaultMaxRadius)),
      m_preset(presets::defaultPreset()) {
    setObjectName(QStringLiteral("windowModel"));
}

WindowModel::~WindowModel() = default;

const TBitmap* WindowModel::cleanSource() const {
    // Asked first, so that a copy still held after the images were released is not handed out.
    if (!sourceBitmap) return nullptr;
    return m_clean ? &*m_clean : sourceBitmap.get();
}

void WindowModel::keepCleanSource() {
    // Only the first call after a new picture copies: by a second one the source may already carry
    // a drawn ring, which must not get into the copy.
    if (sourceBitmap && !m_clean) m_clean = *sourceBitmap;
}

void WindowModel::setRadiusTexts(const QString& minText, const QString& maxText) {
    if (minText == m_minRadiusText && maxText == m_maxRadiusText) return;
    m_minRadiusText = minText;
    m_maxRadiusText = maxText;
    // A range a preset can hold becomes the preset's; anything else is kept
    // as typed, for the detection to refuse with its own message.
    try {
        // Both texts are converted before either radius is stored, so "30" with "abc" leaves the
        // preset's old pair whole instead of mixing a new minimum with an old maximum.
        const std::int32_t lowest = typedMinRadius();
        const std::int32_t highest = typedMaxRadius();
        if (lowest >= presets::kRadiusLowest && highest >= lowest && highest <= kMaxRadius &&
            std::int64_t(highest) - lowest < presets::widestRadiusSpan(m_preset.headReduction)) {
            m_preset.minRadius = lowest;
            m_preset.maxRadius = highest;
        }
    } catch (const EConvertError&) {
    }
    // Sent even when the preset kept its old range, since the texts did change.
    emit radiusTextsChanged();
}

void WindowModel::setRadiusRange(int lowest, int highest) {
    setRadiusTexts(QString::number(lowest), QString::number(highest));
}

std::int32_t WindowModel::typedMinRadius() const {
    return StrToInt(m_minRadiusText.toStdString());
}

std::int32_t WindowModel::typedMaxRadius() const {
    return StrToInt(m_maxRadiusText.toStdString());
}

void WindowModel::setHeadReduction(int reduction) {
    if (reduction == m_preset.headReduction) return;
    m_preset.headReduction = reduction;
    emit headOptionsChanged();
}

void WindowModel::setHeadScore(std::string name) {
    if (name == m_preset.headScore) return;
    imaging::headScore(name, m_headScores); // refuses an unknown name before anything changes
    m_preset.headScore = std::move(name);
    // The numbers belong to the score just left; an empty list makes headNumbers() give the new
    // row's defaults.
    m_preset.headNumbers.clear();
    emit headOptionsChanged();
}

const imaging::HeadScoreRow& WindowModel::headScoreRow() const {
    return imaging::headScore(m_preset.headScore, m_headScores);
}

std::vector<double> WindowModel::headNumbers() const {
    return headScoreRow().numbersOr(m_preset.headNumbers);
}

// Works on a full copy of the numbers in force, so the first change to a score still at its
// defaults stores the whole list, the untouched defaults included.
void WindowModel::setHeadNumber(std::size_t index, double value) {
    std::vector<double> numbers = headNumbers();
    if (index >= numbers.size())
        throw std::out_of_range("no number " + std::to_string(index) + " of head score " +
                                m_preset.headScore);
    if (numbers[index] == value) return;
    numbers[index] = value;
    // The list is checked as a whole while it is still a local copy; a refusal leaves the preset
    // as it was.
    imaging::checkScoreNumbers(headScoreRow(), numbers);
    m_preset.headNumbers = std::move(numbers);
    emit headOptionsChanged();
}

imaging::HeadSettings WindowModel::headSettings(std::int32_t minRadius,
                                                std::int32_t maxRadius) const {
    imaging::HeadSettings settings;
    settings.minRadius = minRadius;
    settings.maxRadius = maxRadius;
    settings.reduction = m_preset.headReduction;
    settings.edgeBounds = imaging::pixelRule("edge").defaults();
    // The rule's name is the one a fresh HeadSettings carries; boundsOf() throws if the preset has
    // no entry for it.
    settings.skinBounds = boundsOf(settings.skinRule);
    return settings;
}

imaging::HeadRequest WindowModel::headRequest(std::int32_t minRadius,
                                              std::int32_t maxRadius) const {
    // The request points at the row in the score table and does not copy it, so the table must
    // outlive the request.
    return {&headScoreRow(), headNumbers(), headSettings(minRadius, maxRadius)};
}

std::int32_t WindowModel::headMinScore() const {
    return headScoreRow().minScore(headNumbers());
}

const std::vector<double>& WindowModel::boundsOf(std::string_view command) const {
    const auto found = m_preset.bounds.find(command);
    if (found == m_preset.bounds.end())
        throw std::out_of_range("no bounds for rule " + std::string(command));
    return found->second;
}

void WindowModel::setBound(std::string_view command, std::size_t index, double value) {
    const auto found = m_preset.bounds.find(command);
    if (found == m_preset.bounds.end() || index >= found->second.size())
        throw std::out_of_range("no bound " + std::to_string(index) + " of rule " +
                                std::string(command));
    if (found->second[index] == value) return;
    found->second[index] = value;
    emit boundsChanged(QString::fromStdString(found->first));
}

// Unlike setBound(), this may change the length of the list, and with it the indices setBound()
// accepts afterwards.
void WindowModel::setValues(std::string_view command, std::vector<double> values) {
    const auto found = m_preset.bounds.find(command);
    if (found == m_preset.bounds.end())
        throw std::out_of_range("no bounds for rule " + std::string(command));
    if (found->second == values) return;
    found->second = std::move(values);
    emit boundsChanged(QString::fromStdString(found->first));
}

void WindowModel::applyPreset(const presets::Preset& preset) {
    const imaging::HeadScoreRow& row = imaging::headScore(preset.headScore, m_headScores);
    // An empty list stands for the row's defaults and needs no check.
    if (!preset.headNumbers.empty()) imaging::checkScoreNumbers(row, preset.headNumbers);
    m_preset = preset;
    // An empty name means that the bounds of any rule may have changed.
    emit boundsChanged({});
    emit headOptionsChanged();
    // Comes after the preset is stored, because setRadiusTexts() judges the range by the preset's
    // reduction.
    setRadiusRange(preset.minRadius, preset.maxRadius);
}

void WindowModel::setFollowing(bool on) {
    if (on == m_following) return;
    m_following = on;
    emit followingChanged(on);
}

void WindowModel::setHeadMarks(std::vector<QPoint> points) {
    // Only empty after empty is silent; other marks are not compared with the old ones and are
    // signalled even when equal.
    if (points.empty() && m_headMarks.empty()) return;
    m_headMarks = std::move(points);
    emit headMarksChanged();
}

void WindowModel::showHeadPosition(std::int32_t x, std::int32_t y, std::int32_t radius) {
    emit headPositionChanged(x, y, radius);
}

void WindowModel::showHeadScore(std::int32_t score) {
    emit headScoreChanged(score);
}

void WindowModel::showPictureSize(int width, int height) {
    emit pictureSizeChanged(width, height);
}
