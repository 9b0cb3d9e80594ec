// Every rule of the rule table on camera frames (320 × 240, 640 × 480) and a
// full-HD picture (a photo scaled up), each three ways in one run: the fast
// form, the pixel-by-pixel form it must equal, and, where OpenCV is
// installed, the same job as an OpenCV user would write it, on one core and
// (for the skin rules) on all of them. OpenCV's colour boxes are on its 8-bit
// HSV and YCrCb scales, which cannot give the exact rules: its hue is the
// hexagonal one in half degrees, not the arc-cosine angle, and its Cr and Cb
// are rounded to whole numbers. So each skin peer reports the share of pixels
// whose result equals ours (counter agree_pct) beside its time.
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinHistogram.h"

#include "support/imaging/OpenCv.h"
#include "support/imaging/TestPictures.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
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

// The skin rules as the lab tunes them: bounds other than the defaults (a hue
// range off 0 and one through 0, CrCb boxes of tuned and very wide bounds).
// The lab and batches prepare a rule once for its bounds and run it on every
// frame: /Fast is that run, /Prepare the preparation a bound's move costs,
// /OneOff the command run once with the bounds (a `--params` run, a lab
// slider's move), preparation included.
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
    const imaging::PreparedRule prepared(rule, tuned->bounds, imaging::pixelKernels());
    TBitmap work;
    for (auto _ : state) {
        if (literal)
            rule.literal(source, work, tuned->bounds);
        else
            prepared.run(source, work);
        benchmark::DoNotOptimize(work.bits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_OneOff(benchmark::State& state, const TunedBounds* tuned) {
    const TBitmap& source = photoAt(int(state.range(0)), int(state.range(1)));
    const imaging::PixelRule& rule = imaging::pixelRule(tuned->command);
    const imaging::PixelKernels& kernels = imaging::pixelKernels();
    TBitmap work;
    rule.fast(source, work, tuned->bounds, kernels); // what the process builds once
    for (auto _ : state) {
        rule.fast(source, work, tuned->bounds, kernels);
        benchmark::DoNotOptimize(work.bits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_Prepare(benchmark::State& state, const TunedBounds* tuned) {
    const imaging::PixelRule& rule = imaging::pixelRule(tuned->command);
    for (auto _ : state) {
        const imaging::PreparedRule prepared(rule, tuned->bounds, imaging::pixelKernels());
        benchmark::DoNotOptimize(&prepared);
    }
}

#ifdef QUORVANE_HAVE_OPENCV

cv::Mat matOf(const TBitmap& image) {
    return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<std::uint8_t*>(image.bits()));
}

// A skin box on OpenCV's 8-bit scales, the way its users write one: the
// colour conversion, inRange (two of them joined for a hue range through 0),
// and the source copied through the mask onto white.
class OpenCvSkin {
public:
    OpenCvSkin(std::string_view command, const std::vector<double>& v) : m_hsv(command == "hsv") {
        if (m_hsv) {
            // Hue in half degrees; saturation and value in 0 … 255.
            constexpr double kHalfDegrees = 90.0 / 3.14159265358979;
            m_low = cv::Scalar(v[0] * kHalfDegrees, v[2] * 255, v[4] * 255);
            m_high = cv::Scalar(v[1] * kHalfDegrees, v[3] * 255, v[5] * 255);
            m_throughZero = v[0] > v[1];
        } else {
            // YCrCb: any Y, then Cr and Cb as they are.
            m_low = cv::Scalar(0, v[0], v[2]);
            m_high = cv::Scalar(255, v[1], v[3]);
        }
    }

    const cv::Mat& run(const cv::Mat& source) {
        cv::cvtColor(source, m_converted, m_hsv ? cv::COLOR_BGR2HSV : cv::COLOR_BGR2YCrCb);
        if (!m_throughZero) {
            cv::inRange(m_converted, m_low, m_high, m_mask);
        } else {
            cv::inRange(m_converted, m_low, cv::Scalar(180, m_high[1], m_high[2]), m_mask);
            cv::inRange(m_converted, cv::Scalar(0, m_low[1], m_low[2]), m_high, m_other);
            cv::bitwise_or(m_mask, m_other, m_mask);
        }
        m_work.create(source.size(), source.type());
        m_work.setTo(cv::Scalar::all(255));
        source.copyTo(m_work, m_mask);
        return m_work;
    }

private:
    bool m_hsv;
    bool m_throughZero = false;
    cv::Scalar m_low, m_high;
    cv::Mat m_converted, m_mask, m_other, m_work;
};

// The share of pixels, in percent, whose colour in OpenCV's result equals
// ours.
double agreementPercent(const cv::Mat& theirs, const TBitmap& ours) {
    std::int64_t same = 0;
    for (int y = 0; y < ours.height(); ++y) {
        const std::uint8_t* a = theirs.ptr<std::uint8_t>(y);
        const std::uint8_t* b = ours.row(y);
        for (int x = 0; x < ours.width(); ++x, a += 3, b += 3)
            same += a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
    return 100.0 * double(same) / (double(ours.width()) * ours.height());
}

// A skin rule's peer: `threads` 1 for one core, 0 for every core OpenCV uses.
void BM_OpenCvSkin(benchmark::State& state, std::string_view command, std::vector<double> bounds,
                   int threads) {
    cv::setNumThreads(threads == 1 ? 1 : -1);
    const TBitmap& picture = photoAt(int(state.range(0)), int(state.range(1)));
    const cv::Mat source = matOf(picture);
    OpenCvSkin skin(command, bounds);
    TBitmap ours;
    imaging::pixelRule(command).fast(picture, ours, bounds, imaging::pixelKernels());
    state.counters["agree_pct"] = agreementPercent(skin.run(source), ours);
    for (auto _ : state)
        benchmark::DoNotOptimize(skin.run(source).data);
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
    cv::setNumThreads(1);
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

#endif

// The OpenCV peers of a rule with these bounds, where there are any: the
// skin rules on one core and on all, the others on one.
void registerPeers([[maybe_unused]] std::string_view rule,
                   [[maybe_unused]] std::string_view command,
                   [[maybe_unused]] const std::vector<double>& bounds,
                   [[maybe_unused]] const std::function<const char*(const char*)>& named,
                   [[maybe_unused]] void (*sized)(benchmark::internal::Benchmark*)) {
#ifdef QUORVANE_HAVE_OPENCV
    if (command == "hsv" || command == "crcb") {
        sized(benchmark::RegisterBenchmark(named("/OpenCV"), BM_OpenCvSkin, command, bounds, 1));
        sized(benchmark::RegisterBenchmark(named("/OpenCV/AllCores"), BM_OpenCvSkin, command,
                                           bounds, 0)
                  ->UseRealTime());
    }
    if (rule == "BlackAndWhite")
        sized(benchmark::RegisterBenchmark(named("/OpenCV"), BM_OpenCvBlackAndWhite));
    if (rule == "EdgeMap") sized(benchmark::RegisterBenchmark(named("/OpenCV"), BM_OpenCvEdgeMap));
#endif
}

// The learned rules prepared once, as a batch runs them, on the photo at
// 640 × 480 beside the HSV box: a model trained on the photo with the HSV
// box's verdicts as its mask; the skin rule seeded above the fitted
// threshold, grown below it and dropping regions under 2 %, so each of its
// steps does work.
void BM_Learned(benchmark::State& state, const char* command) {
    const TBitmap& source = photoAt(640, 480);
    const imaging::PixelRule& hsv = imaging::pixelRule("hsv");
    TBitmap mask;
    imaging::runRule(hsv, source, mask);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            mask.setPixel(x, y, mask.pixel(x, y) == 0x00FFFFFF ? 0 : 0x00FFFFFF);
    imaging::HistogramCounts counts;
    counts.add(source, mask, imaging::TruthSkin::NonBlack);
    const imaging::HistogramFit fit =
        imaging::fitHistogram(counts, imaging::HistogramSpace::Rgb, 32, {});
    const std::string rule(command);
    const std::vector<double> values =
        rule == "hsv" ? hsv.defaults()
        : rule == "histogram"
            ? imaging::packModel(fit.threshold, fit.model)
            : imaging::packSkinModel(fit.threshold + 1, fit.threshold - 1, 0.02, fit.model);
    const imaging::PreparedRule prepared(imaging::pixelRule(rule), values, imaging::pixelKernels());
    TBitmap work;
    for (auto _ : state) {
        prepared.run(source, work);
        benchmark::DoNotOptimize(work.bits());
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK_CAPTURE(BM_Learned, hsv, "hsv")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Learned, histogram, "histogram")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Learned, skin, "skin")->Unit(benchmark::kMicrosecond);

// Each rule's fast and literal forms, and its peers, at every size. (The
// library keeps the name pointers: the names live as long as the program.)
const bool registered = [] {
    static std::deque<std::string> names;
    const auto sized = [](benchmark::internal::Benchmark* b) {
        b->Args({320, 240})->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
    };
    for (const imaging::PixelRule& rule : imaging::pixelRules()) {
        const auto named = [&](const char* form) {
            return names.emplace_back(std::string(rule.name) + form).c_str();
        };
        sized(benchmark::RegisterBenchmark(named("/Fast"), BM_Rule, &rule, false));
        // The skin rule's literal form repeats whole-picture passes until
        // nothing changes (minutes at full HD): it is the tests' reference only.
        if (rule.command != "skin")
            sized(benchmark::RegisterBenchmark(named("/Literal"), BM_Rule, &rule, true));
        registerPeers(rule.name, rule.command, rule.defaults(), named, sized);
    }
    for (const TunedBounds& tuned : tunedBounds()) {
        const auto named = [&](const char* form) {
            return names.emplace_back(std::string(tuned.name) + form).c_str();
        };
        sized(benchmark::RegisterBenchmark(named("/Fast"), BM_Tuned, &tuned, false));
        sized(benchmark::RegisterBenchmark(named("/OneOff"), BM_OneOff, &tuned));
        benchmark::RegisterBenchmark(named("/Prepare"), BM_Prepare, &tuned)
            ->Unit(benchmark::kMicrosecond);
        sized(benchmark::RegisterBenchmark(named("/Literal"), BM_Tuned, &tuned, true));
        registerPeers(tuned.name, tuned.command, tuned.bounds, named, sized);
    }
    return true;
}();

} // namespace
