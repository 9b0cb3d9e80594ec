#include "imaging/SkinDetection.h"

#include "imaging/PixelKernels.h"
#include "imaging/WorkImage.h"

// The rows of an image follow one another without padding and every pixel is
// decided on its own colour, so the whole image is one run of pixels for the
// vector kernels (PixelKernels.h), which take 16 or 64 pixels a step.

namespace {

using Kernel = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

void skinPass(const TBitmap& source, TBitmap& work, Kernel kernel)
{
    if (&source == &work) {
        const TBitmap copy = source;
        skinPass(copy, work, kernel);
        return;
    }
    imaging::takeSizeOf(source, work);
    if (source.empty()) return;
    kernel(source.bits(), work.bits(), std::size_t(source.width()) * std::size_t(source.height()));
}

} // namespace

void hsvSkin(const TBitmap& source, TBitmap& work, const imaging::PixelKernels& kernels)
{
    skinPass(source, work, kernels.hsvSkin);
}

void crcbSkin(const TBitmap& source, TBitmap& work, const imaging::PixelKernels& kernels)
{
    skinPass(source, work, kernels.crcbSkin);
}

void hsvSkin(const TBitmap& source, TBitmap& work)
{
    hsvSkin(source, work, imaging::pixelKernels());
}

void crcbSkin(const TBitmap& source, TBitmap& work)
{
    crcbSkin(source, work, imaging::pixelKernels());
}
