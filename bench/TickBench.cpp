// One frame tick at 320 × 240 with the scripted camera, against the 33 ms
// period of the frame timer: without and with the live HSV skin detection, and
// beside it the frame path of the capture layer alone (grab, copy to the frame
// clipboard, take it back), which every tick pays.
#include "app/Application.h"
#include "app/CaptureWindow.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "capture/DriverRegistry.h"
#include "capture/FrameClipboard.h"
#include "support/capture/FakeDriver.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>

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
    driverRegistry::setBackEnds({fakeCameras({{0, FakeCamera{}}})});
    auto form = createMainForm();
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    form->CheckBox1->setChecked(state.range(0) != 0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        form->Timer1Timer(form->Timer1); // no event loop runs: only these ticks
    reportAgainstPeriod(state, start);
    form->Btn_STOPClick(form->Btn_STOP);
    form.reset();
    driverRegistry::setBackEnds(driverRegistry::platformBackEnds());
}
BENCHMARK(BM_Tick)->ArgName("liveHsv")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CaptureLayerFramePath(benchmark::State& state) {
    ensureApplication();
    driverRegistry::setBackEnds({fakeCameras({{0, FakeCamera{}}})});
    QWidget parent;
    const CaptureHandle window = createCaptureWindow("bench", 0, 0, 320, 240, &parent);
    window.driverConnect(0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        window.grabFrameNoStop();
        window.editCopy();
        benchmark::DoNotOptimize(frameClipboard::bitmap());
    }
    reportAgainstPeriod(state, start);
    driverRegistry::setBackEnds(driverRegistry::platformBackEnds());
}
BENCHMARK(BM_CaptureLayerFramePath)->Unit(benchmark::kMicrosecond);

} // namespace
