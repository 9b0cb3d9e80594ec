// The skin study's commands beside one scoring pass, in one run: over 100
// photos of 640 × 480 with masks (the test photos scaled, their masks made by
// the CrCb box), `fit hsv`, `fit skin` and `curve hsv` of 100 points, against
// `batch hsv --truth` on one thread; and the histogram rule with a learned
// model against the HSV box, on one photo, prepared and one-off.
#include "cli/Commands.h"
#include "imaging/PixelKernels.h"
#include "imaging/PixelRules.h"
#include "imaging/SkinAdaptive.h"
#include "imaging/SkinHistogram.h"
#include "pictures/ImageFiles.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_skinstudy";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

QImage photo(int which) {
    const QString data = QStringLiteral(QUORVANE_TEST_DATA) + "/photos/";
    return QImage(data + (which % 2 ? "astronaut-320x240.bmp" : "grace_hopper-320x240.bmp"))
        .scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

// The mask the CrCb box makes of a picture: white where it takes the colour.
QImage maskOf(const QImage& picture) {
    const imaging::PixelRule& crcb = imaging::pixelRule("crcb");
    const std::vector<double> bounds = crcb.defaults();
    QImage mask(picture.size(), QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            const bool skin = crcb.literalColour(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)),
                                                 std::uint8_t(qBlue(c)), bounds);
            mask.setPixel(x, y, skin ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    return mask;
}

// The folder: pictures/, masks/ and room for the results.
const QTemporaryDir& studyFolder() {
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder) {
        ensureApplication();
        folder = std::make_unique<QTemporaryDir>();
        QDir(folder->path()).mkpath("pictures");
        QDir(folder->path()).mkpath("masks");
        const QImage pictures[] = {photo(0), photo(1)};
        const QImage masks[] = {maskOf(pictures[0]), maskOf(pictures[1])};
        for (int i = 0; i < 100; ++i) {
            const QString name = QString("photo%1.png").arg(i, 3, 10, QChar('0'));
            pictures[i % 2].save(folder->filePath("pictures/" + name));
            masks[i % 2].save(folder->filePath("masks/" + name));
        }
    }
    return *folder;
}

void runCommand(benchmark::State& state, const QStringList& words) {
    const QTemporaryDir& folder = studyFolder();
    QStringList all;
    for (const QString& word : words)
        all << QString(word).replace("DIR", folder.path());
    std::fflush(stdout);
    for (auto _ : state) {
        const int code = runCli(all);
        if (code != 0) {
            state.SkipWithError("the command failed");
            return;
        }
    }
    state.counters["pictures_per_s"] =
        benchmark::Counter(100.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ScoringPass(benchmark::State& state) {
    runCommand(state, {"batch", "hsv", "DIR/pictures", "--truth", "DIR/masks", "-j", "1",
                       "--results", "DIR/results.jsonl"});
}
BENCHMARK(BM_ScoringPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitHsv(benchmark::State& state) {
    runCommand(state,
               {"fit", "hsv", "DIR/pictures", "--truth", "DIR/masks", "--out", "DIR/fit.json"});
}
BENCHMARK(BM_FitHsv)->Unit(benchmark::kMillisecond)->UseRealTime();

// fit skin: the histogram's fit, then every candidate of the skin rule's
// search on every picture.
void BM_FitSkin(benchmark::State& state) {
    runCommand(state,
               {"fit", "skin", "DIR/pictures", "--truth", "DIR/masks", "--out", "DIR/fit.json"});
}
BENCHMARK(BM_FitSkin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurveHsv(benchmark::State& state) {
    runCommand(state, {"curve", "hsv", "DIR/pictures", "--truth", "DIR/masks", "--out", "DIR/curve",
                       "--points", "100"});
}
BENCHMARK(BM_CurveHsv)->Unit(benchmark::kMillisecond)->UseRealTime();

// One photo and the rule's values: the HSV box's defaults, the histogram's
// model learned from the photo and its mask.
struct OnePhoto {
    TBitmap picture;
    std::vector<double> histogram, histogramHsv;
    // The skin rule with the same model: its hysteresis and regions alone,
    // and with the picture's own steps as fit skin chose them on the skin
    // study's pictures (recentre 1, strict t + 1, radius 3).
    std::vector<double> skin, skinOwn;
};

const OnePhoto& onePhoto() {
    static std::unique_ptr<OnePhoto> one;
    if (!one) {
        ensureApplication();
        one = std::make_unique<OnePhoto>();
        const QTemporaryDir& folder = studyFolder();
        one->picture = readSourceImage(folder.filePath("pictures/photo001.png"));
        const TBitmap mask = readSourceImage(folder.filePath("masks/photo001.png"));
        imaging::HistogramCounts counts;
        counts.add(one->picture, mask, imaging::TruthSkin::NonBlack);
        const imaging::HistogramFit fit =
            imaging::fitHistogram(counts, imaging::HistogramSpace::Rgb, 32, {});
        one->histogram = imaging::packModel(fit.threshold, fit.model);
        const double t = fit.threshold;
        one->skin = imaging::packSkinModel(t, t, 0.02, fit.model);
        one->skinOwn = imaging::packSkinModel(t, t, 0.0, fit.model, {1.0, t + 1.0, 3});
        const imaging::HistogramFit hsv =
            imaging::fitHistogram(counts, imaging::HistogramSpace::Hsv, 64, {});
        one->histogramHsv = imaging::packModel(hsv.threshold, hsv.model);
    }
    return *one;
}

void runPrepared(benchmark::State& state, const char* command, const std::vector<double>& values,
                 const imaging::PixelKernels& kernels = imaging::pixelKernels()) {
    const OnePhoto& one = onePhoto();
    const imaging::PreparedRule prepared(imaging::pixelRule(command), values, kernels);
    TBitmap work;
    for (auto _ : state) {
        prepared.run(one.picture, work);
        benchmark::DoNotOptimize(work.bits());
    }
    state.counters["Mpixels_per_s"] = benchmark::Counter(
        double(one.picture.width()) * one.picture.height() * 1e-6 * double(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_HsvPrepared(benchmark::State& state) {
    runPrepared(state, "hsv", imaging::pixelRule("hsv").defaults());
}
BENCHMARK(BM_HsvPrepared)->Unit(benchmark::kMicrosecond);

void BM_HistogramPrepared(benchmark::State& state) {
    runPrepared(state, "histogram", onePhoto().histogram);
}
BENCHMARK(BM_HistogramPrepared)->Unit(benchmark::kMicrosecond);

void BM_SkinHysteresisPrepared(benchmark::State& state) {
    runPrepared(state, "skin", onePhoto().skin);
}
BENCHMARK(BM_SkinHysteresisPrepared)->Unit(benchmark::kMicrosecond);

void BM_SkinOwnStepsPrepared(benchmark::State& state) {
    runPrepared(state, "skin", onePhoto().skinOwn);
}
BENCHMARK(BM_SkinOwnStepsPrepared)->Unit(benchmark::kMicrosecond);

// One photo's part of fit skin's search (every candidate's counts) beside
// the one run of the rule above.
void BM_SkinSearchAdd(benchmark::State& state) {
    const OnePhoto& one = onePhoto();
    const QTemporaryDir& folder = studyFolder();
    const TBitmap mask = readSourceImage(folder.filePath("masks/photo001.png"));
    imaging::HistogramCounts counts;
    counts.add(one.picture, mask, imaging::TruthSkin::NonBlack);
    const imaging::HistogramFit fit =
        imaging::fitHistogram(counts, imaging::HistogramSpace::Rgb, 32, {});
    imaging::SkinSearch search(fit.model, fit.threshold);
    for (auto _ : state)
        search.add(one.picture, mask, imaging::TruthSkin::NonBlack);
}
BENCHMARK(BM_SkinSearchAdd)->Unit(benchmark::kMillisecond);

// A model in HSV at 64 levels: the same one lookup a pixel, a table of other
// contents.
void BM_HistogramHsv64Prepared(benchmark::State& state) {
    runPrepared(state, "histogram", onePhoto().histogramHsv);
}
BENCHMARK(BM_HistogramHsv64Prepared)->Unit(benchmark::kMicrosecond);

// Both rules in every build this processor runs (the portable one first), as
// processors without AVX-512 would run them.
void BM_PreparedInEveryBuild(benchmark::State& state) {
    const auto builds = imaging::runnablePixelKernels();
    const std::size_t build = std::size_t(state.range(1));
    if (build >= builds.size()) {
        state.SkipWithError("the processor does not run this build");
        return;
    }
    state.SetLabel(builds[build]->name);
    if (state.range(0) == 0)
        runPrepared(state, "hsv", imaging::pixelRule("hsv").defaults(), *builds[build]);
    else
        runPrepared(state, "histogram", onePhoto().histogram, *builds[build]);
}
BENCHMARK(BM_PreparedInEveryBuild)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"histogram", "build"})
    ->Unit(benchmark::kMicrosecond);

// A run that prepares nothing beforehand (the rule's fast command): the
// histogram's table is built from the model at every call.
void runOnce(benchmark::State& state, const char* command, const std::vector<double>& values) {
    const OnePhoto& one = onePhoto();
    const imaging::PixelRule& rule = imaging::pixelRule(command);
    TBitmap work;
    for (auto _ : state) {
        rule.fast(one.picture, work, values, imaging::pixelKernels());
        benchmark::DoNotOptimize(work.bits());
    }
}

void BM_HsvOneOff(benchmark::State& state) {
    runOnce(state, "hsv", imaging::pixelRule("hsv").defaults());
}
BENCHMARK(BM_HsvOneOff)->Unit(benchmark::kMicrosecond);

void BM_HistogramOneOff(benchmark::State& state) {
    runOnce(state, "histogram", onePhoto().histogram);
}
BENCHMARK(BM_HistogramOneOff)->Unit(benchmark::kMicrosecond);

} // namespace
