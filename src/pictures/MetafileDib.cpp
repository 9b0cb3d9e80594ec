#include "pictures/MetafileDib.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <bit>

namespace dib {

namespace {

// Size of the file header that turns a DIB into a BMP file, for handing
// run-length coded bitmaps to Qt's reader.
constexpr std::size_t kBmpFileHeaderSize = 14;

std::uint64_t rowBytes(const Header& h) {
    // Rows are padded to whole 32-bit words.
    return (static_cast<std::uint64_t>(h.width) * h.bitCount + 31) / 32 * 4;
}

// Scales a masked channel to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    explicit Channel(std::uint32_t m) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    int value(std::uint32_t pixel) const {
        if (!max) return 0;
        return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
    }
};

QImage decodeThroughReader(const Header& h, ByteView info, ByteView bits) {
    // Qt's BMP reader decodes the run-length codes; it gets a file header
    // in front of the bitmap.
    const std::uint64_t offset = kBmpFileHeaderSize + h.infoBytes();
    const std::uint64_t total = offset + bits.size();
    if (total > 0x7FFFFFFF || info.size() < h.infoBytes()) return {};
    QByteArray file(static_cast<qsizetype>(total), '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[static_cast<qsizetype>(at + i)] = char(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(total));
    put32(10, static_cast<std::uint32_t>(offset));
    std::memcpy(file.data() + kBmpFileHeaderSize, info.bytes().data(), h.infoBytes());
    if (bits.size()) std::memcpy(file.data() + offset, bits.bytes().data(), bits.size());
    QBuffer buffer(&file);
    QImageReader reader(&buffer, "bmp");
    return reader.read();
}

} // namespace

std::uint32_t Header::colourCount() const {
    if (bitCount > 8)
        return compression == kBitFields ? 0 : std::min<std::uint32_t>(coloursUsed, 256);
    const std::uint32_t all = 1u << bitCount;
    return coloursUsed == 0 ? all : std::min(coloursUsed, all);
}

std::uint64_t Header::infoBytes() const {
    const std::uint32_t entrySize = headerSize == kCoreSize ? 3 : 4;
    std::uint64_t bytes = headerSize;
    if (headerSize == kInfoSize && compression == kBitFields) bytes += 12;
    // The table as written: a colour count above what the bits address still
    // occupies its place.
    std::uint32_t entries = colourCount();
    if (bitCount <= 8 && coloursUsed > entries && coloursUsed <= 0x10000) entries = coloursUsed;
    return bytes + static_cast<std::uint64_t>(entries) * entrySize;
}

std::optional<Header> parseHeader(ByteView info) {
    if (!info.has(0, 4)) return std::nullopt;
    Header h{};
    h.headerSize = info.u32(0);
    if (h.headerSize == Header::kCoreSize) {
        if (!info.has(0, Header::kCoreSize)) return std::nullopt;
        h.width = info.u16(4);
        h.height = info.u16(6);
        h.bitCount = info.u16(10);
        h.compression = Header::kRgb;
    } else if (h.headerSize >= Header::kInfoSize && h.headerSize <= 1024) {
        if (!info.has(0, h.headerSize)) return std::nullopt;
        h.width = info.i32(4);
        h.height = info.i32(8);
        h.bitCount = info.u16(14);
        h.compression = info.u32(16);
        h.coloursUsed = info.u32(32);
        if (h.compression == Header::kBitFields) {
            // The masks follow a 40-byte header, or are part of a longer one.
            const std::size_t at = Header::kInfoSize;
            if (!info.has(at, 12)) return std::nullopt;
            h.redMask = info.u32(at);
            h.greenMask = info.u32(at + 4);
            h.blueMask = info.u32(at + 8);
            if (h.headerSize >= Header::kAlphaMaskEnd) h.alphaMask = info.u32(at + 12);
        }
    } else {
        return std::nullopt;
    }
    switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    case 0:
        if (h.compression == Header::kJpeg || h.compression == Header::kPng) break;
        return std::nullopt;
    default:
        return std::nullopt;
    }
    if (h.compression > Header::kPng) return std::nullopt;
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return std::nullopt;
    return h;
}

std::int64_t pixelCount(ByteView info) {
    const auto h = parseHeader(info);
    return h ? static_cast<std::int64_t>(h->width) * h->rows() : 0;
}

std::optional<std::size_t> packedBitsOffset(ByteView packed) {
    const auto h = parseHeader(packed);
    if (!h || h->infoBytes() > packed.size()) return std::nullopt;
    return static_cast<std::size_t>(h->infoBytes());
}

QImage decode(ByteView info, ByteView bits, bool keepAlpha) {
    const auto parsed = parseHeader(info);
    if (!parsed) return {};
    const Header& h = *parsed;
    const int rows = h.rows();
    if (h.width > kMaxSide || rows > kMaxSide ||
        static_cast<std::int64_t>(h.width) * rows > kMaxPixels)
        return {};

    if (h.compression == Header::kJpeg || h.compression == Header::kPng) {
        QByteArray data(reinterpret_cast<const char*>(bits.bytes().data()),
                        static_cast<qsizetype>(bits.size()));
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!size.isValid() || static_cast<std::int64_t>(size.width()) * size.height() > kMaxPixels)
            return {};
        return reader.read();
    }
    if (h.compression == Header::kRle8 || h.compression == Header::kRle4)
        return decodeThroughReader(h, info, bits);

    const std::uint64_t stride = rowBytes(h);
    if (stride * rows > bits.size()) return {};
    if (h.compression == Header::kBitFields && h.bitCount != 16 && h.bitCount != 32) return {};

    // The colour table, as far as it is there; missing entries stay black.
    QList<QRgb> table(256, qRgb(0, 0, 0));
    const std::uint32_t entrySize = h.headerSize == Header::kCoreSize ? 3 : 4;
    std::size_t tableAt = h.headerSize;
    if (h.headerSize == Header::kInfoSize && h.compression == Header::kBitFields) tableAt += 12;
    for (std::uint32_t i = 0; i < h.colourCount() && i < 256; ++i) {
        const std::size_t at = tableAt + i * entrySize;
        if (!info.has(at, 3)) break;
        table[i] = qRgb(info.u8(at + 2), info.u8(at + 1), info.u8(at));
    }

    std::uint32_t redMask = h.redMask, greenMask = h.greenMask, blueMask = h.blueMask;
    if (h.compression != Header::kBitFields) {
        if (h.bitCount == 16) {
            redMask = 0x7C00;
            greenMask = 0x03E0;
            blueMask = 0x001F; // 5-5-5
        } else {
            redMask = 0xFF0000;
            greenMask = 0x00FF00;
            blueMask = 0x0000FF;
        }
    }
    const Channel red(redMask), green(greenMask), blue(blueMask);

    QImage image(h.width, rows,
                 keepAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < rows; ++y) {
        const std::size_t rowAt = static_cast<std::size_t>(stride) * y;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(h.topDown() ? y : rows - 1 - y));
        for (int x = 0; x < h.width; ++x) {
            QRgb colour = 0;
            switch (h.bitCount) {
            case 1:
                colour = table[(bits.u8(rowAt + x / 8) >> (7 - x % 8)) & 1];
                break;
            case 4:
                colour = table[(bits.u8(rowAt + x / 2) >> (x % 2 ? 0 : 4)) & 0xF];
                break;
            case 8:
                colour = table[bits.u8(rowAt + x)];
                break;
            case 16: {
                const std::uint32_t p = bits.u16(rowAt + 2 * static_cast<std::size_t>(x));
                colour = qRgb(red.value(p), green.value(p), blue.value(p));
                break;
            }
            case 24: {
                const std::size_t at = rowAt + 3 * static_cast<std::size_t>(x);
                colour = qRgb(bits.u8(at + 2), bits.u8(at + 1), bits.u8(at));
                break;
            }
            default: {
                const std::uint32_t p = bits.u32(rowAt + 4 * static_cast<std::size_t>(x));
                if (keepAlpha) {
                    // Premultiplied: no channel may exceed alpha.
                    const int a = static_cast<int>(p >> 24);
                    colour = qRgba(std::min(red.value(p), a), std::min(green.value(p), a),
                                   std::min(blue.value(p), a), a);
                } else
                    colour = qRgb(red.value(p), green.value(p), blue.value(p));
                break;
            }
            }
            out[x] = colour;
        }
    }
    return image;
}

} // namespace dib
