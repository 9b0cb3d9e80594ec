#pragma once
// Shared by the fast image commands: the work image takes the source's size.

#include "imaging/TBitmap.h"

namespace imaging {

// Gives `work` the size of `source`. Its pixels are left as they are: every
// fast command overwrites all of them, so copying the source's pixels first
// (as the pixel-by-pixel forms do) would change nothing but the time taken.
// An image that already has the right size (the camera's next frame) keeps
// its buffer.
inline void takeSizeOf(const TBitmap& source, TBitmap& work)
{
    if (work.width() != source.width() || work.height() != source.height())
        work = TBitmap(source.width(), source.height());
}

} // namespace imaging
