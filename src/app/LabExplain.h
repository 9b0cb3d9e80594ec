#pragma once
// The lab's words for why a source pixel was or was not taken: where it is
// and its colour, its values in the rule's channels, and the verdict naming
// the deciding bound by its caption.

#include "imaging/PixelRules.h"
#include "imaging/TBitmap.h"

#include <QString>

// The three lines for the pixel at (x, y) of `source` under the rule with
// these bounds; `inSource` is true for the pointer over Image1 (the edge map's
// pixel that looks at this one is explained), false over Image2. A point off
// the source says so.
QString pixelVerdictText(const imaging::PixelRule& rule, imaging::RuleBounds bounds,
                         const TBitmap& source, int x, int y, bool inSource);
