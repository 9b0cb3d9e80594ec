/*
 * Plays a capture driver without hardware. A FakeCamera says how the device behaves, and a
 * FakeCameraLog notes what was asked of it; both are shared, so they can outlive a driver.
 * grabFrame moves on to the next frame and counts it, while readyFrame draws the current one
 * again. fakeCameras wraps a set of such cameras as a back end that opens drivers by index.
 */
#include "support/capture/FakeDriver.h"

namespace {

constexpr std::uint32_t kBrightness = 1;
constexpr std::uint32_t kQuality = 2;

} // namespace

FakeDriver::FakeDriver(std::shared_ptr<FakeCamera> camera, std::shared_ptr<FakeCameraLog> log)
    : m_camera(std::move(camera)), m_log(std::move(log)) {}

bool FakeDriver::connect() {
    ++m_log->connects;
    return true;
}

VideoFormat FakeDriver::videoFormat() const {
    return rgb24Format(m_camera->width, m_camera->height);
}

bool FakeDriver::setVideoFormat(const VideoFormat& format) {
    // Noted before any check, so refused requests are in the log too, as two entries each: width,
    // then height.
    m_log->formatRequests.push_back(format.biWidth);
    m_log->formatRequests.push_back(format.biHeight);
    if (m_camera->refusesFormat || format.biWidth <= 0 || format.biHeight <= 0) return false;
    // A granted size above 0 wins over the one asked for, each side by itself: 640 by 480 with a
    // granted width of 320 and no granted height gives 320 by 480. The call still returns true, so
    // the caller must read videoFormat to learn the real size.
    m_camera->width = m_camera->grantedWidth > 0 ? m_camera->grantedWidth : format.biWidth;
    m_camera->height = m_camera->grantedHeight > 0 ? m_camera->grantedHeight : format.biHeight;
    return true;
}

bool FakeDriver::grabFrame(TBitmap& frame) {
    if (m_lost || !m_camera->deliversFrames) return false;
    // With framesBeforeLoss at 2, two frames arrive and the third call loses the camera for good;
    // 0 loses it on the first call, and a negative number never does.
    if (m_camera->framesBeforeLoss >= 0 && m_frames >= m_camera->framesBeforeLoss) {
        m_lost = true;
        return false;
    }
    ++m_frames;
    ++m_log->framesDelivered;
    drawFrame(frame);
    return true;
}

bool FakeDriver::readyFrame(TBitmap& frame) {
    // There is nothing to repeat before the first grab. The counter stays as it is, so the same
    // frame number is drawn.
    if (m_lost || m_frames == 0) return false;
    drawFrame(frame);
    return true;
}

void FakeDriver::drawFrame(TBitmap& frame) const {
    if (m_camera->frames)
        frame = m_camera->frames(m_camera->width, m_camera->height, m_frames);
    else
        drawPattern(frame, m_camera->width, m_camera->height, m_frames);
}

TBitmap FakeDriver::pattern(int width, int height, int n) {
    TBitmap frame;
    drawPattern(frame, width, height, n);
    return frame;
}

void FakeDriver::drawPattern(TBitmap& frame, int width, int height, int n) {
    // Drawn over the old frame when the size is the same, as a camera fills
    // the same buffer again.
    if (frame.width() != width || frame.height() != height) frame = TBitmap(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame.row(y);
        for (int x = 0; x < width; ++x) {
            // The sums wrap at a byte: x = 250 with n = 10 gives 4.
            row[3 * x] = std::uint8_t(x + n);     // blue
            row[3 * x + 1] = std::uint8_t(y + n); // green
            row[3 * x + 2] = std::uint8_t(x ^ y); // red
        }
    }
    // The corner pixel carries the frame number in red and green with blue at 0, so frame 5 gives
    // 0x0505. It repeats after 256 frames.
    if (width > 0 && height > 0) frame.setPixel(0, 0, (n & 0xFF) | (n & 0xFF) << 8);
}

QStringList FakeDriver::inputs() const {
    return {QStringLiteral("Camera 1"), QStringLiteral("Composite")};
}

bool FakeDriver::setInput(int index) {
    if (index < 0 || index >= inputs().size()) return false;
    m_input = index;
    return true;
}

std::vector<DriverControl> FakeDriver::sourceControls() const {
    DriverControl brightness;
    brightness.id = kBrightness;
    brightness.name = QStringLiteral("Brightness");
    brightness.maximum = 255;
    brightness.defaultValue = 128;
    brightness.value = m_brightness;
    return {brightness};
}

std::vector<DriverControl> FakeDriver::compressionControls() const {
    if (!m_camera->hasCompression) return {};
    DriverControl quality;
    quality.id = kQuality;
    quality.name = QStringLiteral("Compression Quality");
    quality.minimum = 1;
    quality.maximum = 100;
    quality.defaultValue = 75;
    quality.value = m_quality;
    return {quality};
}

bool FakeDriver::setControl(std::uint32_t id, int value) {
    // Logged even when the id turns out to be unknown; the value is stored without a range check.
    m_log->controlsSet.emplace_back(id, value);
    if (id == kBrightness)
        m_brightness = value;
    else if (id == kQuality && m_camera->hasCompression)
        m_quality = value;
    else
        return false;
    return true;
}

std::vector<FrameSizeChoice> FakeDriver::frameSizes() const {
    return {{QStringLiteral("YUYV 4:2:2"), 320, 240},
            {QStringLiteral("YUYV 4:2:2"), 640, 480},
            {QStringLiteral("Motion-JPEG"), 1280, 720}};
}

bool FakeDriver::setFrameSize(const FrameSizeChoice& choice) {
    // Goes through setVideoFormat, so refusals, granted sizes and the log apply here as well.
    return setVideoFormat(rgb24Format(choice.width, choice.height));
}

CaptureBackEnd fakeCameras(std::map<int, FakeCamera> cameras, std::shared_ptr<FakeCameraLog> log) {
    std::map<int, std::shared_ptr<FakeCamera>> devices;
    for (const auto& [index, camera] : cameras)
        devices[index] = std::make_shared<FakeCamera>(camera);
    return {QStringLiteral("Fake"),
            [devices = std::move(devices), log](int index) -> std::unique_ptr<CaptureDriver> {
                const auto found = devices.find(index);
                if (found == devices.end()) return nullptr;
                return std::make_unique<FakeDriver>(found->second, log);
            }};
}
