/*
 * Turns the JSON text of a truth file into marked pictures and back, and ties those pictures to
 * the inputs of a run. Reading checks the file's size, then hands its bytes to the parser, which
 * throws at the first entry that breaks a rule, so a caller gets the whole list or nothing.
 * Matching returns indices into that list, so the list has to keep its order while they are in
 * use. The centre check stands apart because it needs a picture's size, which the JSON does not
 * carry.
 */
#include "presets/FaceTruth.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"
#include "files/InputFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <map>

namespace facetruth {

namespace {

const char* const kFile = "file";
const char* const kFaces = "faces";
// The order matters: the parser fills an array by these positions, tests 2 and 3 as width and
// height, and builds the box from 0 to 3.
const char* const kSides[] = {"x", "y", "w", "h"};

std::string shown(const QString& path) {
    return files::messageName(path);
}

std::string quoted(const QString& name) {
    return "\"" + name.toStdString() + "\"";
}

// Does not return, so code after a check can rely on the check having passed.
[[noreturn]] void refuse(const QString& truthPath, const std::string& what) {
    throw EConvertError("The truth file " + shown(truthPath) + ": " + what);
}

// The shortest text that reads back as the same double, as JSON writes it.
QByteArray number(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toUtf8();
}

// For messages only: ten significant digits, so 0.1 + 0.2 shows as 0.3. Text for the file goes
// through number, which loses nothing.
std::string numberText(double value) {
    return QString::number(value, 'g', 10).toStdString();
}

} // namespace

std::vector<MarkedPicture> parseFaceTruth(const QByteArray& bytes, const QString& shownName) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        refuse(shownName, "not JSON (" + error.errorString().toStdString() + " at byte " +
                              std::to_string(error.offset) + ")");
    if (!document.isArray())
        refuse(shownName, "not a list of pictures, each {\"file\", \"faces\"}");
    std::vector<MarkedPicture> pictures;
    std::map<QString, std::size_t> seen; // name → entry number
    const QJsonArray entries = document.array();
    for (qsizetype n = 0; n < entries.size(); ++n) {
        const std::string entry = "entry " + std::to_string(n + 1);
        if (!entries[n].isObject()) refuse(shownName, entry + " is not an object");
        const QJsonObject object = entries[n].toObject();
        // A missing key comes back as an undefined value, so it fails the same test as a value of
        // the wrong kind.
        const QJsonValue file = object.value(kFile);
        if (!file.isString() || file.toString().isEmpty())
            refuse(shownName, entry + " has no \"file\" naming its picture");
        MarkedPicture picture;
        picture.name = file.toString();
        const std::string where = entry + " (" + quoted(picture.name) + ")";
        // When the name is already there, emplace leaves the stored number alone, so the message
        // can give both places, such as entries 2 and 5. Names compare exactly, case included.
        const auto [at, added] = seen.emplace(picture.name, std::size_t(n + 1));
        if (!added)
            refuse(shownName, quoted(picture.name) + " is named twice, by entries " +
                                  std::to_string(at->second) + " and " + std::to_string(n + 1));
        const QJsonValue faces = object.value(kFaces);
        if (!faces.isArray())
            refuse(shownName, where + " has no \"faces\" list (a picture without faces has [])");
        const QJsonArray boxes = faces.toArray();
        for (qsizetype k = 0; k < boxes.size(); ++k) {
            const std::string face = where + ", face " + std::to_string(k + 1);
            if (!boxes[k].isObject())
                refuse(shownName, face + " is not a box {\"x\", \"y\", \"w\", \"h\"}");
            const QJsonObject box = boxes[k].toObject();
            double sides[4];
            for (int s = 0; s < 4; ++s) {
                const QJsonValue value = box.value(kSides[s]);
                if (!value.isDouble() || !std::isfinite(value.toDouble()))
                    refuse(shownName, face + " has no number \"" + kSides[s] + "\"");
                sides[s] = value.toDouble();
            }
            // Only the sizes are limited here. A negative x or y passes, since a box may start
            // outside the picture.
            if (!(sides[2] > 0) || !(sides[3] > 0))
                refuse(shownName, face + " has a width or height that is not above 0 (" +
                                      numberText(sides[2]) + " x " + numberText(sides[3]) + ")");
            picture.boxes.push_back({sides[0], sides[1], sides[2], sides[3]});
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

std::vector<MarkedPicture> readFaceTruth(const QString& path) {
    // A regular file only: a FIFO or a device is refused, never read.
    files::InputFile file(path);
    // Tested before readAll, so an oversized file is not loaded. A file of exactly the limit
    // passes.
    if (file.size() > kMostTruthBytes)
        throw EReadError("The truth file " + shown(path) + " is over 64 MiB");
    return parseFaceTruth(file.readAll(), path);
}

QByteArray faceTruthJson(std::span<const MarkedPicture> pictures) {
    QByteArray text = "[\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        QByteArray boxes = "[";
        for (const imaging::FaceBox& b : pictures[i].boxes) {
            // The text starts as a lone bracket, so a length above 1 means a box is already
            // written and a comma is due.
            if (boxes.size() > 1) boxes += ", ";
            boxes += "{\"x\": " + number(b.x) + ", \"y\": " + number(b.y) +
                     ", \"w\": " + number(b.w) + ", \"h\": " + number(b.h) + "}";
        }
        boxes += "]";
        // "file" first and the sides in their order, as people read and
        // correct the entries; Qt's objects would sort the keys.
        QByteArray name =
            QJsonDocument(QJsonArray{pictures[i].name}).toJson(QJsonDocument::Compact);
        // The name went through a one-element array to get JSON's quoting and escapes. Cutting the
        // first and last character drops the brackets: the 9 characters of ["a.png"] become the 7
        // of "a.png", quotes kept.
        name = name.mid(1, name.size() - 2);
        text += "{\"file\": " + name + ", \"faces\": " + boxes + "}";
        // No comma follows the last entry, as JSON allows none there.
        text += i + 1 < pictures.size() ? ",\n" : "\n";
    }
    text += "]\n";
    return text;
}

std::vector<std::size_t> marksOfInputs(std::span<const MarkedPicture> pictures,
                                       const QStringList& names, const QString& truthPath) {
    std::map<QString, std::size_t> byName;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        byName.emplace(pictures[i].name, i);
    std::vector<std::size_t> marks;
    std::vector<bool> used(pictures.size(), false);
    for (const QString& name : names) {
        const auto at = byName.find(name);
        if (at == byName.end())
            refuse(truthPath, "it does not name the picture " + quoted(name) +
                                  " (a picture without faces has \"faces\": [])");
        // One index per input, in input order. A name given twice gets the same index twice.
        marks.push_back(at->second);
        used[at->second] = true;
    }
    // Runs after the inputs are matched, when an entry still unmarked is one that no input asked
    // for.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (!used[i])
            refuse(truthPath, quoted(pictures[i].name) + " is not among the pictures given");
    return marks;
}

void checkInPicture(const MarkedPicture& picture, std::int32_t width, std::int32_t height,
                    const QString& truthPath) {
    for (std::size_t k = 0; k < picture.boxes.size(); ++k) {
        const imaging::FaceBox& b = picture.boxes[k];
        // Only the centre counts, and the edges belong to the picture. With x = -20 and w = 60 the
        // centre is at 10 and passes; with x = -40 it is at -10 and is refused.
        const double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
        if (cx < 0 || cy < 0 || cx > width || cy > height)
            refuse(truthPath, "face " + std::to_string(k + 1) + " of " + quoted(picture.name) +
                                  " is centred at (" + numberText(cx) + ", " + numberText(cy) +
                                  "), outside the picture's " + std::to_string(width) + "x" +
                                  std::to_string(height));
    }
}

} // namespace facetruth
