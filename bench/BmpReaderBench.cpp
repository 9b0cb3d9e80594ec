// Our bitmap reader against Qt's, side by side on the same bytes: a full-HD
// 24-bit photo-like picture and a full-HD RLE8 picture, made in memory.
#include "pictures/BmpReader.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, as BMP fields are stored: 1920 (0x780) in four bytes becomes 80 07 00
// 00. The bytes must already exist in b, and size may be at most 4.
void putLe(Bytes& b, std::size_t at, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

// File header and 40-byte information header, then a 256-entry grey table
// for 8-bit pictures.
Bytes headers(int bitCount, std::uint32_t compression) {
    const std::size_t table = bitCount == 8 ? 256 * 4 : 0;
    // The vector starts zeroed, so header fields not written below stay 0.
    Bytes b(14 + 40 + table);
    b[0] = 'B';
    b[1] = 'M';
    // The pixel data offset equals the present size because callers append the pixels afterwards:
    // 54 for 24-bit, 54 + 1024 = 1078 for 8-bit.
    putLe(b, 10, std::uint32_t(b.size()), 4);
    putLe(b, 14, 40, 4);
    putLe(b, 18, kWidth, 4);
    putLe(b, 22, kHeight, 4);
    putLe(b, 26, 1, 2);
    putLe(b, 28, bitCount, 2);
    putLe(b, 30, compression, 4);
    for (std::size_t i = 0; i < table / 4; ++i)
        putLe(b, 54 + 4 * i, std::uint32_t(i * 0x010101), 4);
    return b;
}

const Bytes& rgb24File() {
    static const Bytes file = [] {
        Bytes b = headers(24, bmp::kRgb);
        // A fixed seed gives both readers the same bytes in every run.
        std::mt19937 random(1);
        // BMP rows are padded to a multiple of 4 bytes; at width 1920 a row is 5760 bytes and
        // needs no padding.
        const std::size_t stride = (kWidth * 3 + 3) / 4 * 4;
        for (int y = 0; y < kHeight; ++y)
            for (std::size_t i = 0; i < stride; ++i)
                b.push_back(std::uint8_t(i < kWidth * 3 ? (i + y + random() % 16) : 0));
        return b;
    }();
    return file;
}

// Runs of 1 to 40 pixels with some absolute stretches between, as a
// drawing with flat areas compresses.
const Bytes& rle8File() {
    static const Bytes file = [] {
        Bytes b = headers(8, bmp::kRle8);
        std::mt19937 random(2);
        for (int y = 0; y < kHeight; ++y) {
            int x = 0;
            while (x < kWidth) {
                const int left = kWidth - x;
                if (random() % 4 == 0 && left >= 8) {
                    // An absolute stretch needs at least 3 pixels, since 0, 1 and 2 after a zero
                    // byte are escape codes. With left at 8 or more, n stays between 3 and 22.
                    const int n = std::min<int>(left, 3 + random() % 20);
                    b.push_back(0);
                    b.push_back(std::uint8_t(n));
                    for (int i = 0; i < n; ++i)
                        b.push_back(std::uint8_t(random()));
                    // Absolute stretches are padded to an even length: n = 5 takes two lead bytes,
                    // five pixels and one zero.
                    if (n & 1) b.push_back(0);
                    x += n;
                } else {
                    // Capping at left makes each row end at exactly kWidth pixels.
                    const int n = std::min<int>(left, 1 + random() % 40);
                    b.push_back(std::uint8_t(n));
                    b.push_back(std::uint8_t(random()));
                    x += n;
                }
            }
            b.push_back(0);
            b.push_back(0); // end of line
        }
        b.push_back(0);
        b.push_back(1); // end of bitmap
        return b;
    }();
    return file;
}

void readOurs(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        TBitmap image = readBmp(file);
        benchmark::DoNotOptimize(image.bits());
    }
    // The rate counts bytes of the file, not of the decoded picture, so compare readers on one
    // file, not RLE8 with 24-bit.
    state.SetBytesProcessed(state.iterations() * std::int64_t(file.size()));
}

void readQt(benchmark::State& state, const Bytes& file) {
    // Wraps the vector's bytes without copying, so file must outlive bytes; the callers pass
    // static data.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    for (auto _ : state) {
        QImage image = QImage::fromData(bytes, "BMP");
        // SkipWithError does not leave the loop body, so the next line still runs on the null
        // image.
        if (image.isNull()) state.SkipWithError("Qt refused the file");
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(file.size()));
}

// The file is built on the first call, before the timed loop starts, and reused afterwards.
void BM_Rgb24_Ours(benchmark::State& state) {
    readOurs(state, rgb24File());
}
void BM_Rgb24_Qt(benchmark::State& state) {
    readQt(state, rgb24File());
}
void BM_Rle8_Ours(benchmark::State& state) {
    readOurs(state, rle8File());
}
void BM_Rle8_Qt(benchmark::State& state) {
    readQt(state, rle8File());
}

BENCHMARK(BM_Rgb24_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb24_Qt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle8_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle8_Qt)->Unit(benchmark::kMillisecond);

} // namespace
