#pragma once
// The image commands written out pixel by pixel, exactly as the window first
// did them: every pixel read and write goes through TBitmap::pixel() and
// TBitmap::setPixel(), the skin detectors read their channels through
// scanLine(), and the colour rules use the single-precision quantities of the
// original arithmetic. They are slow on purpose: they are the reference that
// the fast forms in SkinDetection.h and Filters.h are tested and benchmarked
// against.
//
// Each command makes `work` a copy of `source`, overwrites its pixels and
// leaves `source` unchanged; an empty source gives an empty result.

#include "imaging/TBitmap.h"

#include <cstdint>

// The HSV skin rule for one colour: value max/255 in [0.35, 1], saturation
// (max − min)/max in [0.23, 0.63], hue (the HSI arc-cosine angle, or
// 6.2831852 − angle when blue exceeds green) in [0, 1.388].
bool isSkinHsvLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The CrCb skin rule for one colour: Cr in [133, 173] and Cb in [77, 127].
bool isSkinCrCbLiteral(std::uint8_t r, std::uint8_t g, std::uint8_t b);

void hsvSkinLiteral(const TBitmap& source, TBitmap& work);
void crcbSkinLiteral(const TBitmap& source, TBitmap& work);
void blackAndWhiteLiteral(const TBitmap& source, TBitmap& work);
void edgeMapLiteral(const TBitmap& source, TBitmap& work);
