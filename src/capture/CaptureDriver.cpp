/*
 * Makes the driver for an index: from the factory setFactory() stored, or else a V4l2Driver on
 * /dev/videoN.
 */
#include "capture/CaptureDriver.h"

#include "capture/V4l2Driver.h"

namespace {

DriverFactory& testFactory() {
    static DriverFactory factory;
    return factory;
}

} // namespace

namespace driverRegistry {

std::unique_ptr<CaptureDriver> makeDriver(int index) {
    // Checked before the factory is asked, so it never sees an index outside 0 … 9.
    if (index < 0 || index >= kDriverCount) return nullptr;
    if (testFactory()) return testFactory()(index);
    return std::make_unique<V4l2Driver>(QStringLiteral("/dev/video%1").arg(index));
}

void setFactory(DriverFactory factory) {
    testFactory() = std::move(factory);
}

void resetFactory() {
    testFactory() = nullptr;
}

} // namespace driverRegistry
