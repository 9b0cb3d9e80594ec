#pragma once
// Little-endian reading and writing of the on-disk structures of picture
// files. Standard library only.
//
// The reader reads in two ways, one for each kind of structure:
// - In order, from its position (u8(), u16() … take()): it checks the bytes
//   left before every read, and a structure that the bytes end inside raises
//   ByteReader::Truncated, which each reader turns into its own message
//   ("Stream read error", "Icon image is not valid", …).
// - At an offset from its start (u8(offset) … sub(), from()), for records
//   whose sizes their player checks before it reads them (metafiles): a read
//   that does not fit gives 0 and a part that does not fit is empty, so a
//   missed check never reads outside the bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

class ByteReader {
public:
    // The bytes end inside the structure being read.
    class Truncated : public std::exception {
    public:
        const char* what() const noexcept override { return "truncated"; }
    };

    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }
    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_bytes.size() - m_pos; }
    bool has(std::uint64_t count) const { return count <= remaining(); }

    // Raises Truncated unless `count` more bytes are there.
    void need(std::uint64_t count) const {
        if (!has(count)) throw Truncated();
    }

    std::uint8_t u8() {
        need(1);
        return m_bytes[m_pos++];
    }
    std::uint16_t u16() {
        need(2);
        const auto v = std::uint16_t(m_bytes[m_pos] | m_bytes[m_pos + 1] << 8);
        m_pos += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        const std::uint32_t v =
            std::uint32_t(m_bytes[m_pos]) | std::uint32_t(m_bytes[m_pos + 1]) << 8 |
            std::uint32_t(m_bytes[m_pos + 2]) << 16 | std::uint32_t(m_bytes[m_pos + 3]) << 24;
        m_pos += 4;
        return v;
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

    void skip(std::uint64_t count) {
        need(count);
        m_pos += static_cast<std::size_t>(count);
    }
    // The next `count` bytes, consumed.
    std::span<const std::uint8_t> take(std::uint64_t count) {
        need(count);
        const auto part = m_bytes.subspan(m_pos, static_cast<std::size_t>(count));
        m_pos += part.size();
        return part;
    }

    // At an offset: whether the bytes [offset, offset + count) are all there.
    bool has(std::size_t offset, std::size_t count) const {
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }
    // The bytes [offset, offset + count), or none when they are not all there.
    ByteReader sub(std::size_t offset, std::size_t count) const {
        return has(offset, count) ? ByteReader(m_bytes.subspan(offset, count)) : ByteReader();
    }
    // The bytes from offset to the end, or none.
    ByteReader from(std::size_t offset) const {
        return offset <= m_bytes.size() ? ByteReader(m_bytes.subspan(offset)) : ByteReader();
    }
    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? m_bytes[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const {
        if (!has(offset, 2)) return 0;
        return static_cast<std::uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
    }
    std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const {
        if (!has(offset, 4)) return 0;
        return static_cast<std::uint32_t>(m_bytes[offset]) |
               (static_cast<std::uint32_t>(m_bytes[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(m_bytes[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(m_bytes[offset + 3]) << 24);
    }
    std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    float f32(std::size_t offset) const {
        const std::uint32_t bits = u32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// Appends little-endian values to a byte vector.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v) {
        u8(std::uint8_t(v));
        u8(std::uint8_t(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(std::uint16_t(v));
        u16(std::uint16_t(v >> 16));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void bytes(std::span<const std::uint8_t> data) {
        m_out.insert(m_out.end(), data.begin(), data.end());
    }
    void zeros(std::size_t count) { m_out.insert(m_out.end(), count, 0); }

private:
    std::vector<std::uint8_t>& m_out;
};
