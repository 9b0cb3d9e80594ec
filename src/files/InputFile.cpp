#include "files/InputFile.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

[[noreturn]] void refuse(const QString& path, std::string_view why = {}) {
    std::string message = formatMessage(messages::kCannotOpenFile, {messageName(path)});
    if (!why.empty()) message += ": " + std::string(why);
    throw EFOpenError(message);
}

// What a name leads to when it is no regular file.
std::string_view kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    return "it is not a regular file";
}

} // namespace

InputFile::InputFile(const QString& path) : m_path(path) {
    const QByteArray name = encodeName(path);
    if (name.isEmpty()) refuse(path);
    // A name known to lead elsewhere is refused without opening it: opening
    // some devices does something (a tape rewinds).
    struct stat before {};
    if (stat(name.constData(), &before) == 0 && !S_ISREG(before.st_mode))
        refuse(path, kindOf(before.st_mode));
    m_descriptor = open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_descriptor < 0) refuse(path);
    struct stat opened {};
    if (fstat(m_descriptor, &opened) != 0) {
        close(m_descriptor);
        refuse(path);
    }
    if (!S_ISREG(opened.st_mode)) {
        close(m_descriptor);
        refuse(path, kindOf(opened.st_mode));
    }
    // Reads of a regular file never block; the flag only mattered for the open.
    fcntl(m_descriptor, F_SETFL, fcntl(m_descriptor, F_GETFL) & ~O_NONBLOCK);
    m_size = opened.st_size;
    m_device = opened.st_dev;
    m_inode = opened.st_ino;
}

InputFile::~InputFile() {
    if (m_descriptor >= 0) close(m_descriptor);
}

QByteArray InputFile::readStart(std::int64_t limit) {
    QByteArray bytes(qsizetype(std::min(limit, m_size)), Qt::Uninitialized);
    // The file as it was when opened: a file that grew is read no further.
    bytes.truncate(qsizetype(readAt(0, bytes.data(), std::size_t(bytes.size()))));
    return bytes;
}

std::size_t InputFile::readAt(std::int64_t offset, void* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(m_descriptor, static_cast<char*>(into) + done, size - done,
                                  off_t(offset + std::int64_t(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) refuse(m_path);
        if (got == 0) break; // the file ends here (it shrank since it was opened)
        done += std::size_t(got);
    }
    return done;
}

int InputFile::release() {
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

bool identify(const QString& path, FileIdentity& identity) {
    struct stat info {};
    if (stat(encodeName(path).constData(), &info) != 0) return false;
    identity = {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
    return true;
}

bool sameFile(const QString& a, const QString& b) {
    FileIdentity first, second;
    return identify(a, first) && identify(b, second) && first == second;
}

} // namespace files
