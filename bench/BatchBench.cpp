// quorvane-cli batch over folders of JPEG photos on every core, side by side
// in one run: `batch hsv --out` against the same batch with the classifier
// replaced by a plain copy (the decode + encode floor of this machine). The
// photos are the test photos scaled to 640 × 480 and 1920 × 1080, made into a
// temporary folder once. OpenCV, where installed, is not a peer here yet: an
// imread + cvtColor + inRange + imwrite program on the same threads would be
// the third column.
//
// Peak memory: the real program runs the batch in a process of its own, and
// its peak resident set is reported (counter peak_MiB), for
// a thousand small pictures and 50 full-HD ones by default; set
// QUORVANE_BENCH_FULL=1 for the 10,000 small and 200 full-HD pictures.
#include "cli/Commands.h"
#include "imaging/PixelRules.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_batch";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

// A folder of `count` JPEG photos at width × height, made once per size.
QString photoFolder(int width, int height, int count) {
    static std::map<std::tuple<int, int, int>, std::unique_ptr<QTemporaryDir>> folders;
    auto& folder = folders[{width, height, count}];
    if (!folder) {
        ensureApplication();
        folder = std::make_unique<QTemporaryDir>();
        const QString data = QStringLiteral(QUORVANE_TEST_DATA) + "/photos/";
        const QImage photos[] = {
            QImage(data + "astronaut-320x240.bmp")
                .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
            QImage(data + "grace_hopper-320x240.bmp")
                .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)};
        for (int i = 0; i < count; ++i)
            photos[i % 2].save(folder->filePath(QString("photo%1.jpg").arg(i, 5, 10, QChar('0'))),
                               "jpeg", 90);
    }
    return folder->path();
}

void copyFast(const TBitmap& source, TBitmap& work, imaging::RuleBounds,
              const imaging::PixelKernels&) {
    work = source;
}

void copyLiteral(const TBitmap& source, TBitmap& work, imaging::RuleBounds) {
    work = source;
}

// The program's rules and a copy in place of a classifier.
std::span<const imaging::PixelRule> rulesWithCopy() {
    static const std::vector<imaging::PixelRule> rules = [] {
        std::vector<imaging::PixelRule> all(imaging::pixelRules().begin(),
                                            imaging::pixelRules().end());
        all.push_back({"Copy",
                       "copy",
                       "a plain copy: the decode + encode floor",
                       {},
                       nullptr,
                       imaging::Paint::Keep,
                       copyLiteral,
                       copyFast});
        return all;
    }();
    return rules;
}

QStringList batchWords(const char* command, const QString& folder, const QString& out) {
    return {"batch", command, "--out", out, "--format", "jpg", "--results", "/dev/null", folder};
}

void BM_Batch(benchmark::State& state, const char* command) {
    const int width = int(state.range(0)), height = int(state.range(1)),
              count = int(state.range(2));
    const QString folder = photoFolder(width, height, count);
    QTemporaryDir out;
    for (auto _ : state)
        if (runCli(batchWords(command, folder, out.path()), rulesWithCopy()) != 0)
            state.SkipWithError("the batch failed");
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["pictures_per_s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

// The real program in a process of its own: its peak resident set is the
// batch's alone.
void BM_BatchPeakMemory(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)),
              count = int(state.range(2));
    const QString folder = photoFolder(width, height, count);
    QTemporaryDir out;
    const QByteArray folderPath = folder.toLocal8Bit(), outPath = out.path().toLocal8Bit();
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            execl(QUORVANE_CLI, QUORVANE_CLI, "batch", "hsv", "--out", outPath.constData(),
                  "--format", "jpg", "--results", "/dev/null", folderPath.constData(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            state.SkipWithError("the batch failed");
        state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024;
    }
    state.counters["pictures"] = count;
}

const bool kFull = qEnvironmentVariableIntValue("QUORVANE_BENCH_FULL") != 0;

} // namespace

BENCHMARK_CAPTURE(BM_Batch, hsv, "hsv")
    ->Args({640, 480, 24})
    ->Args({1920, 1080, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Batch, copy_floor, "copy")
    ->Args({640, 480, 24})
    ->Args({1920, 1080, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BatchPeakMemory)
    ->Args({64, 48, kFull ? 10000 : 1000})
    ->Args({1920, 1080, kFull ? 200 : 50})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
