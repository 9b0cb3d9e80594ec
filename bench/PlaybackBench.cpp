// A video file played in the window as its camera, in real time: the
// window's own timers run (the 33 ms frame tick and the live picture) against
// the machine's clock, and the benchmark counts the file's frames that reach
// the source image each second, beside the rate the file declares. With the
// live HSV detection off and on, and with a recording of what the window
// shows running beside it (MP4, H.264). Files: the broadcast clip (640 × 360
// H.264) and the clip scaled to 1920 × 1080 and coded as cameras code (H.264
// High profile with B-frames), made once per run.
//
// The floor beside them: the same files decoded and converted by the reader
// alone, as fast as it goes, in frames a second.
#include "SharedFixtures.h"
#include "app/Application.h"
#include "app/CaptureRecording.h"
#include "app/CaptureWindow.h"
#include "app/Unit1.h"
#include "app/Unit1Capture.h"
#include "app/VideoPlayback.h"
#include "capture/video/VideoFileDriver.h"
#include "capture/video/VideoReader.h"
#include "capture/video/VideoWriter.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <string>

namespace {

constexpr int kSeconds = 4; // of real time per run

// Recordings go here, removed with what it holds at exit.
QTemporaryDir& folder() {
    static QTemporaryDir made;
    return made;
}

// The clip scaled to full HD, 300 frames.
const std::string& fullHdFile() {
    return clipCopy(1920, 1080, 300);
}

const std::string& fileOf(int which) {
    return which == 0 ? clipPath() : fullHdFile();
}

// Lets the window's timers run for a while.
void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_playback";
    static char* argv[] = {name, nullptr};
    if (!TApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new TApplication(argc, argv); // lives to the end of the program
    }
}

// The file in the window for kSeconds, the timers running: range(0) the
// file, range(1) the live HSV box, range(2) a recording beside it.
void BM_PlaybackInWindow(benchmark::State& state) {
    if (!haveClip(state)) return;
    const std::string& file = fileOf(int(state.range(0)));
    fullHdFile(); // made before the clock runs, whichever file plays
    ensureApplication();
    double shownPerSecond = 0, declared = 0, dropped = 0, written = 0;
    for (auto _ : state) {
        auto form = createMainForm();
        form->show();
        form->videoPlayback()->play(QString::fromStdString(file));
        form->CheckBox1->setChecked(state.range(1) != 0);
        CaptureWindow* window = hCaptureWnd.window();
        VideoPlayer* driver = window->videoFile();
        declared = driver->frameRate();
        if (state.range(2) != 0) {
            const VideoFormat format = driver->videoFormat();
            window->startRecording(std::make_unique<CaptureRecording>(
                CaptureRecording::Choice{folder().path() + "/recording.mp4", false}, format.biWidth,
                format.biHeight, driver->frameRate()));
        }
        // A frame reaches the source image when the tick's index differs
        // from the one before.
        std::int64_t last = -1;
        int shown = 0;
        QObject::connect(&form->model(), &WindowModel::frameTaken, [&] {
            if (driver->frameIndex() != last) ++shown;
            last = driver->frameIndex();
        });
        runFor(500); // the decoder and the window settle
        shown = 0;
        QElapsedTimer clock;
        clock.start();
        runFor(kSeconds * 1000);
        shownPerSecond = shown * 1000.0 / double(clock.elapsed());
        const bool recorded = window->recording() != nullptr;
        if (recorded) dropped = double(window->recording()->framesDropped());
        window->stopRecording();
        if (recorded) {
            // The recording plays back whole, at the file's size.
            VideoReader reader((folder().path() + "/recording.mp4").toStdString());
            VideoFrame frame;
            while (reader.next(frame))
                ++written;
        }
        form->Btn_STOPClick(form->Btn_STOP);
        form.reset();
    }
    state.counters["shownPerSecond"] = shownPerSecond;
    state.counters["fileRate"] = declared;
    state.counters["recordingDropped"] = dropped;
    state.counters["recordedFrames"] = written;
}
BENCHMARK(BM_PlaybackInWindow)
    ->ArgNames({"fullHd", "liveHsv", "record"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: the reader alone, every frame decoded and converted.
void BM_ReaderAlone(benchmark::State& state) {
    if (!haveClip(state)) return;
    const std::string& file = fileOf(int(state.range(0)));
    std::int64_t frames = 0;
    for (auto _ : state) {
        VideoReader reader(file);
        VideoFrame frame;
        while (reader.next(frame))
            ++frames;
    }
    state.counters["framesPerSecond"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReaderAlone)
    ->ArgName("fullHd")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
