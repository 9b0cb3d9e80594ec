/*
 * Checks and steps that come before and around the work on a picture: reading it, testing the
 * radii and running the head search with the preset's bounds for the "edge" rule. SourceFiles
 * keeps the inputs by their identity on disk, and an output is looked up among them before it is
 * written, so the inputs have to be added first.
 */
#include "cli/PictureSteps.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"
#include "imaging/HeadTracker.h"
#include "imaging/PixelRules.h"
#include "pictures/ImageFiles.h"
#include "presets/Preset.h"

#include <string>

TBitmap readPixels(const QString& path) {
    TBitmap image = readSourceImage(path);
    if (image.empty())
        throw EInvalidGraphic("The picture " + files::messageName(path) + " is empty (" +
                              std::to_string(image.width()) + " x " +
                              std::to_string(image.height()) +
                              " pixels): there is nothing to "
                              "work on");
    return image;
}

void checkRadii(std::int32_t minRadius, std::int32_t maxRadius) {
    // Builds the exception without throwing it; the throw stays visible at each check.
    const auto outside = [](const char* option, std::int32_t radius) {
        return EConvertError(std::string(option) + " has " + std::to_string(radius) +
                             ", outside its range " + std::to_string(presets::kRadiusLowest) +
                             " to " + std::to_string(kMaxRadius));
    };
    // 0 is the described program's own case: its outline divides 0 by 0.
    if (minRadius < 0) throw outside("--min", minRadius);
    if (maxRadius < presets::kRadiusLowest) throw outside("--max", maxRadius);
    // Equal radii pass and search a single size.
    if (minRadius > maxRadius)
        throw EConvertError("--min " + std::to_string(minRadius) + " is above --max " +
                            std::to_string(maxRadius) + ": the smallest radius comes first");
}

HeadDetection findHead(TBitmap& source, TBitmap& work, std::int32_t minRadius,
                       std::int32_t maxRadius, int reduction, const presets::Preset& preset) {
    return detectHeadAtReduction(source, work, minRadius, maxRadius, reduction,
                                 presets::boundsOf(preset, imaging::pixelRule("edge")));
}

void SourceFiles::add(const QString& path) {
    files::FileIdentity identity;
    // emplace keeps the first path when two names lead to one file, so messages show that one.
    if (files::identify(path, identity)) m_files.emplace(identity, path);
}

void SourceFiles::refuseOutput(const QString& output) const {
    files::FileIdentity identity;
    // An output that cannot be identified, such as one not yet there, matches no input and passes.
    if (m_files.empty() || !files::identify(output, identity)) return;
    // Matched by identity and not by path, so an input is recognised under another name.
    const auto input = m_files.find(identity);
    if (input == m_files.end()) return;
    throw EFCreateError("The output " + files::messageName(output) + " is the input " +
                        files::messageName(input->second) + ": a result never replaces its source");
}
