#include "pictures/BmpReader.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace bmp;

namespace {

[[noreturn]] void failRead() {
    throw EReadError(std::string(messages::kStreamRead));
}
[[noreturn]] void failInvalid() {
    throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
}

// Little-endian reads over the file's bytes. Every read checks the bytes left
// first; a file that ends inside a structure is a stream read error.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_bytes.size() - m_pos; }

    void need(std::uint64_t count) const {
        if (count > remaining()) failRead();
    }
    std::uint8_t u8() {
        need(1);
        return m_bytes[m_pos++];
    }
    std::uint16_t u16() {
        need(2);
        const std::uint16_t v = std::uint16_t(m_bytes[m_pos] | m_bytes[m_pos + 1] << 8);
        m_pos += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        const std::uint32_t v =
            std::uint32_t(m_bytes[m_pos]) | std::uint32_t(m_bytes[m_pos + 1]) << 8 |
            std::uint32_t(m_bytes[m_pos + 2]) << 16 | std::uint32_t(m_bytes[m_pos + 3]) << 24;
        m_pos += 4;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    void skip(std::uint64_t count) {
        need(count);
        m_pos += static_cast<std::size_t>(count);
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

FileHeader readFileHeader(ByteReader& in) {
    FileHeader h;
    h.type = in.u16();
    h.fileSize = in.u32();
    h.reserved1 = in.u16();
    h.reserved2 = in.u16();
    h.pixelOffset = in.u32();
    return h;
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

InfoHeader readInfoHeader(ByteReader& in) {
    InfoHeader h;
    h.size = in.u32();
    if (!isKnownHeaderSize(h.size)) failInvalid();
    in.need(h.size - 4);
    const std::size_t end = in.position() - 4 + h.size;
    if (h.size == kCoreHeaderSize) {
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
    in.skip(end - in.position());
    return h;
}

bool isBitFields(std::uint32_t compression) {
    return compression == kBitFields || compression == kAlphaBitFields;
}

// Refuses what the reader cannot take; everything it accepts it decodes.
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
        if (h.size == kOs2V2HeaderSize) failInvalid();
        if (h.bitCount != 16 && h.bitCount != 32) failInvalid();
        break;
    default: // JPEG and PNG inside a bitmap are for printers only
        failInvalid();
    }
    if (h.width <= 0 || h.height == 0 || h.height == INT_MIN) failInvalid();
    // Run-length data is always stored bottom-up.
    const bool compressed = h.compression == kRle8 || h.compression == kRle4;
    if (compressed && h.height < 0) failInvalid();
    const std::int64_t rows = h.height < 0 ? -std::int64_t(h.height) : h.height;
    if (std::int64_t(h.width) * rows > kMaxPixels) failInvalid();
}

struct Bgr {
    std::uint8_t b = 0, g = 0, r = 0;
};
// Indices past the file's colour table read black.
using Palette = std::array<Bgr, 256>;

inline void put(std::uint8_t* dst, const Bgr& c) {
    dst[0] = c.b;
    dst[1] = c.g;
    dst[2] = c.r;
}

// One colour channel of a bit-field pixel: its mask, and its value scaled to
// 0 … 255 with rounding (a 5-bit 31 and a 6-bit 63 both become 255).
class Channel {
public:
    // `mask` has already been cut to the pixel's bits. A zero mask gives a
    // channel that always reads 0; a mask with gaps is refused.
    explicit Channel(std::uint32_t mask) : m_mask(mask) {
        if (mask == 0) {
            m_table.assign(1, 0);
            return;
        }
        m_shift = std::countr_zero(mask);
        const std::uint32_t max = mask >> m_shift;
        if ((max & (max + 1)) != 0) failInvalid();
        m_max = max;
        // A table for channels up to 16 bits (all of them, for 16-bit pixels).
        if (max <= 0xFFFF) {
            m_table.resize(std::size_t(max) + 1);
            for (std::uint32_t v = 0; v <= max; ++v)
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

struct Masks {
    std::uint32_t red = 0, green = 0, blue = 0;
};

// The masks a plain 16- or 32-bit file implies: 5-5-5 and 8-8-8.
Masks defaultMasks(int bitCount) {
    if (bitCount == 16) return {0x7C00, 0x03E0, 0x001F};
    return {0xFF0000, 0x00FF00, 0x0000FF};
}

// Decodes the first `count` pixels of one stored row of uncompressed data.
void decodeIndexedRow(const std::uint8_t* src, int count, int bitCount, const Palette& palette,
                      std::uint8_t* dst) {
    switch (bitCount) {
    case 1:
        for (int x = 0; x < count; ++x, dst += 3)
            put(dst, palette[(src[x >> 3] >> (7 - (x & 7))) & 1]);
        break;
    case 4:
        for (int x = 0; x < count; ++x, dst += 3)
            put(dst, palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]);
        break;
    default:
        for (int x = 0; x < count; ++x, dst += 3)
            put(dst, palette[src[x]]);
        break;
    }
}

// Uncompressed rows: bottom-up unless the height is negative, each padded to
// a multiple of 4 bytes. A row the data does not reach stays black; a row cut
// short keeps the pixels it has.
void decodeUncompressed(std::span<const std::uint8_t> data, const InfoHeader& h,
                        const Palette& palette, const Masks& masks, TBitmap& image) {
    const int width = image.width();
    const int rows = image.height();
    const bool topDown = h.height < 0;
    const int bitCount = h.bitCount;
    const std::size_t stride = ((std::size_t(width) * bitCount + 31) / 32) * 4;

    const bool plain32 = bitCount == 32 && masks.red == 0xFF0000 && masks.green == 0x00FF00 &&
                         masks.blue == 0x0000FF;
    std::optional<Channel> red, green, blue;
    if ((bitCount == 16 || bitCount == 32) && !plain32) {
        const std::uint32_t pixelBits = bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        red.emplace(masks.red & pixelBits);
        green.emplace(masks.green & pixelBits);
        blue.emplace(masks.blue & pixelBits);
    }

    for (int fileRow = 0; fileRow < rows; ++fileRow) {
        const std::size_t offset = std::size_t(fileRow) * stride;
        if (offset >= data.size()) break;
        const std::size_t avail = std::min(stride, data.size() - offset);
        const int count =
            static_cast<int>(std::min<std::uint64_t>(width, std::uint64_t(avail) * 8 / bitCount));
        const std::uint8_t* src = data.data() + offset;
        std::uint8_t* dst = image.row(topDown ? fileRow : rows - 1 - fileRow);

        if (bitCount <= 8) {
            decodeIndexedRow(src, count, bitCount, palette, dst);
        } else if (bitCount == 24) {
            std::memcpy(dst, src, std::size_t(count) * 3);
        } else if (plain32) {
            for (int x = 0; x < count; ++x, src += 4, dst += 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        } else if (bitCount == 16) {
            for (int x = 0; x < count; ++x, src += 2, dst += 3) {
                const std::uint32_t px = src[0] | std::uint32_t(src[1]) << 8;
                dst[0] = (*blue)(px);
                dst[1] = (*green)(px);
                dst[2] = (*red)(px);
            }
        } else {
            for (int x = 0; x < count; ++x, src += 4, dst += 3) {
                const std::uint32_t px = src[0] | std::uint32_t(src[1]) << 8 |
                                         std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24;
                dst[0] = (*blue)(px);
                dst[1] = (*green)(px);
                dst[2] = (*red)(px);
            }
        }
    }
}

// Run-length data (RLE8, or RLE4 with two pixels per byte, high nibble
// first), rows bottom-up. Pixels that no run reaches (after a delta, an early
// end of line or end of bitmap) stay black; runs past the right edge are cut
// there; the data ending without an end-of-bitmap mark ends the picture.
// Every step consumes at least two bytes, so the loop ends with the data.
void decodeRle(std::span<const std::uint8_t> data, bool fourBit, const Palette& palette,
               TBitmap& image) {
    constexpr std::uint8_t kEscape = 0;
    constexpr std::uint8_t kEndOfLine = 0;
    constexpr std::uint8_t kEndOfBitmap = 1;
    constexpr std::uint8_t kDelta = 2;

    const int width = image.width();
    const int rows = image.height();
    const std::size_t size = data.size();
    std::size_t p = 0;
    int x = 0;
    int line = 0; // stored row, 0 = bottom
    auto index = [fourBit](std::uint8_t byte, int i) -> std::uint8_t {
        if (!fourBit) return byte;
        return (i & 1) ? (byte & 0x0F) : (byte >> 4);
    };

    while (line < rows && size - p >= 2) {
        const std::uint8_t count = data[p];
        const std::uint8_t value = data[p + 1];
        p += 2;
        if (count != kEscape) {
            // An encoded run: `count` pixels of one index (RLE4: two alternating).
            std::uint8_t* dst = image.row(rows - 1 - line) + std::size_t(x) * 3;
            const int n = std::min<int>(count, width - x);
            for (int i = 0; i < n; ++i, dst += 3)
                put(dst, palette[index(value, i)]);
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
            std::uint8_t* dst = image.row(rows - 1 - line) + std::size_t(x) * 3;
            const int n = std::min(pixels, width - x);
            for (int i = 0; i < n; ++i, dst += 3)
                put(dst, palette[index(data[p + (fourBit ? i / 2 : i)], i)]);
            x += n;
            p += std::min(size - p, (bytes + 1) & ~std::size_t(1));
        }
    }
}

} // namespace

TBitmap readBmp(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() < FileHeader::kSize) failRead();

    ByteReader in(bytes);
    const FileHeader file = readFileHeader(in);
    if (file.type != kFileType) failInvalid();
    const InfoHeader info = readInfoHeader(in);
    validate(info);

    Masks masks;
    if (isBitFields(info.compression)) {
        // A 40-byte header is followed by the masks; the larger ones hold them.
        if (info.size == kInfoHeaderSize) {
            masks.red = in.u32();
            masks.green = in.u32();
            masks.blue = in.u32();
            if (info.compression == kAlphaBitFields) in.u32();
        } else {
            masks = {info.redMask, info.greenMask, info.blueMask};
        }
    } else if (info.bitCount == 16 || info.bitCount == 32) {
        masks = defaultMasks(info.bitCount);
    }

    const std::size_t headersEnd = in.position();
    // The colour table: 2^bitCount entries up to 8 bits unless the header
    // gives a count; deeper pixels may carry a table too, which is skipped.
    // A count beyond 2^bitCount is read, and the extra entries ignored.
    const bool core = info.size == kCoreHeaderSize;
    const std::size_t entrySize = core ? 3 : 4;
    std::uint64_t entries = 0;
    if (info.bitCount <= 8) entries = std::uint64_t(1) << info.bitCount;
    if (!core && info.colorsUsed != 0) entries = info.colorsUsed;
    in.need(entries * entrySize);
    Palette palette{};
    const std::uint64_t indexable = info.bitCount <= 8 ? std::uint64_t(1) << info.bitCount : 0;
    const auto kept = static_cast<std::size_t>(std::min(entries, indexable));
    for (std::size_t i = 0; i < kept; ++i) {
        palette[i].b = in.u8();
        palette[i].g = in.u8();
        palette[i].r = in.u8();
        if (!core) in.u8(); // reserved
    }
    in.skip((entries - kept) * entrySize);

    // The pixel data starts where the file header says, even inside table
    // entries past 2^bitCount (a colour count larger than the real table); an
    // offset that points back into the headers or the colours in use (0 in
    // some writers) means right after the table, and one past the end means
    // there is no pixel data at all.
    const std::size_t usedTableEnd = headersEnd + kept * entrySize;
    std::size_t dataStart = in.position();
    if (file.pixelOffset > bytes.size())
        dataStart = bytes.size();
    else if (file.pixelOffset >= usedTableEnd)
        dataStart = file.pixelOffset;
    const std::span<const std::uint8_t> data = bytes.subspan(dataStart);

    const int rows = info.height < 0 ? -info.height : info.height;
    TBitmap image(info.width, rows);
    if (info.compression == kRle8 || info.compression == kRle4)
        decodeRle(data, info.compression == kRle4, palette, image);
    else
        decodeUncompressed(data, info, palette, masks, image);
    return image;
}
