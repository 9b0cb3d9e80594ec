#pragma once
// The rules of the rule table by their command names, as plain commands with
// their default bounds: the fast form (with the kernels this processor picks)
// and the literal form.

#include "imaging/PixelRules.h"

#include <string_view>

namespace testrules {

inline void runFast(std::string_view command, const TBitmap& source, TBitmap& work) {
    imaging::runRule(imaging::pixelRule(command), source, work);
}

inline void runLiteral(std::string_view command, const TBitmap& source, TBitmap& work) {
    const imaging::PixelRule& rule = imaging::pixelRule(command);
    rule.literal(source, work, rule.defaults());
}

} // namespace testrules
