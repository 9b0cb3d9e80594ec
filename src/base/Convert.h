#pragma once
// Text conversions: text to integer, and the text of the error box, each by
// its fixed rule below.

#include <cstdint>
#include <string>
#include <string_view>

// The integer value of a text: leading blanks, an optional sign, then decimal
// digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Nothing may
// follow the digits. Decimal values must fit a signed 32-bit integer; up to
// eight hexadecimal digits are taken as the 32 bits of the result, so
// "$FFFFFFFF" is -1. Anything else raises EConvertError with
// "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// The text the error box shows for a message: a full stop is appended when
// the message is not empty and its last character sorts after ".".
// (On UTF-8 text, comparing the last byte gives the same answer as comparing
// the last character: every byte of a multi-byte character is above ".".)
std::string errorBoxText(std::string_view message);
