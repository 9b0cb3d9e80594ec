#include "capture/FrameClipboard.h"

#include "pictures/BmpReader.h"

#include <cstring>

namespace {

// The bitmap is kept behind a 14-byte file header, so the bitmap reader can
// take it as it stands; dib() leaves that header out. The buffer is reused
// from frame to frame: a frame is too large for the allocator to recycle.
std::vector<std::uint8_t>& content() {
    static std::vector<std::uint8_t> bytes;
    return bytes;
}

// The held bitmap without the file header: a view into content().
std::vector<std::uint8_t>& dibView() {
    static std::vector<std::uint8_t> bytes;
    return bytes;
}

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

} // namespace

namespace frameClipboard {

bool hasDib() {
    return !content().empty();
}

void setBitmap(const TBitmap& image) {
    const std::uint32_t width = std::uint32_t(image.width());
    const std::uint32_t height = std::uint32_t(image.height());
    // Stored rows are padded to whole 32-bit words, the bottom row first.
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
    constexpr std::size_t kPixelOffset = bmp::FileHeader::kSize + bmp::kInfoHeaderSize;
    std::vector<std::uint8_t>& bytes = content();
    bytes.assign(kPixelOffset + stride * height, 0);

    std::uint8_t* file = bytes.data();
    put16(file, bmp::kFileType);
    put32(file + 2, std::uint32_t(bytes.size()));
    put32(file + 10, std::uint32_t(kPixelOffset));

    std::uint8_t* header = file + bmp::FileHeader::kSize;
    put32(header + 0, bmp::kInfoHeaderSize);
    put32(header + 4, width);
    put32(header + 8, height);
    put16(header + 12, 1);  // planes
    put16(header + 14, 24); // bits per pixel
    put32(header + 16, bmp::kRgb);
    put32(header + 20, std::uint32_t(stride * height));
    // Resolution and colour counts stay 0: no palette.

    std::uint8_t* pixels = file + kPixelOffset;
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels + (height - 1 - y) * stride, image.row(int(y)), image.stride());
    dibView().clear();
}

TBitmap bitmap() {
    if (content().empty()) return {};
    return readBmp(content());
}

const std::vector<std::uint8_t>& dib() {
    std::vector<std::uint8_t>& view = dibView();
    if (view.empty() && !content().empty())
        view.assign(content().begin() + bmp::FileHeader::kSize, content().end());
    return view;
}

void clear() {
    content().clear();
    dibView().clear();
}

} // namespace frameClipboard
