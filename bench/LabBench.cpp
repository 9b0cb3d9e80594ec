// The lab at 1920 × 1080: the time from a slider move to the new Image2 on
// screen (the rule run with the lab's bounds into workBitmap, Image2 given
// the result and repainted), against the 33 ms a frame of smooth dragging at
// 30 per second allows. Beside it, the same with a ground-truth mask held, so
// that every move also scores the result; and the button's own run with the
// defaults as the peer.
#include "app/Application.h"
#include "app/ImageContextMenu.h"
#include "app/LabWindow.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "imaging/PixelRules.h"
#include "support/imaging/TestPictures.h"

#include <benchmark/benchmark.h>

#include <QPushButton>
#include <QSlider>

#include <chrono>

namespace {

constexpr double kFrameMs = 33.0;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_lab";
    static char* argv[] = {name, nullptr};
    if (!TApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new TApplication(argc, argv); // lives to the end of the program
    }
}

void reportAgainstFrame(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["pctOf33ms"] = 100.0 * ms / double(state.iterations()) / kFrameMs;
}

const char* const kCommands[] = {"hsv", "crcb", "bw", "edge"};

// Arguments: the rule (index into kCommands), and 1 to hold a mask.
void BM_SliderMoveToImage2(benchmark::State& state) {
    ensureApplication();
    const char* command = kCommands[state.range(0)];
    const auto form = createMainForm();
    form->show();
    *form->sourceBitmap = testpictures::photoAt(1920, 1080);
    LabWindow* lab = form->imageContextMenu()->lab();
    form->imageContextMenu()->openLab();
    lab->selectRule(command);
    if (state.range(1)) {
        TBitmap mask;
        imaging::runRule(imaging::pixelRule("hsv"), *form->sourceBitmap, mask);
        lab->setTruth(mask);
    }
    // Back and forth between two positions of the first bound's slider, so
    // every move changes the bounds.
    QSlider* slider = lab->slider(0);
    const int here = slider->value();
    const int there = here + (here + 5 <= slider->maximum() ? 5 : -5);
    bool away = false;
    state.SetLabel(std::string(command) + (state.range(1) ? " with mask" : ""));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        away = !away;
        slider->setValue(away ? there : here);
        form->Image2->repaint();
    }
    reportAgainstFrame(state, start);
}
BENCHMARK(BM_SliderMoveToImage2)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the button with the defaults, the same picture, the same repaint.
void BM_ButtonToImage2(benchmark::State& state) {
    ensureApplication();
    const auto form = createMainForm();
    form->show();
    *form->sourceBitmap = testpictures::photoAt(1920, 1080);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        form->Button2Click(form->Button2);
        form->Image2->repaint();
    }
    reportAgainstFrame(state, start);
}
BENCHMARK(BM_ButtonToImage2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
