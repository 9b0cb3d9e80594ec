// Every rule of the rule table on a camera frame (320 × 240) and a full-HD
// picture (a photo scaled up), each three ways in one run: the fast form, the
// pixel-by-pixel form it must equal, and, where OpenCV is installed, the same
// job as an OpenCV user would write it (single thread). The OpenCV versions
// are peers for speed only: their colour boxes are OpenCV's 8-bit HSV and
// YCrCb scales, not the exact rules.
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"

#include "support/imaging/OpenCv.h"
#include "support/imaging/TestPictures.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using testpictures::photoAt;

// One form of a rule, with its default bounds.
void BM_Rule(benchmark::State& state, const imaging::PixelRule* rule, bool literal) {
    const TBitmap& source = photoAt(int(state.range(0)), int(state.range(1)));
    const std::vector<double> bounds = rule->defaults();
    const imaging::PixelKernels& kernels = imaging::pixelKernels();
    TBitmap work;
    for (auto _ : state) {
        if (literal)
            rule->literal(source, work, bounds);
        else
            rule->fast(source, work, bounds, kernels);
        benchmark::DoNotOptimize(work.bits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// The skin rules as the lab tunes them: bounds other than the defaults, one
// set the 16-bit lanes take exactly and one they cannot (a hue range through
// 0, a CrCb box too wide for 16-bit sums), which the general exact forms run.
struct TunedBounds {
    const char* name;
    const char* command;
    std::vector<double> bounds;
};

const std::vector<TunedBounds>& tunedBounds() {
    static const std::vector<TunedBounds> sets = {
        {"HsvSkin/Tuned", "hsv", {0.05, 1.2, 0.2, 0.7, 0.3, 0.95}},
        {"HsvSkin/TunedThroughZero", "hsv", {5.9, 1.2, 0.2, 0.7, 0.3, 1.0}},
        {"CrCbSkin/Tuned", "crcb", {138, 168, 85, 122}},
        {"CrCbSkin/TunedWide", "crcb", {1, 255, 1, 255}},
    };
    return sets;
}

void BM_Tuned(benchmark::State& state, const TunedBounds* tuned, bool literal) {
    const TBitmap& source = photoAt(int(state.range(0)), int(state.range(1)));
    const imaging::PixelRule& rule = imaging::pixelRule(tuned->command);
    const imaging::PixelKernels& kernels = imaging::pixelKernels();
    TBitmap work;
    for (auto _ : state) {
        if (literal)
            rule.literal(source, work, tuned->bounds);
        else
            rule.fast(source, work, tuned->bounds, kernels);
        benchmark::DoNotOptimize(work.bits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

#ifdef QUORVANE_HAVE_OPENCV

cv::Mat matOf(const TBitmap& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<std::uint8_t*>(image.bits()));
}

// Colour conversion, a box test, and the source copied through the mask onto
// white.
template <int Conversion>
void BM_OpenCvSkin(benchmark::State& state, cv::Scalar low, cv::Scalar high) {
    cv::setNumThreads(1);
    const cv::Mat source = matOf(photoAt(int(state.range(0)), int(state.range(1))));
    cv::Mat converted, mask, work;
    for (auto _ : state) {
        cv::cvtColor(source, converted, Conversion);
        cv::inRange(converted, low, high, mask);
        work.create(source.size(), source.type());
        work.setTo(cv::Scalar::all(255));
        source.copyTo(work, mask);
        benchmark::DoNotOptimize(work.data);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// OpenCV's 8-bit HSV has hue in half degrees (1.388 rad ≈ 39.8), saturation
// and value in 0 … 255.
void BM_OpenCvHsvSkin(benchmark::State& state) {
    BM_OpenCvSkin<cv::COLOR_BGR2HSV>(state, cv::Scalar(0, 59, 90), cv::Scalar(39, 160, 255));
}

void BM_OpenCvCrCbSkin(benchmark::State& state) {
    BM_OpenCvSkin<cv::COLOR_BGR2YCrCb>(state, cv::Scalar(0, 133, 77), cv::Scalar(255, 173, 127));
}

// The red channel thresholded into a one-channel image (our command writes
// three channels, so this peer does less work).
void BM_OpenCvBlackAndWhite(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat source = matOf(photoAt(int(state.range(0)), int(state.range(1))));
    cv::Mat red, work;
    for (auto _ : state) {
        cv::extractChannel(source, red, 2);
        cv::threshold(red, work, 159, 255, cv::THRESH_BINARY);
        benchmark::DoNotOptimize(work.data);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// The red channel with one column and row of full red added (the outside
// reads), absolute differences of shifted views, their saturating sum (any
// sum above 255 is above 85 too) thresholded into the inner region of a
// white one-channel map.
void BM_OpenCvEdgeMap(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat source = matOf(photoAt(int(state.range(0)), int(state.range(1))));
    const int w = source.cols, h = source.rows;
    const int cw = w - 5, ch = h - 5; // computed region: x = 2 … W − 4, y = 2 … H − 4
    cv::Mat red, padded, dx, dy, sum, work;
    for (auto _ : state) {
        cv::extractChannel(source, red, 2);
        cv::copyMakeBorder(red, padded, 0, 1, 0, 1, cv::BORDER_CONSTANT, cv::Scalar(255));
        cv::absdiff(padded(cv::Rect(4, 5, cw, ch)), padded(cv::Rect(6, 5, cw, ch)), dx);
        cv::absdiff(padded(cv::Rect(5, 4, cw, ch)), padded(cv::Rect(5, 6, cw, ch)), dy);
        cv::add(dx, dy, sum);
        work.create(h, w, CV_8UC1);
        work.setTo(cv::Scalar(255));
        cv::Mat region = work(cv::Rect(2, 2, cw, ch));
        cv::threshold(sum, region, 85, 255, cv::THRESH_BINARY_INV);
        benchmark::DoNotOptimize(work.data);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// The tuned boxes on OpenCV's 8-bit scales: hue in half degrees, a range
// through 0 as two ranges joined; saturation, value, Cr and Cb in 0 … 255.
void BM_OpenCvTuned(benchmark::State& state, const TunedBounds* tuned) {
    cv::setNumThreads(1);
    const cv::Mat source = matOf(photoAt(int(state.range(0)), int(state.range(1))));
    const std::vector<double>& v = tuned->bounds;
    const bool hsv = std::string_view(tuned->command) == "hsv";
    constexpr double kHalfDegrees = 90.0 / 3.14159265358979;
    cv::Mat converted, mask, other, work;
    for (auto _ : state) {
        if (hsv) {
            cv::cvtColor(source, converted, cv::COLOR_BGR2HSV);
            const cv::Scalar low(v[0] * kHalfDegrees, v[2] * 255, v[4] * 255);
            const cv::Scalar high(v[1] * kHalfDegrees, v[3] * 255, v[5] * 255);
            if (v[0] <= v[1]) {
                cv::inRange(converted, low, high, mask);
            } else {
                cv::inRange(converted, low, cv::Scalar(180, high[1], high[2]), mask);
                cv::inRange(converted, cv::Scalar(0, low[1], low[2]), high, other);
                cv::bitwise_or(mask, other, mask);
            }
        } else {
            cv::cvtColor(source, converted, cv::COLOR_BGR2YCrCb);
            cv::inRange(converted, cv::Scalar(0, v[0], v[2]), cv::Scalar(255, v[1], v[3]), mask);
        }
        work.create(source.size(), source.type());
        work.setTo(cv::Scalar::all(255));
        source.copyTo(work, mask);
        benchmark::DoNotOptimize(work.data);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

#endif

// The OpenCV peer of each rule, where there is one.
using Peer = void (*)(benchmark::State&);
Peer openCvPeer([[maybe_unused]] std::string_view rule) {
#ifdef QUORVANE_HAVE_OPENCV
    if (rule == "HsvSkin") return BM_OpenCvHsvSkin;
    if (rule == "CrCbSkin") return BM_OpenCvCrCbSkin;
    if (rule == "BlackAndWhite") return BM_OpenCvBlackAndWhite;
    if (rule == "EdgeMap") return BM_OpenCvEdgeMap;
#endif
    return nullptr;
}

// Each rule's fast and literal forms, and its peer, at both sizes. (The
// library keeps the name pointers: the names live as long as the program.)
const bool registered = [] {
    static std::vector<std::string> names;
    names.reserve(3 * (imaging::pixelRules().size() + tunedBounds().size()));
    const auto sized = [](benchmark::internal::Benchmark* b) {
        b->Args({320, 240})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
    };
    for (const imaging::PixelRule& rule : imaging::pixelRules()) {
        const auto named = [&](const char* form) {
            return names.emplace_back(std::string(rule.name) + form).c_str();
        };
        sized(benchmark::RegisterBenchmark(named("/Fast"), BM_Rule, &rule, false));
        sized(benchmark::RegisterBenchmark(named("/Literal"), BM_Rule, &rule, true));
        if (const Peer peer = openCvPeer(rule.name))
            sized(benchmark::RegisterBenchmark(named("/OpenCV"), peer));
    }
    for (const TunedBounds& tuned : tunedBounds()) {
        const auto named = [&](const char* form) {
            return names.emplace_back(std::string(tuned.name) + form).c_str();
        };
        sized(benchmark::RegisterBenchmark(named("/Fast"), BM_Tuned, &tuned, false));
        sized(benchmark::RegisterBenchmark(named("/Literal"), BM_Tuned, &tuned, true));
#ifdef QUORVANE_HAVE_OPENCV
        sized(benchmark::RegisterBenchmark(named("/OpenCV"), BM_OpenCvTuned, &tuned));
#endif
    }
    return true;
}();

} // namespace
