#include "capture/FrameClipboard.h"

#include "base/Exceptions.h"
#include "pictures/Dib.h"

#include <string>

namespace {

// The packed bitmap held. The buffer is reused from frame to frame: a frame
// is too large for the allocator to recycle.
std::vector<std::uint8_t>& content() {
    static std::vector<std::uint8_t> bytes;
    return bytes;
}

} // namespace

namespace frameClipboard {

bool hasDib() {
    return !content().empty();
}

void setBitmap(const TBitmap& image) {
    dib::pack(image, content());
}

TBitmap bitmap() {
    if (content().empty()) return {};
    // The content is always one the clipboard wrote itself; these are the
    // bitmap reader's own messages should it ever be damaged.
    try {
        return dib::readPacked(content());
    } catch (const ByteReader::Truncated&) {
        throw EReadError(std::string(messages::kStreamRead));
    } catch (const dib::DecodeError&) {
        throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
    }
}

const std::vector<std::uint8_t>& dib() {
    return content();
}

void clear() {
    content().clear();
}

} // namespace frameClipboard
