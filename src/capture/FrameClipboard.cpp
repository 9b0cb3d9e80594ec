#include "capture/FrameClipboard.h"

#include "base/Exceptions.h"
#include "pictures/Dib.h"

#include <string>

void FrameClipboard::setBitmap(const TBitmap& image) {
    dib::pack(image, m_content);
}

TBitmap FrameClipboard::bitmap() const {
    if (m_content.empty()) return {};
    // The content is always one the clipboard wrote itself; these are the
    // bitmap reader's own messages should it ever be damaged.
    try {
        return dib::readPacked(m_content);
    } catch (const ByteReader::Truncated&) {
        throw EReadError(std::string(messages::kStreamRead));
    } catch (const dib::DecodeError&) {
        throw EInvalidGraphic(std::string(messages::kInvalidBitmap));
    }
}
