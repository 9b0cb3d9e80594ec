// quorvane.dask.batch against quorvane-cli batch on the same machine, in one
// run: `batch hsv --out DIR --format jpg` over 200 full-HD JPEG photos (the
// test photos scaled up, made into a temporary folder once), by a local Dask
// cluster of one worker and of two (one thread each, their own processes,
// started before the timing), and by the command line with -j 2 in a process
// of its own. Each iteration is the whole batch; pictures per second are
// reported. QUORVANE_BENCH_PICTURES sets another count.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace py = pybind11;

namespace {

int pictureCount() {
    const char* count = std::getenv("QUORVANE_BENCH_PICTURES");
    return count ? std::max(1, std::atoi(count)) : 200;
}

// The folder of photos, made once.
const QTemporaryDir& photoFolder() {
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        static int argc = 1;
        static char name[] = "bench_dask";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
        auto made = std::make_unique<QTemporaryDir>();
        const QString data = QStringLiteral(QUORVANE_TEST_DATA) + "/photos/";
        const QImage photos[] = {
            QImage(data + "astronaut-320x240.bmp")
                .scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
            QImage(data + "grace_hopper-320x240.bmp")
                .scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)};
        for (int i = 0; i < pictureCount(); ++i)
            photos[i % 2].save(made->filePath(QString("photo%1.jpg").arg(i, 5, 10, QChar('0'))),
                               "jpeg", 90);
        return made;
    }();
    return *folder;
}

// The interpreter, started once, with the built package first on its path;
// the cluster's worker processes start the interpreter the module is for.
void interpreter() {
    static const std::unique_ptr<py::scoped_interpreter> embedded = [] {
        auto started = std::make_unique<py::scoped_interpreter>();
        py::module_::import("sys").attr("path").attr("insert")(0, QUORVANE_PYTHON_DIR);
        py::module_::import("multiprocessing").attr("set_executable")(QUORVANE_PYTHON);
        return started;
    }();
}

void BM_DaskBatch(benchmark::State& state) {
    const QString folder = photoFolder().path();
    interpreter();
    try {
        const py::module_ distributed = py::module_::import("distributed");
        const py::module_ dask = py::module_::import("quorvane.dask");
        const py::object cluster = distributed.attr("LocalCluster")(
            py::arg("n_workers") = state.range(0), py::arg("threads_per_worker") = 1,
            py::arg("processes") = true, py::arg("dashboard_address") = py::none());
        const py::object client = distributed.attr("Client")(cluster);
        for (auto _ : state) {
            const QTemporaryDir out;
            const py::object frame = dask.attr("batch")(
                "hsv", folder.toStdString(), py::arg("client") = client,
                py::arg("out") = out.path().toStdString(), py::arg("format") = "jpg");
            if (py::len(frame) != std::size_t(pictureCount()))
                state.SkipWithError("the batch left pictures out");
        }
        client.attr("close")();
        cluster.attr("close")();
    } catch (const py::error_already_set& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetItemsProcessed(state.iterations() * pictureCount());
}

void BM_CliBatch(benchmark::State& state) {
    const QByteArray folder = photoFolder().path().toLocal8Bit();
    const QByteArray jobs = QByteArray::number(state.range(0));
    for (auto _ : state) {
        const QTemporaryDir out;
        const QByteArray outPath = out.path().toLocal8Bit();
        const pid_t child = fork();
        if (child == 0) {
            execl(QUORVANE_CLI, QUORVANE_CLI, "batch", "hsv", "-j", jobs.constData(), "--out",
                  outPath.constData(), "--format", "jpg", "--results", "/dev/null",
                  folder.constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("quorvane-cli batch failed");
    }
    state.SetItemsProcessed(state.iterations() * pictureCount());
}

} // namespace

BENCHMARK(BM_DaskBatch)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CliBatch)
    ->ArgName("j")
    ->Arg(2)
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
