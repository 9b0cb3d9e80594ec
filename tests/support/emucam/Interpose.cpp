// The system calls a V4L2 program makes on a video device, taken here before
// libc sees them: libv4l2 makes them all through syscall(), other programs
// through open, ioctl, mmap … Calls on what is not an emulated device go on to
// the next definition (libc, or a sanitizer's interceptor in front of it).
#include "DeviceCalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace {

// Each wrapper here first asks the matching handler in emucam::calls whether the call belongs to
// an emulated device. A handler that returns true has taken the call, and the wrapper returns the
// result it filled in; on false the arguments go on unchanged to the definition that dlsym finds
// after this one. syscall() and the named functions share the same handlers, so a descriptor
// opened by one route can be used by the other. While calls::active() is false no handler is
// asked.
template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using SyscallFunction = long (*)(long, long, long, long, long, long, long);
using OpenFunction = int (*)(const char*, int, ...);
using OpenatFunction = int (*)(int, const char*, int, ...);
using CloseFunction = int (*)(int);
using IoctlFunction = int (*)(int, unsigned long, ...);
using MmapFunction = void* (*)(void*, size_t, int, int, int, off_t);
using MunmapFunction = int (*)(void*, size_t);

// The lookup runs once, on the first forwarded call, and the static keeps the pointer for later
// ones.
SyscallFunction nextSyscall() {
    static const auto function = next<SyscallFunction>("syscall");
    return function;
}

// A mode follows the flags only when a file may be created.
mode_t modeArgument(int flags, va_list& arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
}

// The test of active() comes first, so calls::open is not reached while the emulation is inactive;
// result counts only when this returns true.
bool openEmulated(const char* path, int flags, int& result) {
    return emucam::calls::active() && emucam::calls::open(path, flags, result);
}

} // namespace

// Goes straight to the next close, so a caller can close a real descriptor without passing through
// the close() wrapper below and its handler again.
int emucam::real::close(int fd) {
    static const auto function = next<CloseFunction>("close");
    return function(fd);
}

extern "C" {

// The noexcept agrees with glibc's declaration, as on ioctl, mmap and munmap; open, openat and
// close are cancellation points and go without it.
long syscall(long number, ...) noexcept {
    va_list arguments;
    va_start(arguments, number);
    // How many arguments follow depends on the call number, so six are read, the most a Linux
    // system call takes, and all six are passed on.
    long a[6];
    for (long& argument : a)
        argument = va_arg(arguments, long);
    va_end(arguments);

    if (emucam::calls::active()) {
        int result = 0;
        void* address = nullptr;
        switch (number) {
        case SYS_open:
            if (emucam::calls::open(reinterpret_cast<const char*>(a[0]), int(a[1]), result))
                return result;
            break;
        case SYS_openat:
            // Only paths relative to the working directory are offered to the emulation. The cast
            // to int restores AT_FDCWD whatever the upper half of the long holds. For openat the
            // path is a[1] and the flags a[2], one place later than for open.
            if (int(a[0]) == AT_FDCWD &&
                emucam::calls::open(reinterpret_cast<const char*>(a[1]), int(a[2]), result))
                return result;
            break;
        case SYS_close:
            if (emucam::calls::close(int(a[0]), result)) return result;
            break;
        case SYS_ioctl:
            if (emucam::calls::ioctl(int(a[0]), static_cast<unsigned long>(a[1]),
                                     reinterpret_cast<void*>(a[2]), result))
                return result;
            break;
        case SYS_mmap:
            // The handler gets length, descriptor and offset (a[1], a[4], a[5]); the address hint,
            // protection and flags matter only to a forwarded call.
            if (emucam::calls::mmap(size_t(a[1]), int(a[4]), off_t(a[5]), address))
                return reinterpret_cast<long>(address);
            break;
        case SYS_munmap:
            if (emucam::calls::munmap(reinterpret_cast<void*>(a[0]), result)) return result;
            break;
        default:
            break;
        }
    }
    // Reached for any other call number, and for the cases above whose handler declined.
    return nextSyscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    int result = 0;
    if (openEmulated(path, flags, result)) return result;
    static const auto function = next<OpenFunction>("open");
    return function(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    int result = 0;
    if (openEmulated(path, flags, result)) return result;
    static const auto function = next<OpenFunction>("open64");
    // The mode is passed on every time; it is 0 when the caller gave none.
    return function(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    int result = 0;
    if (directory == AT_FDCWD && openEmulated(path, flags, result)) return result;
    static const auto function = next<OpenatFunction>("openat");
    return function(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    int result = 0;
    if (directory == AT_FDCWD && openEmulated(path, flags, result)) return result;
    static const auto function = next<OpenatFunction>("openat64");
    return function(directory, path, flags, mode);
}

int close(int fd) {
    int result = 0;
    if (emucam::calls::active() && emucam::calls::close(fd, result)) return result;
    return emucam::real::close(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    // Read as a pointer whatever the request, and forwarded as it came.
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    int result = 0;
    if (emucam::calls::active() && emucam::calls::ioctl(fd, request, argument, result))
        return result;
    static const auto function = next<IoctlFunction>("ioctl");
    return function(fd, request, argument);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) noexcept {
    void* result = nullptr;
    // Anonymous mappings, which usually carry descriptor -1, skip the emulation.
    if (fd >= 0 && emucam::calls::active() && emucam::calls::mmap(length, fd, offset, result))
        return result;
    static const auto function = next<MmapFunction>("mmap");
    return function(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd,
             off_t offset) noexcept {
    // Going through mmap above keeps the emulation test in one place.
    return mmap(address, length, protection, flags, fd, offset);
}

int munmap(void* address, size_t length) noexcept {
    int result = 0;
    // A mapping is recognised by its address alone; the length is used only when the call is
    // forwarded.
    if (emucam::calls::active() && emucam::calls::munmap(address, result)) return result;
    static const auto function = next<MunmapFunction>("munmap");
    return function(address, length);
}

} // extern "C"
