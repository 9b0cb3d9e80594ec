#include "imaging/SkinDetection.h"

#include "imaging/WorkImage.h"

namespace {

// One pass over the rows: each output byte is the source byte where the rule
// accepts the pixel and 0xFF (white) where it does not.
template <bool (*Accepts)(std::uint8_t, std::uint8_t, std::uint8_t)>
void skinPass(const TBitmap& source, TBitmap& work)
{
    if (&source == &work) {
        const TBitmap copy = source;
        skinPass<Accepts>(copy, work);
        return;
    }
    imaging::takeSizeOf(source, work);
    const int width = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* in = source.row(y);
        std::uint8_t* out = work.row(y);
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            const std::uint8_t white = Accepts(in[2], in[1], in[0]) ? 0x00 : 0xFF;
            out[0] = in[0] | white;
            out[1] = in[1] | white;
            out[2] = in[2] | white;
        }
    }
}

} // namespace

void hsvSkin(const TBitmap& source, TBitmap& work)
{
    skinPass<isSkinHsv>(source, work);
}

void crcbSkin(const TBitmap& source, TBitmap& work)
{
    skinPass<isSkinCrCb>(source, work);
}
