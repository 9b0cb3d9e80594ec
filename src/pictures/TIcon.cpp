#include "pictures/TIcon.h"

#include "pictures/ImageFiles.h"

#include "base/Exceptions.h"
#include "pictures/Dib.h"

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

// PNG's own fields are big-endian.
std::uint32_t u32BigAt(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | std::uint32_t(b[at + 3]);
}

// PNG-compressed entries: the signature, then the IHDR chunk (length, "IHDR",
// width, height, bit depth, colour type, ...).
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kPngIhdrEnd = 8 + 8 + 13;

// What an entry's own header says about its image.
struct EntryImage {
    int width = 0;
    int height = 0;
    int depth = 0; // bits per pixel, for choosing among entries
    bool png = false;
    // Bitmap entries: the colour image's header (its height without the
    // mask), colour table, and where its rows and the 1-bit mask start.
    dib::InfoHeader header;
    dib::ColourTable table{};
    std::size_t rowsOffset = 0;
    std::size_t maskOffset = 0;
};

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
    EntryImage image;
    image.width = int(width);
    image.height = int(height);
    image.depth = bitDepth * channels;
    image.png = true;
    return image;
}

// A bitmap entry starts with a Windows 3.x (or later) bitmap information
// header, no file header; its height counts the colour image and the 1-bit
// mask below it. Both must lie inside the entry, so that nothing is read past
// it (the decompression bomb claims 65535 × 65535 in 176 bytes).
EntryImage inspectBitmap(std::span<const std::uint8_t> e) {
    try {
        ByteReader in(e);
        dib::InfoHeader h = dib::readInfoHeader(in);
        if (h.size < dib::kInfoHeaderSize) failInvalid();
        if (h.width < 1 || h.width > kMaxBitmapSide || h.height < 2 ||
            h.height > 2 * kMaxBitmapSide)
            failInvalid();
        // Run-length coded icon images do not exist; bit fields do (16 and
        // 32 bits). Many writers leave the plane count 0.
        if (h.runLength()) failInvalid();
        h.height /= 2;
        h.planes = 1;
        dib::readMasks(in, h);
        dib::validate(h);
        EntryImage image{h.width, h.height, h.bitCount, false, h};
        image.table = dib::readColourTable(in, h);
        const std::uint64_t colourBytes = dib::rowBytes(h.width, h.bitCount) * h.height;
        const std::uint64_t maskBytes = dib::rowBytes(h.width, 1) * h.height;
        in.need(colourBytes + maskBytes);
        image.rowsOffset = in.position();
        image.maskOffset = image.rowsOffset + static_cast<std::size_t>(colourBytes);
        return image;
    } catch (const ByteReader::Truncated&) {
    } catch (const dib::DecodeError&) {
    }
    failInvalid();
}

bool isPng(std::span<const std::uint8_t> e) {
    return e.size() >= kPngSignature.size() &&
           std::equal(kPngSignature.begin(), kPngSignature.end(), e.begin());
}

// Decodes one checked bitmap entry: colours by the bitmap codec, then the
// mask. Pixels the mask marks (bit set) are transparent. A 32-bit image
// carries its own alpha; only one whose alpha is 0 throughout (written before
// icons had alpha) takes the mask instead.
QImage decodeBitmap(std::span<const std::uint8_t> e, const EntryImage& info) {
    QImage image(info.width, info.height, QImage::Format_ARGB32);
    if (image.isNull()) return image;
    const bool ownAlpha = info.depth == 32;
    dib::decodePixels(info.header, info.table, e.subspan(info.rowsOffset),
                      {image.bits(), static_cast<std::size_t>(image.bytesPerLine()),
                       dib::Target::Layout::Bgra32, ownAlpha});
    if (ownAlpha) {
        bool anyAlpha = false;
        for (int y = 0; y < info.height && !anyAlpha; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            anyAlpha = std::any_of(line, line + info.width, [](QRgb p) { return qAlpha(p) != 0; });
        }
        if (anyAlpha) return image;
    }
    const auto stride = static_cast<std::size_t>(dib::rowBytes(info.width, 1));
    for (int y = 0; y < info.height; ++y) {
        // Rows are stored bottom-up.
        const std::uint8_t* mask = e.data() + info.maskOffset + (info.height - 1 - y) * stride;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < info.width; ++x)
            line[x] =
                (mask[x >> 3] & (0x80 >> (x & 7))) ? qRgba(0, 0, 0, 0) : (line[x] | 0xFF000000u);
    }
    return image;
}

// A PNG entry goes to Qt's PNG reader alone, after its header was checked.
QImage decodePng(std::span<const std::uint8_t> e) {
    QByteArray file(reinterpret_cast<const char*>(e.data()), qsizetype(e.size()));
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    // libpng writes its complaints about a broken stream to stderr itself.
    const QuietDecoders quiet;
    QImageReader reader(&buffer, "PNG");
    reader.setAutoTransform(false);
    return reader.read();
}

IconDir readDir(ByteReader& in) {
    IconDir dir;
    dir.reserved = in.u16();
    dir.type = in.u16();
    dir.count = in.u16();
    return dir;
}

IconDirEntry readEntry(ByteReader& in) {
    IconDirEntry entry;
    entry.width = in.u8();
    entry.height = in.u8();
    entry.colorCount = in.u8();
    entry.reserved = in.u8();
    entry.planes = in.u16();
    entry.bitCount = in.u16();
    entry.bytesInRes = in.u32();
    entry.imageOffset = in.u32();
    return entry;
}

} // namespace

void TIcon::draw(QPainter& painter) const {
    painter.drawImage(0, 0, m_image);
}

std::unique_ptr<TIcon> readIcon(std::span<const std::uint8_t> bytes) {
    // Every entry must lie inside the file and have a header that makes sense;
    // a file with one broken entry is a broken file.
    std::vector<std::span<const std::uint8_t>> images;
    std::vector<EntryImage> infos;
    try {
        ByteReader in(bytes);
        const IconDir dir = readDir(in);
        if (dir.reserved != 0 || dir.type != IconDir::kIconType || dir.count == 0) failInvalid();
        in.need(std::uint64_t(dir.count) * IconDirEntry::kSize);
        for (std::size_t i = 0; i < dir.count; ++i) {
            const IconDirEntry entry = readEntry(in);
            if (std::uint64_t(entry.imageOffset) + entry.bytesInRes > bytes.size()) failInvalid();
            const auto image = bytes.subspan(entry.imageOffset, entry.bytesInRes);
            images.push_back(image);
            infos.push_back(isPng(image) ? inspectPng(image) : inspectBitmap(image));
        }
    } catch (const ByteReader::Truncated&) {
        failInvalid();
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

    const QImage image =
        infos[best].png ? decodePng(images[best]) : decodeBitmap(images[best], infos[best]);
    if (image.isNull()) failInvalid();
    return std::make_unique<TIcon>(std::move(image));
}
