#pragma once
// The steps the image commands take on one picture, shared by the single
// commands and the batch, so that a batch computes exactly what the single
// command computes and refuses exactly what it refuses.

#include "imaging/HeadDetection.h"
#include "imaging/TBitmap.h"

#include "files/InputFile.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace presets {
struct Preset;
}

// The source image of a command that needs pixels, read as readSourceImage
// reads it. A picture without pixels (a 0-byte bitmap reads as 0 × 0) is
// refused naming the input: no rule or search has anything to work on, and
// going on would only fail later with a message about the output.
TBitmap readPixels(const QString& path);

// The radii of a head search given on the command line, refused as a preset
// refuses them: a smallest radius above the largest, or a radius below 1
// (EConvertError naming the option). A smallest radius of 0 is left to the
// search, which fails on it as the window's button does.
void checkRadii(std::int32_t minRadius, std::int32_t maxRadius);

// The head search at the preset's edge step over minRadius … maxRadius, at
// the reduction given (1, 2, 4 or kAutoReduction).
HeadDetection findHead(TBitmap& source, TBitmap& work, std::int32_t minRadius,
                       std::int32_t maxRadius, int reduction, const presets::Preset& preset);

// The files a run reads, by device and inode, so that no output replaces one
// of them under whatever name: a result never overwrites its source.
class SourceFiles {
public:
    // Remembers an input that exists (others cannot be overwritten).
    void add(const QString& path);
    // EFCreateError naming both when `output` is one of the inputs.
    void refuseOutput(const QString& output) const;
    bool empty() const { return m_files.empty(); }

private:
    std::map<files::FileIdentity, QString> m_files;
};
