/*
 * Turns an embedded bitmap's header, colour table and pixel rows into a QImage. Every entry point
 * first reads the header and masks through one shared helper, which leaves the reader at the
 * colour table, so the table must be read next from that same reader. JPEG and PNG data then goes
 * to Qt, the rest through the bitmap codec. Bad headers come back as empty results, zero or a null
 * image, not as exceptions.
 */
#include "pictures/MetafileDib.h"

#include "pictures/ImageFiles.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <climits>

namespace dib {

namespace {

bool knownBitCount(const Header& h) {
    switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    case 0:
        return h.compression == kJpeg || h.compression == kPng;
    default:
        return false;
    }
}

// A header and the reader left after its masks.
std::optional<Header> readHeader(ByteReader& in) {
    try {
        Header h = readInfoHeader(in);
        readMasks(in, h);
        if (!knownBitCount(h) || h.compression > kAlphaBitFields) return std::nullopt;
        // A negative height passes, but INT_MIN does not, because its positive counterpart does
        // not fit an int.
        if (h.width <= 0 || h.height == 0 || h.height == INT_MIN) return std::nullopt;
        return h;
    } catch (const ByteReader::Truncated&) {
    } catch (const DecodeError&) {
    }
    return std::nullopt;
}

// A JPEG or PNG stream inside the bitmap, by Qt's reader of that format alone.
QImage decodeCompressed(const Header& h, ByteReader bits) {
    QByteArray data(reinterpret_cast<const char*>(bits.bytes().data()),
                    static_cast<qsizetype>(bits.size()));
    QBuffer buffer(&data);
    // libpng writes its complaints about a broken stream to stderr itself.
    const QuietDecoders quiet;
    QImageReader reader(&buffer, h.compression == kJpeg ? "jpeg" : "png");
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // The size comes from the stream itself, not from h, and is checked before read() decodes the
    // pixels.
    if (!size.isValid() || !limits::fits(size.width(), size.height())) return {};
    return reader.read();
}

} // namespace

std::optional<Header> parseHeader(ByteReader info) {
    ByteReader in(info.bytes());
    return readHeader(in);
}

std::int64_t pixelCount(ByteReader info) {
    const auto h = parseHeader(info);
    // Widened before multiplying: 100000 by 100000 is 10,000,000,000, too large for a 32-bit int.
    return h ? static_cast<std::int64_t>(h->width) * h->rows() : 0;
}

std::optional<std::size_t> packedBitsOffset(ByteReader packed) {
    ByteReader in(packed.bytes());
    const auto h = readHeader(in);
    if (!h) return std::nullopt;
    try {
        readColourTable(in, *h);
    } catch (const ByteReader::Truncated&) {
        // Unlike decode, a table cut short is refused here, as the rows would begin past the end
        // of the bytes.
        return std::nullopt;
    }
    return in.position();
}

QImage decode(ByteReader info, ByteReader bits, bool keepAlpha) {
    ByteReader in(info.bytes());
    const auto parsed = readHeader(in);
    if (!parsed) return {};
    const Header& h = *parsed;
    if (h.compression == kJpeg || h.compression == kPng) return decodeCompressed(h, bits);
    try {
        validate(h);
    } catch (const DecodeError&) {
        return {};
    }
    // Run-length data has no fixed size to compare with, so only plain rows are measured, before
    // the image is allocated.
    if (!h.runLength() && rowBytes(h.width, h.bitCount) * std::uint64_t(h.rows()) > bits.size())
        return {};
    const ColourTable table = readColourTable(in, h, true);

    QImage image(h.width, h.rows(),
                 keepAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return {};
    // Pixels run-length data skips stay black, as in bitmap files.
    image.fill(qRgb(0, 0, 0));
    decodePixels(h, table, bits.bytes(),
                 {image.bits(), static_cast<std::size_t>(image.bytesPerLine()),
                  Target::Layout::Bgra32, keepAlpha});
    if (keepAlpha && h.bitCount == 32) {
        // Premultiplied: no channel may exceed alpha.
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(line[x]);
                // Channels are capped, not multiplied: red 200, green 50 at alpha 100 becomes red
                // 100, green 50, and alpha 0 clears all three.
                line[x] = qRgba(std::min(qRed(line[x]), a), std::min(qGreen(line[x]), a),
                                std::min(qBlue(line[x]), a), a);
            }
        }
    }
    return image;
}

} // namespace dib
