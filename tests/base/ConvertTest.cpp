/*
 * Checks how text becomes a 32-bit integer and how error messages are worded. Tables of cases feed
 * parameterised tests: one suite compares the value that a text gives, and its counterpart expects
 * an EConvertError that quotes the refused text. The rest covers the full stop added to a message
 * for display and the filling of placeholders in message templates. The cases share no state, so
 * their order does not matter.
 */
#include "base/Convert.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct IntegerCase {
    const char* text;
    std::int32_t value;
};

class StrToIntAccepts : public testing::TestWithParam<IntegerCase> {};

TEST_P(StrToIntAccepts, GivesTheValue) {
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// Hexadecimal may fill all 32 bits: $FFFFFFFF wraps to -1, while decimal texts stop at the signed
// limits. The lowest value is written -2147483647 - 1 because 2147483648 does not fit a 32-bit int
// before the minus is applied.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntAccepts,
                         testing::Values(IntegerCase{"16", 16}, IntegerCase{"0", 0},
                                         IntegerCase{"  25", 25}, IntegerCase{"+7", 7},
                                         IntegerCase{"-7", -7}, IntegerCase{"007", 7},
                                         IntegerCase{"$1F", 31}, IntegerCase{"0x10", 16},
                                         IntegerCase{"X1a", 26}, IntegerCase{"-$10", -16},
                                         IntegerCase{"$FFFFFFFF", -1},
                                         IntegerCase{"2147483647", 2147483647},
                                         IntegerCase{"-2147483648", -2147483647 - 1}));

class StrToIntRefuses : public testing::TestWithParam<const char*> {};

TEST_P(StrToIntRefuses, WithTheConversionErrorNamingTheText) {
    const std::string text = GetParam();
    try {
        StrToInt(text);
        // Without this line a text that is accepted would pass unnoticed, as the other check runs
        // only in the handler.
        FAIL() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "'" + text + "' is not a valid integer value");
    }
}

// Blanks are refused after the digits, though allowed before them. The numeric limits are tested
// one step outside: $100000000 needs a 33rd bit.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntRefuses,
                         testing::Values("", " ", "16 ", "1 6", "1.5", "abc", "-", "+", "$", "0x",
                                         "2147483648", "-2147483649", "$100000000",
                                         "\xEF\xBC\x91\xEF\xBC\x96" /* full-width 16 */));

struct BoxCase {
    const char* message;
    const char* shown;
};

class ErrorBoxText : public testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBoxText, AppendsAFullStopOnlyAfterCharactersSortingAfterIt) {
    EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxText,
    testing::Values(
        BoxCase{"Bitmap image is not valid", "Bitmap image is not valid."},
        BoxCase{"Unknown picture file extension (.jpg)", "Unknown picture file extension (.jpg)"},
        BoxCase{"Unknown picture file extension (.)", "Unknown picture file extension (.)"},
        BoxCase{"", ""}, BoxCase{"ends in a dot.", "ends in a dot."},
        BoxCase{"ends in a dash -", "ends in a dash -"},    // '-' sorts before '.'
        BoxCase{"ends in a slash /", "ends in a slash /."}, // '/' sorts after '.'
        BoxCase{"'' is not a valid integer value", "'' is not a valid integer value."},
        BoxCase{"\xE6\x94\x9D\xE5\xBD\xB1\xE6\xA9\x9F", // a CJK last character
                "\xE6\x94\x9D\xE5\xBD\xB1\xE6\xA9\x9F."}));

TEST(Messages, FillEachPlaceholderInOrder) {
    EXPECT_EQ(formatMessage(messages::kAssignError, {"TPicture", "TBitmap"}),
              "Cannot assign a TPicture to a TBitmap");
    EXPECT_EQ(formatMessage(messages::kUnknownExtension, {""}),
              "Unknown picture file extension (.)");
    // The %s inside the argument stays as it is: inserted text is not searched for placeholders.
    EXPECT_EQ(formatMessage(messages::kCannotOpenFile, {"/tmp/100%s.bmp"}),
              "Cannot open file /tmp/100%s.bmp");
    EXPECT_EQ(EInvalidOp().message(), "Invalid floating point operation");
}

} // namespace
