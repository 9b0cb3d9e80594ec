// The HSV rule from Python beside the same rule from C++, in one run: the
// interpreter is embedded, and each Python peer is a call as a user writes
// it on a NumPy array (quorvane.run("hsv", image); OpenCV-Python's cvtColor to
// HSV and inRange, where python3-opencv is installed). On camera frames
// (320 × 240) and full-HD pictures (the same photo scaled up). /Call is the
// fixed cost of a call, on a picture of one pixel. BM_HsvTunedPython runs a
// Rule with tuned bounds on the RGB array beside BM_HsvTunedCpp, the C++ rule
// prepared with the same bounds on the working image.
//
// OpenCV's HSV box is on its 8-bit scales (a hexagonal hue in half degrees),
// so it cannot give the exact rule; it stands for the job an OpenCV user
// would write, not for the same result.
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"

#include "support/imaging/TestPictures.h"

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// The interpreter, started once, with the built package first on its path.
void interpreter() {
    static const std::unique_ptr<py::scoped_interpreter> embedded = [] {
        auto started = std::make_unique<py::scoped_interpreter>();
        py::module_::import("sys").attr("path").attr("insert")(0, QUORVANE_PYTHON_DIR);
        return started;
    }();
}

// The photo as the NumPy array a Python user holds: H × W × 3 RGB.
py::array_t<std::uint8_t> arrayOf(const TBitmap& picture) {
    py::array_t<std::uint8_t> array(
        {py::ssize_t(picture.height()), py::ssize_t(picture.width()), py::ssize_t(3)});
    std::uint8_t* out = array.mutable_data();
    const std::uint8_t* in = picture.bits();
    for (std::int64_t i = 0; i < std::int64_t(picture.width()) * picture.height(); ++i) {
        out[3 * i] = in[3 * i + 2];
        out[3 * i + 1] = in[3 * i + 1];
        out[3 * i + 2] = in[3 * i];
    }
    return array;
}

TBitmap pictureAt(int width, int height) {
    if (width > 1) return testpictures::photoAt(width, height);
    TBitmap one(1, 1);
    one.setPixel(0, 0, 0x5080C0);
    return one;
}

// What the C++ command line runs: the rule's fast form with its defaults.
void BM_HsvCpp(benchmark::State& state) {
    const TBitmap source = pictureAt(int(state.range(0)), int(state.range(1)));
    const imaging::PixelRule& rule = imaging::pixelRule("hsv");
    const std::vector<double> bounds = rule.defaults();
    TBitmap work;
    for (auto _ : state) {
        rule.fast(source, work, bounds, imaging::pixelKernels());
        benchmark::DoNotOptimize(work.bits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// Tuned bounds, as a lab user carries them into a script: a hue range off 0,
// which the near-red form does not take (the general lanes run).
const std::vector<double> kTuned = {0.05, 1.2, 0.2, 0.7, 0.3, 0.95};
const char* const kTunedKeywords = "hue=(0.05, 1.2), saturation=(0.2, 0.7), value=(0.3, 0.95)";

// The C++ rule prepared with the tuned bounds, on the working image (BGR):
// the floor of the Python call below.
void BM_HsvTunedCpp(benchmark::State& state) {
    const TBitmap source = pictureAt(int(state.range(0)), int(state.range(1)));
    const imaging::PreparedRule prepared(imaging::pixelRule("hsv"), kTuned,
                                         imaging::pixelKernels());
    TBitmap work;
    for (auto _ : state) {
        prepared.run(source, work);
        benchmark::DoNotOptimize(work.bits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// A Python expression over `image`, timed per call.
void runPython(benchmark::State& state, const char* setup, const char* expression) {
    interpreter();
    const py::gil_scoped_acquire held;
    py::dict scope;
    try {
        scope["image"] = arrayOf(pictureAt(int(state.range(0)), int(state.range(1))));
        py::exec(setup, scope);
        const py::object call = py::eval(std::string("lambda: ") + expression, scope);
        call(); // the first call prepares what later calls share
        for (auto _ : state)
            benchmark::DoNotOptimize(call().ptr());
    } catch (const py::error_already_set& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_HsvPython(benchmark::State& state) {
    runPython(state, "import quorvane", "quorvane.run('hsv', image)");
}

// The same bounds as a prepared Rule on the RGB array.
void BM_HsvTunedPython(benchmark::State& state) {
    const std::string setup =
        std::string("import quorvane\nrule = quorvane.Rule('hsv', ") + kTunedKeywords + ")\n";
    runPython(state, setup.c_str(), "rule(image)");
}

void BM_HsvOpenCvPython(benchmark::State& state) {
    runPython(state,
              "import cv2, numpy\n"
              "cv2.setNumThreads(1)\n"
              "low = numpy.array([0, 58, 89], numpy.uint8)\n"
              "high = numpy.array([40, 161, 255], numpy.uint8)\n",
              "cv2.inRange(cv2.cvtColor(image, cv2.COLOR_RGB2HSV), low, high)");
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h"})->Args({320, 240})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

void call(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h"})->Args({1, 1})->Unit(benchmark::kNanosecond);
}

} // namespace

BENCHMARK(BM_HsvCpp)->Apply(sizes);
BENCHMARK(BM_HsvPython)->Apply(sizes);
BENCHMARK(BM_HsvOpenCvPython)->Apply(sizes);
BENCHMARK(BM_HsvTunedCpp)->Apply(sizes);
BENCHMARK(BM_HsvTunedPython)->Apply(sizes);
BENCHMARK(BM_HsvCpp)->Name("BM_HsvCpp/Call")->Apply(call);
BENCHMARK(BM_HsvPython)->Name("BM_HsvPython/Call")->Apply(call);
