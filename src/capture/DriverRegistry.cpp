#include "capture/DriverRegistry.h"

#ifdef QUORVANE_CAPTURE_V4L2
#include "capture/v4l2/V4l2Driver.h"
#endif

namespace driverRegistry {

namespace {

std::vector<CaptureBackEnd>& table() {
    static std::vector<CaptureBackEnd> rows = platformBackEnds();
    return rows;
}

} // namespace

// One row per back end, each behind the switch the build sets for it on the
// platforms that have it (src/capture/CMakeLists.txt).
std::vector<CaptureBackEnd> platformBackEnds() {
    return {
#ifdef QUORVANE_CAPTURE_V4L2
        {QStringLiteral("V4L2"),
         [](int index) {
             // Driver index N is the video device /dev/videoN.
             return std::make_unique<V4l2Driver>(QStringLiteral("/dev/video%1").arg(index));
         }},
#endif
    };
}

const std::vector<CaptureBackEnd>& backEnds() {
    return table();
}

void setBackEnds(std::vector<CaptureBackEnd> rows) {
    table() = std::move(rows);
}

std::unique_ptr<CaptureDriver> connectDriver(int index) {
    if (index < 0 || index >= kDriverCount) return nullptr;
    for (const CaptureBackEnd& backEnd : table()) {
        if (!backEnd.makeDriver) continue;
        std::unique_ptr<CaptureDriver> driver = backEnd.makeDriver(index);
        if (driver && driver->connect()) return driver;
    }
    return nullptr;
}

} // namespace driverRegistry
