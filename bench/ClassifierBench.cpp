// The four whole-image commands on a camera frame (320 × 240) and a full-HD
// picture (a photo scaled up), each three ways in one run: the fast form, the
// pixel-by-pixel form it must equal, and, where OpenCV is installed, the same
// job as an OpenCV user would write it (single thread). The OpenCV versions
// are peers for speed only: their colour boxes are OpenCV's 8-bit HSV and
// YCrCb scales, not the exact rules.
#include "imaging/Filters.h"
#include "imaging/LiteralFilters.h"
#include "imaging/SkinDetection.h"

#include "support/imaging/TestPictures.h"

#include <benchmark/benchmark.h>

#ifdef QUORVANE_HAVE_OPENCV
// OpenCV 4's headers mix enumeration types in arithmetic, which C++20 deprecates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop
#endif

namespace {

const TBitmap& picture(int width, int height)
{
    static const TBitmap photo = testpictures::loadBmp24(testpictures::photoPaths()[0]);
    static const TBitmap camera = testpictures::scaledTo(photo, 320, 240);
    static const TBitmap fullHd = testpictures::scaledTo(photo, 1920, 1080);
    return width == camera.width() && height == camera.height() ? camera : fullHd;
}

template <void (*Command)(const TBitmap&, TBitmap&)>
void BM_Quorvane(benchmark::State& state)
{
    const TBitmap& source = picture(int(state.range(0)), int(state.range(1)));
    TBitmap work;
    for (auto _ : state) {
        Command(source, work);
        benchmark::DoNotOptimize(work.bits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

#ifdef QUORVANE_HAVE_OPENCV

cv::Mat matOf(const TBitmap& image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<std::uint8_t*>(image.bits()));
}

// Colour conversion, a box test, and the source copied through the mask onto
// white.
template <int Conversion>
void BM_OpenCvSkin(benchmark::State& state, cv::Scalar low, cv::Scalar high)
{
    cv::setNumThreads(1);
    const cv::Mat source = matOf(picture(int(state.range(0)), int(state.range(1))));
    cv::Mat converted, mask, work;
    for (auto _ : state) {
        cv::cvtColor(source, converted, Conversion);
        cv::inRange(converted, low, high, mask);
        work.create(source.size(), source.type());
        work.setTo(cv::Scalar::all(255));
        source.copyTo(work, mask);
        benchmark::DoNotOptimize(work.data);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// OpenCV's 8-bit HSV has hue in half degrees (1.388 rad ≈ 39.8), saturation
// and value in 0 … 255.
void BM_OpenCvHsvSkin(benchmark::State& state)
{
    BM_OpenCvSkin<cv::COLOR_BGR2HSV>(state, cv::Scalar(0, 59, 90), cv::Scalar(39, 160, 255));
}

void BM_OpenCvCrCbSkin(benchmark::State& state)
{
    BM_OpenCvSkin<cv::COLOR_BGR2YCrCb>(state, cv::Scalar(0, 133, 77), cv::Scalar(255, 173, 127));
}

// The red channel thresholded into a one-channel image (our command writes
// three channels, so this peer does less work).
void BM_OpenCvBlackAndWhite(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat source = matOf(picture(int(state.range(0)), int(state.range(1))));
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
void BM_OpenCvEdgeMap(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat source = matOf(picture(int(state.range(0)), int(state.range(1))));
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

#define SIZES ->Args({320, 240})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_Quorvane<hsvSkin>)->Name("HsvSkin/Fast") SIZES;
BENCHMARK(BM_Quorvane<hsvSkinLiteral>)->Name("HsvSkin/Literal") SIZES;
BENCHMARK(BM_Quorvane<crcbSkin>)->Name("CrCbSkin/Fast") SIZES;
BENCHMARK(BM_Quorvane<crcbSkinLiteral>)->Name("CrCbSkin/Literal") SIZES;
BENCHMARK(BM_Quorvane<blackAndWhite>)->Name("BlackAndWhite/Fast") SIZES;
BENCHMARK(BM_Quorvane<blackAndWhiteLiteral>)->Name("BlackAndWhite/Literal") SIZES;
BENCHMARK(BM_Quorvane<edgeMap>)->Name("EdgeMap/Fast") SIZES;
BENCHMARK(BM_Quorvane<edgeMapLiteral>)->Name("EdgeMap/Literal") SIZES;
#ifdef QUORVANE_HAVE_OPENCV
BENCHMARK(BM_OpenCvHsvSkin)->Name("HsvSkin/OpenCV") SIZES;
BENCHMARK(BM_OpenCvCrCbSkin)->Name("CrCbSkin/OpenCV") SIZES;
BENCHMARK(BM_OpenCvBlackAndWhite)->Name("BlackAndWhite/OpenCV") SIZES;
BENCHMARK(BM_OpenCvEdgeMap)->Name("EdgeMap/OpenCV") SIZES;
#endif

} // namespace
