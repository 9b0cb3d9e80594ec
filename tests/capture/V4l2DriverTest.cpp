// The V4L2 driver on a machine without a camera, and on devices that cannot
// capture video. V4L2 is the Linux back end: other builds have no such driver.
#if defined(__linux__)
#include "CaptureFixture.h"

#include "capture/v4l2/V4l2Driver.h"

#include <QTemporaryFile>

namespace {

using V4l2WithoutCamera = CaptureFixture;

TEST_F(V4l2WithoutCamera, PreviewBehavesAsWithNoCamera) {
    if (anyVideoDevice()) GTEST_SKIP() << "this machine has a video device";

    form->Btn_PREVIEWClick(form->Btn_PREVIEW);

    QStringList attempts;
    for (int i = 0; i < 10; ++i)
        attempts << QStringLiteral("connect %1").arg(i);
    EXPECT_EQ(sent, attempts);
    EXPECT_EQ(driverIndex, 10);
    EXPECT_EQ(messages, QStringList{kConnectFailed});
    expectCapturing();
}

TEST(V4l2Driver, RefusesWhatIsNotAVideoCaptureDevice) {
    QTemporaryFile plainFile;
    ASSERT_TRUE(plainFile.open());
    for (const QString& path : {QStringLiteral("/dev/null"), QStringLiteral("/nonexistent/video0"),
                                plainFile.fileName()}) {
        SCOPED_TRACE(path.toStdString());
        GrantedSizes granted;
        V4l2Driver driver(path, granted);
        EXPECT_FALSE(driver.connect());
        // Unconnected, every operation fails at once and harmlessly.
        TBitmap frame;
        EXPECT_FALSE(driver.grabFrame(frame));
        EXPECT_FALSE(driver.readyFrame(frame));
        EXPECT_FALSE(driver.setVideoFormat(rgb24Format(320, 240)));
        EXPECT_TRUE(frame.empty());
        EXPECT_TRUE(driver.inputs().isEmpty());
        EXPECT_TRUE(driver.sourceControls().empty());
        EXPECT_TRUE(driver.frameSizes().empty());
    }
}

} // namespace

#endif
