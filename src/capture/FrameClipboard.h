#pragma once
// The frame clipboard: where the capture window puts a copy of its frame
// buffer and the frame tick picks it up. It holds one device-independent
// bitmap (a 40-byte information header and bottom-up 24-bit rows), and
// belongs to the capture layer alone: the window owns one and hands it to
// its capture windows.
//
// Frames never travel through the system clipboard: copying one there 30
// times a second would wipe out whatever the user copied, and a picture put
// there by another program would pass for a camera frame.

#include "imaging/TBitmap.h"

#include <cstdint>
#include <vector>

class FrameClipboard {
public:
    // True when a bitmap is held.
    bool hasDib() const { return !m_content.empty(); }

    // Replaces the content with the image, as a device-independent bitmap.
    void setBitmap(const TBitmap& image);

    // The bitmap held, decoded into a working image; the content stays. An
    // empty clipboard gives an empty image.
    TBitmap bitmap() const;

    // The bytes held: the information header and the rows, no file header.
    const std::vector<std::uint8_t>& dib() const { return m_content; }

    void clear() { m_content.clear(); }

private:
    // The packed bitmap held. The buffer is reused from frame to frame: a
    // frame is too large for the allocator to recycle.
    std::vector<std::uint8_t> m_content;
};
