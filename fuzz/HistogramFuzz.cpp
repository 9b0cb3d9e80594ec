// Any bytes as the histogram rule's model file, read by itself for each
// colour space and through a preset that names it: refused with a message
// naming what is wrong (and, through the preset, the file), or read; a model
// that was read is written back to the same bytes, rides in the rule's values
// unchanged and runs as the rule.
#include "base/Exceptions.h"
#include "imaging/PixelKernels.h"
#include "imaging/SkinHistogram.h"
#include "presets/Preset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const QTemporaryDir& folder() {
    static const QTemporaryDir dir;
    return dir;
}

void checkRead(const imaging::HistogramModel& model, std::span<const std::uint8_t> bytes) {
    // The same bytes but the reserved word, which the reader leaves alone.
    std::vector<std::uint8_t> written = imaging::writeModelFile(model);
    std::copy_n(bytes.begin() + imaging::HistogramFileHeader::kOffReserved, 4,
                written.begin() + imaging::HistogramFileHeader::kOffReserved);
    if (written != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) std::abort();
    const std::vector<double> values = imaging::packModel(0.5, model);
    imaging::HistogramModel again;
    if (!imaging::modelOfValues(values, again) || again.skin != model.skin ||
        again.other != model.other || again.skinTotal != model.skinTotal ||
        again.otherTotal != model.otherTotal)
        std::abort();
    // The rule runs with it (its table is built from every cell).
    TBitmap picture(3, 2), work;
    imaging::histogramSkin(picture, work, values, imaging::pixelKernels());
}

// The file of the changes form: the header, the counts of the levels it
// names (all 0; none for levels outside 32 … 64) and the changes.
std::vector<std::uint8_t> expand(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = imaging::HistogramFileHeader::kSize;
    std::vector<std::uint8_t> file(data, data + std::min(size, kHeader));
    if (size < kHeader) return file;
    const std::uint32_t levels = std::uint32_t(data[16]) | std::uint32_t(data[17]) << 8 |
                                 std::uint32_t(data[18]) << 16 | std::uint32_t(data[19]) << 24;
    if (levels < imaging::kHistogramLowestLevels || levels > imaging::kHistogramHighestLevels)
        return std::vector<std::uint8_t>(data, data + size);
    const std::size_t counts = 2 * std::size_t(levels) * levels * levels;
    file.resize(kHeader + 8 * counts);
    for (std::size_t at = kHeader; at + 12 <= size; at += 12) {
        const std::size_t count =
            (std::size_t(data[at]) | std::size_t(data[at + 1]) << 8 |
             std::size_t(data[at + 2]) << 16 | std::size_t(data[at + 3]) << 24) %
            counts;
        std::memcpy(file.data() + kHeader + 8 * count, data + at + 4, 8);
    }
    return file;
}

} // namespace

// The input: a byte choosing the form, then the file as it is, or a header
// followed by changes to its counts, each 12 bytes: which count (skin counts
// first, then non-skin), its value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
    if (inputSize == 0) return 0;
    const std::vector<std::uint8_t> file =
        input[0] & 1 ? expand(input + 1, inputSize - 1)
                     : std::vector<std::uint8_t>(input + 1, input + inputSize);
    const std::uint8_t* data = file.data();
    const std::size_t size = file.size();
    const std::span<const std::uint8_t> bytes(data, size);
    bool readOnce = false;
    for (const imaging::HistogramSpace space :
         {imaging::HistogramSpace::Rgb, imaging::HistogramSpace::YCrCb,
          imaging::HistogramSpace::Hsv}) {
        try {
            const imaging::HistogramModel model = imaging::readModelFile(bytes, space);
            if (readOnce) std::abort(); // a model is in one space only
            readOnce = true;
            checkRead(model, bytes);
        } catch (const EConvertError&) {
        }
    }

    // The preset that names the model, in the space its header names (so
    // that most inputs reach the counts).
    const char* spaces[] = {"rgb", "ycrcb", "hsv"};
    const char* space = spaces[size > 12 ? data[12] % 3 : 0];
    const QDir dir(folder().path());
    QFile model(dir.filePath("skin.qvhist"));
    if (!model.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    model.write(reinterpret_cast<const char*>(data), qint64(size));
    model.close();
    QFile preset(dir.filePath("skin.json"));
    if (!preset.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    preset.write(QByteArray("{\"histogram\": {\"threshold\": 1.5, \"model\": \"skin.qvhist\", "
                            "\"space\": \"") +
                 space + "\"}}");
    preset.close();
    try {
        const presets::Preset read = presets::loadPresetFile(preset.fileName());
        if (!readOnce) std::abort(); // the preset takes only what the reader takes
        const std::vector<double>& values = read.bounds.at("histogram");
        imaging::HistogramModel carried;
        if (values.empty() || values[0] != 1.5 || !imaging::modelOfValues(values, carried))
            std::abort();
        checkRead(carried, bytes);
    } catch (const EConvertError& e) {
        // The refusal names the model file.
        if (e.message().find("skin.qvhist") == std::string::npos) std::abort();
    }
    return 0;
}
