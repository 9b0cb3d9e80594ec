// The V4L2 driver against the emulated camera, through libv4l2 and its own
// format conversion: negotiation, fresh frames, stalls, unplugging, metadata
// nodes, refusals and what the dialogs show.
#include "EmulatedCameraFixture.h"

#include "capture/v4l2/V4l2Driver.h"

#include <QThread>

#include <linux/videodev2.h>

namespace {

using V4l2Emulated = EmulatedCameraTest;

// What a camera grants when asked for 320 × 240, and that its frames show the
// picture at that size.
struct NegotiationCase {
    const char* name;
    const char* formats;  // the scenario's format lines
    int width, height;    // the size granted for 320 × 240
    int deviceWidth;      // what the device itself then delivers
    double tolerance;     // the format's own loss, as a mean difference per channel
};

class Negotiation : public V4l2Emulated, public testing::WithParamInterface<NegotiationCase> {};

TEST_P(Negotiation, GrantsASizeAndShowsThePicturesColoursAtIt) {
    const NegotiationCase& c = GetParam();
    use(std::string("node /dev/video0\n") + c.formats + "picture PHOTO\nfps 60\n");
    V4l2Driver driver(QStringLiteral("/dev/video0"));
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
    testing::Values(
        NegotiationCase{"Rgb24", "format RGB3 320x240 640x480\n", 320, 240, 320, 0.5},
        NegotiationCase{"Yuyv", "format YUYV 640x480 320x240\n", 320, 240, 320, 6},
        NegotiationCase{"MjpegOnly", "format MJPG 640x480 320x240\n", 320, 240, 320, 6},
        NegotiationCase{"YuyvOnly640x480", "format YUYV 640x480\n", 320, 240, 640, 0},
        NegotiationCase{"HdWebcam", "format MJPG 1280x720 640x480\nformat YUYV 1280x720 640x480\n",
                        320, 240, 640, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
