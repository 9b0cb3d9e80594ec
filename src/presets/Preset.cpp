#include "presets/Preset.h"

#include "base/Exceptions.h"
#include "files/AtomicFile.h"
#include "files/FileNames.h"
#include "files/InputFile.h"
#include "imaging/EllipticalOutline.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadScores.h"
#include "imaging/HeadTracker.h"
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinHistogram.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace presets {

namespace {

using imaging::PixelRule;
using imaging::RuleBound;

// A value's place in the file, as messages name it: "hsv.hue".
std::string keyPath(std::string_view section, std::string_view key) {
    return std::string(section) + "." + std::string(key);
}

// Content errors found here leave by this one exception type. Being noreturn, it lets the code
// after a check rely on the condition that was checked.
[[noreturn]] void refuse(const std::string& message) {
    throw EConvertError(message);
}

std::string number(double value) {
    // The shortest text that reads back as the same double: "1.388", not
    // "1.3879999999999999".
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
}

std::string rangeText(double lowest, double highest) {
    return number(lowest) + " to " + number(highest);
}

// The rule's bounds that carry `key`, by index, in order.
std::vector<std::size_t> boundsWithKey(const PixelRule& rule, std::string_view key) {
    // For bounds keyed a, b, a the result for a is {0, 2}; a key no bound carries gives an empty
    // list, which readRule takes as an unknown key.
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < rule.bounds.size(); ++i)
        if (rule.bounds[i].keyInPreset() == key) indices.push_back(i);
    return indices;
}

// The rule's preset keys, each once, in the order of its bounds.
std::vector<std::string_view> keysOf(const PixelRule& rule) {
    // A linear search rather than a set, because a set would lose the order of the bounds.
    std::vector<std::string_view> keys;
    for (const RuleBound& bound : rule.bounds)
        if (std::find(keys.begin(), keys.end(), bound.keyInPreset()) == keys.end())
            keys.push_back(bound.keyInPreset());
    return keys;
}

// The numbers under one key: a plain number for a key of one bound, an array
// of exactly as many numbers as bounds for a key of several.
std::vector<double> numbersOf(const QJsonValue& value, std::size_t count, const std::string& path) {
    // The form is strict both ways: a key of one bound refuses [160] and takes only 160, while a
    // key of two bounds refuses a plain number.
    if (count == 1) {
        if (!value.isDouble()) refuse("The preset key " + path + " needs a number");
        return {value.toDouble()};
    }
    const std::string shape =
        "The preset key " + path + " needs an array of " + std::to_string(count) + " numbers";
    if (!value.isArray()) refuse(shape);
    const QJsonArray array = value.toArray();
    if (std::size_t(array.size()) != count) refuse(shape);
    std::vector<double> numbers;
    for (const QJsonValue& item : array) {
        if (!item.isDouble()) refuse(shape);
        numbers.push_back(item.toDouble());
    }
    return numbers;
}

// A learned model's file, named relative to the preset's folder: its counts
// appended to the rule's values. Refused naming the file and what is wrong
// (not a model, another version, another colour space, a damaged size).
void readModel(const PixelRule& rule, const QJsonObject& object, const QString& folder,
               Preset& preset) {
    const std::string name(rule.command);
    const QJsonValue file = object.value(QLatin1String(kModelKey.data(), kModelKey.size()));
    const QJsonValue space = object.value(QLatin1String(kSpaceKey.data(), kSpaceKey.size()));
    if (file.isUndefined() && space.isUndefined()) return;
    if (!file.isString() || file.toString().isEmpty())
        refuse("The preset key " + keyPath(name, kModelKey) + " needs the model file's name");
    if (!space.isString())
        refuse("The preset key " + keyPath(name, kSpaceKey) +
               " needs the model's colour space (rgb, ycrcb or hsv)");
    imaging::HistogramSpace expected;
    try {
        expected = imaging::parseHistogramSpace(space.toString().toStdString());
    } catch (const std::invalid_argument& e) {
        refuse("The preset key " + keyPath(name, kSpaceKey) + ": " + e.what());
    }
    const QString path = QDir(folder).filePath(file.toString());
    files::InputFile input(path);
    const std::string shown = "The model file " + files::messageName(path) + " ";
    if (input.size() > kMaxModelBytes)
        refuse(shown + "is larger than " + std::to_string(kMaxModelBytes) + " bytes");
    const QByteArray bytes = input.readAll();
    imaging::HistogramModel model;
    try {
        model =
            imaging::readModelFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             std::size_t(bytes.size())),
                                   expected);
    } catch (const EConvertError& e) {
        refuse(shown + e.message());
    }
    // The model's counts follow the rule's bounds, as packModel packs them
    // after the histogram's threshold.
    std::vector<double>& values = preset.bounds[name];
    const std::vector<double> packed = imaging::packModel(0.0, model);
    values.resize(rule.bounds.size());
    values.insert(values.end(), packed.begin() + 1, packed.end());
    preset.models[name] = {file.toString(), space.toString().toStdString()};
}

void readRule(const PixelRule& rule, const QJsonValue& section, std::vector<double>& values) {
    const std::string name(rule.command);
    if (!section.isObject()) refuse("The preset key " + name + " needs an object");
    const QJsonObject object = section.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        const std::string path = keyPath(name, key);
        if (rule.carriesModel && (key == kModelKey || key == kSpaceKey)) continue;
        const std::vector<std::size_t> indices = boundsWithKey(rule, key);
        if (indices.empty()) refuse("Unknown preset key " + path);
        const std::vector<double> numbers = numbersOf(it.value(), indices.size(), path);
        for (std::size_t n = 0; n < indices.size(); ++n) {
            const RuleBound& bound = rule.bounds[indices[n]];
            if (!(numbers[n] >= bound.lowest && numbers[n] <= bound.highest))
                refuse("The preset key " + path + " has " + number(numbers[n]) +
                       ", outside its range " + rangeText(bound.lowest, bound.highest));
            values[indices[n]] = numbers[n];
        }
    }
    // The skin rule's radius counts pixels, as the head's radii do: the rule
    // runs with a whole number only.
    if (rule.command == "skin") {
        const double radius = values[imaging::kSkinRadius];
        if (radius != std::floor(radius))
            refuse("The preset key " +
                   keyPath(name, imaging::kSkinBounds[imaging::kSkinRadius].keyInPreset()) +
                   " needs a whole number");
    }
}

// The head score's numbers under their keys: a key of another score is
// named as that score's refusal names it, a key of no score is unknown like
// any other; the numbers are checked together (ranges, a smallest above its
// largest) by the score's own rule.
void readScoreNumbers(const QJsonObject& object, Preset& preset,
                      std::span<const imaging::HeadScoreRow> scores) {
    const std::string name(kHeadSection);
    const imaging::HeadScoreRow* row = nullptr;
    try {
        row = &imaging::headScore(preset.headScore, scores);
    } catch (const imaging::EHeadScoreError& e) {
        refuse(e.message());
    }
    std::vector<double> numbers = row->defaults();
    bool given = false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        if (key == kRadiusKey || key == kScaleKey || key == kScoreKey) continue;
        const bool anyScores =
            std::any_of(scores.begin(), scores.end(), [&](const imaging::HeadScoreRow& r) {
                return std::any_of(r.numbers.begin(), r.numbers.end(),
                                   [&](const imaging::ScoreNumber& n) { return n.key == key; });
            });
        if (!anyScores) refuse("Unknown preset key " + keyPath(name, key));
        std::size_t index = 0;
        try {
            index = row->numberIndex(key);
        } catch (const imaging::EHeadScoreError& e) {
            refuse(e.message());
        }
        numbers[index] = numbersOf(it.value(), 1, keyPath(name, key))[0];
        given = true;
    }
    try {
        imaging::checkScoreNumbers(*row, numbers);
    } catch (const imaging::EHeadScoreError& e) {
        refuse(e.message());
    }
    preset.headNumbers = given ? numbers : std::vector<double>{};
}

void readHead(const QJsonValue& section, Preset& preset,
              std::span<const imaging::HeadScoreRow> scores) {
    const std::string name(kHeadSection);
    if (!section.isObject()) refuse("The preset key " + name + " needs an object");
    const QJsonObject object = section.toObject();
    const QLatin1String radiusKey(kRadiusKey.data(), qsizetype(kRadiusKey.size()));
    const QLatin1String scaleKey(kScaleKey.data(), qsizetype(kScaleKey.size()));
    const QLatin1String scoreKey(kScoreKey.data(), qsizetype(kScoreKey.size()));

    // The score first: which numbers the other keys may name depends on it.
    if (object.contains(scoreKey)) {
        const QJsonValue value = object.value(scoreKey);
        if (!value.isString())
            refuse("The preset key " + keyPath(name, std::string(kScoreKey)) +
                   " needs the name of a head score");
        preset.headScore = value.toString().toStdString();
    }
    readScoreNumbers(object, preset, scores);

    if (object.contains(scaleKey)) {
        const std::string path = keyPath(name, std::string(kScaleKey));
        const QJsonValue value = object.value(scaleKey);
        const QString text = value.isString()   ? value.toString()
                             : value.isDouble() ? QString::number(value.toDouble())
                                                : QString();
        const std::optional<int> reduction = reductionOfScale(text);
        if (!reduction) refuse("The preset key " + path + " needs 1, 0.5, 0.25 or \"auto\"");
        preset.headReduction = *reduction;
    }
    if (!object.contains(radiusKey)) return;
    const std::string path = keyPath(name, std::string(kRadiusKey));
    const std::vector<double> radii = numbersOf(object.value(radiusKey), 2, path);
    for (const double radius : radii) {
        if (radius != std::floor(radius)) refuse("The preset key " + path + " needs whole numbers");
        if (!(radius >= kRadiusLowest && radius <= kMaxRadius))
            refuse("The preset key " + path + " has " + number(radius) + ", outside its range " +
                   rangeText(kRadiusLowest, kMaxRadius));
    }
    const int minRadius = int(radii[0]), maxRadius = int(radii[1]);
    if (minRadius > maxRadius)
        refuse("The preset key " + path + " needs its smallest radius first");
    const int widest = widestRadiusSpan(preset.headReduction);
    if (maxRadius - minRadius + 1 > widest)
        refuse("The preset key " + path + " spans more than " + std::to_string(widest) + " radii" +
               (preset.headReduction == 1
                    ? std::string()
                    : " at scale " + scaleOfReduction(preset.headReduction).toStdString()));
    preset.minRadius = minRadius;
    preset.maxRadius = maxRadius;
}

// A key as messages show it: control characters, which a terminal would act
// on or a C string would end at (a NUL), written as \uXXXX.
std::string shownKey(const QString& key) {
    std::string shown;
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c.unicode()));
            shown += escape;
        } else {
            shown += QString(c).toStdString();
        }
    }
    return shown;
}

// Qt's JSON reader keeps the last of two equal keys and takes any character
// in a key. Both hide a mistake in a hand-written file (the first value is
// silently lost; "hue\u0000" reads as "hue" in a message), so the text Qt
// has accepted is walked once more for its keys.
class KeyCheck {
public:
    // Keeps a reference to the text, not a copy, so the byte array must outlive the check.
    explicit KeyCheck(const QByteArray& json) : m_text(json) {}
    void run() { value({}); }

private:
    // strchr also finds the NUL that ends its own list, so a NUL byte needs the extra test to not
    // count as white space.
    void space() {
        while (m_at < m_text.size() && std::strchr(" \t\r\n", m_text[m_at]) && m_text[m_at] != 0)
            ++m_at;
    }
    // Returns NUL at the end of the text, so callers can look ahead without a bounds check of
    // their own.
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }

    // Reads one value of any kind and leaves m_at behind it. `path` is the dotted name of the key
    // that holds the value, empty at the top. The recursion follows the nesting of the text, which
    // Qt's parser has already limited.
    void value(const std::string& path) {
        space();
        switch (peek()) {
        case '{':
            object(path);
            break;
        case '[':
            array(path);
            break;
        case '"':
            string();
            break;
        default: { // a number, true, false or null
            const qsizetype from = m_at;
            while (m_at < m_text.size() && !std::strchr(",]} \t\r\n", m_text[m_at]))
                ++m_at;
            if (m_at == from) ++m_at; // always onwards, whatever the text
        }
        }
    }

    // Elements get the array's own path, so a key inside an object in an array is named without an
    // index. Commas are skipped where found and not checked, since Qt has already accepted the
    // grammar.
    void array(const std::string& path) {
        ++m_at;
        for (space(); peek() != ']' && m_at < m_text.size(); space()) {
            value(path);
            space();
            if (peek() == ',') ++m_at;
        }
        ++m_at;
    }

    void object(const std::string& path) {
        ++m_at;
        std::vector<QString> keys;
        for (space(); peek() != '}' && m_at < m_text.size(); space()) {
            const QString key = string();
            const std::string shown = (path.empty() ? "" : path + ".") + shownKey(key);
            if (std::any_of(key.begin(), key.end(),
                            [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }))
                refuse("The preset key " + shown + " holds a control character");
            if (std::find(keys.begin(), keys.end(), key) != keys.end())
                refuse("The preset key " + shown + " is given twice");
            keys.push_back(key);
            space();
            ++m_at; // ':'
            value(shown);
            space();
            if (peek() == ',') ++m_at;
        }
        ++m_at;
    }

    // A string with its escapes decoded; m_at is on its opening quote.
    QString string() {
        ++m_at;
        QString text;
        // Unescaped bytes are gathered and decoded as a run, because a UTF-8 character may take
        // several bytes and cannot be converted one byte at a time.
        QByteArray plain;
        const auto flush = [&] {
            text += QString::fromUtf8(plain);
            plain.clear();
        };
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            const char c = m_text[m_at++];
            if (c != '\\') {
                plain += c;
                continue;
            }
            flush();
            const char kind = peek();
            ++m_at;
            switch (kind) {
            case 'b':
                text += QChar('\b');
                break;
            case 'f':
                text += QChar('\f');
                break;
            case 'n':
                text += QChar('\n');
                break;
            case 'r':
                text += QChar('\r');
                break;
            case 't':
                text += QChar('\t');
                break;
            case 'u': {
                bool ok = false;
                // Adds one UTF-16 unit. A character beyond the first 65536 is written as two such
                // escapes, and the two units form its surrogate pair in the text.
                text += QChar(char16_t(m_text.mid(m_at, 4).toUShort(&ok, 16)));
                m_at += 4;
                break;
            }
            default: // '"', '\\', '/'
                text += QChar(kind);
            }
        }
        flush();
        ++m_at;
        return text;
    }

    const QByteArray& m_text;
    // Byte offset of the next unread character, shared by all the reading methods; each one moves
    // it past what it has read.
    qsizetype m_at = 0;
};

} // namespace

// Compares numbers, not spellings, so "0.50" gives 2 just as "0.5" does. The exact comparison
// works because 1, 0.5 and 0.25 have exact doubles.
std::optional<int> reductionOfScale(const QString& scale) {
    const QString text = scale.trimmed().toLower();
    if (text == QLatin1String("auto")) return kAutoReduction;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    for (const int reduction : {1, 2, 4})
        if (value == 1.0 / reduction) return reduction;
    return std::nullopt;
}

QString scaleOfReduction(int reduction) {
    // Must come before the division, as kAutoReduction is 0.
    if (reduction == kAutoReduction) return QStringLiteral("auto");
    return QString::number(1.0 / reduction);
}

// Reducing by r maps r neighbouring radii onto about one, so 25 outlines cover (25 - 1) * 2 + 1 =
// 49 radii at 0.5: 16 to 64 become 8 to 32. For auto the result equals the count of radii from 1
// to kMaxRadius, so no valid range is too wide.
int widestRadiusSpan(int reduction) {
    if (reduction == kAutoReduction) return kMaxRadius;
    return (kOutlineCapacity - 1) * reduction + 1;
}

Preset defaultPreset() {
    return defaultPreset(imaging::pixelRules());
}

// Gives every rule of the table an entry, which parsePreset relies on when it hands the entry to
// readRule.
Preset defaultPreset(std::span<const PixelRule> rules) {
    Preset preset;
    for (const PixelRule& rule : rules)
        preset.bounds[std::string(rule.command)] = rule.defaults();
    return preset;
}

Preset parsePreset(const QByteArray& json) {
    return parsePreset(json, imaging::pixelRules());
}

namespace {

Preset parseIn(const QByteArray& json, std::span<const PixelRule> rules,
               std::span<const imaging::HeadScoreRow> scores, const QString& folder) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        refuse("The preset is not valid JSON: " + error.errorString().toStdString() +
               " at offset " + std::to_string(error.offset));
    if (!document.isObject()) refuse("The preset is not a JSON object");
    KeyCheck(json).run();

    Preset preset = defaultPreset(rules);
    const QJsonObject sections = document.object();
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        const std::string name = it.key().toStdString();
        if (name == kHeadSection) {
            readHead(it.value(), preset, scores);
            continue;
        }
        if (name == kFitSection) {
            if (!it.value().isObject()) refuse("The preset key " + name + " needs an object");
            continue;
        }
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [&](const PixelRule& r) { return r.command == name; });
        if (rule == rules.end()) refuse("Unknown preset key " + name);
        readRule(*rule, it.value(), preset.bounds[name]);
        if (rule->carriesModel) readModel(*rule, it.value().toObject(), folder, preset);
    }
    return preset;
}

} // namespace

Preset parsePreset(const QByteArray& json, std::span<const PixelRule> rules,
                   std::span<const imaging::HeadScoreRow> scores) {
    return parseIn(json, rules, scores, QDir::currentPath());
}

Preset loadPresetFile(const QString& path) {
    return loadPresetFile(path, imaging::pixelRules());
}

Preset loadPresetFile(const QString& path, std::span<const PixelRule> rules,
                      std::span<const imaging::HeadScoreRow> scores) {
    // A regular file only: a FIFO or a device is refused, never read.
    files::InputFile file(path);
    if (file.size() > kMaxPresetBytes)
        refuse("The preset file " + files::messageName(path) + " is larger than " +
               std::to_string(kMaxPresetBytes) + " bytes");
    return parseIn(file.readAll(), rules, scores, QFileInfo(path).absolutePath());
}

QByteArray presetJson(const Preset& preset) {
    return presetJson(preset, imaging::pixelRules());
}

QByteArray presetJson(const Preset& preset, std::span<const PixelRule> rules,
                      std::span<const imaging::HeadScoreRow> scores) {
    QJsonObject sections;
    for (const PixelRule& rule : rules) {
        const auto values = preset.bounds.find(rule.command);
        if (values == preset.bounds.end()) continue;
        QJsonObject section;
        for (const std::string_view key : keysOf(rule)) {
            const std::vector<std::size_t> indices = boundsWithKey(rule, key);
            const QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
            if (indices.size() == 1) {
                section[name] = values->second.at(indices[0]);
            } else {
                QJsonArray array;
                for (const std::size_t i : indices)
                    array.append(values->second.at(i));
                section[name] = array;
            }
        }
        if (const auto model = preset.models.find(rule.command); model != preset.models.end()) {
            section[QLatin1String(kModelKey.data(), kModelKey.size())] = model->second.path;
            section[QLatin1String(kSpaceKey.data(), kSpaceKey.size())] =
                QString::fromStdString(model->second.space);
        }
        sections[QString::fromUtf8(rule.command.data(), qsizetype(rule.command.size()))] = section;
    }
    QJsonObject head;
    head[QLatin1String(kRadiusKey.data(), qsizetype(kRadiusKey.size()))] =
        QJsonArray{preset.minRadius, preset.maxRadius};
    // A number where it is one, as people write it.
    head[QLatin1String(kScaleKey.data(), qsizetype(kScaleKey.size()))] =
        preset.headReduction == kAutoReduction ? QJsonValue(QStringLiteral("auto"))
                                               : QJsonValue(1.0 / preset.headReduction);
    // The score always, so a file says which one it runs; of its numbers only
    // those that differ from the score's defaults, so a file keeps following
    // the defaults it did not choose.
    head[QLatin1String(kScoreKey.data(), qsizetype(kScoreKey.size()))] =
        QString::fromStdString(preset.headScore);
    if (!preset.headNumbers.empty()) {
        const imaging::HeadScoreRow& row = imaging::headScore(preset.headScore, scores);
        const std::vector<double> defaults = row.defaults();
        for (std::size_t i = 0; i < row.numbers.size() && i < preset.headNumbers.size(); ++i)
            if (preset.headNumbers[i] != defaults[i])
                head[QString::fromUtf8(row.numbers[i].key.data(),
                                       qsizetype(row.numbers[i].key.size()))] =
                    preset.headNumbers[i];
    }
    sections[QLatin1String(kHeadSection.data(), qsizetype(kHeadSection.size()))] = head;
    return QJsonDocument(sections).toJson(QJsonDocument::Indented);
}

QString modelFileName(const QString& presetPath, std::string_view command, bool first) {
    const QString base = QFileInfo(presetPath).completeBaseName();
    if (first) return base + QStringLiteral(".qvhist");
    return base + QLatin1Char('.') + QString::fromUtf8(command.data(), qsizetype(command.size())) +
           QStringLiteral(".qvhist");
}

void savePresetFile(const Preset& preset, const QString& path,
                    std::span<const imaging::HeadScoreRow> scores) {
    // A learned model rides in its rule's values (the bounds, then the model
    // as packModel packs it after the histogram's threshold); it is written
    // beside the preset, as fit writes it, and the preset names it relative
    // to its own folder. The names a loaded preset held are relative to the
    // folder it came from, so they are never written again as they were.
    Preset written = preset;
    written.models.clear();
    std::vector<std::unique_ptr<files::AtomicFile>> models;
    for (const PixelRule& rule : imaging::pixelRules()) {
        const auto values = preset.bounds.find(rule.command);
        if (!rule.carriesModel || values == preset.bounds.end() ||
            values->second.size() <= rule.bounds.size())
            continue;
        std::vector<double> histogram = {0.0};
        histogram.insert(histogram.end(),
                         values->second.begin() + std::ptrdiff_t(rule.bounds.size()),
                         values->second.end());
        imaging::HistogramModel model;
        try {
            if (!imaging::modelOfValues(histogram, model)) continue;
        } catch (const std::invalid_argument& e) {
            throw EConvertError("The model of " + std::string(rule.command) + ": " + e.what());
        }
        const QString name = modelFileName(path, rule.command, models.empty());
        const std::vector<std::uint8_t> bytes = imaging::writeModelFile(model);
        models.push_back(std::make_unique<files::AtomicFile>(QFileInfo(path).dir().filePath(name)));
        models.back()->write(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        written.models[std::string(rule.command)] = {
            name, std::string(imaging::histogramSpaceName(model.space))};
    }
    // Written beside the files and renamed over them: a failed save leaves
    // the old preset whole.
    files::AtomicFile file(path);
    file.write(presetJson(written, imaging::pixelRules(), scores));
    for (const auto& model : models)
        model->commit();
    file.commit();
}

// The span points into the preset's own vector, so it is valid only while the preset lives and
// that vector is not resized.
std::span<const double> boundsOf(const Preset& preset, const PixelRule& rule) {
    const auto values = preset.bounds.find(rule.command);
    if (values == preset.bounds.end())
        throw std::out_of_range("the preset holds no bounds for " + std::string(rule.command));
    return values->second;
}

} // namespace presets
