// The frame clipboard holds one device-independent bitmap: 40-byte header,
// 24-bit rows padded to 32 bits, the bottom row first.
#include "capture/FrameClipboard.h"
#include "support/capture/FakeDriver.h"

#include <gtest/gtest.h>

namespace {

std::uint32_t read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

TEST(FrameClipboard, HoldsTheLatestFrameAsABottomUpDibAndGivesItBackUnchanged) {
    FrameClipboard clipboard;
    EXPECT_FALSE(clipboard.hasDib());
    EXPECT_TRUE(clipboard.bitmap().empty());

    // Widths whose rows need 0, 1, 2 and 3 bytes of padding.
    for (const auto& [width, height] : {std::pair{4, 3}, {1, 1}, {3, 2}, {2, 5}, {320, 240}}) {
        SCOPED_TRACE(width);
        const TBitmap frame = FakeDriver::pattern(width, height, 7);
        clipboard.setBitmap(frame);

        const std::vector<std::uint8_t>& dib = clipboard.dib();
        const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
        ASSERT_EQ(dib.size(), 40 + stride * height);
        EXPECT_EQ(read32(dib, 0), 40u);
        EXPECT_EQ(read32(dib, 4), std::uint32_t(width));
        EXPECT_EQ(read32(dib, 8), std::uint32_t(height)); // positive: bottom row first
        EXPECT_EQ(dib[14], 24);
        EXPECT_EQ(dib[40 + 2], frame.row(height - 1)[2]); // red of the bottom-left pixel

        EXPECT_EQ(clipboard.bitmap(), frame);
        EXPECT_EQ(clipboard.bitmap(), frame); // taking it leaves it there
    }
    clipboard.clear();
    EXPECT_FALSE(clipboard.hasDib());
}

} // namespace
