// A bitmap file read in pieces gives what the whole file gives: the same
// picture, or the same error, for every layout of rows and every way a real
// file ends early or points its pixel data elsewhere.
#include "pictures/BmpReader.h"

#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 bits of v, low byte first. The casts drop anything higher, which put32 relies
// on when it passes its whole value for the lower half. Both bytes must already exist in b, as
// nothing here grows it.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

struct Shape {
    const char* name;
    int width, height, bitCount;
    std::uint32_t compression = dib::kRgb;
    int colours = 0;                                         // colour table entries
    std::optional<std::uint32_t> pixelOffset = std::nullopt; // else right after the table
    std::ptrdiff_t cut = 0;                                  // bytes cut off the end
};

// A file of the shape with random pixel bytes (and bit-field masks 5-6-5 or
// 8-8-8 after the 40-byte header).
Bytes bitmapFile(const Shape& s) {
    const bool fields = s.compression == dib::kBitFields;
    const std::size_t headers = 14 + 40 + (fields ? 12 : 0);
    const std::size_t table = std::size_t(s.colours) * 4;
    // Rows are padded to whole 32-bit words: 301 pixels at 24 bits are 7224 bits, which round up
    // to 226 words, or 904 bytes.
    const std::size_t stride = (std::size_t(s.width) * s.bitCount + 31) / 32 * 4;
    const std::size_t data = stride * std::size_t(std::abs(s.height));
    Bytes b(headers + table + data);
    // The seed comes from the shape alone, so a failing case gets the same bytes on every run.
    std::mt19937 random(unsigned(s.width * 31 + s.height));
    // Starting at the end of the headers fills the colour table with random entries too, while
    // header fields not set below stay zero.
    for (std::size_t i = headers; i < b.size(); ++i)
        b[i] = std::uint8_t(random());
    b[0] = 'B', b[1] = 'M';
    // The size is written before the cut, so a shortened file still claims its full length.
    put32(b, 2, std::uint32_t(b.size()));
    // Only an absent offset is replaced by the computed one; an explicit 0 is written as 0.
    put32(b, 10, s.pixelOffset.value_or(std::uint32_t(headers + table)));
    put32(b, 14, 40);
    put32(b, 18, std::uint32_t(s.width));
    put32(b, 22, std::uint32_t(s.height));
    put16(b, 26, 1);
    put16(b, 28, std::uint32_t(s.bitCount));
    put32(b, 30, s.compression);
    put32(b, 46, std::uint32_t(s.colours));
    if (fields) {
        const bool wide = s.bitCount == 32;
        put32(b, 54, wide ? 0xFF0000 : 0xF800);
        put32(b, 58, wide ? 0x00FF00 : 0x07E0);
        put32(b, 62, wide ? 0x0000FF : 0x001F);
    }
    b.resize(std::size_t(std::ptrdiff_t(b.size()) - s.cut));
    return b;
}

// The picture, or the error's message.
std::string outcome(const std::function<TBitmap()>& read, TBitmap& image) {
    // If read throws, the assignment never happens and image keeps the value it had. Exceptions of
    // other types pass through and fail the test.
    try {
        image = read();
        return "ok";
    } catch (const Exception& e) {
        return e.message();
    }
}

void expectSame(const Bytes& file, std::uint64_t pieceBytes) {
    int reads = 0;
    const ReadAt readAt = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
        ++reads;
        // This check must come first, because the unsigned subtraction below would wrap for an
        // offset past the end.
        if (offset >= file.size()) return std::size_t(0);
        const std::size_t count = std::min<std::size_t>(into.size(), file.size() - offset);
        std::memcpy(into.data(), file.data() + offset, count);
        return count;
    };
    TBitmap whole, pieces;
    const std::string expected = outcome([&] { return readBmp(file); }, whole);
    EXPECT_EQ(outcome([&] { return readBmp(file.size(), readAt, pieceBytes); }, pieces), expected);
    // After an error on both sides, this compares two untouched default bitmaps.
    EXPECT_EQ(pieces, whole);
}

class BmpInPieces : public testing::TestWithParam<Shape> {};

TEST_P(BmpInPieces, GiveWhatTheWholeFileGives) {
    const Bytes file = bitmapFile(GetParam());
    // A new shape must stay above this limit after its cut. Rgb32 is near it: 680 × 101 + 54 =
    // 68,734 bytes against 65,536.
    ASSERT_GT(file.size(), 64u * 1024) << "small enough to be read whole";
    for (const std::uint64_t piece :
         {std::uint64_t(1), std::uint64_t(1000), std::uint64_t(4) << 20}) {
        SCOPED_TRACE(piece);
        expectSame(file, piece);
    }
}

// CutInARow loses one 904-byte row and 96 bytes of the next. DataLater starts 4,947 bytes after
// the headers, so its data runs out after 91 whole rows and 477 bytes. The name generator's
// results must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BmpInPieces,
    testing::Values(Shape{"Rgb24BottomUp", 301, 97, 24}, Shape{"Rgb24TopDown", 301, -97, 24},
                    Shape{"Indexed8", 401, 200, 8, dib::kRgb, 256},
                    Shape{"Indexed4", 999, 150, 4, dib::kRgb, 16},
                    Shape{"Indexed1", 4001, 150, 1, dib::kRgb, 2}, Shape{"Rgb16", 333, 120, 16},
                    Shape{"Fields565", 333, 120, 16, dib::kBitFields}, Shape{"Rgb32", 170, 101, 32},
                    Shape{"Fields888", 170, 101, 32, dib::kBitFields},
                    Shape{"CutInARow", 301, 97, 24, dib::kRgb, 0, std::nullopt, 1000},
                    Shape{"CutInTheFirstRows", 301, 400, 24, dib::kRgb, 0, std::nullopt, 280000},
                    Shape{"DataPastTheEnd", 301, 97, 24, dib::kRgb, 0, 10000000},
                    Shape{"DataOffsetZero", 301, 97, 24, dib::kRgb, 0, 0},
                    Shape{"DataLater", 301, 97, 24, dib::kRgb, 0, 5001},
                    Shape{"RunLengthReadWhole", 401, 200, 8, dib::kRle8, 256}),
    [](const auto& info) { return std::string(info.param.name); });

// The test files, small ones included: read in pieces as well as whole.
TEST(BmpInPieces, TheTestFilesGiveWhatTheyGiveWhole) {
    int files = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(QUORVANE_TEST_DATA "/bmp")) {
        if (entry.path().extension() != ".bmp") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), {}};
        SCOPED_TRACE(entry.path().string());
        expectSame(file, 64);
        ++files;
    }
    // Without this, a directory holding no bitmaps would pass with nothing compared.
    EXPECT_GT(files, 10);
}

} // namespace
