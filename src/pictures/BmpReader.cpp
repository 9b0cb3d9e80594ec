#include "pictures/BmpReader.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <string>

using namespace dib;

namespace {

[[noreturn]] void failRead() {
    throw EReadError(std::string(messages::kStreamRead));
}
[[noreturn]] void failInvalid() {
    throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
}

TBitmap decode(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes);
    const FileHeader file = readFileHeader(in);
    if (file.type != kFileType) failInvalid();
    InfoHeader info = readInfoHeader(in);
    readMasks(in, info);
    validate(info);

    const std::size_t headersEnd = in.position();
    const ColourTable table = readColourTable(in, info);

    // The pixel data starts where the file header says, even inside table
    // entries past 2^bitCount (a colour count larger than the real table); an
    // offset that points back into the headers or the colours in use (0 in
    // some writers) means right after the table, and one past the end means
    // there is no pixel data at all.
    const std::uint64_t indexable = info.bitCount <= 8 ? std::uint64_t(1) << info.bitCount : 0;
    const std::uint64_t usedTableEnd =
        headersEnd + std::min(info.tableEntries(), indexable) * info.entrySize();
    std::size_t dataStart = in.position();
    if (file.pixelOffset > bytes.size())
        dataStart = bytes.size();
    else if (file.pixelOffset >= usedTableEnd)
        dataStart = file.pixelOffset;

    TBitmap image(info.width, info.rows());
    decodePixels(info, table, bytes.subspan(dataStart), {image.bits(), image.stride()});
    return image;
}

} // namespace

TBitmap readBmp(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() < FileHeader::kSize) failRead();
    try {
        return decode(bytes);
    } catch (const ByteReader::Truncated&) {
        failRead();
    } catch (const DecodeError&) {
        // A picture too large to hold is refused as the platform refused a
        // bitmap it could not create.
        failInvalid();
    }
}
