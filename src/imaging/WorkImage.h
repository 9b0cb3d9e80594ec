#pragma once
// Shared by the image commands: the work image takes the source's size, and a
// command asked to write into its own source works from a copy of it.

#include "imaging/TBitmap.h"

namespace imaging {

// Gives `work` the size of `source`. Its pixels are left as they are: every
// fast command overwrites all of them, so copying the source's pixels first
// (as the pixel-by-pixel forms do) would change nothing but the time taken.
// An image that already has the right size (the camera's next frame) keeps
// its buffer.
inline void takeSizeOf(const TBitmap& source, TBitmap& work) {
    if (work.width() != source.width() || work.height() != source.height())
        work = TBitmap(source.width(), source.height());
}

// Runs command(source, work). When both are the same image, the command reads
// a copy of the source: a result written over its own input would otherwise
// read pixels it has already changed.
template <class Command> void fromSource(const TBitmap& source, TBitmap& work, Command&& command) {
    if (&source == &work) {
        const TBitmap copy = source;
        command(copy, work);
        return;
    }
    command(source, work);
}

} // namespace imaging
