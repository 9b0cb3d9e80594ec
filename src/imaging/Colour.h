#pragma once
// Colour words and write values.
//
// A colour word is 0x00BBGGRR: red in the low byte. A write value (TColor)
// is signed: 0 … 0xFFFFFF is a colour word, a negative value names a system
// colour element by its low byte.

#include <cstdint>

using ColourWord = std::uint32_t;
using TColor = std::int32_t;

// What a pixel read outside an image returns: all bits set. Its red byte
// reads 255, and it equals neither black nor white.
inline constexpr ColourWord kOutsideColour = 0xFFFFFFFFu;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;

constexpr std::uint8_t redOf(ColourWord c) {
    return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t greenOf(ColourWord c) {
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t blueOf(ColourWord c) {
    return static_cast<std::uint8_t>(c >> 16);
}
constexpr ColourWord colourWord(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return ColourWord(r) | ColourWord(g) << 8 | ColourWord(b) << 16;
}

// The colour of system colour element `index` (0 … 255), from the classic
// desktop colour scheme; elements the scheme does not define are black.
ColourWord systemColour(int index);

// The colour a write value gives: a negative value the system colour named by
// its low byte, any other value its low 24 bits (the top byte of a
// non-negative value is a palette flag that a 24-bit image has no use for).
ColourWord colourToRgb(TColor value);
