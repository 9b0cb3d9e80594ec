#include "capture/DriverRegistry.h"

#ifdef QUORVANE_CAPTURE_V4L2
#include "capture/v4l2/V4l2Driver.h"
#endif

DriverRegistry::DriverRegistry() : m_backEnds(platformBackEnds()) {}

// One row per back end: video files on every platform, each camera back end
// behind the switch the build sets for it on the platforms that have it
// (src/capture/CMakeLists.txt).
std::vector<CaptureBackEnd> DriverRegistry::platformBackEnds() {
    return {
        {QStringLiteral("Video file"),
         [this](int index) -> std::unique_ptr<CaptureDriver> {
             if (index != 0 || m_videoFile.isEmpty()) return nullptr;
             return videoFiles::player(m_videoFile, m_playbackOptions);
         },
         true},
#ifdef QUORVANE_CAPTURE_V4L2
        {QStringLiteral("V4L2"),
         [sizes = &m_grantedSizes](int index) {
             // Driver index N is the video device /dev/videoN.
             return std::make_unique<V4l2Driver>(QStringLiteral("/dev/video%1").arg(index), *sizes);
         }},
#endif
    };
}

void DriverRegistry::setBackEnds(std::vector<CaptureBackEnd> table) {
    m_backEnds = std::move(table);
}

std::unique_ptr<CaptureDriver> DriverRegistry::connectDriver(int index) const {
    if (index < 0 || index >= kDriverCount) return nullptr;
    for (const CaptureBackEnd& backEnd : m_backEnds) {
        if (!backEnd.makeDriver || backEnd.playsVideoFile != !m_videoFile.isEmpty()) continue;
        std::unique_ptr<CaptureDriver> driver = backEnd.makeDriver(index);
        if (!driver) continue;
        if (driver->connect()) return driver;
    }
    return nullptr;
}
