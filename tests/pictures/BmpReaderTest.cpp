#include "pictures/BmpReader.h"

#include "base/Exceptions.h"
#include "pictures/PictureLimits.h"

#include <gtest/gtest.h>

#include <QImage>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// Test files are described with designated initializers that leave the other
// fields at their defaults, which GCC warns about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kBmpData = std::string(QUORVANE_TEST_DATA) + "/bmp/";

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The reference picture as a working image, for comparison.
TBitmap loadReference(const std::string& path) {
    QImage ref(QString::fromStdString(path));
    EXPECT_FALSE(ref.isNull()) << path;
    ref = ref.convertToFormat(QImage::Format_BGR888);
    TBitmap image(ref.width(), ref.height());
    for (int y = 0; y < ref.height(); ++y)
        std::copy_n(ref.constScanLine(y), image.stride(), image.row(y));
    return image;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
int maxChannelDifference(const TBitmap& a, const TBitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (std::size_t i = 0; i < a.stride(); ++i)
            worst = std::max(worst, std::abs(int(a.row(y)[i]) - int(b.row(y)[i])));
    return worst;
}

void putLe(Bytes& out, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A bitmap file made in memory, with a 40-byte header unless told otherwise.
struct BmpFile {
    std::uint32_t headerSize = bmp::kInfoHeaderSize;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = bmp::kRgb;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> masks;   // written right after a 40-byte header
    std::vector<std::uint32_t> palette; // 0x00RRGGBB entries
    Bytes pixels;
    std::optional<std::uint32_t> pixelOffset; // default: right after the table

    Bytes bytes() const {
        const std::size_t tableAt = 14 + headerSize + masks.size() * 4;
        const std::size_t dataAt = tableAt + palette.size() * 4;
        // Room for the 40-byte fields even when the header claims a smaller size.
        Bytes out(std::max<std::size_t>(dataAt, 14 + bmp::kInfoHeaderSize));
        out[0] = 'B';
        out[1] = 'M';
        putLe(out, 2, dataAt + pixels.size(), 4);
        putLe(out, 10, pixelOffset.value_or(static_cast<std::uint32_t>(dataAt)), 4);
        putLe(out, 14, headerSize, 4);
        putLe(out, 18, static_cast<std::uint32_t>(width), 4);
        putLe(out, 22, static_cast<std::uint32_t>(height), 4);
        putLe(out, 26, planes, 2);
        putLe(out, 28, bitCount, 2);
        putLe(out, 30, compression, 4);
        putLe(out, 46, colorsUsed, 4);
        for (std::size_t i = 0; i < masks.size(); ++i)
            putLe(out, 14 + headerSize + 4 * i, masks[i], 4);
        for (std::size_t i = 0; i < palette.size(); ++i)
            putLe(out, tableAt + 4 * i, palette[i], 4);
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};

constexpr std::uint32_t kRedEntry = 0xFF0000;
constexpr std::uint32_t kGreenEntry = 0x00FF00;
constexpr std::uint32_t kBlueEntry = 0x0000FF;
constexpr ColourWord kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kBlack = 0;

// Every row of the image as colour words, top row first.
std::vector<std::vector<ColourWord>> pixelsOf(const TBitmap& image) {
    std::vector<std::vector<ColourWord>> rows(image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            rows[y].push_back(image.pixel(x, y));
    return rows;
}

// ---------------------------------------------------------------------------
// Real files

struct GoodFile {
    const char* file;
    const char* reference;
};

class GoodBitmap : public testing::TestWithParam<GoodFile> {};

TEST_P(GoodBitmap, DecodesToItsReferencePicture) {
    const GoodFile& c = GetParam();
    const TBitmap image = readBmp(readFile(kBmpData + "good/" + c.file));
    const TBitmap ref = loadReference(kBmpData + "ref/" + c.reference);
    const int difference = maxChannelDifference(image, ref);
    // Exact, 16-bit files too: their 5- and 6-bit channels scale with rounding.
    EXPECT_EQ(difference, 0) << "size " << image.width() << "x" << image.height();
}

INSTANTIATE_TEST_SUITE_P(
    Files, GoodBitmap,
    testing::Values(
        GoodFile{"pal1.bmp", "pal1.png"}, GoodFile{"pal1wb.bmp", "pal1.png"},
        GoodFile{"pal1bg.bmp", "pal1bg.png"}, GoodFile{"pal4.bmp", "pal4.png"},
        GoodFile{"pal4gs.bmp", "pal4gs.png"}, GoodFile{"pal4rle.bmp", "pal4.png"},
        GoodFile{"pal8.bmp", "pal8.png"}, GoodFile{"pal8-0.bmp", "pal8.png"},
        GoodFile{"pal8gs.bmp", "pal8gs.png"}, GoodFile{"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
        GoodFile{"pal8os2.bmp", "pal8.png"}, GoodFile{"pal8rle.bmp", "pal8.png"},
        GoodFile{"pal8topdown.bmp", "pal8.png"}, GoodFile{"pal8v4.bmp", "pal8.png"},
        GoodFile{"pal8v5.bmp", "pal8.png"}, GoodFile{"pal8w124.bmp", "pal8w124.png"},
        GoodFile{"pal8w125.bmp", "pal8w125.png"}, GoodFile{"pal8w126.bmp", "pal8w126.png"},
        GoodFile{"rgb16.bmp", "rgb16.png"}, GoodFile{"rgb16bfdef.bmp", "rgb16.png"},
        GoodFile{"rgb16-565.bmp", "rgb16-565.png"}, GoodFile{"rgb16-565pal.bmp", "rgb16-565.png"},
        GoodFile{"rgb24.bmp", "rgb24.png"}, GoodFile{"rgb24pal.bmp", "rgb24.png"},
        GoodFile{"rgb32.bmp", "rgb24.png"}, GoodFile{"rgb32bf.bmp", "rgb24.png"},
        GoodFile{"rgb32bfdef.bmp", "rgb24.png"}),
    [](const testing::TestParamInfo<GoodFile>& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.size() - 4);
        std::erase(name, '-');
        return name;
    });

TEST(BmpReader, BrokenHeadersInRealFilesAreRefused) {
    const struct {
        const char* file;
        std::string message;
    } rows[] = {
        {"badbitcount.bmp", std::string(messages::kInvalidBitmap)},
        {"badheadersize.bmp", std::string(messages::kInvalidBitmap)},
        {"badplanes.bmp", std::string(messages::kInvalidBitmap)},
        {"badwidth.bmp", std::string(messages::kInvalidBitmap)},
        {"rletopdown.bmp", std::string(messages::kInvalidBitmap)},
        // Headers that are valid but for the size they claim.
        {"reallybig.bmp", limits::tooLargeMessage(3000000, 2000000)},
        // found by fuzzing: 84 bytes claiming 127 × 2,097,216 pixels
        {"../fuzz/tiny_file_claiming_266m_pixels.bmp", limits::tooLargeMessage(127, 2097216)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const Bytes bytes = readFile(kBmpData + "bad/" + row.file);
        EXPECT_THROW(
            {
                try {
                    readBmp(bytes);
                } catch (const EInvalidGraphic& e) {
                    EXPECT_EQ(e.message(), row.message);
                    throw;
                }
            },
            EInvalidGraphic);
    }
}

TEST(BmpReader, BrokenPixelDataInRealFilesLoadsAsFarAsItGoes) {
    for (const char* file : {"badrle.bmp", "badrle4.bmp", "pal8badindex.bmp", "shortfile.bmp"}) {
        SCOPED_TRACE(file);
        const TBitmap image = readBmp(readFile(kBmpData + "bad/" + file));
        EXPECT_EQ(image.width(), 127);
        EXPECT_EQ(image.height(), 64);
    }
}

TEST(BmpReader, TruncatedFileKeepsTheRowsItHasAndTheRestIsBlack) {
    // shortfile.bmp is pal1.bmp cut to 211 bytes of pixel data: 13 whole rows
    // of 16 bytes (the bottom ones) and the first 3 bytes (24 pixels) of the next.
    const TBitmap image = readBmp(readFile(kBmpData + "bad/shortfile.bmp"));
    const TBitmap ref = loadReference(kBmpData + "ref/pal1.png");
    ASSERT_EQ(image.height(), 64);
    for (int y = 0; y < 64; ++y) {
        const int bottomRow = 63 - y;
        const int present = bottomRow < 13 ? 127 : bottomRow == 13 ? 24 : 0;
        for (int x = 0; x < 127; ++x) {
            const ColourWord expected = x < present ? ref.pixel(x, y) : kBlack;
            if (image.pixel(x, y) != expected) {
                ADD_FAILURE() << "(" << x << ", " << y << ")";
                return;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The reading rules

TEST(BmpReader, EmptyFileGivesAnEmptyBitmap) {
    const TBitmap image = readBmp({});
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.height(), 0);
}

// An 8-bit file of 2 × 2 with a full 256-entry table: 14 + 40 + 1024 + 8 bytes.
Bytes eightBitFile() {
    BmpFile f{.width = 2, .height = 2, .bitCount = 8};
    f.palette.assign(256, 0);
    f.pixels.assign(8, 0);
    return f.bytes();
}

template <typename E> void expectError(const Bytes& bytes, std::string_view message) {
    try {
        readBmp(bytes);
        ADD_FAILURE() << "no error";
    } catch (const E& e) {
        EXPECT_EQ(e.message(), message);
    }
}

TEST(BmpReader, FileEndingInsideItsHeadersMasksOrColourTableIsAStreamReadError) {
    const Bytes full = eightBitFile();
    // 1 to 13 bytes; inside the header size; inside the info header; inside the table.
    for (std::size_t length : {1, 2, 13, 16, 40, 14 + 40 + 4, 14 + 40 + 1023}) {
        SCOPED_TRACE(length);
        expectError<EReadError>(Bytes(full.begin(), full.begin() + length), messages::kStreamRead);
    }
    // A colour count the file cannot hold, even on a 24-bit picture that has no use for it.
    expectError<EReadError>(BmpFile{.colorsUsed = 0xFFFFFFFF, .pixels = Bytes(4)}.bytes(),
                            messages::kStreamRead);
    // Bit-field masks missing after a 40-byte header.
    Bytes noMasks = BmpFile{.bitCount = 16, .compression = bmp::kBitFields}.bytes();
    expectError<EReadError>(noMasks, messages::kStreamRead);
}

struct InvalidCase {
    const char* name;
    BmpFile file;
};

TEST(BmpReader, HeadersItCannotTakeAreRefusedAsInvalid) {
    const BmpFile base{.width = 2, .height = 2, .pixels = Bytes(16)};
    auto with = [&](auto change) {
        BmpFile f = base;
        change(f);
        return f;
    };
    const InvalidCase cases[] = {
        {"planes 0", with([](BmpFile& f) { f.planes = 0; })},
        {"planes 2", with([](BmpFile& f) { f.planes = 2; })},
        {"header size 66", with([](BmpFile& f) { f.headerSize = 66; })},
        {"header size 0", with([](BmpFile& f) { f.headerSize = 0; })},
        {"bit count 0", with([](BmpFile& f) { f.bitCount = 0; })},
        {"bit count 2", with([](BmpFile& f) { f.bitCount = 2; })},
        {"bit count 30000", with([](BmpFile& f) { f.bitCount = 30000; })},
        {"JPEG inside", with([](BmpFile& f) { f.compression = bmp::kJpeg; })},
        {"PNG inside", with([](BmpFile& f) { f.compression = bmp::kPng; })},
        {"compression 7", with([](BmpFile& f) { f.compression = 7; })},
        {"RLE8 at 4 bits", with([](BmpFile& f) { f.bitCount = 4, f.compression = bmp::kRle8; })},
        {"RLE4 at 8 bits", with([](BmpFile& f) { f.bitCount = 8, f.compression = bmp::kRle4; })},
        {"bit fields at 24 bits", with([](BmpFile& f) {
             f.compression = bmp::kBitFields, f.masks = {0xFF0000, 0xFF00, 0xFF};
         })},
        {"OS/2 2.x Huffman", with([](BmpFile& f) {
             f.headerSize = bmp::kOs2V2HeaderSize, f.bitCount = 16, f.compression = 3;
         })},
        {"mask with a gap", with([](BmpFile& f) {
             f.bitCount = 16, f.compression = bmp::kBitFields, f.masks = {0x7C00, 0x03E0, 0x0015};
         })},
        {"width 0", with([](BmpFile& f) { f.width = 0; })},
        {"width -1", with([](BmpFile& f) { f.width = -1; })},
        {"height 0", with([](BmpFile& f) { f.height = 0; })},
        {"height INT_MIN", with([](BmpFile& f) { f.height = INT_MIN; })},
        {"RLE top-down",
         with([](BmpFile& f) { f.height = -2, f.bitCount = 8, f.compression = bmp::kRle8; })},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectError<EInvalidGraphic>(c.file.bytes(), messages::kInvalidBitmap);
    }
    // A header the decoder takes but for its size gets the cap's message
    // with the size it claims (top-down or bottom-up alike).
    const struct {
        BmpFile file;
        std::int64_t width, height;
    } tooLarge[] = {
        {with([](BmpFile& f) { f.width = 8193, f.height = 8192; }), 8193, 8192},
        {with([](BmpFile& f) { f.width = 8192, f.height = -8193; }), 8192, 8193},
        {with([](BmpFile& f) { f.width = INT_MAX, f.height = -INT_MAX; }), INT_MAX, INT_MAX},
    };
    for (const auto& c : tooLarge) {
        SCOPED_TRACE(c.width);
        expectError<EInvalidGraphic>(c.file.bytes(), limits::tooLargeMessage(c.width, c.height));
    }
    Bytes notBm = base.bytes();
    notBm[1] = 'A';
    expectError<EInvalidGraphic>(notBm, messages::kInvalidBitmap);
}

// ---------------------------------------------------------------------------
// Pixels

TEST(BmpReader, RowsAreBottomUpUnlessTheHeightIsNegativeAndPaddedToFourBytes) {
    // 2 × 2 at 24 bits: each stored row is 6 bytes of pixels and 2 of padding.
    const Bytes rows = {0xFF, 0, 0, 0, 0xFF, 0, 9, 9, 0, 0, 0xFF, 0, 0, 0, 9, 9};
    const TBitmap bottomUp = readBmp(BmpFile{.width = 2, .height = 2, .pixels = rows}.bytes());
    const TBitmap topDown = readBmp(BmpFile{.width = 2, .height = -2, .pixels = rows}.bytes());
    using Rows = std::vector<std::vector<ColourWord>>;
    EXPECT_EQ(pixelsOf(bottomUp), (Rows{{kRed, kBlack}, {kBlue, kGreen}}));
    EXPECT_EQ(pixelsOf(topDown), (Rows{{kBlue, kGreen}, {kRed, kBlack}}));
}

TEST(BmpReader, BitFieldChannelsScaleToEightBitsWithRounding) {
    struct Case {
        const char* name;
        std::uint16_t bitCount;
        std::vector<std::uint32_t> masks;
        std::uint32_t pixel;
        ColourWord expected;
    };
    const Case cases[] = {
        // 5-6-5, all channels full: 31 and 63 both become 255.
        {"565 white", 16, {0xF800, 0x07E0, 0x001F}, 0xFFFF, 0xFFFFFF},
        // 5-6-5, red 16 of 31 → 132, green 32 of 63 → 130, blue 1 of 31 → 8.
        {"565 middle", 16, {0xF800, 0x07E0, 0x001F}, 16u << 11 | 32u << 5 | 1u, 0x0882 << 8 | 132},
        // A zero mask leaves its channel black.
        {"no green", 16, {0xF800, 0, 0x001F}, 0xFFFF, 0xFF00FF},
        // Mask bits above the pixel's 16 bits are not part of the pixel.
        {"mask past 16 bits", 16, {0x1F0000, 0x07E0, 0x001F}, 0xFFFF, 0xFFFF00},
        // 10-10-10: 1023 → 255, 512 → 128, 0 → 0.
        {"10-bit", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, 1023u << 20 | 512u << 10, 0x0080FF},
        // Channels in any order and position, like rgb32bf.bmp's.
        {"red on top", 32, {0xFF000000, 0x0000FF00, 0x00FF0000}, 0x11223344, 0x223311},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels(4);
        putLe(pixels, 0, c.pixel, c.bitCount / 8);
        const TBitmap image = readBmp(BmpFile{.bitCount = c.bitCount,
                                              .compression = bmp::kBitFields,
                                              .masks = c.masks,
                                              .pixels = pixels}
                                          .bytes());
        EXPECT_EQ(image.pixel(0, 0), c.expected) << std::hex << image.pixel(0, 0);
    }
}

TEST(BmpReader, ColourTableAndPixelOffsetRules) {
    // Two entries; index 5 lies past the table and reads black.
    const BmpFile twoColours{.width = 3,
                             .bitCount = 8,
                             .colorsUsed = 2,
                             .palette = {kRedEntry, kGreenEntry},
                             .pixels = {1, 5, 0, 0}};
    using Row = std::vector<ColourWord>;
    EXPECT_EQ(pixelsOf(readBmp(twoColours.bytes()))[0], (Row{kGreen, kBlack, kRed}));

    // An offset of 0 (some writers leave it so) means right after the table.
    BmpFile zeroOffset = twoColours;
    zeroOffset.pixelOffset = 0;
    EXPECT_EQ(pixelsOf(readBmp(zeroOffset.bytes()))[0], (Row{kGreen, kBlack, kRed}));

    // An offset past the end of the file leaves no pixel data: all black.
    BmpFile pastEnd = twoColours;
    pastEnd.pixelOffset = 1'000'000;
    EXPECT_EQ(pixelsOf(readBmp(pastEnd.bytes()))[0], (Row{kBlack, kBlack, kBlack}));

    // An offset inside entries past 2^bitCount is where the pixels are.
    BmpFile tooManyColours = twoColours;
    tooManyColours.bitCount = 1;
    tooManyColours.colorsUsed = 4;
    tooManyColours.pixelOffset = 14 + 40 + 8 + 4;
    tooManyColours.pixels = {9, 9, 9, 9, 0b0100'0000, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pixelsOf(readBmp(tooManyColours.bytes()))[0], (Row{kRed, kGreen, kRed}));

    // An offset past the table skips what lies between.
    BmpFile gap = twoColours;
    gap.pixelOffset = 14 + 40 + 8 + 2;
    gap.pixels = {9, 9, 0, 1, 0, 0};
    EXPECT_EQ(pixelsOf(readBmp(gap.bytes()))[0], (Row{kRed, kGreen, kRed}));
}

TEST(BmpReader, Os2CoreHeaderHasThreeBytePaletteEntries) {
    // 14 + 12-byte header, 2 entries of 3 bytes, one row of 4 bytes (1 bit per pixel).
    Bytes file = {'B',         'M', 0,    0,    0, 0, 0, 0, 0, 0, 32, 0, 0, 0, // file header
                  12,          0,   0,    0,    3, 0, 1, 0, 1, 0, 1,  0, // 3 × 1, 1 plane, 1 bit
                  0,           0,   0xFF, 0xFF, 0, 0,                    // red, blue
                  0b0100'0000, 0,   0,    0};
    using Row = std::vector<ColourWord>;
    EXPECT_EQ(pixelsOf(readBmp(file))[0], (Row{kRed, kBlue, kRed}));
}

TEST(BmpReader, Rle8RunsDeltasAndAbsoluteRunsAreDecodedAndClippedAtTheEdge) {
    const BmpFile rle{.width = 4,
                      .height = 3,
                      .bitCount = 8,
                      .compression = bmp::kRle8,
                      .colorsUsed = 3,
                      .palette = {kRedEntry, kGreenEntry, kBlueEntry},
                      .pixels = {
                          3, 1, 0, 0,       // bottom row: 3 × green, end of line
                          0, 2, 1, 0,       // delta: one to the right
                          0, 3, 0, 1, 2, 0, // absolute: red, green, blue, padding
                          0, 0,             // end of line
                          6, 2,             // 6 × blue: cut at the right edge
                          0, 1,             // end of bitmap
                          5, 0,             // after the end: ignored
                      }};
    using Rows = std::vector<std::vector<ColourWord>>;
    EXPECT_EQ(pixelsOf(readBmp(rle.bytes())), (Rows{{kBlue, kBlue, kBlue, kBlue},
                                                    {kBlack, kRed, kGreen, kBlue},
                                                    {kGreen, kGreen, kGreen, kBlack}}));
}

TEST(BmpReader, Rle4AlternatesNibblesHighFirst) {
    const BmpFile rle{.width = 6,
                      .height = 2,
                      .bitCount = 4,
                      .compression = bmp::kRle4,
                      .colorsUsed = 3,
                      .palette = {kRedEntry, kGreenEntry, kBlueEntry},
                      .pixels = {
                          3, 0x12,          // green, blue, green
                          0, 3, 0x20, 0x10, // absolute: blue, red, green (2 bytes, no padding)
                          0, 1,             // end of bitmap: the top row stays black
                      }};
    using Rows = std::vector<std::vector<ColourWord>>;
    EXPECT_EQ(pixelsOf(readBmp(rle.bytes())),
              (Rows{{kBlack, kBlack, kBlack, kBlack, kBlack, kBlack},
                    {kGreen, kBlue, kGreen, kBlue, kRed, kGreen}}));
}

TEST(BmpReader, BrokenRunLengthDataEndsThePicture) {
    const std::vector<Bytes> streams = {
        {3, 1},                  // no end of line or end of bitmap
        {0, 2, 255, 255, 3, 1},  // delta far past the right and the top
        {0, 2, 1},               // delta cut short
        {0, 200, 1, 1},          // absolute run longer than the data
        {0, 0, 0, 0, 0, 0, 3, 1} // more ends of line than rows
    };
    for (const Bytes& stream : streams) {
        const TBitmap image = readBmp(BmpFile{.width = 4,
                                              .height = 2,
                                              .bitCount = 8,
                                              .compression = bmp::kRle8,
                                              .colorsUsed = 2,
                                              .palette = {kRedEntry, kGreenEntry},
                                              .pixels = stream}
                                          .bytes());
        EXPECT_EQ(image.width(), 4);
        EXPECT_EQ(image.height(), 2);
    }
}

} // namespace
