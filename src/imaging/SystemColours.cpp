#include "imaging/Colour.h"

#include <array>

namespace {

// The classic desktop scheme, by element number: scroll bar, desktop, active
// caption, inactive caption, menu, window, window frame, menu text, window
// text, caption text, active border, inactive border, application workspace,
// highlight, highlight text, button face, button shadow, grey text, button
// text, inactive caption text, button highlight, 3-D dark shadow, 3-D light,
// tooltip text, tooltip background, (unused), hot light, the two caption
// gradients, menu highlight, menu bar.
constexpr std::array<ColourWord, 31> kClassicScheme = {
    colourWord(212, 208, 200), colourWord(58, 110, 165),  colourWord(10, 36, 106),
    colourWord(128, 128, 128), colourWord(212, 208, 200), colourWord(255, 255, 255),
    colourWord(0, 0, 0),       colourWord(0, 0, 0),       colourWord(0, 0, 0),
    colourWord(255, 255, 255), colourWord(212, 208, 200), colourWord(212, 208, 200),
    colourWord(128, 128, 128), colourWord(10, 36, 106),   colourWord(255, 255, 255),
    colourWord(212, 208, 200), colourWord(128, 128, 128), colourWord(128, 128, 128),
    colourWord(0, 0, 0),       colourWord(212, 208, 200), colourWord(255, 255, 255),
    colourWord(64, 64, 64),    colourWord(212, 208, 200), colourWord(0, 0, 0),
    colourWord(255, 255, 225), colourWord(0, 0, 0),       colourWord(0, 0, 128),
    colourWord(166, 202, 240), colourWord(192, 192, 192), colourWord(49, 106, 197),
    colourWord(236, 233, 216),
};

} // namespace

ColourWord systemColour(int index) {
    if (index < 0 || index >= static_cast<int>(kClassicScheme.size())) return 0;
    return kClassicScheme[static_cast<std::size_t>(index)];
}

ColourWord colourToRgb(TColor value) {
    if (value < 0) return systemColour(value & 0xFF);
    return static_cast<ColourWord>(value) & 0xFFFFFFu;
}
