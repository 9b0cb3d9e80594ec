// The working image's two ways in: a pixel read per pixel against a walk over
// the rows, on a camera frame and a full-HD picture.
#include "imaging/TBitmap.h"

#include <benchmark/benchmark.h>

namespace {

// Calls pixel(x, y) for every position, where BM_SumRedByRows takes one pointer per row; both must
// compute the same sum for their times to compare.
void BM_SumRedByPixelRead(benchmark::State& state) {
    const TBitmap image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Even full red everywhere fits: 1920 × 1080 × 255 is 528,768,000, well inside 32 bits.
        unsigned sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += redOf(image.pixel(x, y));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_SumRedByRows(benchmark::State& state) {
    const TBitmap image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        unsigned sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            // Pixels are three bytes with red last, hence the offset 3 * x + 2 below: for x = 1 it
            // reads byte 5.
            const std::uint8_t* row = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x)
                sum += row[3 * x + 2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_Copy(benchmark::State& state) {
    const TBitmap image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Kept outside the loop, so from the second pass on the assignment overwrites a bitmap that
    // already has the source's size.
    TBitmap target;
    for (auto _ : state) {
        target = image;
        benchmark::DoNotOptimize(target.bits());
    }
}

} // namespace

BENCHMARK(BM_SumRedByPixelRead)->Args({320, 240})->Args({1920, 1080});
BENCHMARK(BM_SumRedByRows)->Args({320, 240})->Args({1920, 1080});
BENCHMARK(BM_Copy)->Args({320, 240})->Args({1920, 1080});
