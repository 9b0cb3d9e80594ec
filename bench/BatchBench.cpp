// quorvane-cli batch over folders of JPEG photos on every core, side by side
// in one run: `batch hsv --out` against the same batch with the classifier
// replaced by a plain copy (the decode + encode floor of this machine) and,
// where OpenCV is installed, an OpenCV program doing the same job on as many
// threads (imread, cvtColor, inRange, the kept pixels onto white, imwrite at
// the quality our JPEG writer uses). The photos are the test photos scaled to
// 640 × 480 and 1920 × 1080, made into a temporary folder once. Besides the
// pictures per second, each reports the processor time of all its threads per
// picture (cpu_ms_per_picture), which other work on a shared machine does not
// inflate as much as the wall-clock rate.
//
// Peak memory: the real program runs the batch in a process of its own, and
// its peak resident set is reported (counter peak_MiB), for
// a thousand small pictures and 50 full-HD ones by default; set
// QUORVANE_BENCH_FULL=1 for the 10,000 small and 200 full-HD pictures.
#include "cli/Commands.h"
#include "imaging/PixelRules.h"

#include "support/imaging/OpenCv.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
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

// The processor time of every thread of the process so far, in milliseconds.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The rate and the processor time per picture of a run of `count` pictures
// per iteration.
void reportPictures(benchmark::State& state, int count, double cpuMs) {
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["pictures_per_s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cpu_ms_per_picture"] = cpuMs / double(state.iterations() * count);
}

void BM_Batch(benchmark::State& state, const char* command) {
    const int width = int(state.range(0)), height = int(state.range(1)),
              count = int(state.range(2));
    const QString folder = photoFolder(width, height, count);
    QTemporaryDir out;
    const double cpuStart = processCpuMs();
    for (auto _ : state)
        if (runCli(batchWords(command, folder, out.path()), rulesWithCopy()) != 0)
            state.SkipWithError("the batch failed");
    reportPictures(state, count, processCpuMs() - cpuStart);
}

#ifdef QUORVANE_HAVE_OPENCV

// The OpenCV program: every file of the folder read, classified with the
// default HSV box on OpenCV's scales (hue in half degrees: 1.388 rad ≈ 39.8),
// painted and written as JPEG, by as many threads as the batch uses, each
// taking the next file. OpenCV's own threads are off: the pictures are the
// parallel work, as in the batch.
void BM_OpenCvProgram(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)),
              count = int(state.range(2));
    const QString folder = photoFolder(width, height, count);
    std::vector<std::string> files;
    for (const QString& name : QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name))
        files.push_back(QDir(folder).filePath(name).toStdString());
    QTemporaryDir out;
    const std::string outPath = out.path().toStdString() + "/";
    // Qt's JPEG writer, which the batch writes with, uses quality 75.
    const std::vector<int> jpegQuality = {cv::IMWRITE_JPEG_QUALITY, 75};
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    cv::setNumThreads(1);
    std::atomic<bool> failed = false;
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        std::atomic<std::size_t> next = 0;
        const auto worker = [&] {
            cv::Mat source, hsv, mask, work;
            for (std::size_t i; (i = next++) < files.size();) {
                source = cv::imread(files[i], cv::IMREAD_COLOR);
                if (source.empty()) {
                    failed = true;
                    continue;
                }
                cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV);
                cv::inRange(hsv, cv::Scalar(0, 59, 90), cv::Scalar(39, 160, 255), mask);
                work.create(source.size(), source.type());
                work.setTo(cv::Scalar::all(255));
                source.copyTo(work, mask);
                const std::string name = files[i].substr(files[i].rfind('/') + 1);
                if (!cv::imwrite(outPath + name, work, jpegQuality)) failed = true;
            }
        };
        std::vector<std::jthread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(worker);
    }
    if (failed) state.SkipWithError("the OpenCV program failed");
    reportPictures(state, count, processCpuMs() - cpuStart);
}

#endif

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
#ifdef QUORVANE_HAVE_OPENCV
BENCHMARK(BM_OpenCvProgram)
    ->Args({640, 480, 24})
    ->Args({1920, 1080, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif
BENCHMARK(BM_BatchPeakMemory)
    ->Args({64, 48, kFull ? 10000 : 1000})
    ->Args({1920, 1080, kFull ? 200 : 50})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
