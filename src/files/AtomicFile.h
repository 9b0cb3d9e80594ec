#pragma once
// Every file the program writes (pictures, results, presets, merged tables,
// drawn videos), recordings aside (below), is written whole or not at all:
// into a temporary file in the target's own folder, checked at every write,
// at the flush and at the close, and renamed over the target only when all
// of it is there. A full disk, a write error or a crash leaves the earlier
// file or nothing, never a part; two runs writing one name leave one run's
// whole file. The rename stays in one folder, so it is one atomic step of one
// file system.
//
// A target that exists and is no regular file (/dev/null, a terminal, a FIFO
// a reader is waiting on) cannot be replaced: it is written straight, with
// the same checks.
//
// The window's recordings of the camera panel are the one exception, by
// design: they are written straight to their name as the frames come
// (CaptureRecording), so that a full disk or a crash leaves the part
// written so far, playable, rather than nothing of a capture that cannot be
// taken again.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QIODevice;

namespace files {

class AtomicFile {
public:
    // Creates the temporary file beside `path` (following a symlink to the
    // file it names). EFCreateError "Cannot create file <path>" when the
    // folder cannot take it.
    explicit AtomicFile(const QString& path);
    // Removes the temporary file unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const QString& path() const { return m_path; }
    // The name the bytes go to until commit: the temporary file, or the
    // target itself when it is written straight. For a writer that opens the
    // file by name (a video's container library); commit then flushes what
    // it wrote and puts it in place.
    QByteArray writtenName() const { return m_temporary.isEmpty() ? m_target : m_temporary; }

    // Takes an advisory lock on the target, so that a second run writing the
    // same file is refused instead of mixing its lines in or losing them.
    // EFCreateError naming the file when another run holds it. The lock
    // lives until this object is destroyed.
    void lockTarget();

    // Appends the bytes; false from the first failure on (commit reports it).
    bool write(const void* data, std::size_t size);
    bool write(QByteArrayView bytes) { return write(bytes.data(), std::size_t(bytes.size())); }
    bool failed() const { return m_error != 0; }

    // The file as a Qt device, for Qt's image writers. Its writes always
    // succeed; a failure among them is reported by commit().
    QIODevice& device();

    // Flushes, closes and renames the file into place. EFCreateError
    // "Cannot create file <path>" when any write, the flush, the close or
    // the rename failed, with the cause when it is the disk's ("…: no space
    // left on device"); the temporary file is then removed and an earlier
    // file at `path` stays as it was.
    void commit();

    // Removes the temporary files that writers of these paths left when they
    // were killed before they could commit or discard (a process ended by a
    // signal runs no destructor): the hidden ".NAME.HEX.tmp" files beside
    // each target, and no other file. For a run whose work is started again
    // elsewhere, before it starts and when it ends.
    static void removeLeftovers(const QStringList& paths);

    // The message for a failure to write `path` with the system's error code:
    // "Cannot create file <path>", followed by the cause when it is the disk's.
    static std::string failureMessage(const QString& path, int error);

private:
    [[noreturn]] void fail(int error);
    void discard();

    QString m_path;
    QByteArray m_target;    // the bytes of the name finally written
    QByteArray m_temporary; // empty when writing the target straight
    int m_descriptor = -1;
    int m_lock = -1;
    bool m_createdLock = false;
    int m_error = 0;
    bool m_committed = false;
    std::unique_ptr<QIODevice> m_device;
};

// Many files written at once (a batch's results) are put on the disk
// together: while an instance lives, AtomicFile::commit renames each file
// into place without waiting for its data to reach the disk, and finish()
// then flushes every file system written to at once. Waiting for the disk
// once per file costs a batch of small pictures several times its work; a
// file system flushed once before the run reports its results costs it
// nothing, and a results file never names a file that a crash could lose.
class DeferredSync {
public:
    DeferredSync();
    // Flushes what finish() did not.
    ~DeferredSync();
    DeferredSync(const DeferredSync&) = delete;
    DeferredSync& operator=(const DeferredSync&) = delete;

    // Flushes every file system a file was committed to meanwhile and ends
    // the deferral. EFCreateError naming a file of a file system that failed
    // ("Cannot create file <path>: input/output error").
    void finish();
};

// Makes the folder and those above it that are missing, as mkdir -p does;
// false when one cannot be made (a file holds its place, say).
bool makeFolders(const QString& folder);

// Writes all the bytes to a descriptor (stdout, say), through interrupted and
// partial writes; false with errno set when it fails. Goes through the
// DescriptorWriter in use, as AtomicFile's writes do.
bool writeAll(int descriptor, const void* data, std::size_t size);

// Where AtomicFile's and writeAll's bytes go: the system's write(2), through
// interrupted and partial writes. The one seam for tests, which put a writer
// of their own in its place (a disk that fills up:
// tests/support/files/SimulatedFullDisk.h); the programs never do.
class DescriptorWriter {
public:
    // What the bytes are: a file's (AtomicFile) or a stream's (writeAll, for
    // stdout), which a test may keep on another disk.
    enum class Target { File, Stream };

    virtual ~DescriptorWriter() = default;
    // Writes all `size` bytes; false with errno set when it fails.
    virtual bool writeAll(int descriptor, const void* data, std::size_t size, Target target) = 0;
};

// The system's writer, which is in use unless another was put in its place.
DescriptorWriter& systemWriter();

// Puts `writer` in use for every later write of the process (nullptr: the
// system's again); returns the one that was in use.
DescriptorWriter* useDescriptorWriter(DescriptorWriter* writer);

} // namespace files
