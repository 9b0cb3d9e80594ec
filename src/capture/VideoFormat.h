#pragma once
// The video format record exchanged with a capture driver: a 40-byte
// device-independent bitmap information header followed by one 4-byte colour
// entry, 44 bytes in all. The program itself writes and reads only the frame
// size; the other fields carry whatever the driver put there.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct VideoFormat {
    std::uint32_t biSize = 0;         // size of the header part: kHeaderSize
    std::int32_t biWidth = 0;         // frame width in pixels
    std::int32_t biHeight = 0;        // frame height in pixels; positive = rows stored bottom-up
    std::uint16_t biPlanes = 0;       // always 1
    std::uint16_t biBitCount = 0;     // bits per pixel of the frames the driver delivers
    std::uint32_t biCompression = 0;  // kUncompressed, or a four-character code
    std::uint32_t biSizeImage = 0;    // bytes of one frame
    std::int32_t biXPelsPerMeter = 0; // not used by capture drivers
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0; // colour entries; 0 for frames without a palette
    std::uint32_t biClrImportant = 0;
    std::uint8_t bmiColors[4] = {}; // the one colour entry: blue, green, red, reserved

    static constexpr std::uint32_t kHeaderSize = 40;
    static constexpr std::uint32_t kUncompressed = 0;
};
#pragma pack(pop)

// Every format exchange passes the record's whole size.
inline constexpr std::uint32_t kVideoFormatSize = 44;
static_assert(sizeof(VideoFormat) == kVideoFormatSize);
static_assert(offsetof(VideoFormat, biWidth) == 4 && offsetof(VideoFormat, biHeight) == 8);
static_assert(offsetof(VideoFormat, bmiColors) == VideoFormat::kHeaderSize);

// The format of uncompressed 24-bit frames of the given size, as the drivers
// report it.
inline VideoFormat rgb24Format(std::int32_t width, std::int32_t height) {
    VideoFormat format;
    format.biSize = VideoFormat::kHeaderSize;
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = VideoFormat::kUncompressed;
    const std::uint32_t stride = (std::uint32_t(width < 0 ? 0 : width) * 3 + 3) & ~3u;
    format.biSizeImage = stride * std::uint32_t(height < 0 ? -height : height);
    return format;
}
