// The whole program, start to end, as the entry runs it.
#include "app/Quorvane.h"
#include "app/Unit1.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <cstdlib>

namespace {

int run(const std::function<void()>& started) {
    char name[] = "quorvane";
    char* argv[] = {name, nullptr};
    int argc = 1;
    return runQuorvane(argc, argv, started);
}

TEST(Program, ExitButtonEndsWithCodeZero) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    bool released = false;
    const int code = run([&] {
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        released = !Form1->sourceBitmap && !Form1->workBitmap;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(released);
}

TEST(Program, CloseBoxEndsWithCodeZero) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_EQ(run([] { Form1->close(); }), 0);
}

TEST(Program, WithoutADisplaySaysSoAndStops) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(name);
    testing::internal::CaptureStderr();
    const int code = run([] { ADD_FAILURE() << "the window started"; });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("no display"), std::string::npos) << said;
}

} // namespace
