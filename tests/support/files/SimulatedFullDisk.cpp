#include "support/files/SimulatedFullDisk.h"

#include <cerrno>

namespace files {

SimulatedFullDisk::SimulatedFullDisk(std::int64_t room, bool streams)
    : m_room(room), m_streams(streams), m_previous(useDescriptorWriter(this)) {}

SimulatedFullDisk::~SimulatedFullDisk() {
    useDescriptorWriter(m_previous);
}

bool SimulatedFullDisk::writeAll(int descriptor, const void* data, std::size_t size,
                                 Target target) {
    if (target == Target::File || m_streams) {
        // Threads write at once (a batch's results): the room is taken whole
        // or not at all.
        std::int64_t room = m_room.load();
        do {
            if (std::int64_t(size) > room) {
                errno = ENOSPC;
                return false;
            }
        } while (!m_room.compare_exchange_weak(room, room - std::int64_t(size)));
    }
    return m_previous->writeAll(descriptor, data, size, target);
}

} // namespace files
