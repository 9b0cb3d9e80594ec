#include "pictures/Dib.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace dib {

namespace {

[[noreturn]] void failInvalid() {
    throw DecodeError(DecodeError::Cause::Invalid);
}

bool isKnownHeaderSize(std::uint32_t size) {
    switch (size) {
    case kCoreHeaderSize:
    case kInfoHeaderSize:
    case kV2HeaderSize:
    case kV3HeaderSize:
    case kOs2V2HeaderSize:
    case kV4HeaderSize:
    case kV5HeaderSize:
        return true;
    default:
        return false;
    }
}

// The bits of a pixel of this depth: masks are cut to them.
std::uint32_t pixelBits(int bitCount) {
    return bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
}

// One colour channel of a bit-field pixel: its mask, and its value scaled to
// 0 … 255 with rounding (a 5-bit 31 and a 6-bit 63 both become 255). Channels
// up to 16 bits (all of them, for 16-bit pixels) go through a table.
class Channel {
public:
    // `mask` is cut to the pixel's bits and has no gaps; a zero mask gives a
    // channel that always reads 0.
    explicit Channel(std::uint32_t mask) : m_mask(mask) {
        if (mask == 0) {
            m_table.assign(1, 0);
            return;
        }
        m_shift = std::countr_zero(mask);
        m_max = mask >> m_shift;
        if (m_max <= 0xFFFF) {
            m_table.resize(std::size_t(m_max) + 1);
            for (std::uint32_t v = 0; v <= m_max; ++v)
                m_table[v] = scale(v);
        }
    }

    std::uint8_t operator()(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & m_mask) >> m_shift;
        return m_table.empty() ? scale(v) : m_table[v];
    }

private:
    std::uint8_t scale(std::uint32_t v) const {
        return static_cast<std::uint8_t>((std::uint64_t(v) * 255 + m_max / 2) / m_max);
    }

    std::uint32_t m_mask = 0;
    int m_shift = 0;
    std::uint32_t m_max = 1;
    std::vector<std::uint8_t> m_table;
};

bool hasGaps(std::uint32_t mask) {
    if (mask == 0) return false;
    const std::uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) != 0;
}

// Writes one pixel in the target's layout.
template <Target::Layout L>
inline void put(std::uint8_t* dst, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                std::uint8_t a = 0xFF) {
    dst[0] = b;
    dst[1] = g;
    dst[2] = r;
    if constexpr (L == Target::Layout::Bgra32) dst[3] = a;
}

template <Target::Layout L> inline void put(std::uint8_t* dst, const Bgr& c) {
    put<L>(dst, c.b, c.g, c.r);
}

template <Target::Layout L> constexpr std::size_t kPixelSize = L == Target::Layout::Bgr24 ? 3 : 4;

template <Target::Layout L>
void decodeIndexedRow(const std::uint8_t* src, int count, int bitCount, const ColourTable& table,
                      std::uint8_t* dst) {
    constexpr std::size_t step = kPixelSize<L>;
    switch (bitCount) {
    case 1:
        for (int x = 0; x < count; ++x, dst += step)
            put<L>(dst, table[(src[x >> 3] >> (7 - (x & 7))) & 1]);
        break;
    case 4:
        for (int x = 0; x < count; ++x, dst += step)
            put<L>(dst, table[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]);
        break;
    default:
        for (int x = 0; x < count; ++x, dst += step)
            put<L>(dst, table[src[x]]);
        break;
    }
}

// Uncompressed rows: bottom-up unless the height is negative, each padded to
// a multiple of 4 bytes. A row the data does not reach is left alone; a row
// cut short gets the pixels it has.
template <Target::Layout L>
void decodeUncompressed(const InfoHeader& h, const ColourTable& table,
                        std::span<const std::uint8_t> data, const Target& target) {
    constexpr std::size_t step = kPixelSize<L>;
    const int width = h.width;
    const int rows = h.rows();
    const int bitCount = h.bitCount;
    const auto stride = static_cast<std::size_t>(rowBytes(width, bitCount));

    const bool plain32 = bitCount == 32 && h.redMask == 0xFF0000 && h.greenMask == 0x00FF00 &&
                         h.blueMask == 0x0000FF;
    const bool wantAlpha = L == Target::Layout::Bgra32 && target.alpha && bitCount == 32;
    // Without an alpha mask, the fourth byte of a 32-bit pixel is its alpha
    // (icons and alpha-blended metafile bitmaps store it there).
    const std::uint32_t alphaMask = h.alphaMask != 0 ? h.alphaMask : 0xFF000000u;
    const std::uint32_t bits = pixelBits(bitCount);
    const bool masked = (bitCount == 16 || bitCount == 32) && !plain32;
    const Channel red(masked ? h.redMask & bits : 0), green(masked ? h.greenMask & bits : 0),
        blue(masked ? h.blueMask & bits : 0), alpha(wantAlpha ? alphaMask : 0);

    for (int fileRow = 0; fileRow < rows; ++fileRow) {
        const std::size_t offset = std::size_t(fileRow) * stride;
        if (offset >= data.size()) break;
        const std::size_t avail = std::min(stride, data.size() - offset);
        const int count =
            static_cast<int>(std::min<std::uint64_t>(width, std::uint64_t(avail) * 8 / bitCount));
        const std::uint8_t* src = data.data() + offset;
        std::uint8_t* dst =
            target.bits + std::size_t(h.topDown() ? fileRow : rows - 1 - fileRow) * target.stride;

        if (bitCount <= 8) {
            decodeIndexedRow<L>(src, count, bitCount, table, dst);
        } else if (bitCount == 24) {
            if constexpr (L == Target::Layout::Bgr24)
                std::memcpy(dst, src, std::size_t(count) * 3);
            else
                for (int x = 0; x < count; ++x, src += 3, dst += step)
                    put<L>(dst, src[0], src[1], src[2]);
        } else if (plain32 && !wantAlpha) {
            for (int x = 0; x < count; ++x, src += 4, dst += step)
                put<L>(dst, src[0], src[1], src[2]);
        } else if (bitCount == 16) {
            for (int x = 0; x < count; ++x, src += 2, dst += step) {
                const std::uint32_t px = src[0] | std::uint32_t(src[1]) << 8;
                put<L>(dst, blue(px), green(px), red(px));
            }
        } else {
            for (int x = 0; x < count; ++x, src += 4, dst += step) {
                const std::uint32_t px = src[0] | std::uint32_t(src[1]) << 8 |
                                         std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24;
                if (plain32)
                    put<L>(dst, src[0], src[1], src[2], alpha(px));
                else
                    put<L>(dst, blue(px), green(px), red(px), wantAlpha ? alpha(px) : 0xFF);
            }
        }
    }
}

// Run-length data (RLE8, or RLE4 with two pixels per byte, high nibble
// first), rows bottom-up. Pixels that no run reaches (after a delta, an early
// end of line or end of bitmap) are left alone; runs past the right edge are
// cut there; the data ending without an end-of-bitmap mark ends the picture.
// Every step consumes at least two bytes, so the loop ends with the data.
template <Target::Layout L>
void decodeRle(const InfoHeader& h, const ColourTable& table, std::span<const std::uint8_t> data,
               const Target& target) {
    constexpr std::uint8_t kEscape = 0;
    constexpr std::uint8_t kEndOfLine = 0;
    constexpr std::uint8_t kEndOfBitmap = 1;
    constexpr std::uint8_t kDelta = 2;
    constexpr std::size_t step = kPixelSize<L>;

    const bool fourBit = h.compression == kRle4;
    const int width = h.width;
    const int rows = h.rows();
    const std::size_t size = data.size();
    std::size_t p = 0;
    int x = 0;
    int line = 0; // stored row, 0 = bottom
    auto index = [fourBit](std::uint8_t byte, int i) -> std::uint8_t {
        if (!fourBit) return byte;
        return (i & 1) ? (byte & 0x0F) : (byte >> 4);
    };
    auto at = [&](int line, int x) {
        return target.bits + std::size_t(rows - 1 - line) * target.stride + std::size_t(x) * step;
    };

    while (line < rows && size - p >= 2) {
        const std::uint8_t count = data[p];
        const std::uint8_t value = data[p + 1];
        p += 2;
        if (count != kEscape) {
            // An encoded run: `count` pixels of one index (RLE4: two alternating).
            std::uint8_t* dst = at(line, x);
            const int n = std::min<int>(count, width - x);
            for (int i = 0; i < n; ++i, dst += step)
                put<L>(dst, table[index(value, i)]);
            x += n;
            continue;
        }
        if (value == kEndOfLine) {
            x = 0;
            ++line;
        } else if (value == kEndOfBitmap) {
            return;
        } else if (value == kDelta) {
            if (size - p < 2) return;
            x = std::min(width, x + data[p]);
            line += data[p + 1];
            p += 2;
        } else {
            // Absolute mode: `value` literal pixels, padded to a 16-bit boundary.
            const std::size_t bytes = fourBit ? (std::size_t(value) + 1) / 2 : value;
            const std::size_t have = std::min(bytes, size - p);
            const int pixels =
                static_cast<int>(std::min<std::size_t>(value, fourBit ? have * 2 : have));
            std::uint8_t* dst = at(line, x);
            const int n = std::min(pixels, width - x);
            for (int i = 0; i < n; ++i, dst += step)
                put<L>(dst, table[index(data[p + (fourBit ? i / 2 : i)], i)]);
            x += n;
            p += std::min(size - p, (bytes + 1) & ~std::size_t(1));
        }
    }
}

template <Target::Layout L>
void decodeAs(const InfoHeader& h, const ColourTable& table, std::span<const std::uint8_t> data,
              const Target& target) {
    if (h.runLength())
        decodeRle<L>(h, table, data, target);
    else
        decodeUncompressed<L>(h, table, data, target);
}

} // namespace

std::uint64_t InfoHeader::tableEntries() const {
    const std::uint64_t all = bitCount <= 8 ? std::uint64_t(1) << bitCount : 0;
    if (core() || colorsUsed == 0) return all;
    return colorsUsed;
}

FileHeader readFileHeader(ByteReader& in) {
    FileHeader h;
    h.type = in.u16();
    h.fileSize = in.u32();
    h.reserved1 = in.u16();
    h.reserved2 = in.u16();
    h.pixelOffset = in.u32();
    return h;
}

InfoHeader readInfoHeader(ByteReader& in) {
    InfoHeader h;
    h.size = in.u32();
    if (!isKnownHeaderSize(h.size)) failInvalid();
    const std::size_t start = in.position() - sizeof h.size;
    in.need(h.size - sizeof h.size);
    if (h.core()) {
        h.width = in.u16();
        h.height = in.u16();
        h.planes = in.u16();
        h.bitCount = in.u16();
        return h;
    }
    h.width = in.i32();
    h.height = in.i32();
    h.planes = in.u16();
    h.bitCount = in.u16();
    h.compression = in.u32();
    h.imageSize = in.u32();
    h.xPelsPerMeter = in.i32();
    h.yPelsPerMeter = in.i32();
    h.colorsUsed = in.u32();
    h.colorsImportant = in.u32();
    // The OS/2 2.x header carries its own fields (units, halftoning) where
    // the later Windows headers have their masks.
    if (h.size >= kV2HeaderSize && h.size != kOs2V2HeaderSize) {
        h.redMask = in.u32();
        h.greenMask = in.u32();
        h.blueMask = in.u32();
        if (h.size >= kV3HeaderSize) h.alphaMask = in.u32();
    }
    in.skip(start + h.size - in.position());
    return h;
}

void readMasks(ByteReader& in, InfoHeader& h) {
    if (h.bitFields()) {
        if (h.size == kInfoHeaderSize) {
            h.redMask = in.u32();
            h.greenMask = in.u32();
            h.blueMask = in.u32();
            h.alphaMask = h.compression == kAlphaBitFields ? in.u32() : 0;
        }
    } else if (h.bitCount == 16) {
        h.redMask = 0x7C00;
        h.greenMask = 0x03E0;
        h.blueMask = 0x001F;
        h.alphaMask = 0;
    } else if (h.bitCount == 32) {
        h.redMask = 0xFF0000;
        h.greenMask = 0x00FF00;
        h.blueMask = 0x0000FF;
        h.alphaMask = 0;
    }
}

void validate(const InfoHeader& h) {
    if (h.planes != 1) failInvalid();
    switch (h.compression) {
    case kRgb:
        if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 16 &&
            h.bitCount != 24 && h.bitCount != 32)
            failInvalid();
        break;
    case kRle8:
        if (h.bitCount != 8) failInvalid();
        break;
    case kRle4:
        if (h.bitCount != 4) failInvalid();
        break;
    case kBitFields:
    case kAlphaBitFields:
        // In an OS/2 2.x header, 3 and 4 mean Huffman and 24-bit run-length
        // coding, which no one writes any more.
        if (h.size == kOs2V2HeaderSize || h.core()) failInvalid();
        if (h.bitCount != 16 && h.bitCount != 32) failInvalid();
        if (const std::uint32_t bits = pixelBits(h.bitCount);
            hasGaps(h.redMask & bits) || hasGaps(h.greenMask & bits) || hasGaps(h.blueMask & bits))
            failInvalid();
        break;
    default: // JPEG and PNG inside a bitmap are for printers only
        failInvalid();
    }
    if (h.width <= 0 || h.height == 0 || h.height == INT_MIN) failInvalid();
    // Run-length data is always stored bottom-up.
    if (h.runLength() && h.topDown()) failInvalid();
    if (!limits::fits(h.width, h.rows())) throw DecodeError(h.width, h.rows());
}

ColourTable readColourTable(ByteReader& in, const InfoHeader& h, bool partial) {
    std::uint64_t entries = h.tableEntries();
    const std::size_t entrySize = h.entrySize();
    if (partial) entries = std::min<std::uint64_t>(entries, in.remaining() / entrySize);
    in.need(entries * entrySize);
    ColourTable table{};
    const std::uint64_t indexable = h.bitCount <= 8 ? std::uint64_t(1) << h.bitCount : 0;
    const auto kept = static_cast<std::size_t>(std::min(entries, indexable));
    for (std::size_t i = 0; i < kept; ++i) {
        const auto entry = in.take(entrySize);
        table[i] = {entry[0], entry[1], entry[2]};
    }
    in.skip((entries - kept) * entrySize);
    return table;
}

std::uint64_t rowBytes(std::int64_t width, int bitCount) {
    return (std::uint64_t(width) * std::uint64_t(bitCount) + 31) / 32 * 4;
}

void decodePixels(const InfoHeader& header, const ColourTable& table,
                  std::span<const std::uint8_t> data, const Target& target) {
    if (target.layout == Target::Layout::Bgr24)
        decodeAs<Target::Layout::Bgr24>(header, table, data, target);
    else
        decodeAs<Target::Layout::Bgra32>(header, table, data, target);
}

TBitmap readPacked(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    InfoHeader header = readInfoHeader(in);
    readMasks(in, header);
    validate(header);
    const ColourTable table = readColourTable(in, header);
    TBitmap image(header.width, header.rows());
    decodePixels(header, table, bytes.subspan(in.position()), {image.bits(), image.stride()});
    return image;
}

InfoHeader header24(int width, int height) {
    InfoHeader h;
    h.size = kInfoHeaderSize;
    h.width = width;
    h.height = height;
    h.planes = 1;
    h.bitCount = 24;
    h.compression = kRgb;
    h.imageSize = static_cast<std::uint32_t>(rowBytes(width, h.bitCount) * std::uint64_t(height));
    // Resolution and colour counts stay 0: no colour table.
    return h;
}

void writeFileHeader(ByteWriter& out, const FileHeader& h) {
    out.u16(h.type);
    out.u32(h.fileSize);
    out.u16(h.reserved1);
    out.u16(h.reserved2);
    out.u32(h.pixelOffset);
}

void writeInfoHeader(ByteWriter& out, const InfoHeader& h) {
    out.u32(kInfoHeaderSize);
    out.i32(h.width);
    out.i32(h.height);
    out.u16(h.planes);
    out.u16(h.bitCount);
    out.u32(h.compression);
    out.u32(h.imageSize);
    out.i32(h.xPelsPerMeter);
    out.i32(h.yPelsPerMeter);
    out.u32(h.colorsUsed);
    out.u32(h.colorsImportant);
}

namespace {

// Stored row y (0 = bottom) of a 24-bit image: its bytes and the padding.
void appendRow(std::vector<std::uint8_t>& out, const TBitmap& image, int storedRow,
               std::size_t stride) {
    const std::uint8_t* row = image.row(image.height() - 1 - storedRow);
    out.insert(out.end(), row, row + image.stride());
    out.insert(out.end(), stride - image.stride(), 0);
}

} // namespace

void pack(const TBitmap& image, std::vector<std::uint8_t>& bytes) {
    const InfoHeader header = header24(image.width(), image.height());
    const auto stride = static_cast<std::size_t>(rowBytes(image.width(), header.bitCount));
    bytes.clear();
    bytes.reserve(kInfoHeaderSize + stride * std::size_t(image.height()));
    ByteWriter out(bytes);
    writeInfoHeader(out, header);
    for (int y = 0; y < image.height(); ++y)
        appendRow(bytes, image, y, stride);
}

bool writeBmp(int width, int height, const std::function<void(int y, std::uint8_t* bgr)>& row,
              const std::function<bool(std::span<const std::uint8_t>)>& write) {
    const InfoHeader header = header24(width, height);
    const auto stride = static_cast<std::size_t>(rowBytes(width, header.bitCount));
    FileHeader file;
    file.type = kFileType;
    file.pixelOffset = FileHeader::kSize + kInfoHeaderSize;
    file.fileSize = static_cast<std::uint32_t>(file.pixelOffset + header.imageSize);
    std::vector<std::uint8_t> bytes;
    ByteWriter out(bytes);
    writeFileHeader(out, file);
    writeInfoHeader(out, header);
    if (!write(bytes)) return false;
    // Rows go out in batches of about 1 MiB: few calls, and no whole copy.
    constexpr std::size_t kBatchBytes = std::size_t(1) << 20;
    const std::size_t rowsPerBatch = std::max<std::size_t>(1, kBatchBytes / stride);
    bytes.assign(rowsPerBatch * stride, 0);
    std::size_t filled = 0;
    // Stored bottom row first.
    for (int y = height - 1; y >= 0; --y) {
        row(y, bytes.data() + filled);
        filled += stride;
        if (filled == bytes.size() || y == 0) {
            if (!write({bytes.data(), filled})) return false;
            filled = 0;
        }
    }
    return true;
}

bool writeBmp(const TBitmap& image,
              const std::function<bool(std::span<const std::uint8_t>)>& write) {
    return writeBmp(
        image.width(), image.height(),
        [&image](int y, std::uint8_t* bgr) { std::copy_n(image.row(y), image.stride(), bgr); },
        write);
}

} // namespace dib
