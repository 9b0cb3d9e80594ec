// One frame tick at 320 × 240 with the scripted camera, against the 33 ms
// period of the frame timer: without and with the live HSV skin detection, and
// beside it the frame path of the capture layer alone (grab, copy to the frame
// clipboard, take it back), which every tick pays.
#include "app/Application.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "capture/CaptureWindow.h"
#include "capture/FakeDriver.h"
#include "capture/FrameClipboard.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr double kPeriodMs = 33.0;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_tick";
    static char* argv[] = {name, nullptr};
    if (!TApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new TApplication(argc, argv); // lives to the end of the program
    }
}

// The share of the frame period one iteration takes.
void reportAgainstPeriod(benchmark::State& state)
{
    state.counters["of33ms"] = benchmark::Counter(double(state.iterations()) / (kPeriodMs / 1000.0),
                                                  benchmark::Counter::kIsRate |
                                                      benchmark::Counter::kInvert);
}

void BM_Tick(benchmark::State& state)
{
    ensureApplication();
    driverRegistry::setFactory(fakeCameras({{0, FakeCamera{}}}));
    auto form = createMainForm();
    form->Btn_PREVIEWClick(form->Btn_PREVIEW);
    form->CheckBox1->setChecked(state.range(0) != 0);
    for (auto _ : state) form->Timer1Timer(form->Timer1); // no event loop runs: only these ticks
    form->Btn_STOPClick(form->Btn_STOP);
    form.reset();
    driverRegistry::resetFactory();
    reportAgainstPeriod(state);
}
BENCHMARK(BM_Tick)->ArgName("liveHsv")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CaptureLayerFramePath(benchmark::State& state)
{
    ensureApplication();
    driverRegistry::setFactory(fakeCameras({{0, FakeCamera{}}}));
    QWidget parent;
    const CaptureHandle window = createCaptureWindow("bench", 0, 0, 320, 240, &parent);
    window.driverConnect(0);
    for (auto _ : state) {
        window.grabFrameNoStop();
        window.editCopy();
        benchmark::DoNotOptimize(frameClipboard::bitmap());
    }
    driverRegistry::resetFactory();
    reportAgainstPeriod(state);
}
BENCHMARK(BM_CaptureLayerFramePath)->Unit(benchmark::kMicrosecond);

} // namespace
