#pragma once
// The driver of a real camera: a V4L2 video device (/dev/videoN) read through
// libv4l2, which converts the camera's own pixel formats (YUYV, MJPEG …) to
// RGB24 for us.
//
// The device is opened non-blocking and read through memory-mapped buffers.
// Every wait is a poll with a bounded timeout, so a camera that stops
// delivering, or is unplugged, costs at most that long and never freezes the
// window; an unplugged camera (ENODEV) closes the device for good.

#include "capture/CaptureDriver.h"

#include <linux/videodev2.h>

#include <cstddef>
#include <vector>

class V4l2Driver final : public CaptureDriver {
public:
    // The longest a grab waits for a new frame. A camera at 15 frames a second
    // has one ready within 67 ms; this leaves room for a slow exposure and
    // still keeps the window responsive.
    static constexpr int kGrabTimeoutMs = 250;
    // Buffers the camera fills in turn.
    static constexpr unsigned kBufferCount = 4;
    // The largest frame side we ask for or accept.
    static constexpr int kMaxSide = 8192;

    explicit V4l2Driver(QString devicePath);
    ~V4l2Driver() override;

    QString name() const override;
    bool connect() override;
    VideoFormat videoFormat() const override;
    bool setVideoFormat(const VideoFormat& format) override;
    bool grabFrame(TBitmap& frame) override;
    bool readyFrame(TBitmap& frame) override;
    bool lost() const override { return m_lost; }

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

    // ioctl through libv4l2, retried when a signal interrupts it; ENODEV marks
    // the camera as gone.
    bool control(unsigned long request, void* argument) const;
    bool readFormat();
    bool startStreaming();
    void stopStreaming();
    void closeDevice();
    // Takes one filled buffer if there is one; false when none is ready.
    bool dequeue(v4l2_buffer& buffer);
    void requeue(v4l2_buffer& buffer);
    // Drops every frame that is ready now, except that the newest one is kept
    // in `newest` when asked for. True when one was kept.
    bool drainReady(v4l2_buffer* newest);
    // The frame in a filled buffer, as a working image; false for a damaged
    // or short frame.
    bool convert(const v4l2_buffer& buffer, TBitmap& frame) const;
    std::vector<DriverControl> controlsOf(bool (*wanted)(std::uint32_t controlClass)) const;

    QString m_path;
    QString m_card;
    int m_fd = -1;
    mutable bool m_lost = false;
    bool m_streaming = false;
    v4l2_pix_format m_pix{};
    std::vector<Buffer> m_buffers;
};
