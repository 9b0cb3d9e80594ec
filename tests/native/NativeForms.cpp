/*
 * Finds a pixel rule's literal form by its command name, runs it with the default bounds, and
 * offers that lookup beside the two outline functions as one table of pointers.
 */
#include "NativeForms.h"

#include "imaging/Filters.h"
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinDetection.h"
#include "imaging/SkinHistogram.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

void literal(const char* command, const TBitmap& source, TBitmap& work) {
    using namespace imaging;
    struct Form {
        const char* command;
        std::span<const RuleBound> bounds;
        void (*run)(const TBitmap&, TBitmap&, RuleBounds);
    };
    // NativeFormsTest passes the command of each rule in pixelRules(), so a rule without a row
    // here ends in the throw below.
    const Form forms[] = {{"hsv", kHsvBounds, hsvSkinLiteral},
                          {"crcb", kCrCbBounds, crcbSkinLiteral},
                          {"bw", kThresholdBounds, blackAndWhiteLiteral},
                          {"edge", kEdgeBounds, edgeMapLiteral},
                          {"histogram", kHistogramBounds, histogramSkinLiteral},
                          {"skin", kSkinBounds, adaptiveSkinLiteral}};
    for (const Form& form : forms) {
        if (std::strcmp(form.command, command) != 0) continue;
        const std::vector<double> bounds = defaultsOf(form.bounds);
        form.run(source, work, bounds);
        return;
    }
    // Reached only when no row matches exactly, case included; work is then untouched.
    throw std::out_of_range(command);
}

} // namespace

const NativeForms& nativeForms() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const NativeForms forms = {literal, makeEllipticalOutline, freeOutline};
    return forms;
}
