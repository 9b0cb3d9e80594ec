#include "imaging/TBitmap.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

// A 5 × 4 image whose every pixel has its own colour.
TBitmap numbered() {
    // The largest channels are 4 * 40 = 160 and 3 * 50 = 150, so nothing overflows a byte and no
    // two pixels share a colour.
    TBitmap image(5, 4);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, static_cast<TColor>(colourWord(x * 40, y * 50, 7)));
    return image;
}

TEST(TBitmap, IsEmptyWhenNew) {
    TBitmap image;
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.height(), 0);
}

TEST(TBitmap, ReadsOutsideGiveAllBitsSet) {
    const TBitmap image = numbered();
    // The huge coordinates would overflow a 32-bit byte offset if it were computed before the
    // range check.
    const std::pair<int, int> outside[] = {{-1, 0},  {5, 0}, {0, 4},       {0, -1},
                                           {-1, -1}, {5, 4}, {1 << 30, 2}, {2, -(1 << 30)}};
    for (auto [x, y] : outside)
        EXPECT_EQ(image.pixel(x, y), 0xFFFFFFFFu) << x << ", " << y;

    // Inside, the corners read their own colours.
    EXPECT_EQ(image.pixel(0, 0), colourWord(0, 0, 7));
    EXPECT_EQ(image.pixel(4, 3), colourWord(160, 150, 7));

    // Every read of an empty image is outside.
    const TBitmap empty;
    EXPECT_EQ(empty.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(redOf(empty.pixel(0, 0)), 255); // the red byte of the outside value
}

TEST(TBitmap, WritesOutsideChangeNothing) {
    TBitmap image = numbered();
    const TBitmap before = image;
    // In one run of rows, (5, 0) would land on the first pixel of row 1, so the whole picture is
    // compared afterwards.
    for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, 4}, {0, -1}})
        image.setPixel(x, y, clRed);
    EXPECT_EQ(image, before);

    TBitmap empty;
    empty.setPixel(0, 0, clRed);
    EXPECT_EQ(empty.width(), 0);
}

TEST(TBitmap, RedWrittenReadsBackThroughPixelAndRow) {
    TBitmap image = numbered();
    image.setPixel(3, 2, 255);
    EXPECT_EQ(image.pixel(3, 2), 0x0000FFu);
    const std::uint8_t* row = image.scanLine(2);
    // Pixel 3 starts at byte 3 * 3 = 9.
    EXPECT_EQ(row[9], 0x00);       // blue
    EXPECT_EQ(row[10], 0x00);      // green
    EXPECT_EQ(row[11], 0xFF);      // red
    EXPECT_EQ(row[0 + 2], 0 * 40); // row 2 is the third row from the top: pixel 0's red
    EXPECT_EQ(row[0 + 1], 2 * 50);
}

TEST(TBitmap, RowsHoldThreeBytesAPixelWithoutPadding) {
    TBitmap image(7, 3); // 21 bytes a row, not a multiple of 4
    image.setPixel(0, 1, static_cast<TColor>(colourWord(1, 2, 3)));
    // The distance also shows that rows follow each other in memory from the top down.
    EXPECT_EQ(image.scanLine(1) - image.scanLine(0), 21);
    EXPECT_EQ(image.scanLine(1)[0], 3);
}

// The video conversions write up to a register past the last row: the bytes
// there are the image's own, and never count as its picture.
TEST(TBitmap, TheSlackPastTheLastRowIsWritableAndNotCompared) {
    TBitmap image(7, 3);
    const TBitmap copy = image;
    std::uint8_t* end = image.bits() + image.stride() * 3;
    std::fill(end, end + TBitmap::kTailSlack, 0xAB);
    EXPECT_EQ(image, copy);
    end[-1] = 1; // the last pixel's red
    EXPECT_NE(image, copy);
    EXPECT_NE(TBitmap(7, 3), TBitmap(3, 7));
    EXPECT_EQ(TBitmap(), TBitmap(0, 5));
}

TEST(TBitmap, RowAccessOutsideRowsFails) {
    const TBitmap image = numbered();
    EXPECT_NO_THROW(image.scanLine(0));
    EXPECT_NO_THROW(image.scanLine(3));
    for (int y : {-1, 4, 1 << 30}) {
        try {
            image.scanLine(y);
            FAIL() << "row " << y;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.message(), "Scan line index out of range");
        }
    }
}

TEST(TBitmap, CopiesAreIndependentBothWays) {
    TBitmap source = numbered();
    TBitmap target;
    target = source;
    ASSERT_EQ(target, source);

    // Each side is written in turn, since shared storage could show in one direction only.
    target.setPixel(1, 1, clRed);
    EXPECT_NE(source.pixel(1, 1), 0x0000FFu);

    source.setPixel(2, 2, clWhite);
    EXPECT_NE(target.pixel(2, 2), 0xFFFFFFu);
}

TEST(TBitmap, CopyOfAnEmptyImageEmptiesTheTargetAndItsRows) {
    TBitmap target = numbered();
    target = TBitmap();
    EXPECT_EQ(target.width(), 0);
    EXPECT_EQ(target.height(), 0);
    EXPECT_THROW(target.scanLine(0), EInvalidGraphicOperation);
}

TEST(TBitmap, NegativeWriteValuesNameSystemColours) {
    TBitmap image(2, 1);
    // With the top bit set, the low byte picks the system colour: 0x0F is element 15.
    image.setPixel(0, 0, static_cast<TColor>(0x8000000Fu)); // button face
    EXPECT_EQ(image.pixel(0, 0), systemColour(15));
    EXPECT_EQ(image.pixel(0, 0), colourWord(212, 208, 200));

    // The outside value written back names element 255, which has no colour.
    image.setPixel(1, 0, static_cast<TColor>(0xFFFFFFFFu));
    EXPECT_EQ(image.pixel(1, 0), 0u);
}

TEST(TBitmap, RefusesSizesBeyondItsCap) {
    EXPECT_THROW(TBitmap(-1, 5), std::length_error);
    // The product is 2^32, which wraps to 0 in 32 bits and would slip under a cap checked that
    // way.
    EXPECT_THROW(TBitmap(1 << 16, 1 << 16), std::length_error);
    EXPECT_EQ(TBitmap(0, 7).height(), 0); // no pixels: 0 × 0
}

} // namespace
