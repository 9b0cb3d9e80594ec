// The lab at 1920 × 1080: the time from a slider move to the new Image2 on
// screen (the rule run with the lab's bounds into workBitmap, Image2 given
// the result and repainted), against the 33 ms a frame of smooth dragging at
// 30 per second allows. Beside it, the same with a ground-truth mask held, so
// that every move also scores the result; and the button's own run with the
// defaults as the peer. Then the lab's own work without the window, on one
// core, beside the same job as an OpenCV user writes it.
#include "app/Application.h"
#include "app/ImageContextMenu.h"
#include "app/LabWindow.h"
#include "app/TImage.h"
#include "app/Unit1.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/Scores.h"
#include "support/imaging/OpenCv.h"
#include "support/imaging/TestPictures.h"

#include <benchmark/benchmark.h>

#include <QPushButton>
#include <QSlider>

#include <chrono>
#include <string_view>
#include <vector>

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

// ---- The work of a move or a frame, without the window ---------------------

// The lab's bounds for the skin rules, as a person tunes them.
const std::vector<double>& tunedBounds(std::string_view command) {
    static const std::vector<double> hsv = {0.05, 1.2, 0.2, 0.7, 0.3, 0.95};
    static const std::vector<double> crcb = {138, 168, 85, 122};
    return command == "hsv" ? hsv : crcb;
}

const char* const kSkinCommands[] = {"hsv", "crcb"};

// The mask both sides score against: the default HSV rule's result, skin
// where it is not black.
const TBitmap& truthMask() {
    static const TBitmap mask = [] {
        TBitmap result;
        imaging::runRule(imaging::pixelRule("hsv"), testpictures::photoAt(1920, 1080), result);
        return result;
    }();
    return mask;
}

// Ours: the rule with the lab's bounds (prepared afresh for a slider move,
// kept for a camera frame) into the work image, scored in one pass over it
// and the mask. Arguments: the skin rule (index into kSkinCommands), 1 for a
// move.
void BM_LabWork(benchmark::State& state) {
    const imaging::PixelRule& rule = imaging::pixelRule(kSkinCommands[state.range(0)]);
    const std::vector<double>& bounds = tunedBounds(rule.command);
    const bool move = state.range(1) != 0;
    const TBitmap& source = testpictures::photoAt(1920, 1080);
    const TBitmap& truth = truthMask();
    const imaging::PixelKernels& kernels = imaging::pixelKernels();
    const imaging::PreparedRule kept(rule, bounds, kernels);
    TBitmap work;
    for (auto _ : state) {
        if (move) {
            const imaging::PreparedRule prepared(rule, bounds, kernels);
            prepared.run(source, work);
        } else {
            kept.run(source, work);
        }
        const imaging::Scores scores = imaging::scoreResultAgainstTruth(
            rule, source, work, bounds, truth, imaging::TruthSkin::NonBlack);
        benchmark::DoNotOptimize(scores.tp);
    }
    state.SetLabel(std::string(rule.command) + (move ? " move" : " frame"));
}
BENCHMARK(BM_LabWork)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

#ifdef QUORVANE_HAVE_OPENCV

// The peer: the box on OpenCV's 8-bit scales (hue in half degrees), the
// source copied through the mask onto white, and the counts of the mask and
// its overlap with the truth's skin (worked out once, as on loading a mask).
// A move and a frame cost it the same.
void BM_LabWorkOpenCv(benchmark::State& state) {
    cv::setNumThreads(1);
    const std::string_view command = kSkinCommands[state.range(0)];
    const std::vector<double>& v = tunedBounds(command);
    const bool hsv = command == "hsv";
    constexpr double kHalfDegrees = 90.0 / 3.14159265358979;
    const cv::Scalar low =
        hsv ? cv::Scalar(v[0] * kHalfDegrees, v[2] * 255, v[4] * 255) : cv::Scalar(0, v[0], v[2]);
    const cv::Scalar high =
        hsv ? cv::Scalar(v[1] * kHalfDegrees, v[3] * 255, v[5] * 255) : cv::Scalar(255, v[1], v[3]);
    const TBitmap& picture = testpictures::photoAt(1920, 1080);
    const cv::Mat source(picture.height(), picture.width(), CV_8UC3,
                         const_cast<std::uint8_t*>(picture.bits()));
    const TBitmap& truthPicture = truthMask();
    const cv::Mat truthColours(truthPicture.height(), truthPicture.width(), CV_8UC3,
                               const_cast<std::uint8_t*>(truthPicture.bits()));
    cv::Mat truth;
    cv::inRange(truthColours, cv::Scalar::all(0), cv::Scalar::all(0), truth);
    cv::bitwise_not(truth, truth);
    const std::int64_t truthCount = cv::countNonZero(truth);
    const std::int64_t total = std::int64_t(picture.width()) * picture.height();
    cv::Mat converted, mask, both, work;
    for (auto _ : state) {
        cv::cvtColor(source, converted, hsv ? cv::COLOR_BGR2HSV : cv::COLOR_BGR2YCrCb);
        cv::inRange(converted, low, high, mask);
        work.create(source.size(), source.type());
        work.setTo(cv::Scalar::all(255));
        source.copyTo(work, mask);
        cv::bitwise_and(mask, truth, both);
        const std::int64_t tp = cv::countNonZero(both);
        const std::int64_t fp = cv::countNonZero(mask) - tp;
        const std::int64_t fn = truthCount - tp;
        const imaging::Scores scores = imaging::scoresFromCounts(tp, fp, fn, total - tp - fp - fn);
        benchmark::DoNotOptimize(scores.tp);
    }
    state.SetLabel(std::string(command));
}
BENCHMARK(BM_LabWorkOpenCv)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

#endif

} // namespace
