#pragma once
// TBitmap, the working image: W × H pixels at 24 bits per pixel.
//
// Pixels are stored top row first, each row 3·W bytes of blue, green, red,
// with no padding between rows; the buffer goes on kTailSlack bytes past the
// last row. Copies are plain value copies, so two images never share pixels
// and a write to one never shows in another.

#include "imaging/Colour.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TBitmap {
public:
    static constexpr int kBytesPerPixel = 3;

    // The largest image the program holds: 2^26 pixels (8192 × 8192, 192 MiB),
    // room for any camera's photo. Readers refuse larger pictures before they
    // allocate: a bitmap file of a few dozen bytes may claim any size and is read
    // as far as its data goes, so this cap is what bounds the memory and time it
    // can cost.
    static constexpr std::int64_t kMaxPixels = std::int64_t(1) << 26;

    // Bytes the pixel buffer holds past the last row of an image that is not
    // empty: room for vector code (the video conversions) that reads or
    // writes a register's width past the end of a row, the last one
    // included. Never part of the picture: they hold anything, copies carry
    // them and equality ignores them.
    static constexpr std::size_t kTailSlack = 64;

    TBitmap() = default;
    // A black image of the given size; both sizes ≥ 0 and at most kMaxPixels in
    // all, else std::length_error.
    TBitmap(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return m_width == 0 || m_height == 0; }

    // The colour word of (x, y), or kOutsideColour for any position outside
    // the image (every position of an empty image is outside).
    ColourWord pixel(int x, int y) const {
        if (!contains(x, y)) return kOutsideColour;
        const std::uint8_t* p = pixelAddress(x, y);
        return colourWord(p[2], p[1], p[0]);
    }

    // Writes the colour the value gives (see colourToRgb); a position outside
    // the image is ignored.
    void setPixel(int x, int y, TColor value) {
        if (!contains(x, y)) return;
        const ColourWord c = colourToRgb(value);
        std::uint8_t* p = pixelAddress(x, y);
        p[0] = blueOf(c);
        p[1] = greenOf(c);
        p[2] = redOf(c);
    }

    // Row y as 3·W bytes of blue, green, red. Only rows 0 … H − 1 exist: any
    // other y raises EInvalidGraphicOperation "Scan line index out of range".
    const std::uint8_t* scanLine(int y) const;

    // Unchecked access for whole-image passes and readers: rows are stride()
    // bytes apart, top row first, and kTailSlack bytes follow the last.
    std::size_t stride() const { return std::size_t(m_width) * kBytesPerPixel; }
    std::uint8_t* bits() { return m_pixels.data(); }
    const std::uint8_t* bits() const { return m_pixels.data(); }
    std::uint8_t* row(int y) { return m_pixels.data() + std::size_t(y) * stride(); }
    const std::uint8_t* row(int y) const { return m_pixels.data() + std::size_t(y) * stride(); }

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    // Same size and same pixels; the slack past the last row is not compared.
    friend bool operator==(const TBitmap& a, const TBitmap& b);

private:
    std::uint8_t* pixelAddress(int x, int y) {
        return m_pixels.data() + std::size_t(y) * stride() + std::size_t(x) * kBytesPerPixel;
    }
    const std::uint8_t* pixelAddress(int x, int y) const {
        return m_pixels.data() + std::size_t(y) * stride() + std::size_t(x) * kBytesPerPixel;
    }

    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pixels;
};
