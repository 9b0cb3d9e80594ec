#include "imaging/RedBlueSwap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Every count from none to past two of the widest groups, and a long run: the
// groups, the tails after them and the shortest inputs, both into other
// memory and in place. The byte after the pixels must stay as it was.
TEST(SwapRedBlue, SwapsExactlyThePixelsGivenApartAndInPlace) {
    std::mt19937 random(7);
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 40; ++n)
        counts.push_back(n);
    counts.push_back(1001);
    for (const std::size_t count : counts) {
        std::vector<std::uint8_t> in(3 * count + 1);
        for (std::uint8_t& byte : in)
            byte = std::uint8_t(random());
        std::vector<std::uint8_t> expected = in;
        for (std::size_t i = 0; i < count; ++i)
            std::swap(expected[3 * i], expected[3 * i + 2]);

        std::vector<std::uint8_t> out(3 * count + 1, 0xA5);
        imaging::swapRedBlue(in.data(), out.data(), count);
        EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, expected.begin())) << count;
        EXPECT_EQ(out.back(), 0xA5) << count;

        std::vector<std::uint8_t> same = in;
        imaging::swapRedBlue(same.data(), same.data(), count);
        EXPECT_EQ(same, expected) << count;
    }
}

} // namespace
