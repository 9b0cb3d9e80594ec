// Any bytes as a marked-faces truth file: refused with a message naming the
// file, or read; what was read is written and read back to the same entries,
// and matched against its own names and a picture's size without a fault.
#include "base/Exceptions.h"
#include "presets/FaceTruth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString shown = QStringLiteral("truth.json");
    std::vector<facetruth::MarkedPicture> pictures;
    try {
        pictures = facetruth::parseFaceTruth(bytes, shown);
    } catch (const EConvertError& e) {
        if (e.message().find("truth.json") == std::string::npos) std::abort();
        return 0;
    }
    const std::vector<facetruth::MarkedPicture> again =
        facetruth::parseFaceTruth(facetruth::faceTruthJson(pictures), shown);
    if (again.size() != pictures.size()) std::abort();
    QStringList names;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (again[i].name != pictures[i].name || again[i].boxes.size() != pictures[i].boxes.size())
            std::abort();
        for (std::size_t k = 0; k < pictures[i].boxes.size(); ++k) {
            const imaging::FaceBox &a = again[i].boxes[k], &b = pictures[i].boxes[k];
            if (a.x != b.x || a.y != b.y || a.w != b.w || a.h != b.h) std::abort();
        }
        names.push_back(pictures[i].name);
    }
    const std::vector<std::size_t> marks = facetruth::marksOfInputs(pictures, names, shown);
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i] != i) std::abort();
    for (const facetruth::MarkedPicture& picture : pictures) {
        try {
            facetruth::checkInPicture(picture, 64, 48, shown);
        } catch (const EConvertError& e) {
            if (e.message().find("truth.json") == std::string::npos) std::abort();
        }
    }
    return 0;
}
