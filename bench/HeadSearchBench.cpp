// The head search for radii 16 … 25 on a camera frame (320 × 240) and a
// full-HD picture (a photo scaled up), single thread, side by side in one
// run: the fast search, the literal one it must equal, and, where OpenCV is
// installed, ring correlation as OpenCV users write it (matchTemplate with
// one ring kernel per radius; one shifted-ROI add per outline point). Each
// peer finds the same best match and score, checked in every run. Then the
// whole command in an offscreen window, labels and pumps included, and the
// command without a window: its own steps (detectHead: edge map, search,
// drawing) beside the one search every other caller runs (findHeads, then
// the edge map and the drawing of HeadDrawing).
#include "app/Application.h"
#include "app/Unit1.h"
#include "imaging/Filters.h"
#include "imaging/HeadDetection.h"
#include "imaging/HeadDrawing.h"
#include "imaging/HeadScores.h"
#include "imaging/HeadSearch.h"
#include "support/imaging/RuleForms.h"

#include "support/imaging/OpenCv.h"
#include "support/imaging/TestPictures.h"

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <vector>

namespace {

constexpr int kMinRadius = 16;
constexpr int kMaxRadius = 25;

using testpictures::photoAt;

const TBitmap& edgesOf(int width, int height) {
    static std::map<int, TBitmap> maps;
    auto [it, added] = maps.try_emplace(width);
    if (added) imaging::edgeMap(photoAt(width, height), it->second);
    return it->second;
}

struct DefaultFamily {
    std::vector<EllipticalOutline> outlines;
    DefaultFamily() {
        for (int r = kMinRadius; r <= kMaxRadius; ++r) {
            outlines.emplace_back();
            makeEllipticalOutline(outlines.back(), r, verticalSemiAxis(r));
        }
    }
    std::span<const EllipticalOutline> span() const { return outlines; }
};

const DefaultFamily& family() {
    static const DefaultFamily f;
    return f;
}

struct Found {
    std::int32_t score;
    BestMatch best;
    bool operator==(const Found& o) const {
        return score == o.score && best.bestX == o.best.bestX && best.bestY == o.best.bestY &&
               best.bestIndex == o.best.bestIndex;
    }
};

// The reference answer for a picture, from the literal search (once).
const Found& reference(int width, int height) {
    static std::map<int, Found> answers;
    auto [it, added] = answers.try_emplace(width);
    if (added) {
        HeadSearchObserver quiet;
        const TBitmap& work = edgesOf(width, height);
        it->second.score =
            searchForHeadLiteral(work, work, family().span(), kMinRadius, it->second.best, quiet);
    }
    return it->second;
}

void check(benchmark::State& state, const Found& found) {
    if (!(found == reference(int(state.range(0)), int(state.range(1)))))
        state.SkipWithError("a different best match than the literal search");
}

template <auto Search> void BM_Search(benchmark::State& state) {
    const TBitmap& work = edgesOf(int(state.range(0)), int(state.range(1)));
    HeadSearchObserver quiet;
    Found found{};
    for (auto _ : state) {
        found.best = BestMatch{};
        found.score = Search(work, work, family().span(), kMinRadius, found.best, quiet);
    }
    check(state, found);
}

template <auto EdgeMap, auto Search> void BM_EdgeMapAndSearch(benchmark::State& state) {
    const TBitmap& source = photoAt(int(state.range(0)), int(state.range(1)));
    TBitmap work;
    HeadSearchObserver quiet;
    Found found{};
    for (auto _ : state) {
        EdgeMap(source, work);
        found.best = BestMatch{};
        found.score = Search(source, work, family().span(), kMinRadius, found.best, quiet);
    }
    check(state, found);
}

#ifdef QUORVANE_HAVE_OPENCV

// 1 where the edge map is black, else 0.
cv::Mat edgeMask(const TBitmap& work) {
    const cv::Mat bgr(work.height(), work.width(), CV_8UC3, const_cast<std::uint8_t*>(work.bits()));
    cv::Mat grey, mask;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // Grey 0 only for pure black (every channel weighs in).
    cv::compare(grey, 0, mask, cv::CMP_EQ);
    return mask / 255;
}

// From one outline's counts (placements row-major), keeps the best in the
// literal's order: a larger score wins, the first placement of a score wins.
void takeBest(const cv::Mat& counts, int index, const EllipticalOutline& o, Found& found) {
    double most;
    cv::minMaxLoc(counts, nullptr, &most);
    const std::int32_t score = placementScore(std::int32_t(most), o.stepCount);
    if (score <= found.score) return;
    // The first placement reaching the smallest count with that score.
    const double least = double((std::int64_t(score) * o.stepCount + 999) / 1000);
    std::vector<cv::Point> at;
    cv::findNonZero(counts >= least, at);
    found = {score, {at[0].x + o.a, at[0].y + o.b, index}};
}

std::vector<cv::Point> readPoints(const EllipticalOutline& o) {
    std::vector<cv::Point> points;
    int x = 0, y = 0;
    for (int k = 0; k + 1 < o.stepCount; ++k) {
        x += o.steps[k].dx;
        y += o.steps[k].dy;
        points.emplace_back(x, y);
    }
    return points;
}

// One ring kernel per radius (a point read twice weighs 2), correlated over
// the edge mask with matchTemplate.
void BM_OpenCvMatchTemplate(benchmark::State& state) {
    cv::setNumThreads(1);
    const TBitmap& work = edgesOf(int(state.range(0)), int(state.range(1)));
    std::vector<cv::Mat> kernels;
    for (const EllipticalOutline& o : family().outlines) {
        cv::Mat kernel = cv::Mat::zeros(2 * o.b + 1, 2 * o.a + 1, CV_32F);
        for (const cv::Point& p : readPoints(o))
            kernel.at<float>(p.y + o.b, p.x + o.a) += 1.0f;
        kernels.push_back(kernel);
    }
    Found found{};
    for (auto _ : state) {
        cv::Mat mask;
        edgeMask(work).convertTo(mask, CV_32F);
        found = {0, BestMatch{}};
        for (std::size_t k = 0; k < kernels.size(); ++k) {
            cv::Mat correlation, counts;
            cv::matchTemplate(mask, kernels[k], correlation, cv::TM_CCORR);
            correlation.convertTo(counts, CV_32S); // rounds away the transform's noise
            takeBest(counts, int(k), family().outlines[k], found);
        }
    }
    check(state, found);
}

// One saturating 8-bit add of the shifted edge mask per outline point.
void BM_OpenCvShiftedAdd(benchmark::State& state) {
    cv::setNumThreads(1);
    const TBitmap& work = edgesOf(int(state.range(0)), int(state.range(1)));
    const int w = work.width(), h = work.height();
    Found found{};
    for (auto _ : state) {
        const cv::Mat mask = edgeMask(work);
        found = {0, BestMatch{}};
        for (std::size_t k = 0; k < family().outlines.size(); ++k) {
            const EllipticalOutline& o = family().outlines[k];
            cv::Mat counts = cv::Mat::zeros(h - 2 * o.b, w - 2 * o.a, CV_8U);
            for (const cv::Point& p : readPoints(o))
                cv::add(counts, mask(cv::Rect(o.a + p.x, o.b + p.y, counts.cols, counts.rows)),
                        counts);
            takeBest(counts, int(k), o, found);
        }
    }
    check(state, found);
}

BENCHMARK(BM_OpenCvMatchTemplate)
    ->Args({320, 240})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvShiftedAdd)->Args({320, 240})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
#endif

// The whole command in the window, as a click runs it: labels, pumps, the
// edge map, the search, the drawing and showing both images.
void BM_Button5Click(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_headsearch";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static TApplication application(argc, argv);
    auto form = createMainForm();
    form->show();
    QCoreApplication::processEvents();
    form->Edit1->setText(QString::number(kMinRadius));
    form->Edit2->setText(QString::number(kMaxRadius));
    const TBitmap& source = photoAt(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        *form->sourceBitmap = source;
        state.ResumeTiming();
        form->Button5Click(form->Button5);
    }
}
BENCHMARK(BM_Button5Click)->Args({320, 240})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The fast search as the program runs it (perimGrad on the work image for
// the placements that may beat the best).
std::int32_t fastSearch(const TBitmap& source, const TBitmap& work,
                        std::span<const EllipticalOutline> family, std::int32_t minRadius,
                        BestMatch& best, HeadSearchObserver& observer) {
    return searchForHead(source, work, family, minRadius, best, observer);
}
// The edge map in each form, with the default step.
void fastEdgeMap(const TBitmap& source, TBitmap& work) {
    testrules::runFast("edge", source, work);
}
void literalEdgeMap(const TBitmap& source, TBitmap& work) {
    testrules::runLiteral("edge", source, work);
}

BENCHMARK(BM_Search<&fastSearch>)
    ->Name("BM_Search<&searchForHead>")
    ->Args({320, 240})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search<&searchForHeadLiteral>)
    ->Args({320, 240})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Search<&searchForHeadLiteral>)
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_EdgeMapAndSearch<&fastEdgeMap, &fastSearch>)
    ->Name("BM_EdgeMapAndSearch<kEdgeMap, &searchForHead>")
    ->Args({320, 240})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeMapAndSearch<&literalEdgeMap, &searchForHeadLiteral>)
    ->Name("BM_EdgeMapAndSearch<&edgeMapLiteral, &searchForHeadLiteral>")
    ->Args({320, 240})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The head command on a picture, source and work image drawn, both ways.
void BM_HeadCommand(benchmark::State& state) {
    const TBitmap& picture = photoAt(int(state.range(0)), int(state.range(1)));
    const bool oneSearch = state.range(2) != 0;
    Found found{};
    for (auto _ : state) {
        // Fresh images, as the command line and a batch take every picture.
        TBitmap source = picture, work;
        if (oneSearch) {
            imaging::HeadRequest request;
            request.settings.minRadius = kMinRadius;
            request.settings.maxRadius = kMaxRadius;
            const imaging::HeadFinding finding = imaging::findHeads(request, source, work);
            imaging::HeadDrawing().draw(request, finding, source, work);
            found.score = finding.best.score;
            found.best = {finding.best.x, finding.best.y, finding.best.radius - kMinRadius};
        } else {
            HeadSearchObserver quiet;
            OutlineTable outlines;
            const HeadDetection d = detectHead(
                source, work, kMinRadius, kMaxRadius,
                [](const TBitmap& in, TBitmap& out) { imaging::edgeMap(in, out); }, quiet,
                found.best, outlines);
            found.score = d.score;
        }
        benchmark::DoNotOptimize(source.bits());
    }
    check(state, found);
}
BENCHMARK(BM_HeadCommand)
    ->ArgNames({"width", "height", "findHeads"})
    ->Args({320, 240, 0})
    ->Args({320, 240, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
