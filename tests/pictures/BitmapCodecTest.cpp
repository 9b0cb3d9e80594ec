// The bitmap codec shared by bitmap files, icon images, bitmaps inside
// metafiles and the frame clipboard: one bitmap gives one picture whichever
// way it arrives, and the writer's files read back unchanged.
#include "pictures/BmpReader.h"
#include "pictures/Dib.h"
#include "pictures/MetafileDib.h"
#include "pictures/TIcon.h"
#include "pictures/TMetafile.h"

#include "base/Exceptions.h"
#include "pictures/PictureLimits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void ensureGuiApp() {
    static int argc = 1;
    static char name[] = "pictures_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v);
    put16(b, v >> 16);
}
void append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// A 2 × 2 bit-field bitmap: a 40-byte header, its three masks, then the two
// rows bottom-up. `pixels` are the stored values, top row first.
struct BitFieldBitmap {
    int bitCount;
    std::array<std::uint32_t, 3> masks; // red, green, blue
    std::array<std::uint32_t, 4> pixels;

    Bytes header(int heightFactor = 1) const {
        Bytes b;
        put32(b, dib::kInfoHeaderSize);
        put32(b, 2);
        put32(b, std::uint32_t(2 * heightFactor));
        put16(b, 1);
        put16(b, std::uint32_t(bitCount));
        put32(b, dib::kBitFields);
        for (int i = 0; i < 5; ++i)
            put32(b, 0);
        for (std::uint32_t m : masks)
            put32(b, m);
        return b;
    }
    Bytes rows() const {
        Bytes b;
        for (int row : {1, 0}) {
            for (int x = 0; x < 2; ++x) {
                const std::uint32_t p = pixels[std::size_t(2 * row + x)];
                if (bitCount == 16)
                    put16(b, p);
                else
                    put32(b, p);
            }
            while (b.size() % 4)
                b.push_back(0);
        }
        return b;
    }
    // The colour word a channel value gives: scaled to 0 … 255, rounded.
    ColourWord expected(int i) const {
        auto channel = [&](std::uint32_t mask) {
            int shift = 0;
            while (!((mask >> shift) & 1))
                ++shift;
            const std::uint64_t max = mask >> shift;
            const std::uint64_t v = (pixels[std::size_t(i)] & mask) >> shift;
            return std::uint32_t((v * 255 + max / 2) / max);
        };
        return channel(masks[0]) | channel(masks[1]) << 8 | channel(masks[2]) << 16;
    }
};

// Each way a bitmap arrives, reduced to the colour words of its 2 × 2 pixels
// (top row first).
using Way = std::function<std::array<ColourWord, 4>(const BitFieldBitmap&)>;

std::array<ColourWord, 4> wordsOf(const QImage& image, int cell) {
    std::array<ColourWord, 4> words{};
    for (int i = 0; i < 4; ++i) {
        const QRgb p = image.pixel((i % 2) * cell + cell / 2, (i / 2) * cell + cell / 2);
        words[std::size_t(i)] = ColourWord(qRed(p)) | qGreen(p) << 8 | qBlue(p) << 16;
    }
    return words;
}

QImage drawn(const TGraphic& graphic) {
    ensureGuiApp();
    QImage canvas(graphic.width(), graphic.height(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    graphic.draw(painter);
    return canvas;
}

std::array<ColourWord, 4> asBmpFile(const BitFieldBitmap& bitmap) {
    const Bytes header = bitmap.header(), rows = bitmap.rows();
    Bytes file;
    put16(file, dib::kFileType);
    put32(file, std::uint32_t(14 + header.size() + rows.size()));
    put32(file, 0);
    put32(file, std::uint32_t(14 + header.size()));
    append(file, header);
    append(file, rows);
    const TBitmap image = readBmp(file);
    return {image.pixel(0, 0), image.pixel(1, 0), image.pixel(0, 1), image.pixel(1, 1)};
}

std::array<ColourWord, 4> asIconEntry(const BitFieldBitmap& bitmap) {
    // The entry's height counts its colour rows and the 1-bit mask (all
    // clear: every pixel shown).
    Bytes image = bitmap.header(2);
    append(image, bitmap.rows());
    image.insert(image.end(), 2 * 4, 0);
    Bytes file;
    put16(file, 0);
    put16(file, ico::IconDir::kIconType);
    put16(file, 1);
    file.push_back(2);
    file.push_back(2);
    put16(file, 0);
    put32(file, 0);
    put32(file, std::uint32_t(image.size()));
    put32(file, std::uint32_t(ico::IconDir::kSize + ico::IconDirEntry::kSize));
    append(file, image);
    return wordsOf(readIcon(file)->image(), 1);
}

// An enhanced metafile of one EMR_STRETCHDIBITS drawing the bitmap over its
// whole frame: one inch at 96 pixels per inch.
std::array<ColourWord, 4> insideEmf(const BitFieldBitmap& bitmap) {
    constexpr std::uint32_t kStretchDiBits = 81, kSrcCopy = 0xCC0020, kHeaderSize = 88;
    constexpr std::uint32_t kRecordFixedSize = 80; // up to the bitmap header
    const Bytes info = bitmap.header(), bits = bitmap.rows();
    Bytes record;
    put32(record, kStretchDiBits);
    put32(record, std::uint32_t(kRecordFixedSize + info.size() + bits.size()));
    for (std::uint32_t v : {0, 0, 95, 95, 0, 0, 0, 0, 2, 2})
        put32(record, v); // bounds, destination, source origin and size
    put32(record, kRecordFixedSize);
    put32(record, std::uint32_t(info.size()));
    put32(record, std::uint32_t(kRecordFixedSize + info.size()));
    put32(record, std::uint32_t(bits.size()));
    for (std::uint32_t v : {0u, kSrcCopy, 96u, 96u})
        put32(record, v); // RGB colours, rop, destination size
    append(record, info);
    append(record, bits);

    Bytes file;
    put32(file, 1);
    put32(file, kHeaderSize);
    for (std::uint32_t v : {0, 0, 95, 95, 0, 0, 2540, 2540})
        put32(file, v);      // bounds in device pixels, frame in 0.01 mm
    put32(file, 0x464D4520); // " EMF"
    put32(file, 0x10000);
    put32(file, 0); // total bytes, set below
    put32(file, 3); // records
    put16(file, 1); // handles
    put16(file, 0);
    for (std::uint32_t v : {0, 0, 0, 960, 960, 254, 254})
        put32(file, v); // description, palette, device pixels and millimetres
    append(file, record);
    for (std::uint32_t v : {14, 20, 0, 16, 20})
        put32(file, v); // EMR_EOF
    const auto total = std::uint32_t(file.size());
    for (int i = 0; i < 4; ++i)
        file[48 + std::size_t(i)] = std::uint8_t(total >> (8 * i));
    return wordsOf(drawn(*readMetafile(file)), 48);
}

// A placeable Windows metafile of 100 × 100 units at 96 per inch, one
// META_STRETCHDIB drawing the bitmap over all of it.
std::array<ColourWord, 4> insideWmf(const BitFieldBitmap& bitmap) {
    constexpr std::uint16_t kStretchDib = 0x0F43;
    Bytes packed = bitmap.header();
    append(packed, bitmap.rows());
    Bytes record;
    put32(record, std::uint32_t(3 + 11 + packed.size() / 2));
    put16(record, kStretchDib);
    for (std::uint32_t w : {0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0})
        put16(record, w); // rop, usage, source size and origin, destination
    append(record, packed);

    Bytes file;
    put32(file, 0x9AC6CDD7);
    put16(file, 0);
    for (std::uint32_t v : {0, 0, 100, 100, 96})
        put16(file, v); // box, units per inch
    put32(file, 0);
    put16(file, 0);
    for (std::uint32_t v : {1, 9, 0x300})
        put16(file, v);
    put32(file, std::uint32_t(9 + record.size() / 2 + 3));
    put16(file, 0);
    put32(file, std::uint32_t(record.size() / 2));
    put16(file, 0);
    append(file, record);
    put32(file, 3); // META_EOF
    put16(file, 0);
    return wordsOf(drawn(*readMetafile(file)), 50);
}

TEST(BitmapCodec, BitFieldChannelsGiveOneColourWhicheverWayTheBitmapArrives) {
    const BitFieldBitmap bitmaps[] = {
        // 5-6-5, with values where rounding and truncation part ways.
        {16, {0xF800, 0x07E0, 0x001F}, {0x8421, 0xFFFF, 0x0000, 0x7BEF}},
        // 5-5-5 given as masks.
        {16, {0x7C00, 0x03E0, 0x001F}, {0x4210, 0x7FFF, 0x2108, 0x1CE7}},
        // 10-10-10 in 32 bits.
        {32,
         {0x3FF00000, 0x000FFC00, 0x000003FF},
         {0x20080200, 0x3FFFFFFF, 0x1FF7FDFF, 0x00100401}},
    };
    const std::pair<const char*, Way> ways[] = {
        {"bitmap file", asBmpFile},
        {"icon entry", asIconEntry},
        {"inside an EMF", insideEmf},
        {"inside a WMF", insideWmf},
    };
    for (const BitFieldBitmap& bitmap : bitmaps) {
        SCOPED_TRACE(testing::Message() << std::hex << bitmap.masks[0] << " " << bitmap.masks[1]);
        const std::array<ColourWord, 4> expected = {bitmap.expected(0), bitmap.expected(1),
                                                    bitmap.expected(2), bitmap.expected(3)};
        for (const auto& [name, way] : ways) {
            SCOPED_TRACE(name);
            EXPECT_EQ(way(bitmap), expected);
        }
    }
}

TEST(BitmapCodec, WrittenFilesAndPackedBitmapsReadBackUnchanged) {
    // Widths whose rows need 0 to 3 bytes of padding.
    for (const auto& [width, height] : {std::pair{4, 3}, {1, 1}, {3, 2}, {2, 5}}) {
        SCOPED_TRACE(width);
        TBitmap image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, TColor(0x10203 * (1 + x + 7 * y)));
        Bytes file;
        ASSERT_TRUE(dib::writeBmp(image, [&file](std::span<const std::uint8_t> piece) {
            file.insert(file.end(), piece.begin(), piece.end());
            return true;
        }));
        EXPECT_EQ(file.size(), 54 + dib::rowBytes(width, 24) * height);
        EXPECT_EQ(readBmp(file), image);

        Bytes packed;
        dib::pack(image, packed);
        EXPECT_EQ(dib::readPacked(packed), image);
    }
    // A writer that refuses a piece stops the writing.
    int pieces = 0;
    EXPECT_FALSE(dib::writeBmp(TBitmap(2, 2), [&pieces](std::span<const std::uint8_t>) {
        ++pieces;
        return false;
    }));
    EXPECT_EQ(pieces, 1);
}

// A 2 × 1 bitmap of 32-bit pixels stored blue, green, red, alpha.
Bytes rgba32(std::uint32_t left, std::uint32_t right, int headerSize = dib::kInfoHeaderSize) {
    Bytes b;
    put32(b, std::uint32_t(headerSize));
    put32(b, 2);
    put32(b, 1);
    put16(b, 1);
    put16(b, 32);
    b.resize(std::size_t(headerSize), 0);
    put32(b, left);
    put32(b, right);
    return b;
}

TEST(BitmapCodec, AlphaIsTheFourthByteOnlyWhereTheCallerKeepsIt) {
    const Bytes packed = rgba32(0x80FF0000, 0x00000000);
    const std::span<const std::uint8_t> all(packed);
    const ByteReader info(all.first(dib::kInfoHeaderSize));
    const ByteReader bits(all.subspan(dib::kInfoHeaderSize));

    // Metafiles: opaque unless the record blends with the source's alpha;
    // then premultiplied, so no channel exceeds its alpha.
    const QImage opaque = dib::decode(info, bits, false);
    EXPECT_EQ(opaque.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(opaque.pixel(1, 0), 0xFF000000u);
    const QImage blended = dib::decode(info, bits, true);
    EXPECT_EQ(blended.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(blended.pixel(0, 0), qRgba(0x80, 0, 0, 0x80)); // as stored: premultiplied
    EXPECT_EQ(qAlpha(blended.pixel(1, 0)), 0);

    // Bitmap files: no alpha at all in the working image.
    Bytes file;
    put16(file, dib::kFileType);
    put32(file, 0);
    put32(file, 0);
    put32(file, 14 + dib::kInfoHeaderSize);
    append(file, packed);
    EXPECT_EQ(readBmp(file).pixel(0, 0), 0x0000FFu);
}

TEST(BitmapCodec, RunLengthBitmapsInsideMetafilesDecodeAsInBitmapFiles) {
    // RLE8, 4 × 2, two colours: a run, a delta that skips pixels, end of
    // bitmap. Skipped pixels are black in both.
    Bytes info;
    put32(info, dib::kInfoHeaderSize);
    put32(info, 4);
    put32(info, 2);
    put16(info, 1);
    put16(info, 8);
    put32(info, dib::kRle8);
    put32(info, 0);
    put32(info, 0);
    put32(info, 0);
    put32(info, 2); // colours used
    put32(info, 0);
    put32(info, 0x0000FF); // entry 0: blue
    put32(info, 0xFF0000); // entry 1: red
    // Three of red; delta 0 right, 1 up; one of blue; end of bitmap.
    const Bytes bits = {3, 1, 0, 2, 0, 1, 1, 0, 0, 1};
    const QImage image = dib::decode(ByteReader(info), ByteReader(bits));
    ASSERT_FALSE(image.isNull());

    Bytes file;
    put16(file, dib::kFileType);
    put32(file, 0);
    put32(file, 0);
    put32(file, std::uint32_t(14 + info.size()));
    append(file, info);
    append(file, bits);
    const TBitmap bitmap = readBmp(file);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const QRgb p = image.pixel(x, y);
            EXPECT_EQ(bitmap.pixel(x, y), ColourWord(qRed(p)) | qGreen(p) << 8 | qBlue(p) << 16)
                << x << "," << y;
        }
    EXPECT_EQ(bitmap.pixel(0, 1), 0x0000FFu); // the bottom row's run of red
    EXPECT_EQ(bitmap.pixel(3, 1), 0u);        // skipped by the delta
    EXPECT_EQ(bitmap.pixel(0, 0), 0u);
    EXPECT_EQ(bitmap.pixel(3, 0), 0xFF0000u); // after the delta, one row up: blue
}

TEST(BitmapCodec, PicturesAboveTheCapAreRefusedEveryWayBeforeAllocating) {
    // 8192 × 8193 pixels claimed in a few bytes.
    Bytes info;
    put32(info, dib::kInfoHeaderSize);
    put32(info, 8192);
    put32(info, 8193);
    put16(info, 1);
    put16(info, 24);
    info.resize(dib::kInfoHeaderSize, 0);
    const Bytes bits(64, 0);

    ByteReader in(info);
    const dib::InfoHeader header = dib::readInfoHeader(in);
    try {
        dib::validate(header);
        ADD_FAILURE() << "accepted";
    } catch (const dib::DecodeError& e) {
        EXPECT_EQ(e.cause(), dib::DecodeError::Cause::TooLarge);
    }
    EXPECT_TRUE(dib::decode(ByteReader(info), ByteReader(bits)).isNull());

    Bytes file;
    put16(file, dib::kFileType);
    put32(file, 0);
    put32(file, 0);
    put32(file, 54);
    append(file, info);
    append(file, bits);
    try {
        readBmp(file);
        ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.message(), limits::tooLargeMessage(8192, 8193));
    }
    // At the cap itself the header passes.
    Bytes atCap = info;
    atCap[8] = 0x00;
    atCap[9] = 0x20; // 8192 rows
    ByteReader capIn(atCap);
    EXPECT_NO_THROW(dib::validate(dib::readInfoHeader(capIn)));
}

} // namespace
