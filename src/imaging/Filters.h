#pragma once
// The two red-channel filters: the black-and-white threshold and the edge map.

#include "imaging/TBitmap.h"

// `work` becomes the source's size, black where the source's red is below 160
// and white elsewhere. `source` is not changed; an empty source gives an empty
// `work`.
void blackAndWhite(const TBitmap& source, TBitmap& work);

// `work` becomes the source's size and holds the edge map: (x, y) is black
// when |r(x+2, y+3) − r(x+4, y+3)| + |r(x+3, y+2) − r(x+3, y+4)| > 85 for
// 2 ≤ x ≤ W − 4 and 2 ≤ y ≤ H − 4, white otherwise and everywhere outside
// that region. The map thus lies three pixels up and left of the edges it
// shows. A read one past the last column or row sees the outside colour word,
// whose red byte is 255, so the last computed column and row compare their
// neighbour with full red. `source` is not changed; an empty source gives an
// empty `work`.
void edgeMap(const TBitmap& source, TBitmap& work);

// The same with a given build of the vector kernels; the two above use the
// one pixelKernels() picks. The tests run every build the processor has.
namespace imaging {
struct PixelKernels;
}
void blackAndWhite(const TBitmap& source, TBitmap& work, const imaging::PixelKernels& kernels);
void edgeMap(const TBitmap& source, TBitmap& work, const imaging::PixelKernels& kernels);
