#include "capture/video/ContainerEnds.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <vector>

namespace containerEnds {

namespace {

// The file read a byte at a time from a position on, through a buffer.
class ByteReader {
public:
    ByteReader(files::InputFile& file, std::int64_t from) : m_file(file), m_position(from) {}
    // False at the end of the file.
    bool next(std::uint8_t& byte) {
        if (m_at == m_got) {
            m_start = m_position;
            m_got = m_file.readAt(m_start, m_buffer, sizeof m_buffer);
            m_at = 0;
            if (m_got == 0) return false;
        }
        byte = m_buffer[m_at++];
        ++m_position;
        return true;
    }
    void skip(std::int64_t bytes) {
        const std::int64_t to = m_position + bytes;
        if (to - m_start < std::int64_t(m_got)) {
            m_at = std::size_t(to - m_start);
        } else {
            m_at = m_got = 0;
        }
        m_position = to;
    }

private:
    files::InputFile& m_file;
    std::int64_t m_position;
    std::int64_t m_start = 0;
    std::uint8_t m_buffer[4096];
    std::size_t m_at = 0, m_got = 0;
};

constexpr std::uint8_t kGifExtension = 0x21;
constexpr std::uint8_t kGifTrailer = 0x3B;

// What follows a GIF's last image, from `from` on: extension blocks (a
// label and sub-blocks, each a length byte and that many bytes, up to an
// empty one), then the trailer.
bool gifEndsWithTrailer(files::InputFile& file, std::int64_t from) {
    ByteReader bytes(file, from);
    std::uint8_t byte = 0;
    for (;;) {
        if (!bytes.next(byte)) return false;
        if (byte == kGifTrailer) return true;
        if (byte != kGifExtension || !bytes.next(byte)) return false; // the label
        for (;;) {
            if (!bytes.next(byte)) return false;
            if (byte == 0) break;
            bytes.skip(byte);
        }
    }
}

// An Ogg page: "OggS", version 0, the flags, … and at byte 26 the number of
// segments, whose lengths follow; the page's data is their sum.
constexpr std::size_t kOggHeader = 27;
constexpr std::size_t kOggLongestPage = kOggHeader + 255 + 255 * 255;
constexpr std::uint8_t kOggEndOfStream = 0x04;

// The file ends with a whole page, and that page closes its stream.
bool oggEndsWithLastPage(files::InputFile& file) {
    const std::int64_t size = file.size();
    const std::size_t length = std::size_t(std::min<std::int64_t>(size, kOggLongestPage));
    std::vector<std::uint8_t> tail(length);
    if (file.readAt(size - std::int64_t(length), tail.data(), length) != length) return false;
    // The last page is the one that starts with the capture pattern and
    // whose length ends it at the file's end.
    for (std::size_t at = length >= kOggHeader ? length - kOggHeader + 1 : 0; at-- > 0;) {
        const std::uint8_t* page = tail.data() + at;
        if (page[0] != 'O' || page[1] != 'g' || page[2] != 'g' || page[3] != 'S' || page[4] != 0)
            continue;
        const std::size_t segments = page[26];
        if (at + kOggHeader + segments > length) continue;
        std::size_t end = at + kOggHeader + segments;
        for (std::size_t s = 0; s < segments; ++s)
            end += page[kOggHeader + s];
        if (end == length) return page[5] & kOggEndOfStream;
    }
    return false;
}

} // namespace

bool cut(std::string_view format, files::InputFile& file, std::int64_t packetEnd, bool atEnd) {
    try {
        if (format == "yuv4mpegpipe") return atEnd && packetEnd >= 0 && packetEnd != file.size();
        if (format == "gif") {
            if (packetEnd < 0) return false;
            return atEnd ? !gifEndsWithTrailer(file, packetEnd) : packetEnd >= file.size();
        }
        if (format == "ogg") return atEnd && !oggEndsWithLastPage(file);
    } catch (const Exception&) {
        return true; // the file cannot be read to its end
    }
    return false;
}

} // namespace containerEnds
