#include "pictures/BmpReader.h"

#include "base/Exceptions.h"
#include "pictures/PictureLimits.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace dib;

namespace {

// The first bytes read for the headers and the colour table (at most 124 +
// 16 + 256 × 4 bytes in a valid file).
constexpr std::uint64_t kHeadBytes = 64 * 1024;

[[noreturn]] void failRead() {
    throw EReadError(std::string(messages::kStreamRead));
}
[[noreturn]] void failInvalid() {
    throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
}
// A header the decoder cannot take is not valid; a picture over the cap is
// refused with the cap and the size it claims, as every reader refuses one.
[[noreturn]] void failDecode(const DecodeError& error) {
    if (error.cause() == DecodeError::Cause::TooLarge)
        throw EInvalidGraphic(limits::tooLargeMessage(error.width(), error.height()));
    failInvalid();
}

// What the headers say: the picture's header and colours, and where its
// pixel data starts in a file of `fileSize` bytes whose first bytes are
// `head` (all of them, or enough for the headers and the colour table).
struct Layout {
    InfoHeader info;
    ColourTable table;
    std::uint64_t dataStart = 0;
};

Layout readLayout(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    ByteReader in(head);
    const FileHeader file = readFileHeader(in);
    if (file.type != kFileType) failInvalid();
    Layout layout;
    layout.info = readInfoHeader(in);
    readMasks(in, layout.info);
    validate(layout.info);

    const std::size_t headersEnd = in.position();
    layout.table = readColourTable(in, layout.info);

    // The pixel data starts where the file header says, even inside table
    // entries past 2^bitCount (a colour count larger than the real table); an
    // offset that points back into the headers or the colours in use (0 in
    // some writers) means right after the table, and one past the end means
    // there is no pixel data at all.
    const InfoHeader& info = layout.info;
    const std::uint64_t indexable = info.bitCount <= 8 ? std::uint64_t(1) << info.bitCount : 0;
    const std::uint64_t usedTableEnd =
        headersEnd + std::min(info.tableEntries(), indexable) * info.entrySize();
    layout.dataStart = in.position();
    if (file.pixelOffset > fileSize)
        layout.dataStart = fileSize;
    else if (file.pixelOffset >= usedTableEnd)
        layout.dataStart = file.pixelOffset;
    return layout;
}

TBitmap decode(std::span<const std::uint8_t> bytes) {
    const Layout layout = readLayout(bytes, bytes.size());
    TBitmap image(layout.info.width, layout.info.rows());
    decodePixels(layout.info, layout.table, bytes.subspan(std::size_t(layout.dataStart)),
                 {image.bits(), image.stride()});
    return image;
}

// The rows of an uncompressed picture read from the file a piece at a time,
// each piece decoded as a picture of its own rows into its place.
TBitmap decodeInPieces(const Layout& layout, std::uint64_t fileSize, const ReadAt& read,
                       std::uint64_t pieceBytes) {
    const InfoHeader& info = layout.info;
    TBitmap image(info.width, info.rows());
    const std::uint64_t stride = rowBytes(info.width, info.bitCount);
    const int rowsPerPiece = int(std::clamp<std::uint64_t>(pieceBytes / stride, 1, 1 << 20));
    std::vector<std::uint8_t> piece;
    for (int first = 0; first < info.rows(); first += rowsPerPiece) {
        const int count = std::min(rowsPerPiece, info.rows() - first);
        const std::uint64_t offset = layout.dataStart + std::uint64_t(first) * stride;
        if (offset >= fileSize) break; // the rows the data does not reach stay black
        piece.resize(std::size_t(std::min(std::uint64_t(count) * stride, fileSize - offset)));
        piece.resize(read(offset, piece));
        InfoHeader rows = info;
        rows.height = info.topDown() ? -count : count;
        // Stored rows first … first + count − 1 are the image's rows from the
        // top (top-down) or from the bottom (bottom-up).
        const int top = info.topDown() ? first : info.rows() - first - count;
        decodePixels(rows, layout.table, piece, {image.row(top), image.stride()});
        if (piece.size() < std::size_t(count) * stride) break;
    }
    return image;
}

} // namespace

TBitmap readBmp(std::uint64_t size, const ReadAt& read, std::uint64_t pieceBytes) {
    if (size <= kHeadBytes) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        bytes.resize(read(0, bytes));
        return readBmp(bytes);
    }
    std::vector<std::uint8_t> head(kHeadBytes);
    head.resize(read(0, head));
    const auto whole = [&] {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        bytes.resize(read(0, bytes));
        return readBmp(bytes);
    };
    try {
        const Layout layout = readLayout(head, size);
        // Run-length data is read whole: its rows have no fixed place.
        if (layout.info.runLength()) return whole();
        return decodeInPieces(layout, size, read, pieceBytes);
    } catch (const ByteReader::Truncated&) {
        // Headers or colours beyond the first bytes: a strange file, read
        // whole to be judged as any other.
        return whole();
    } catch (const DecodeError& e) {
        failDecode(e);
    }
}

TBitmap readBmp(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() < FileHeader::kSize) failRead();
    try {
        return decode(bytes);
    } catch (const ByteReader::Truncated&) {
        failRead();
    } catch (const DecodeError& e) {
        failDecode(e);
    }
}
