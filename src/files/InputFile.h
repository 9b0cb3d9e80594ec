#pragma once
// A file opened for reading that is known to be a regular file. A name that
// leads to a FIFO, a terminal, a device or a folder (a symlink "photo.bmp" to
// /dev/zero, say) would hang the reader or feed it without end: such a file
// is refused before a byte is read. The open never blocks (a FIFO without a
// writer opens at once), and the type is checked on the opened file itself,
// so a name swapped meanwhile cannot slip through.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace files {

class InputFile {
public:
    // EFOpenError "Cannot open file <path>" when the file cannot be opened,
    // "Cannot open file <path>: it is a folder, not a file" (a FIFO, a
    // device, a socket) when it is no regular file.
    explicit InputFile(const QString& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const QString& path() const { return m_path; }
    // The size when the file was opened.
    std::int64_t size() const { return m_size; }
    // The file as one device and inode, to tell whether two names are one file.
    std::uint64_t device() const { return m_device; }
    std::uint64_t inode() const { return m_inode; }

    // The whole file as it was when opened: size() bytes, or fewer when it
    // shrank meanwhile; never more, however it grows. EFOpenError when the
    // read fails. The caller checks size() against its cap first.
    QByteArray readAll() { return readStart(m_size); }
    // The first `limit` bytes at most, for a look at a header.
    QByteArray readStart(std::int64_t limit);

    // Reads up to `size` bytes from `offset` into `into`; fewer only where the
    // file ends. EFOpenError when the read fails.
    std::size_t readAt(std::int64_t offset, void* into, std::size_t size);

    // Gives the descriptor away (to a QFile that reads it in pieces); the
    // object no longer closes it.
    int release();

private:
    QString m_path;
    int m_descriptor = -1;
    std::int64_t m_size = 0;
    std::uint64_t m_device = 0, m_inode = 0;
};

// True when the two names lead to one file (one device and inode); false
// when either does not exist.
bool sameFile(const QString& a, const QString& b);

// The device and inode a name leads to, when it names an existing file.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};
bool identify(const QString& path, FileIdentity& identity);

} // namespace files
