/*
 * Parses integers strictly and finishes error messages with a full stop. StrToInt consumes blanks,
 * sign and hexadecimal prefix in that order, then requires digits to the end of the text; each
 * refusal goes through invalidInteger, which quotes the whole original text.
 */
#include "base/Convert.h"

#include "base/Exceptions.h"

namespace {

[[noreturn]] void invalidInteger(std::string_view text) {
    throw EConvertError(formatMessage(messages::kInvalidInteger, {text}));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::int32_t StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    // Catches empty or blank text and a lone sign or prefix, which would otherwise pass the loop
    // as 0.
    if (i == text.size()) invalidInteger(text);

    // Accumulate the magnitude in 64 bits; the limits below keep it far from overflow.
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        int digit =
            hex ? hexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0) invalidInteger(text);
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        const std::uint64_t limit =
            hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
        // Checked after each digit, so the magnitude is at most 0xFFFFFFFF before the next
        // multiplication.
        if (magnitude > limit) invalidInteger(text);
    }

    // Hexadecimal digits give the 32 bits of the result directly.
    const auto bits = static_cast<std::uint32_t>(magnitude);
    // Negating unsigned avoids signed overflow: "-2147483648" gives bits 0x80000000, whose
    // negation is the same pattern, the lowest 32-bit value. A sign also applies to hexadecimal,
    // so "-$1" is -1.
    const auto value = static_cast<std::int32_t>(negative ? 0u - bits : bits);
    return value;
}

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    // Without the cast, bytes from 0x80 up would compare as negative where char is signed, and get
    // no stop.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}
