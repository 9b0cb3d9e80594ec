#pragma once
// Between the interposed system calls (Interpose.cpp) and the emulated devices
// (EmulatedCamera.cpp). Each call answers true when it handled the call (the
// path or descriptor is emulated), with the result and errno set as the system
// call would; false sends the call on to the system.

#include <sys/types.h>

#include <cstddef>

namespace emucam::calls {

// False while no scenario is installed: every call goes straight through.
bool active();

bool open(const char* path, int flags, int& result);
bool close(int fd, int& result);
bool ioctl(int fd, unsigned long request, void* argument, int& result);
bool mmap(std::size_t length, int fd, off_t offset, void*& result);
bool munmap(void* address, int& result);

} // namespace emucam::calls

namespace emucam::real {

// The system's own close, for the emulator's own descriptors.
int close(int fd);

} // namespace emucam::real
