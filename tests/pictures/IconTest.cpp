/*
 * Checks which image of an icon file is picked, how its mask shows when drawn, and that damaged
 * input is refused. Sample files come from the test data folder; others are assembled in memory,
 * where iconImage or pngImage makes an image and a directory is put in front of it. The bytes go
 * through readIcon, and the result is either painted on a transparent canvas and probed by pixel
 * or expected to throw. The tests share only the folder path, so they can run in any order.
 */
#include "pictures/TIcon.h"

#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kIcoData = std::string(QUORVANE_TEST_DATA) + "/ico/";

// A file that can't be opened records a failure but doesn't stop the test; the caller then gets an
// empty buffer.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Overwrites two bytes in place, low byte first, without a bounds check: the buffer must already
// reach at + 2.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// A bitmap icon image of one colour (0xRRGGBB): header, colour table (entry 0
// is the colour, all pixels index 0), colour rows and the 1-bit mask. Mask
// bits set in `maskedColumns` (leftmost = bit 31) make those columns transparent.
Bytes iconImage(int width, int height, int bitCount, std::uint32_t rgb,
                std::uint32_t maskedColumns = 0) {
    // Rows are padded to whole 32-bit words: 40 pixels at 1 bit give (40 + 31) / 32 * 4 = 8 bytes.
    const std::size_t colourRow = (std::size_t(width) * bitCount + 31) / 32 * 4;
    const std::size_t maskRow = (std::size_t(width) + 31) / 32 * 4;
    const std::size_t colours = bitCount <= 8 ? std::size_t(1) << bitCount : 0;
    // Everything starts at zero, so paletted pixels already point at entry 0 and need no writing.
    Bytes b(40 + colours * 4 + (colourRow + maskRow) * height);
    put32(b, 0, 40);
    put32(b, 4, width);
    // The header's height counts the colour rows and the mask rows together.
    put32(b, 8, 2 * height);
    put16(b, 12, 1);
    put16(b, 14, bitCount);
    std::size_t at = 40;
    if (colours) put32(b, at, rgb);
    at += colours * 4;
    // At 24 bits each put32 writes one byte more than the pixel holds. The next pixel or row
    // overwrites it; with 32 columns the last one spills into the mask, so the mask has to be
    // written afterwards.
    for (int y = 0; y < height; ++y, at += colourRow)
        for (int x = 0; bitCount > 8 && x < width; ++x)
            put32(b, at + x * (bitCount / 8), rgb | 0xFF000000u);
    // Only the first 32 columns can be masked; in wider images the remaining mask bytes stay zero,
    // which is opaque.
    for (int y = 0; y < height; ++y, at += maskRow)
        for (int i = 0; i < 4 && i < int(maskRow); ++i)
            b[at + i] = std::uint8_t(maskedColumns >> (24 - 8 * i));
    return b;
}

// An icon file holding the given images, in that order.
Bytes iconFile(const std::vector<Bytes>& images) {
    Bytes file(6 + 16 * images.size());
    put16(file, 2, 1);
    put16(file, 4, std::uint32_t(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The entry's colour depth fields stay zero, so the depth is stated only in the image's
        // own header.
        const std::size_t at = 6 + 16 * i;
        file[at] = images[i][4]; // width (a byte is enough here)
        // Halves the low byte of the doubled height, so heights up to 127 come out right.
        file[at + 1] = images[i][8] / 2;
        put32(file, at + 8, std::uint32_t(images[i].size()));
        // The offset is the file's size before the image is appended, so this must come before the
        // insert: 22 for a single image.
        put32(file, at + 12, std::uint32_t(file.size()));
        file.insert(file.end(), images[i].begin(), images[i].end());
    }
    return file;
}

QImage drawn(const TIcon& icon) {
    QImage canvas(icon.width(), icon.height(), QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    icon.draw(painter);
    return canvas;
}

// Any other exception type escapes and fails the calling test.
void expectInvalid(const Bytes& bytes) {
    try {
        readIcon(bytes);
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.message(), messages::kInvalidIcon);
    }
}

TEST(Icon, ValidIconsShowTheEntryNearestTheStandardSize) {
    struct Case {
        const char* file;
        int width, height;
    };
    const Case cases[] = {
        {"dotnet-10x16_one_entry_32bit.ico", 11, 22}, // its 11 × 22 entry is nearer 32 × 32
        {"dotnet-16x16_one_entry_4bit.ico", 16, 16},
        {"dotnet-256x256_one_entry_32bit.ico", 256, 256}, // PNG
        {"dotnet-256x256_seven_entries_multiple_bits.ico", 32, 32},
        {"dotnet-48x48_one_entry_1bit.ico", 48, 48},
        {"dotnet-64x64_one_entry_8bit.ico", 64, 64},
        {"icojs-basic.ico", 32, 32},
        {"icojs-png.ico", 256, 256},
        {"pillow-hopper.ico", 16, 16},
        {"pillow-python.ico", 32, 32},
        {"synth-im-grace_hopper-32-pal16.ico", 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto icon = readIcon(readFile(kIcoData + "valid/" + c.file));
        EXPECT_EQ(icon->width(), c.width);
        EXPECT_EQ(icon->height(), c.height);
        // Something is drawn: not every pixel is transparent.
        const QImage canvas = drawn(*icon);
        bool anyPixel = false;
        for (int y = 0; y < canvas.height() && !anyPixel; ++y)
            for (int x = 0; x < canvas.width() && !anyPixel; ++x)
                anyPixel = qAlpha(canvas.pixel(x, y)) != 0;
        EXPECT_TRUE(anyPixel);
    }
}

TEST(Icon, MalformedIconsAreRefused) {
    for (const char* file :
         {"pillow-decompression_bomb.ico", "synth-bad-type.ico", "synth-directory-truncated.ico",
          "synth-entry-offset-past-eof.ico", "synth-entry-size-huge.ico",
          "synth-truncated-pixels.ico", "synth-zero-count.ico"}) {
        SCOPED_TRACE(file);
        expectInvalid(readFile(kIcoData + "malformed/" + file));
    }
}

// The 16 and 48 pixel images are both 16 away from 32. Among the three of 32, the 24-bit one
// stands in the middle, so taking simply the first or the last would show the wrong colour.
TEST(Icon, AmongEqualSizesTheDeepestColoursAreShown) {
    const auto icon =
        readIcon(iconFile({iconImage(16, 16, 32, 0x00FF00), iconImage(32, 32, 1, 0x0000FF),
                           iconImage(32, 32, 24, 0xFF0000), iconImage(32, 32, 8, 0x00FF00),
                           iconImage(48, 48, 32, 0x00FF00)}));
    ASSERT_EQ(icon->width(), 32);
    EXPECT_EQ(drawn(*icon).pixel(5, 5), 0xFFFF0000u);
}

// Distances from 32 are 16, 8 and 32, so the 40 pixel image wins although it has just 1 bit.
TEST(Icon, NearestSizeWinsOverDepth) {
    const auto icon =
        readIcon(iconFile({iconImage(16, 16, 32, 0x00FF00), iconImage(40, 40, 1, 0x0000FF),
                           iconImage(64, 64, 32, 0x00FF00)}));
    EXPECT_EQ(icon->width(), 40);
    EXPECT_EQ(icon->height(), 40);
}

// The mask 0xFFFF0000 covers columns 0 to 15: column 3 is transparent, column 20 keeps its red.
TEST(Icon, MaskMakesItsColumnsTransparent) {
    const auto icon = readIcon(iconFile({iconImage(32, 32, 24, 0xFF0000, 0xFFFF0000u)}));
    const QImage canvas = drawn(*icon);
    EXPECT_EQ(qAlpha(canvas.pixel(3, 3)), 0);
    EXPECT_EQ(canvas.pixel(20, 3), 0xFFFF0000u);
}

TEST(Icon, BrokenDirectoriesAndEntryHeadersAreRefused) {
    const Bytes good = iconFile({iconImage(32, 32, 8, 0xFF0000)});
    // Each change is made to a fresh copy, so a case differs from the good file only in what its
    // name says.
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // 6 bytes of header plus one 16-byte entry, whose size field is at 14 and offset field at 18.
    constexpr std::size_t kImage = 22; // the image of a one-entry file
    // Some values are chosen to wrap in 32 bits: 0xFFFFFFFF + 0xFFFFFFFF gives 0xFFFFFFFE, and
    // 0x40000000 colours of 4 bytes give 0. With a count of 2, the image header's bytes stand
    // where the second entry would be, giving an offset of 0x80001, far past the end.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"5 bytes", Bytes(good.begin(), good.begin() + 5)},
        {"reserved word set", with([](Bytes& b) { b[0] = 1; })},
        {"a cursor", with([](Bytes& b) { put16(b, 2, 2); })},
        {"more entries than the file holds", with([](Bytes& b) { put16(b, 4, 2); })},
        {"offset + size past 4 GiB",
         with([](Bytes& b) { put32(b, 14, 0xFFFFFFFF), put32(b, 18, 0xFFFFFFFF); })},
        {"image shorter than its header", with([](Bytes& b) { put32(b, 14, 39); })},
        {"image shorter than its mask",
         with([](Bytes& b) { put32(b, 14, std::uint32_t(b.size() - kImage - 1)); })},
        {"width 0", with([](Bytes& b) { put32(b, kImage + 4, 0); })},
        {"width 257", with([](Bytes& b) { put32(b, kImage + 4, 257); })},
        {"negative height", with([](Bytes& b) { put32(b, kImage + 8, std::uint32_t(-64)); })},
        {"bit count 2", with([](Bytes& b) { put16(b, kImage + 14, 2); })},
        {"run-length image", with([](Bytes& b) { put32(b, kImage + 16, 1); })},
        {"colour count past the image", with([](Bytes& b) { put32(b, kImage + 32, 0x40000000); })},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        expectInvalid(bytes);
    }
}

// A PNG entry: signature, IHDR of the given size, then whatever follows.
Bytes pngImage(std::uint32_t width, std::uint32_t height, const Bytes& rest = {}) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
               0,    0,   0,   0,   0,    0,    0,    8,    6, 0, 0, 0,  0,   0,   0,   0};
    // PNG stores numbers high byte first, unlike the icon directory, so put32 can't be used here.
    for (int i = 0; i < 4; ++i) {
        b[16 + i] = std::uint8_t(width >> (24 - 8 * i));
        b[20 + i] = std::uint8_t(height >> (24 - 8 * i));
    }
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

TEST(Icon, PngEntriesAreCheckedBeforeTheyAreInflated) {
    // The entry's width and height bytes stay zero, so the size is given only by the PNG header.
    auto oneEntry = [](const Bytes& image) {
        Bytes file(22);
        put16(file, 2, 1);
        put16(file, 4, 1);
        put32(file, 14, std::uint32_t(image.size()));
        put32(file, 18, 22);
        file.insert(file.end(), image.begin(), image.end());
        return file;
    };
    expectInvalid(oneEntry(pngImage(ico::kMaxSide + 1, 16))); // too large to decode
    expectInvalid(oneEntry(pngImage(16, 0x7FFFFFFF)));
    expectInvalid(oneEntry(pngImage(16, 16))); // no image data
    const Bytes png = pngImage(16, 16);
    // 20 bytes end right after the width, before the height.
    expectInvalid(oneEntry(Bytes(png.begin(), png.begin() + 20))); // cut inside IHDR
}

} // namespace
