// The head followed live: per camera frame the edge map, the search and the
// ring drawn into a copy of the frame, at 320 × 240 (the astronaut photo) and
// 640 × 480 (the photo doubled by nearest neighbour), at reduction 1 with the
// default radii 16 … 25 and at the automatic reduction. Side by side in one
// run, single thread: OpenCV's frontal-face cascade on the same frames (grey
// conversion and detectMultiScale with its defaults), the detector an OpenCV
// user would reach for to follow a face. Then the reduction on its own, which
// runs on every frame.
#include "imaging/Filters.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadFollowing.h"
#include "imaging/HeadScores.h"
#include "imaging/HeadTracker.h"

#include "support/imaging/OpenCv.h"
#include "support/imaging/TestPictures.h"

#include <benchmark/benchmark.h>

#include <map>
#include <utility>
#include <vector>

namespace {

const TBitmap& frameAt(int width, int height) {
    static const TBitmap photo = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    static std::map<std::pair<int, int>, TBitmap> frames;
    auto [it, added] = frames.try_emplace({width, height});
    if (added) it->second = testpictures::scaledTo(photo, width, height);
    return it->second;
}

void frameSizes(benchmark::internal::Benchmark* b, std::vector<std::int64_t> extra) {
    for (const auto& [width, height] : {std::pair{320, 240}, {640, 480}})
        for (std::int64_t e : extra)
            b->Args({width, height, e});
}

// What a frame's search ended with, for the reader to see what each peer found.
void report(benchmark::State& state, const imaging::HeadAnswer& head, int reduction) {
    state.counters["reduction"] = reduction;
    state.counters["x"] = head.x + 3; // the ring's centre in the frame
    state.counters["y"] = head.y + 3;
    state.counters["radius"] = head.radius;
    state.counters["score"] = head.score;
}

void BM_LiveHead(benchmark::State& state) {
    const TBitmap& frame = frameAt(int(state.range(0)), int(state.range(1)));
    const int reduction = int(state.range(2));
    imaging::HeadRequest request;
    request.row = &imaging::headScore("edge");
    request.settings.reduction = reduction;
    imaging::HeadDrawing drawing;
    TBitmap shown;
    imaging::HeadAnswer head;
    for (auto _ : state) {
        head = imaging::findHeads(request, frame).best;
        shown = frame;
        drawing.draw(head, shown);
        benchmark::DoNotOptimize(shown.bits());
    }
    report(state, head, planHeadSearch(frame.width(), frame.height(), 16, 25, reduction).reduction);
}
BENCHMARK(BM_LiveHead)
    ->ArgNames({"width", "height", "reduction"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        frameSizes(b, {1, kAutoReduction});
    })
    ->Unit(benchmark::kMillisecond);

// What the window's live following runs per frame with the command's own
// score: imaging::HeadFollowing (near the last head, the whole frame every
// 15 frames), the shown answer drawn.
void BM_LiveHeadFollowing(benchmark::State& state) {
    const TBitmap& frame = frameAt(int(state.range(0)), int(state.range(1)));
    const int reduction = int(state.range(2));
    imaging::HeadSettings settings;
    settings.reduction = reduction;
    imaging::HeadFollowing following(imaging::headScore("edge"), settings);
    imaging::HeadDrawing drawing;
    TBitmap shown;
    imaging::HeadAnswer head;
    for (auto _ : state) {
        const imaging::FollowedFrame followed = following.follow(frame);
        head = followed.shown;
        shown = frame;
        if (followed.finding.found) drawing.draw(head, shown);
        benchmark::DoNotOptimize(shown.bits());
    }
    report(state, head, planHeadSearch(frame.width(), frame.height(), 16, 25, reduction).reduction);
}
BENCHMARK(BM_LiveHeadFollowing)
    ->ArgNames({"width", "height", "reduction"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        frameSizes(b, {1, kAutoReduction});
    })
    ->Unit(benchmark::kMillisecond);

#ifdef QUORVANE_HAVE_OPENCV
void BM_OpenCvFaceCascade(benchmark::State& state) {
#ifdef QUORVANE_FACE_CASCADE
    cv::setNumThreads(1);
    cv::CascadeClassifier cascade;
    if (!cascade.load(QUORVANE_FACE_CASCADE)) {
        state.SkipWithError("the frontal-face cascade does not load");
        return;
    }
    const TBitmap& frame = frameAt(int(state.range(0)), int(state.range(1)));
    const cv::Mat bgr(frame.height(), frame.width(), CV_8UC3,
                      const_cast<std::uint8_t*>(frame.bits()));
    cv::Mat grey;
    std::vector<cv::Rect> faces;
    for (auto _ : state) {
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cascade.detectMultiScale(grey, faces);
        benchmark::DoNotOptimize(faces.data());
    }
    state.counters["faces"] = double(faces.size());
    if (!faces.empty()) {
        state.counters["x"] = faces[0].x + faces[0].width / 2;
        state.counters["y"] = faces[0].y + faces[0].height / 2;
        state.counters["radius"] = faces[0].width / 2;
    }
#else
    state.SkipWithError("no frontal-face cascade installed (opencv-data)");
#endif
}
BENCHMARK(BM_OpenCvFaceCascade)
    ->ArgNames({"width", "height"})
    ->Args({320, 240})
    ->Args({640, 480})
    ->Unit(benchmark::kMillisecond);
#endif

// The reduction as the tracker runs it, its row sums kept between frames.
void BM_ReducePicture(benchmark::State& state) {
    const TBitmap& frame = frameAt(int(state.range(0)), int(state.range(1)));
    const int factor = int(state.range(2));
    TBitmap reduced;
    std::vector<std::uint16_t> rowSums;
    for (auto _ : state) {
        reducePicture(frame, reduced, factor, rowSums);
        benchmark::DoNotOptimize(reduced.bits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_ReducePicture)
    ->ArgNames({"width", "height", "factor"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        frameSizes(b, {2, 4});
    })
    ->Unit(benchmark::kMicrosecond);

} // namespace
