#pragma once
// The driver of a real camera: a V4L2 video device (/dev/videoN) read through
// libv4l2, which converts the camera's own pixel formats (YUYV, MJPEG …) to
// RGB24 for us.
//
// The device is opened non-blocking and read through memory-mapped buffers by
// a capture thread of the driver's own, which takes every frame as it comes and
// keeps the newest one, converted to a working image. The window's thread only
// picks that frame up: it never waits for the camera longer than one period of
// the frame tick, however slow the camera is, and never sees a frame that sat
// in a buffer while newer ones came. A camera that is unplugged (ENODEV) is
// closed at once, for good.
//
// The size a camera was granted is remembered per device, in the map the
// driver is given (the driver registry's): a connection after a disconnect
// asks for it again, as the camera itself may have gone back to its own size
// (libv4l2 scales in software; the device keeps the size it delivers, not the
// one we see). The map is used on the window's thread only.

#include "capture/CaptureDriver.h"

#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class V4l2Driver final : public CaptureDriver {
public:
    // The longest a grab waits for a frame it has not handed out yet: one
    // period of the frame tick (33 ms).
    static constexpr int kGrabWaitMs = 33;
    // The longest the first grab after connecting waits: a camera takes a few
    // hundred milliseconds to start streaming, and the frame tick has nothing
    // to show before its first frame.
    static constexpr int kFirstFrameWaitMs = 1000;
    // Buffers the camera fills in turn.
    static constexpr unsigned kBufferCount = 4;
    // The largest frame side we ask for or accept.
    static constexpr int kMaxSide = 8192;

    V4l2Driver(QString devicePath, GrantedSizes& grantedSizes);
    ~V4l2Driver() override;

    QString name() const override;
    bool connect() override;
    VideoFormat videoFormat() const override;
    bool setVideoFormat(const VideoFormat& format) override;
    bool grabFrame(TBitmap& frame) override;
    bool readyFrame(TBitmap& frame) override;
    bool lost() const override { return m_lost; }
    // An unplugged camera may be plugged in again at its device path.
    bool mayReturn() const override { return true; }
    std::uint64_t framesDelivered() const override;

    QStringList inputs() const override;
    int currentInput() const override;
    bool setInput(int index) override;
    std::vector<DriverControl> sourceControls() const override;
    std::vector<DriverControl> compressionControls() const override;
    bool setControl(std::uint32_t id, int value) override;
    std::vector<FrameSizeChoice> frameSizes() const override;
    bool setFrameSize(const FrameSizeChoice& choice) override;

private:
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    // ioctl through libv4l2 from the window's thread, retried when a signal
    // interrupts it; ENODEV marks the camera as gone. False once the device is
    // closed.
    bool control(unsigned long request, void* argument) const;
    // The same without the device lock: for the capture thread, and for the
    // window's thread while no capture thread runs.
    bool streamControl(unsigned long request, void* argument) const;
    bool readFormat();
    // Asks for RGB24 frames of the size; true when the camera took it.
    bool requestSize(std::int64_t width, std::int64_t height);
    // The key under which the granted size of this camera is remembered.
    std::string cameraKey() const;

    // Streaming and the capture thread, started by the first frame asked for.
    bool startCapture();
    void stopCapture();
    bool startStreaming();
    void stopStreaming();
    void closeDevice();
    // The capture thread: takes each filled buffer, keeps the newest frame.
    void captureLoop();
    // Takes one filled buffer if there is one; false when none is ready.
    bool dequeue(v4l2_buffer& buffer);
    void requeue(v4l2_buffer& buffer);
    // The frame in a filled buffer, as a working image; false for a damaged
    // or short frame.
    bool convert(const v4l2_buffer& buffer, TBitmap& frame) const;
    // After a capture thread stopped for good: joins it, and closes an
    // unplugged device.
    void endStoppedCapture();
    std::vector<DriverControl> controlsOf(bool (*wanted)(std::uint32_t controlClass)) const;

    QString m_path;
    GrantedSizes& m_grantedSizes;
    QString m_card;
    QString m_busInfo;
    // The capture thread closes an unplugged device at once; this lock keeps
    // the window's thread off the descriptor meanwhile.
    mutable std::mutex m_deviceMutex;
    int m_fd = -1;
    mutable std::atomic<bool> m_lost = false;
    bool m_streaming = false;
    v4l2_pix_format m_pix{};
    std::vector<Buffer> m_buffers;

    // Between the window's thread and the capture thread.
    std::thread m_captureThread;
    int m_wakeFd = -1; // an eventfd that tells the capture thread to end
    mutable std::mutex m_frameMutex;
    std::condition_variable m_frameArrived;
    TBitmap m_newest;                 // the newest frame the camera delivered
    std::uint64_t m_newestNumber = 0; // frames delivered since connect
    bool m_captureEnded = false;      // the capture thread has stopped for good
    std::chrono::steady_clock::time_point m_firstFrameDeadline; // see kFirstFrameWaitMs
    std::uint64_t m_grabbedNumber = 0; // the frame the last grab handed out
    std::uint64_t m_readyNumber = 0;   // the frame the live display got last
};
