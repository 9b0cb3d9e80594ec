#pragma once
// The literal forms and the outline geometry as built a second time, for this
// processor (-march=native: fused multiply-add and all), with the build's
// floating-point options. Reached through one exported function, so that the
// second build's copies never mix with the normal build's.

#include "imaging/EllipticalOutline.h"
#include "imaging/PixelRules.h"

struct NativeForms {
    // The literal command of each rule of the table, by its command name,
    // with its default bounds.
    void (*literal)(const char* command, const TBitmap& source, TBitmap& work);
    void (*makeEllipticalOutline)(EllipticalOutline& outline, std::int32_t a, std::int32_t b);
    void (*freeOutline)(EllipticalOutline& outline);
};

__attribute__((visibility("default"))) const NativeForms& nativeForms();
