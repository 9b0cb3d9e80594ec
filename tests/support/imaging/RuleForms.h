#pragma once
// The rules of the rule table by their command names, as plain commands with
// their default bounds: the fast form (with the kernels this processor picks)
// and the literal form.

#include "imaging/Colour.h"
#include "imaging/PixelRules.h"
#include "imaging/TBitmap.h"

#include <string_view>
#include <vector>

namespace testrules {

inline void runFast(std::string_view command, const TBitmap& source, TBitmap& work) {
    imaging::runRule(imaging::pixelRule(command), source, work);
}

inline void runLiteral(std::string_view command, const TBitmap& source, TBitmap& work) {
    const imaging::PixelRule& rule = imaging::pixelRule(command);
    rule.literal(source, work, rule.defaults());
}

// The mask the rule's literal form makes with these bounds: white where it
// accepts, black elsewhere. A box rule's fit must recover such a mask exactly.
inline TBitmap literalMask(const imaging::PixelRule& rule, const TBitmap& picture,
                           const std::vector<double>& bounds) {
    TBitmap mask(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const ColourWord c = picture.pixel(x, y);
            if (rule.literalColour(redOf(c), greenOf(c), blueOf(c), bounds))
                mask.setPixel(x, y, clWhite);
        }
    return mask;
}

} // namespace testrules
