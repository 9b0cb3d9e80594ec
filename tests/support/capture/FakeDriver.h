#pragma once
// A scripted camera for tests and benchmarks: a camera back end of its own,
// put in place through DriverRegistry::setBackEnds(). The product never links it.
//
// Frame n (counted from 1 per driver) is a pattern whose top-left pixel holds
// n in its red and green bytes, so a test can tell a fresh frame from an old one.

#include "capture/CaptureDriver.h"
#include "capture/DriverRegistry.h"

#include <functional>
#include <map>
#include <memory>

// What one fake camera does. The size it delivers lives in the camera, as on
// a real device: it outlasts a reconnect.
struct FakeCamera {
    int width = 320; // the size it delivers until asked for another
    int height = 240;
    bool refusesFormat = false; // setVideoFormat() answers false and keeps the size
    int grantedWidth = 0;       // > 0: the size it grants whatever is asked for
    int grantedHeight = 0;
    bool deliversFrames = true; // false: connected, but no frame ever comes
    int framesBeforeLoss = -1;  // ≥ 0: unplugged after delivering this many frames
    bool hasCompression = false;
    // When set, frame n is what this draws, in place of the pattern.
    std::function<TBitmap(int width, int height, int n)> frames;
};

// What the fake cameras have seen, shared by every driver a factory makes.
struct FakeCameraLog {
    int connects = 0;
    int framesDelivered = 0;
    std::vector<int> formatRequests; // width then height of each setVideoFormat()
    std::vector<std::pair<std::uint32_t, int>> controlsSet;
};

class FakeDriver final : public CaptureDriver {
public:
    FakeDriver(std::shared_ptr<FakeCamera> camera, std::shared_ptr<FakeCameraLog> log);

    QString name() const override { return QStringLiteral("Fake camera"); }
    bool connect() override;
    VideoFormat videoFormat() const override;
    bool setVideoFormat(const VideoFormat& format) override;
    bool grabFrame(TBitmap& frame) override;
    // The live display shows the last frame again: it never counts as a new one.
    bool readyFrame(TBitmap& frame) override;
    bool lost() const override { return m_lost; }
    std::uint64_t framesDelivered() const override { return std::uint64_t(m_frames); }

    QStringList inputs() const override;
    int currentInput() const override { return m_input; }
    bool setInput(int index) override;
    std::vector<DriverControl> sourceControls() const override;
    std::vector<DriverControl> compressionControls() const override;
    bool setControl(std::uint32_t id, int value) override;
    std::vector<FrameSizeChoice> frameSizes() const override;
    bool setFrameSize(const FrameSizeChoice& choice) override;

    // The frame a fake camera of that size delivers as its frame number n
    // (unless the camera draws its own frames).
    static TBitmap pattern(int width, int height, int n);
    static void drawPattern(TBitmap& frame, int width, int height, int n);

private:
    void drawFrame(TBitmap& frame) const;

    std::shared_ptr<FakeCamera> m_camera;
    std::shared_ptr<FakeCameraLog> m_log;
    int m_frames = 0;
    int m_input = 0;
    bool m_lost = false;
    int m_brightness = 128;
    int m_quality = 75;
};

// A row for the registry's table: a fake camera at each given index, and none
// (the connection refused) at the others.
CaptureBackEnd fakeCameras(std::map<int, FakeCamera> cameras,
                           std::shared_ptr<FakeCameraLog> log = std::make_shared<FakeCameraLog>());
