#include "capture/FrameClipboard.h"

#include "pictures/BmpReader.h"

#include <cstring>

namespace {

std::vector<std::uint8_t>& content()
{
    static std::vector<std::uint8_t> bytes;
    return bytes;
}

void put16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

} // namespace

namespace frameClipboard {

bool hasDib() { return !content().empty(); }

void setBitmap(const TBitmap& image)
{
    const std::uint32_t width = std::uint32_t(image.width());
    const std::uint32_t height = std::uint32_t(image.height());
    // Stored rows are padded to whole 32-bit words, the bottom row first.
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> bytes(bmp::kInfoHeaderSize + stride * height);

    std::uint8_t* header = bytes.data();
    put32(header + 0, bmp::kInfoHeaderSize);
    put32(header + 4, width);
    put32(header + 8, height);
    put16(header + 12, 1);  // planes
    put16(header + 14, 24); // bits per pixel
    put32(header + 16, bmp::kRgb);
    put32(header + 20, std::uint32_t(stride * height));
    // Resolution and colour counts stay 0: no palette.

    std::uint8_t* pixels = header + bmp::kInfoHeaderSize;
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels + (height - 1 - y) * stride, image.row(int(y)), image.stride());
    content() = std::move(bytes);
}

TBitmap bitmap()
{
    const std::vector<std::uint8_t>& dib = content();
    if (dib.empty()) return {};
    // The bitmap reader takes a file; the clipboard holds the file without its
    // 14-byte header, the pixels right after the information header.
    std::vector<std::uint8_t> file(bmp::FileHeader::kSize + dib.size());
    put16(file.data(), bmp::kFileType);
    put32(file.data() + 2, std::uint32_t(file.size()));
    put32(file.data() + 10, bmp::FileHeader::kSize + bmp::kInfoHeaderSize);
    std::memcpy(file.data() + bmp::FileHeader::kSize, dib.data(), dib.size());
    return readBmp(file);
}

const std::vector<std::uint8_t>& dib() { return content(); }

void clear() { content().clear(); }

} // namespace frameClipboard
