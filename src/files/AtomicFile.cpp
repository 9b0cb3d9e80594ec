#include "files/AtomicFile.h"

#include "base/Exceptions.h"
#include "files/FileNames.h"

#include <QIODevice>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// The writer in use; nullptr: the system's.
std::atomic<DescriptorWriter*> writerInUse = nullptr;

// The deferred flush: whether one is under way, and per file system (by
// device) one folder of it, open, and a file written there for messages.
struct Deferred {
    std::mutex mutex;
    bool active = false;
    std::map<dev_t, std::pair<int, QString>> fileSystems;
};
Deferred deferred;

// Notes the file system of a file committed under a deferred flush; false
// when no deferral is under way (the file is then flushed on its own).
bool deferFlush(const QByteArray& folder, const QString& path) {
    const std::lock_guard lock(deferred.mutex);
    if (!deferred.active) return false;
    struct stat info {};
    const QByteArray name = folder.isEmpty() ? QByteArray(".") : folder;
    if (stat(name.constData(), &info) != 0) return false;
    if (!deferred.fileSystems.contains(info.st_dev)) {
        const int descriptor = open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) return false;
        deferred.fileSystems.emplace(info.st_dev, std::pair{descriptor, path});
    }
    return true;
}

// The causes worth naming: those of the disk, not of the name.
std::string_view causeOf(int error) {
    switch (error) {
    case ENOSPC:
        return "no space left on device";
    case EDQUOT:
        return "disk quota exceeded";
    case EFBIG:
        return "file too large";
    case EIO:
        return "input/output error";
    default:
        return {};
    }
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArray();
    return path.left(slash + 1);
}

// The file a name finally leads to: a symlink is followed, so its target is
// replaced and the link stays. A name that leads nowhere yet is its own.
QByteArray resolved(const QByteArray& path) {
    struct stat info {};
    if (lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char real[PATH_MAX];
    if (!realpath(path.constData(), real)) return path;
    return QByteArray(real);
}

// A Qt device over the file, for Qt's image writers.
class Device : public QIODevice {
public:
    explicit Device(AtomicFile& file) : m_file(file) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A failed write is the file's to report, at commit: the writer goes on
    // as if it had succeeded (its bytes go nowhere), because Qt's image
    // writers leak their row buffers when the device fails them midway.
    qint64 writeData(const char* data, qint64 size) override {
        m_file.write(data, std::size_t(size));
        return size;
    }

private:
    AtomicFile& m_file;
};

} // namespace

bool makeFolders(const QString& folder) {
    const QByteArray path = encodeName(folder);
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        const QByteArray part = path.left(end);
        if (mkdir(part.constData(), 0777) == 0 || errno == EEXIST) continue;
        return false;
    }
    struct stat info {};
    return stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

class SystemWriter final : public DescriptorWriter {
public:
    bool writeAll(int descriptor, const void* data, std::size_t size, Target) override {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t written = ::write(descriptor, bytes, size);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return false;
            bytes += written;
            size -= std::size_t(written);
        }
        return true;
    }
};

DescriptorWriter& writer() {
    DescriptorWriter* writer = writerInUse.load();
    return writer ? *writer : systemWriter();
}

} // namespace

DescriptorWriter& systemWriter() {
    static SystemWriter system;
    return system;
}

DescriptorWriter* useDescriptorWriter(DescriptorWriter* writer) {
    DescriptorWriter* previous = writerInUse.exchange(writer);
    return previous ? previous : &systemWriter();
}

bool writeAll(int descriptor, const void* data, std::size_t size) {
    return writer().writeAll(descriptor, data, size, DescriptorWriter::Target::Stream);
}

std::string AtomicFile::failureMessage(const QString& path, int error) {
    std::string message = formatMessage(messages::kCannotCreateFile, {messageName(path)});
    const std::string_view cause = causeOf(error);
    if (!cause.empty()) message += ": " + std::string(cause);
    return message;
}

namespace {

// The target's name a temporary file of this class was made for: "NAME" of
// ".NAME.HEX.tmp"; empty for any other file.
QByteArray temporaryFor(const QByteArray& entry) {
    if (!entry.startsWith('.') || !entry.endsWith(".tmp")) return {};
    const QByteArray middle = entry.mid(1, entry.size() - 5);
    const qsizetype dot = middle.lastIndexOf('.');
    if (dot <= 0 || dot + 1 == middle.size()) return {};
    for (const char c : middle.mid(dot + 1))
        if (!std::isxdigit(static_cast<unsigned char>(c)) ||
            std::isupper(static_cast<unsigned char>(c)))
            return {};
    return middle.left(dot);
}

} // namespace

void AtomicFile::removeLeftovers(const QStringList& paths) {
    std::map<QByteArray, std::set<QByteArray>> namesByFolder;
    for (const QString& path : paths) {
        const QByteArray target = resolved(encodeName(path));
        if (target.isEmpty() || target.endsWith('/')) continue;
        const QByteArray folder = folderOf(target);
        namesByFolder[folder].insert(target.mid(folder.size()));
    }
    for (const auto& [folder, names] : namesByFolder) {
        DIR* dir = opendir(folder.isEmpty() ? "." : folder.constData());
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (names.contains(temporaryFor(name))) unlink((folder + name).constData());
        }
        closedir(dir);
    }
}

AtomicFile::AtomicFile(const QString& path) : m_path(path) {
    m_target = resolved(encodeName(path));
    if (m_target.isEmpty() || m_target.endsWith('/')) fail(EISDIR);
    struct stat existing {};
    const bool exists = stat(m_target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) fail(EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) {
        // Not to be replaced: written straight. A FIFO without a reader
        // refuses at once instead of holding the run.
        m_descriptor = open(m_target.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_descriptor < 0) fail(errno);
        fcntl(m_descriptor, F_SETFL, fcntl(m_descriptor, F_GETFL) & ~O_NONBLOCK);
        return;
    }
    // Hidden, named for the target and ending in .tmp: a folder walk takes no
    // such file for a picture, and whoever finds one left by a crash knows
    // what it was.
    const QByteArray folder = folderOf(m_target);
    const QByteArray name = m_target.mid(folder.size());
    // Seeded once per thread: a name taken meanwhile is only tried again.
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100 && m_descriptor < 0; ++attempt) {
        m_temporary =
            folder + '.' + name + '.' + QByteArray::number(qulonglong(random()), 16) + ".tmp";
        // 0666 less the umask, as any new file; the mode of a file replaced
        // is kept below.
        m_descriptor =
            open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (m_descriptor < 0 && errno != EEXIST) {
            const int error = errno;
            m_temporary.clear();
            fail(error);
        }
    }
    if (m_descriptor < 0) {
        m_temporary.clear();
        fail(EEXIST);
    }
    if (exists) fchmod(m_descriptor, existing.st_mode & 07777);
}

AtomicFile::~AtomicFile() {
    if (!m_committed) discard();
    if (m_lock >= 0) close(m_lock);
}

void AtomicFile::discard() {
    if (m_descriptor >= 0) close(m_descriptor);
    m_descriptor = -1;
    if (!m_temporary.isEmpty()) unlink(m_temporary.constData());
    m_temporary.clear();
    // A lock file made for this run alone goes with it.
    if (m_createdLock) unlink(m_target.constData());
    m_createdLock = false;
}

void AtomicFile::fail(int error) {
    discard();
    throw EFCreateError(failureMessage(m_path, error));
}

void AtomicFile::lockTarget() {
    if (m_temporary.isEmpty() || m_lock >= 0) return; // a device or a FIFO: nothing to lock
    // The lock is the target's own: a second run opens the same file and
    // finds it held. A target that does not exist yet is made for the lock
    // (and removed again if this run fails).
    m_lock = open(m_target.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    m_createdLock = m_lock >= 0;
    if (m_lock < 0) m_lock = open(m_target.constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (m_lock < 0) fail(errno);
    if (flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(m_lock);
        m_lock = -1;
        m_createdLock = false;
        if (error != EWOULDBLOCK) fail(error);
        discard();
        throw EFCreateError("Cannot create file " + messageName(m_path) +
                            ": another run is writing it");
    }
}

bool AtomicFile::write(const void* data, std::size_t size) {
    if (m_error != 0) return false;
    if (m_descriptor < 0) {
        m_error = EBADF;
        return false;
    }
    if (!writer().writeAll(m_descriptor, data, size, DescriptorWriter::Target::File)) {
        m_error = errno ? errno : EIO;
        return false;
    }
    return true;
}

QIODevice& AtomicFile::device() {
    if (!m_device) m_device = std::make_unique<Device>(*this);
    return *m_device;
}

void AtomicFile::commit() {
    if (m_committed) return;
    if (m_error != 0) fail(m_error);
    if (m_descriptor < 0) fail(EBADF);
    // On the disk before it takes the name: a crash after the rename finds
    // the whole file, never an empty one under the final name. (Under a
    // DeferredSync, the whole file system is flushed later, at once.)
    if (!m_temporary.isEmpty() && !deferFlush(folderOf(m_target), m_path) &&
        fdatasync(m_descriptor) != 0 && errno != EINVAL)
        fail(errno);
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    if (close(descriptor) != 0 && errno != EINTR) fail(errno);
    if (!m_temporary.isEmpty() && rename(m_temporary.constData(), m_target.constData()) != 0)
        fail(errno);
    m_temporary.clear();
    m_createdLock = false;
    m_committed = true;
}

DeferredSync::DeferredSync() {
    const std::lock_guard lock(deferred.mutex);
    deferred.active = true;
}

DeferredSync::~DeferredSync() {
    try {
        finish();
    } catch (const Exception&) {
        // finish() was the place to hear of it.
    }
}

void DeferredSync::finish() {
    std::map<dev_t, std::pair<int, QString>> fileSystems;
    {
        const std::lock_guard lock(deferred.mutex);
        deferred.active = false;
        fileSystems.swap(deferred.fileSystems);
    }
    int error = 0;
    QString failed;
    for (const auto& [device, folder] : fileSystems) {
        if (syncfs(folder.first) != 0 && error == 0) {
            error = errno;
            failed = folder.second;
        }
        close(folder.first);
    }
    if (error != 0) throw EFCreateError(AtomicFile::failureMessage(failed, error));
}

} // namespace files
