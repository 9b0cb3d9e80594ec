// One frame tick at 320 × 240 with the scripted camera, against the 33 ms
// period of the frame timer: without and with the live HSV skin detection, and
// beside it the frame path of the capture layer alone (grab, copy to the frame
// clipboard, take it back), which every tick pays.
//
// Then the same tick with the real V4L2 back end on the emulated camera
// (through libv4l2): a 640 × 480 YUYV camera, whose frames libv4l2 converts
// (and scales to the 320 × 240 asked for) on the driver's capture thread, and
// a 320 × 240 RGB24 camera; and how many frames a second the window shows
// while such a camera delivers 30.
#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/HeadFollower.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "capture/DriverRegistry.h"
#include "capture/FrameClipboard.h"
#include "support/capture/FakeDriver.h"
#include "support/emucam/EmulatedCamera.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <set>
#include <string>

namespace {

constexpr double kPeriodMs = 33.0;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_tick";
    static char* argv[] = {name, nullptr};
    if (!TApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new TApplication(argc, argv); // lives to the end of the program
    }
}

// The share of the frame period one iteration took, in per cent, by the
// wall clock: a tick holds up the window for that long.
void reportAgainstPeriod(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["pctOf33ms"] = 100.0 * ms / double(state.iterations()) / kPeriodMs;
}

void BM_Tick(benchmark::State& state) {
    ensureApplication();
    auto form = createMainForm();
    form->drivers().setBackEnds({fakeCameras({{0, FakeCamera{}}})});
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    form->CheckBox1->setChecked(state.range(0) != 0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        form->Timer1Timer(form->Timer1); // no event loop runs: only these ticks
    reportAgainstPeriod(state, start);
    form->Btn_STOPClick(form->Btn_STOP);
    form.reset();
}
BENCHMARK(BM_Tick)->ArgName("liveHsv")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CaptureLayerFramePath(benchmark::State& state) {
    ensureApplication();
    DriverRegistry drivers;
    drivers.setBackEnds({fakeCameras({{0, FakeCamera{}}})});
    FrameClipboard clipboard;
    QWidget parent;
    const CaptureHandle window =
        createCaptureWindow("bench", 0, 0, 320, 240, &parent, drivers, clipboard);
    window.driverConnect(0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        window.grabFrameNoStop();
        window.editCopy();
        benchmark::DoNotOptimize(clipboard.bitmap());
    }
    reportAgainstPeriod(state, start);
}
BENCHMARK(BM_CaptureLayerFramePath)->Unit(benchmark::kMicrosecond);

const char* const kEmulatedCameras[] = {
    "node /dev/video0\nformat YUYV 640x480\nfps 30\npicture " QUORVANE_TEST_DATA
    "/photos/grace_hopper-320x240.bmp\n",
    "node /dev/video0\nformat RGB3 320x240\nfps 30\npicture " QUORVANE_TEST_DATA
    "/photos/grace_hopper-320x240.bmp\n",
};

void useEmulatedCamera(int which) {
    emucam::Scenario scenario;
    std::string error;
    emucam::parseScenario(kEmulatedCameras[which], "/", scenario, error);
    emucam::install(scenario);
}

// One tick on the window's thread, the event loop run between ticks for the
// frame period so that the camera delivers as it would; only the tick is timed.
void BM_TickOnEmulatedCamera(benchmark::State& state) {
    ensureApplication();
    useEmulatedCamera(int(state.range(0)));
    auto form = createMainForm();
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    form->Timer1->stop();
    form->CheckBox1->setChecked(state.range(1) != 0);
    double tickMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTest::qWait(int(kPeriodMs));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        form->Timer1Timer(form->Timer1);
        form->Timer1->stop();
        tickMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    state.counters["pctOf33ms"] = 100.0 * tickMs / double(state.iterations()) / kPeriodMs;
    form->Btn_STOPClick(form->Btn_STOP);
    form.reset();
    emucam::uninstall();
}
BENCHMARK(BM_TickOnEmulatedCamera)
    ->ArgNames({"camera", "liveHsv"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

// The window as it runs: Preview, then two seconds of its own timers. Counts
// the distinct frames the capture window showed, and those the ticks put into
// sourceBitmap, per second, while the camera delivers 30; with following the
// head on, also the frames followed per second and the detection's time.
void BM_FramesShownPerSecond(benchmark::State& state) {
    ensureApplication();
    for (auto _ : state) {
        useEmulatedCamera(int(state.range(0)));
        auto form = createMainForm();
        form->CheckBox1->setChecked(state.range(1) != 0);
        form->headFollower()->setFollowing(state.range(2) != 0);
        form->Btn_PREVIEWClick(form->Btn_PREVIEW);
        QTest::qWait(300); // the stream starts
        const int followedBefore = form->headFollower()->framesFollowed();
        std::set<int> shown, ticked;
        QElapsedTimer clock;
        clock.start();
        const int due = emucam::stats("/dev/video0").framesDue;
        while (clock.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            shown.insert(emucam::frameNumber(hCaptureWnd.window()->shownPicture()));
            ticked.insert(emucam::frameNumber(*form->sourceBitmap));
        }
        const double seconds = double(clock.elapsed()) / 1000.0;
        state.counters["cameraFps"] = (emucam::stats("/dev/video0").framesDue - due) / seconds;
        state.counters["shownFps"] = double(shown.size()) / seconds;
        state.counters["tickFps"] = double(ticked.size()) / seconds;
        if (state.range(2) != 0) {
            HeadFollower& follower = *form->headFollower();
            state.counters["followedFps"] =
                double(follower.framesFollowed() - followedBefore) / seconds;
            state.counters["detectMs"] = follower.rates().detectionMs;
        }
        form->Btn_STOPClick(form->Btn_STOP);
        form.reset();
        emucam::uninstall();
    }
}
BENCHMARK(BM_FramesShownPerSecond)
    ->ArgNames({"camera", "liveHsv", "follow"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
