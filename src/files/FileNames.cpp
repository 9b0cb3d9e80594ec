/*
 * Converts file names between raw bytes and QString so that decoding and then encoding gives back
 * the same bytes. decodeName asks validSequence at each position for a whole code point; a byte
 * that starts none becomes a lone surrogate and the walk moves on by one. encodeName undoes this,
 * joining surrogate pairs before it looks for stray bytes.
 */
#include "files/FileNames.h"

namespace files {

namespace {

constexpr char16_t kStrayByteBase = 0xDC00;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at` and its code point, or 0
// for a stray byte: overlong forms, encoded surrogates and code points above
// U+10FFFF are not valid UTF-8.
qsizetype validSequence(QByteArrayView bytes, qsizetype at, char32_t& code) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    qsizetype length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name counts as stray; the check also keeps byte(i)
    // inside the view.
    if (at + length > bytes.size()) return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if (!isContinuation(byte(i))) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // An overlong form would not come back to its own bytes: C0 AF gives 0x2F, below the 0x80 that
    // two bytes need, and would be encoded as the single byte 2F.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void appendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

QByteArray encodeName(const QString& name) {
    QByteArray out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // Pairs go first, since a low half can lie in the stray range: U+1F480 is D83D DC80, and
        // its DC80 alone would be written as byte 0x80.
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (unit >= kStrayByteBase + 0x80 && unit <= kStrayByteBase + 0xFF) {
            out += char(unit - kStrayByteBase);
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(out, QChar::ReplacementCharacter); // no name holds one
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

QString decodeName(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t code = 0;
        const qsizetype length = validSequence(bytes, at, code);
        if (length == 0) {
            // Byte 0xE9 becomes U+DCE9. Bytes below 0x80 never get here, and stepping by one lets
            // a valid character right after the stray byte still be found.
            out += QChar(char16_t(kStrayByteBase + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        if (code < 0x10000) {
            out += QChar(char16_t(code));
        } else {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        }
        at += length;
    }
    return out;
}

std::string messageName(const QString& name) {
    return encodeName(name).toStdString();
}

} // namespace files
