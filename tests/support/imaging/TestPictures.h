#pragma once
// Pictures for the image-command tests and benchmarks: the photos of
// tests/data/photos, read by a loader just big enough for them, and random
// pictures of any size.

#include "imaging/TBitmap.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace testpictures {

inline std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    if (at + 4 > d.size()) throw std::runtime_error("bitmap too short");
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
}

// Reads an uncompressed 24-bit bitmap with a 40-byte info header, bottom-up
// or top-down; anything else throws. The project's own reader lives in
// src/pictures; these tests stay within the imaging layer.
inline TBitmap loadBmp24(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    const std::vector<std::uint8_t> d{std::istreambuf_iterator<char>(file), {}};
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') throw std::runtime_error("not a bitmap");
    const std::uint32_t offset = le32(d, 10);
    const int width = static_cast<int>(le32(d, 18));
    const int rawHeight = static_cast<int>(le32(d, 22));
    const int bits = d[28] | d[29] << 8;
    if (le32(d, 14) != 40 || bits != 24 || le32(d, 30) != 0 || width <= 0 || rawHeight == 0 ||
        width > 4096 || rawHeight > 4096 || rawHeight < -4096)
        throw std::runtime_error("not a plain 24-bit bitmap");
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    const std::size_t stored = (std::size_t(width) * 3 + 3) / 4 * 4;
    if (offset + stored * height > d.size()) throw std::runtime_error("bitmap truncated");
    TBitmap image(width, height);
    for (int y = 0; y < height; ++y) {
        const int storedRow = rawHeight < 0 ? y : height - 1 - y;
        std::memcpy(image.row(y), d.data() + offset + stored * storedRow, image.stride());
    }
    return image;
}

inline std::vector<std::string> photoPaths() {
    const std::string dir = std::string(QUORVANE_TEST_DATA) + "/photos/";
    return {dir + "astronaut-320x240.bmp", dir + "grace_hopper-320x240.bmp"};
}

// Every byte uniformly random.
inline TBitmap randomPicture(int width, int height, std::uint32_t seed) {
    TBitmap image(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < image.height(); ++y)
        for (std::size_t i = 0; i < image.stride(); ++i)
            image.row(y)[i] = static_cast<std::uint8_t>(random());
    return image;
}

// The picture scaled to the given size by nearest neighbour, so a photo can
// stand in for a full-HD frame.
inline TBitmap scaledTo(const TBitmap& picture, int width, int height) {
    TBitmap image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = int(std::int64_t(x) * picture.width() / width);
            const int sy = int(std::int64_t(y) * picture.height() / height);
            std::memcpy(image.row(y) + 3 * x, picture.row(sy) + 3 * sx, 3);
        }
    return image;
}

// The first photo as a benchmark picture of the given size: a camera frame
// (320 × 240 or 640 × 480) or a full-HD picture (1920 × 1080), each made on
// first use.
inline const TBitmap& photoAt(int width, int height) {
    static const TBitmap photo = loadBmp24(photoPaths()[0]);
    if (width == 320 && height == 240) {
        static const TBitmap camera = scaledTo(photo, 320, 240);
        return camera;
    }
    if (width == 640 && height == 480) {
        static const TBitmap vga = scaledTo(photo, 640, 480);
        return vga;
    }
    if (width == 1920 && height == 1080) {
        static const TBitmap fullHd = scaledTo(photo, 1920, 1080);
        return fullHd;
    }
    throw std::invalid_argument("photoAt: only 320 x 240, 640 x 480 and 1920 x 1080 are made");
}

// One blue level's share of all 2^24 colours: 256 × 256 pixels, pixel
// (x, y) of red x, green y and the given blue. The 256 of them cover every
// colour in pictures small enough to stay quick under sanitizers.
inline TBitmap coloursWithBlue(int blue) {
    TBitmap image(256, 256);
    for (int y = 0; y < 256; ++y) {
        std::uint8_t* p = image.row(y);
        for (int x = 0; x < 256; ++x, p += 3) {
            p[0] = static_cast<std::uint8_t>(blue);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x);
        }
    }
    return image;
}

} // namespace testpictures
