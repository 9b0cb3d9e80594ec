// The V4L2 driver against the emulated camera, through libv4l2 and its own
// format conversion: negotiation, fresh frames, stalls, unplugging, metadata
// nodes, refusals and what the dialogs show.
#include "EmulatedCameraFixture.h"

#include "capture/v4l2/V4l2Driver.h"

#include <QSize>
#include <QThread>

#include <linux/videodev2.h>

namespace {

using V4l2Emulated = EmulatedCameraTest;

// What a camera grants when asked for 320 × 240, and that its frames show the
// picture at that size.
struct NegotiationCase {
    const char* name;
    const char* formats; // the scenario's format lines
    int width, height;   // the size granted for 320 × 240
    int deviceWidth;     // what the device itself then delivers
    double tolerance;    // the format's own loss, as a mean difference per channel
};

class Negotiation : public V4l2Emulated, public testing::WithParamInterface<NegotiationCase> {};

TEST_P(Negotiation, GrantsASizeAndShowsThePicturesColoursAtIt) {
    const NegotiationCase& c = GetParam();
    use(std::string("node /dev/video0\n") + c.formats + "picture PHOTO\nfps 60\n");
    V4l2Driver driver(QStringLiteral("/dev/video0"), registry.grantedSizes());
    ASSERT_TRUE(driver.connect());

    EXPECT_TRUE(driver.setVideoFormat(rgb24Format(320, 240)));
    const VideoFormat granted = driver.videoFormat();
    EXPECT_EQ(granted.biWidth, c.width);
    EXPECT_EQ(granted.biHeight, c.height);
    EXPECT_EQ(granted.biBitCount, 24);
    EXPECT_EQ(emucam::stats("/dev/video0").width, c.deviceWidth);

    TBitmap frame;
    ASSERT_TRUE(driver.grabFrame(frame));
    ASSERT_EQ(frame.width(), c.width);
    ASSERT_EQ(frame.height(), c.height);
    const int n = emucam::frameNumber(frame);
    ASSERT_GT(n, 0);
    if (c.deviceWidth == c.width) {
        EXPECT_LT(meanDifference(frame, emucam::framePicture(node(), n, c.width, c.height)),
                  c.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, Negotiation,
    testing::Values(NegotiationCase{"Rgb24", "format RGB3 320x240 640x480\n", 320, 240, 320, 0.5},
                    NegotiationCase{"Yuyv", "format YUYV 640x480 320x240\n", 320, 240, 320, 6},
                    NegotiationCase{"MjpegOnly", "format MJPG 640x480 320x240\n", 320, 240, 320, 6},
                    NegotiationCase{"YuyvOnly640x480", "format YUYV 640x480\n", 320, 240, 640, 0},
                    NegotiationCase{"HdWebcam",
                                    "format MJPG 1280x720 640x480\nformat YUYV 1280x720 640x480\n",
                                    320, 240, 640, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(V4l2Emulated, AGrantedSizeOutlastsTheReconnect) {
    // Libv4l2 scales the camera's 640 × 480 to 320 × 240; the device itself
    // keeps delivering 640 × 480, which a new connection reads back.
    use("node /dev/video0\nformat YUYV 640x480\n");
    {
        V4l2Driver first(QStringLiteral("/dev/video0"), registry.grantedSizes());
        ASSERT_TRUE(first.connect());
        EXPECT_EQ(first.videoFormat().biWidth, 640);
        ASSERT_TRUE(first.setVideoFormat(rgb24Format(320, 240)));
    }
    V4l2Driver second(QStringLiteral("/dev/video0"), registry.grantedSizes());
    ASSERT_TRUE(second.connect());
    EXPECT_EQ(second.videoFormat().biWidth, 320);
    EXPECT_EQ(second.videoFormat().biHeight, 240);
    TBitmap frame;
    ASSERT_TRUE(second.grabFrame(frame));
    EXPECT_EQ(frame.width(), 320);

    // Another camera at the same path starts from its own size.
    use("node /dev/video0\nformat YUYV 640x480\n");
    V4l2Driver third(QStringLiteral("/dev/video0"), registry.grantedSizes());
    ASSERT_TRUE(third.connect());
    EXPECT_EQ(third.videoFormat().biWidth, 640);
}

TEST_F(V4l2Emulated, ARefusedFormatLeavesTheCamerasOwn) {
    use("node /dev/video0\nformat YUYV 640x480 320x240\nrefuse-format\n");
    V4l2Driver driver(QStringLiteral("/dev/video0"), registry.grantedSizes());
    ASSERT_TRUE(driver.connect());
    EXPECT_FALSE(driver.setVideoFormat(rgb24Format(320, 240)));
    EXPECT_EQ(driver.videoFormat().biWidth, 640);
    TBitmap frame;
    EXPECT_TRUE(driver.grabFrame(frame));
    EXPECT_EQ(frame.width(), 640);
}

TEST_F(V4l2Emulated, AGrabGivesTheNewestFrameNeverABufferedOne) {
    use("node /dev/video0\nformat YUYV 320x240\nfps 50\n");
    V4l2Driver driver(QStringLiteral("/dev/video0"), registry.grantedSizes());
    ASSERT_TRUE(driver.connect());
    TBitmap frame;
    ASSERT_TRUE(driver.grabFrame(frame));
    int last = emucam::frameNumber(frame);
    for (int round = 0; round < 3; ++round) {
        // Long enough for every buffer to fill and frames to be dropped.
        QThread::msleep(200);
        const int due = emucam::stats("/dev/video0").framesDue;
        ASSERT_TRUE(driver.grabFrame(frame));
        const int n = emucam::frameNumber(frame);
        // Never a frame that waited in a buffer: newer than every frame the
        // buffers could have held since the last grab. How close it comes to
        // the clock depends on the capture thread getting the processor: on a
        // loaded machine (a sanitizer build) it may lag by a queue's worth.
        EXPECT_GT(n, last + int(V4l2Driver::kBufferCount)) << "an old frame from a buffer";
        EXPECT_GE(n, due - 1 - int(V4l2Driver::kBufferCount));
        last = n;
    }
    // The live display gets the newest frame too, without waiting.
    QThread::msleep(100);
    const int due = emucam::stats("/dev/video0").framesDue;
    ASSERT_TRUE(driver.readyFrame(frame));
    EXPECT_GE(emucam::frameNumber(frame), due - 1 - int(V4l2Driver::kBufferCount));
}

TEST_F(V4l2Emulated, AStalledCameraHoldsAGrabNoLongerThanAFramePeriod) {
    use("node /dev/video0\nformat YUYV 320x240\nfps 60\nstall-after 3\n");
    V4l2Driver driver(QStringLiteral("/dev/video0"), registry.grantedSizes());
    ASSERT_TRUE(driver.connect());
    TBitmap frame;
    int frames = 0;
    for (int i = 0; i < 10 && frames < 3; ++i)
        frames += driver.grabFrame(frame) ? 1 : 0;
    ASSERT_EQ(emucam::frameNumber(frame), 3);

    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(driver.grabFrame(frame));
        // The bound is one frame period of the tick; the rest is slack for a
        // loaded machine, well below the old quarter of a second.
        EXPECT_LT(millisecondsSince(start), V4l2Driver::kGrabWaitMs + 60);
    }
    EXPECT_EQ(emucam::frameNumber(frame), 3); // untouched
    EXPECT_FALSE(driver.lost());
}

TEST_F(V4l2Emulated, AnUnpluggedCameraIsClosedAtOnceAndEveryCallFailsHarmlessly) {
    use("node /dev/video0\nformat MJPG 320x240\nfps 60\nunplug-after 3\ncontrols brightness\n");
    V4l2Driver driver(QStringLiteral("/dev/video0"), registry.grantedSizes());
    ASSERT_TRUE(driver.connect());
    TBitmap frame;
    ASSERT_TRUE(driver.grabFrame(frame));

    // Unplugged by the fourth frame; the driver's own thread notices and lets
    // the device go, with no call from the window.
    const auto start = std::chrono::steady_clock::now();
    while (emucam::stats("/dev/video0").openFiles > 0 && millisecondsSince(start) < 2000)
        QThread::msleep(5);
    EXPECT_EQ(emucam::stats("/dev/video0").openFiles, 0);
    EXPECT_TRUE(driver.lost());

    // The last frame taken before is still handed out once; then nothing.
    // Which one that is depends on how far the capture thread had come when
    // the device went (at most the third).
    const int first = emucam::frameNumber(frame);
    driver.grabFrame(frame);
    EXPECT_GE(emucam::frameNumber(frame), first);
    EXPECT_LE(emucam::frameNumber(frame), 3);
    const int dequeues = emucam::stats("/dev/video0").dequeues;
    const TBitmap last = frame;
    for (int i = 0; i < 5; ++i) {
        const auto call = std::chrono::steady_clock::now();
        EXPECT_FALSE(driver.grabFrame(frame));
        EXPECT_FALSE(driver.readyFrame(frame));
        EXPECT_LT(millisecondsSince(call), 20); // no wait for what will never come
    }
    EXPECT_EQ(frame, last);
    EXPECT_FALSE(driver.setVideoFormat(rgb24Format(320, 240)));
    EXPECT_TRUE(driver.sourceControls().empty());
    EXPECT_EQ(emucam::stats("/dev/video0").dequeues, dequeues); // the dead device is left alone
}

TEST_F(V4l2Emulated, AMetadataNodeIsPassedOverForTheCaptureNodeBehindIt) {
    use("node /dev/video0 metadata\nnode /dev/video1\nformat YUYV 320x240\n"
        "node /dev/video2 metadata\n");
    EXPECT_EQ(registry.connectDriver(0), nullptr);
    EXPECT_EQ(emucam::stats("/dev/video0").openFiles, 0); // looked at, and closed again
    const auto driver = registry.connectDriver(1);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->name(), QStringLiteral("Emulated Camera"));
    EXPECT_EQ(registry.connectDriver(2), nullptr);
}

TEST_F(V4l2Emulated, ACameraThatRefusesToStreamGivesNoFrameAndNoHang) {
    use("node /dev/video0\nformat YUYV 320x240\nrefuse-stream\n");
    V4l2Driver driver(QStringLiteral("/dev/video0"), registry.grantedSizes());
    ASSERT_TRUE(driver.connect()); // it opens, but will not stream
    TBitmap frame;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver.grabFrame(frame));
    EXPECT_FALSE(driver.readyFrame(frame));
    EXPECT_LT(millisecondsSince(start), 50);
    EXPECT_TRUE(frame.empty());
    EXPECT_FALSE(driver.lost());
}

TEST_F(V4l2Emulated, TheDialogsSeeTheInputsControlsAndSizesTheCameraReports) {
    use("node /dev/video0\ncard Desk Camera\nformat MJPG 1280x720 640x480\n"
        "format YUYV 640x480 320x240\ninput Camera 1\ninput Composite\n"
        "controls brightness contrast powerline quality\n");
    V4l2Driver driver(QStringLiteral("/dev/video0"), registry.grantedSizes());
    ASSERT_TRUE(driver.connect());
    EXPECT_EQ(driver.name(), QStringLiteral("Desk Camera"));

    EXPECT_EQ(driver.inputs(), (QStringList{"Camera 1", "Composite"}));
    EXPECT_EQ(driver.currentInput(), 0);
    EXPECT_TRUE(driver.setInput(1));
    EXPECT_EQ(driver.currentInput(), 1);

    const std::vector<DriverControl> source = driver.sourceControls();
    ASSERT_EQ(source.size(), 3u);
    EXPECT_EQ(source[0].name, QStringLiteral("Brightness"));
    EXPECT_EQ(source[0].kind, DriverControl::Kind::Integer);
    EXPECT_EQ(source[0].maximum, 255);
    EXPECT_EQ(source[0].value, 128);
    EXPECT_EQ(source[1].name, QStringLiteral("Contrast"));
    EXPECT_EQ(source[2].kind, DriverControl::Kind::Menu);
    EXPECT_EQ(source[2].menuItems, (QStringList{"Disabled", "50 Hz", "60 Hz"}));
    EXPECT_TRUE(driver.setControl(V4L2_CID_BRIGHTNESS, 200));
    EXPECT_EQ(driver.sourceControls()[0].value, 200);
    EXPECT_FALSE(driver.setControl(V4L2_CID_BRIGHTNESS, 999));

    const std::vector<DriverControl> compression = driver.compressionControls();
    ASSERT_EQ(compression.size(), 1u);
    EXPECT_EQ(compression[0].name, QStringLiteral("Compression Quality"));

    // Libv4l2 adds the RGB and YUV formats it converts to; the camera's own
    // come first, with their sizes.
    const std::vector<FrameSizeChoice> sizes = driver.frameSizes();
    ASSERT_GE(sizes.size(), 4u);
    EXPECT_EQ(sizes[0].pixelFormat, QStringLiteral("Motion-JPEG"));
    EXPECT_EQ(QSize(sizes[0].width, sizes[0].height), QSize(1280, 720));
    EXPECT_EQ(QSize(sizes[1].width, sizes[1].height), QSize(640, 480));
    EXPECT_EQ(sizes[2].pixelFormat, QStringLiteral("YUYV 4:2:2"));
    EXPECT_EQ(QSize(sizes[3].width, sizes[3].height), QSize(320, 240));
    ASSERT_TRUE(driver.setFrameSize(sizes[0]));
    EXPECT_EQ(driver.videoFormat().biWidth, 1280);
}

} // namespace
