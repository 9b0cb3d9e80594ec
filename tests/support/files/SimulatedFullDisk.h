#pragma once
// A disk that fills up, put in place of the system's writer
// (files::DescriptorWriter): while an instance lives, every write of this
// process through AtomicFile (and writeAll, unless `streams` is false: stdout
// then stays on another disk) fails with ENOSPC once `room` bytes in all
// have been written. A write that does not fit writes nothing.

#include "files/AtomicFile.h"

#include <atomic>
#include <cstdint>

namespace files {

class SimulatedFullDisk final : public DescriptorWriter {
public:
    explicit SimulatedFullDisk(std::int64_t room, bool streams = true);
    ~SimulatedFullDisk() override;
    SimulatedFullDisk(const SimulatedFullDisk&) = delete;
    SimulatedFullDisk& operator=(const SimulatedFullDisk&) = delete;

    bool writeAll(int descriptor, const void* data, std::size_t size, Target target) override;

private:
    std::atomic<std::int64_t> m_room;
    const bool m_streams;
    DescriptorWriter* m_previous;
};

} // namespace files
