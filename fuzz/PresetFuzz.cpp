// Any bytes as a preset file: refused with a message naming the key, or read;
// and a preset that was read is written and read back to the same values.
#include "base/Exceptions.h"
#include "presets/Preset.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    presets::Preset preset;
    try {
        preset = presets::parsePreset(json);
    } catch (const EConvertError&) {
        return 0;
    }
    const presets::Preset again = presets::parsePreset(presets::presetJson(preset));
    if (again.bounds != preset.bounds || again.minRadius != preset.minRadius ||
        again.maxRadius != preset.maxRadius || again.headReduction != preset.headReduction)
        std::abort();
    return 0;
}
