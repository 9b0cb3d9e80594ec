#include "pictures/TIcon.h"

#include "base/Exceptions.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ico;

namespace {

[[noreturn]] void failInvalid() {
    throw EInvalidGraphic(std::string(messages::kInvalidIcon));
}

std::uint16_t u16At(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint32_t u32BigAt(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | std::uint32_t(b[at + 3]);
}

// PNG-compressed entries: the signature, then the IHDR chunk (length, "IHDR",
// width, height, bit depth, colour type, ...).
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kPngIhdrEnd = 8 + 8 + 13;

// A bitmap entry starts with a Windows 3.x bitmap information header (no file
// header); its height counts the colour image and the 1-bit mask below it.
constexpr std::size_t kDibHeaderSize = 40;
constexpr std::uint32_t kDibNoCompression = 0;

// What an entry's own header says about its image.
struct EntryImage {
    int width = 0;
    int height = 0;
    int depth = 0; // bits per pixel, for choosing among entries
    bool png = false;
    std::size_t maskOffset = 0; // bitmap entries: where the 1-bit mask starts
};

std::size_t rowBytes(std::uint64_t width, int bitCount) {
    return static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
}

EntryImage inspectPng(std::span<const std::uint8_t> e) {
    if (e.size() < kPngIhdrEnd || u32BigAt(e, 8) != 13 || u32BigAt(e, 12) != 0x49484452) // "IHDR"
        failInvalid();
    const std::uint32_t width = u32BigAt(e, 16);
    const std::uint32_t height = u32BigAt(e, 20);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) failInvalid();
    const int bitDepth = e[24];
    int channels = 1; // grey, palette
    switch (e[25]) {
    case 2:
        channels = 3;
        break; // RGB
    case 4:
        channels = 2;
        break; // grey + alpha
    case 6:
        channels = 4;
        break; // RGBA
    }
    return {int(width), int(height), bitDepth * channels, true};
}

EntryImage inspectBitmap(std::span<const std::uint8_t> e) {
    if (e.size() < kDibHeaderSize) failInvalid();
    const std::uint32_t headerSize = u32At(e, 0);
    const auto width = static_cast<std::int32_t>(u32At(e, 4));
    const auto doubleHeight = static_cast<std::int32_t>(u32At(e, 8));
    const int bitCount = u16At(e, 14);
    const std::uint32_t compression = u32At(e, 16);
    const std::uint32_t colorsUsed = u32At(e, 32);
    if (headerSize < kDibHeaderSize || headerSize > e.size()) failInvalid();
    if (width < 1 || width > kMaxBitmapSide || doubleHeight < 2 ||
        doubleHeight > 2 * kMaxBitmapSide)
        failInvalid();
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        failInvalid();
    if (compression != kDibNoCompression) failInvalid();

    // The colour image and its mask must lie inside the entry, so that
    // nothing is read past it (the decompression bomb claims 65535 × 65535 in
    // 176 bytes).
    const int height = doubleHeight / 2;
    std::uint64_t colours = colorsUsed;
    if (colours == 0 && bitCount <= 8) colours = std::uint64_t(1) << bitCount;
    const std::uint64_t needed = std::uint64_t(headerSize) + colours * 4 +
                                 std::uint64_t(rowBytes(width, bitCount)) * height +
                                 std::uint64_t(rowBytes(width, 1)) * height;
    if (needed > e.size()) failInvalid();
    const std::size_t maskOffset =
        static_cast<std::size_t>(needed - std::uint64_t(rowBytes(width, 1)) * height);
    return {width, height, bitCount, false, maskOffset};
}

bool isPng(std::span<const std::uint8_t> e) {
    return e.size() >= kPngSignature.size() &&
           std::equal(kPngSignature.begin(), kPngSignature.end(), e.begin());
}

// Decodes one checked entry. A bitmap entry goes to Qt's icon reader as a
// one-entry icon file, so that it applies the mask; a PNG entry goes to the
// PNG reader directly.
QImage decodeEntry(std::span<const std::uint8_t> e, const EntryImage& info) {
    QByteArray file;
    const char* format = "PNG";
    if (info.png) {
        file = QByteArray(reinterpret_cast<const char*>(e.data()), qsizetype(e.size()));
    } else {
        format = "ICO";
        constexpr std::size_t kImageAt = IconDir::kSize + IconDirEntry::kSize;
        std::array<std::uint8_t, kImageAt> head{};
        auto put16 = [&](std::size_t at, std::uint32_t v) {
            head[at] = std::uint8_t(v);
            head[at + 1] = std::uint8_t(v >> 8);
        };
        put16(2, IconDir::kIconType);
        put16(4, 1);
        head[6] = std::uint8_t(info.width == 256 ? 0 : info.width);
        head[7] = std::uint8_t(info.height == 256 ? 0 : info.height);
        put16(10, 1);
        put16(12, std::uint32_t(info.depth));
        put16(14, std::uint32_t(e.size()));
        put16(16, std::uint32_t(e.size() >> 16));
        put16(18, kImageAt);
        file.reserve(qsizetype(kImageAt + e.size()));
        file.append(reinterpret_cast<const char*>(head.data()), qsizetype(head.size()));
        file.append(reinterpret_cast<const char*>(e.data()), qsizetype(e.size()));
    }
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    return reader.read();
}

// Makes the pixels the 1-bit mask marks (bit set) transparent. Qt's icon
// reader applies the mask to palette images but leaves 24-bit images opaque;
// 32-bit images carry their own alpha and are left as decoded.
void applyMask(QImage& image, std::span<const std::uint8_t> e, const EntryImage& info) {
    if (info.png || info.depth == 32) return;
    if (image.width() != info.width || image.height() != info.height) return;
    image.convertTo(QImage::Format_ARGB32);
    const std::size_t stride = rowBytes(info.width, 1);
    for (int y = 0; y < info.height; ++y) {
        // Rows are stored bottom-up.
        const std::uint8_t* mask = e.data() + info.maskOffset + (info.height - 1 - y) * stride;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < info.width; ++x)
            if (mask[x >> 3] & (0x80 >> (x & 7))) line[x] = qRgba(0, 0, 0, 0);
    }
}

} // namespace

void TIcon::draw(QPainter& painter) const {
    painter.drawImage(0, 0, m_image);
}

std::unique_ptr<TIcon> readIcon(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < IconDir::kSize) failInvalid();
    IconDir dir;
    dir.reserved = u16At(bytes, 0);
    dir.type = u16At(bytes, 2);
    dir.count = u16At(bytes, 4);
    if (dir.reserved != 0 || dir.type != IconDir::kIconType || dir.count == 0) failInvalid();
    if (bytes.size() < IconDir::kSize + std::size_t(dir.count) * IconDirEntry::kSize) failInvalid();

    // Every entry must lie inside the file and have a header that makes sense;
    // a file with one broken entry is a broken file.
    std::vector<std::span<const std::uint8_t>> images;
    std::vector<EntryImage> infos;
    for (std::size_t i = 0; i < dir.count; ++i) {
        const std::size_t at = IconDir::kSize + i * IconDirEntry::kSize;
        IconDirEntry entry;
        entry.width = bytes[at];
        entry.height = bytes[at + 1];
        entry.colorCount = bytes[at + 2];
        entry.reserved = bytes[at + 3];
        entry.planes = u16At(bytes, at + 4);
        entry.bitCount = u16At(bytes, at + 6);
        entry.bytesInRes = u32At(bytes, at + 8);
        entry.imageOffset = u32At(bytes, at + 12);
        if (std::uint64_t(entry.imageOffset) + entry.bytesInRes > bytes.size()) failInvalid();
        const auto image = bytes.subspan(entry.imageOffset, entry.bytesInRes);
        images.push_back(image);
        infos.push_back(isPng(image) ? inspectPng(image) : inspectBitmap(image));
    }

    // The entry nearest the standard size; among equals the deepest, then the first.
    std::size_t best = 0;
    auto distance = [](const EntryImage& e) {
        return std::abs(e.width - kStandardSize) + std::abs(e.height - kStandardSize);
    };
    for (std::size_t i = 1; i < infos.size(); ++i) {
        const int d = distance(infos[i]), bestD = distance(infos[best]);
        if (d < bestD || (d == bestD && infos[i].depth > infos[best].depth)) best = i;
    }

    QImage image = decodeEntry(images[best], infos[best]);
    if (image.isNull()) failInvalid();
    applyMask(image, images[best], infos[best]);
    return std::make_unique<TIcon>(std::move(image));
}
