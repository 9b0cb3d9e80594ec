#pragma once
// TIcon, an icon file's picture: one image of the icon, drawn at its natural
// size. An icon file holds several images of one icon (sizes, colour depths);
// the one shown is the one nearest the standard 32 × 32 icon, as the desktop
// shows icons.

#include "pictures/TPicture.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <span>

namespace ico {

// The directory at the start of an icon file.
struct IconDir {
    static constexpr std::size_t kSize = 6;
    static constexpr std::uint16_t kIconType = 1; // 2 is a cursor
    std::uint16_t reserved = 0;                   // must be 0
    std::uint16_t type = 0;                       // kIconType
    std::uint16_t count = 0;                      // directory entries, ≥ 1
};

// One directory entry: where one image of the icon lies in the file.
struct IconDirEntry {
    static constexpr std::size_t kSize = 16;
    std::uint8_t width = 0;      // pixels; 0 means 256. Not trusted: the image's own header rules
    std::uint8_t height = 0;     // likewise
    std::uint8_t colorCount = 0; // palette entries, 0 for 256 and more; not used
    std::uint8_t reserved = 0;
    std::uint16_t planes = 0;      // often 0 in real files; not used
    std::uint16_t bitCount = 0;    // often 0 in real files; not used
    std::uint32_t bytesInRes = 0;  // bytes of the image
    std::uint32_t imageOffset = 0; // from the start of the file
};

// The largest icon images accepted, per side. A bitmap entry can be no larger
// than its directory entry can say (256). PNG entries can claim anything, and
// their header is checked against the cap before the (compressed) data is
// inflated.
inline constexpr int kMaxBitmapSide = 256;
inline constexpr int kMaxSide = 1024;

// The size the desktop shows icons at; the entry nearest it is the one shown.
inline constexpr int kStandardSize = 32;

} // namespace ico

class TIcon final : public TGraphic {
public:
    explicit TIcon(QImage image) : m_image(std::move(image)) {}

    int width() const override { return m_image.width(); }
    int height() const override { return m_image.height(); }
    void draw(QPainter& painter) const override;

    const QImage& image() const { return m_image; }

private:
    QImage m_image;
};

// Decodes an icon file: checks its directory and, for every entry, its place in
// the file and its image header (a bitmap whose pixel data fits the entry, or
// a PNG within ico::kMaxSide); picks the entry nearest 32 × 32 (ties to the
// deepest colours, then the first) and decodes it. Anything that is
// not a valid icon raises EInvalidGraphic "Icon image is not valid".
std::unique_ptr<TIcon> readIcon(std::span<const std::uint8_t> bytes);
