// The skin rule's values as a preset gives them (seed, grow, smallest,
// recentre, strict, radius: any value in each slider's range, read by the
// preset reader, which takes only values the rule runs with), with a model
// learned from a small picture and mask made of the same bytes, or with the
// default decision: the fast rule, in every build this processor runs, and
// written over its own source, makes exactly the literal rule's picture.
//
// The input: 12 bytes of values (two a bound, a whole radius unless its low
// byte is odd), a byte of the picture's width
// and height, a byte choosing the model, then the pixels (3 bytes each, and
// the mask's bit) as far as they go, black beyond.
#include "base/Exceptions.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinHistogram.h"
#include "presets/Preset.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 14;
    if (size < kHead) return 0;
    double values[6];
    for (std::size_t i = 0; i < 6; ++i) {
        const imaging::RuleBound& bound = imaging::kSkinBounds[i];
        const double share = double(data[2 * i] | data[2 * i + 1] << 8) / 65535.0;
        values[i] = bound.lowest + share * (bound.highest - bound.lowest);
    }
    // A whole radius unless the lowest bit of its bytes asks for any.
    if (!(data[2 * imaging::kSkinRadius] & 1))
        values[imaging::kSkinRadius] = std::round(values[imaging::kSkinRadius]);
    const int width = 1 + data[12] % 16, height = 1 + data[12] / 16;
    TBitmap picture(width, height), mask(width, height);
    std::size_t at = kHead;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, at += 3) {
            std::uint8_t c[3] = {0, 0, 0};
            for (std::size_t k = 0; k < 3; ++k)
                if (at + k < size) c[k] = data[at + k];
            picture.setPixel(x, y, TColor(colourWord(c[0], c[1], c[2])));
            if (c[0] & 1) mask.setPixel(x, y, clWhite);
        }

    // A model learns from a mask that marks some skin (a fit refuses one
    // that marks none); without, the default decision.
    imaging::HistogramModel model;
    int choice = data[13];
    if (choice % 4 != 0) {
        imaging::HistogramCounts counts;
        counts.add(picture, mask, imaging::TruthSkin::NonBlack);
        model = imaging::modelOfCounts(counts, imaging::HistogramSpace((choice % 4) - 1),
                                       imaging::kHistogramLowestLevels + choice / 4 % 33);
        if (model.skinTotal == 0) choice = 0;
    }
    // The values as a preset gives them: a preset takes only values the rule
    // runs with.
    QByteArray json = "{\"skin\": {";
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string_view key = imaging::kSkinBounds[i].keyInPreset();
        json += (i ? ", \"" : "\"") + QByteArray(key.data(), qsizetype(key.size())) +
                "\": " + QByteArray::number(values[i], 'g', 17);
    }
    json += "}}";
    std::vector<double> bounds;
    try {
        bounds = presets::parsePreset(json).bounds.at("skin");
    } catch (const EConvertError&) {
        return 0;
    }
    if (choice % 4 != 0) {
        const std::vector<double> packed = imaging::packModel(0.0, model);
        bounds.insert(bounds.end(), packed.begin() + 1, packed.end());
    } else if (data[13] & 0x80) {
        // The three bounds alone: the rule without the picture's own steps.
        bounds.resize(imaging::kSkinHysteresisBounds);
    }

    TBitmap literal;
    imaging::adaptiveSkinLiteral(picture, literal, bounds);
    std::vector<const imaging::PixelKernels*> builds = imaging::runnablePixelKernels();
    builds.push_back(&imaging::scalarPixelKernels());
    for (const imaging::PixelKernels* kernels : builds) {
        const imaging::PreparedRule rule(imaging::pixelRule("skin"), bounds, *kernels);
        TBitmap fast;
        rule.run(picture, fast);
        if (!(fast == literal)) std::abort();
        TBitmap inPlace = picture;
        rule.run(inPlace, inPlace);
        if (!(inPlace == literal)) std::abort();
    }
    return 0;
}
