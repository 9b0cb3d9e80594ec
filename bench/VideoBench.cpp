// Reading and writing video, side by side in one run. The floor is FFmpeg's
// own decoder alone on one thread, packets in and frames out, nothing
// converted; against it the reader, which decodes on its own thread, converts
// each frame to the working image and hands it over: with its own choice of
// decoder threads (one up to 1920 × 1080) and with libavcodec's threads. Files: the broadcast clip
// (640 × 360 H.264) and the clip scaled to 1920 × 1080 and written with the
// recording encoding, made once per run; the clip scaled to 640 × 480 in the
// same coding, which the track command is measured on against decoding it
// alone. Writing: 1920 × 1080 frames through each recording encoding.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "SharedFixtures.h"
#include "capture/video/VideoReader.h"
#include "capture/video/VideoWriter.h"
#include "imaging/HeadFollowing.h"
#include "imaging/HeadScores.h"
#include "jobs/JsonLines.h"
#include "jobs/Track.h"
#include "presets/Preset.h"

#include <benchmark/benchmark.h>

#ifdef QUORVANE_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// The clip scaled to full HD, 150 frames, and to 640 × 480, whole.
const std::string& fullHdFile() {
    return clipCopy(1920, 1080, 150);
}
const std::string& vgaFile() {
    return clipCopy(640, 480, 1 << 30);
}

const std::string& fileOf(int which) {
    return which == 0 ? clipPath() : which == 1 ? fullHdFile() : vgaFile();
}

// Every frame of the file decoded by libavcodec on one thread; the frame count.
std::int64_t decodeAlone(const std::string& path) {
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(input, nullptr);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, input->streams[stream]->codecpar);
    codec->thread_count = 1;
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t frames = 0;
    const auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            benchmark::DoNotOptimize(frame->data[0]);
            ++frames;
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&input);
    return frames;
}

void BM_DecodeAloneOneThread(benchmark::State& state) {
    if (!haveClip(state)) return;
    const std::string& path = fileOf(int(state.range(0)));
    std::int64_t frames = 0;
    for (auto _ : state)
        frames += decodeAlone(path);
    state.SetItemsProcessed(frames);
}

void readAll(benchmark::State& state, int decoderThreads) {
    if (!haveClip(state)) return;
    const std::string& path = fileOf(int(state.range(0)));
    std::int64_t frames = 0;
    for (auto _ : state) {
        VideoReader reader(path, {2, decoderThreads});
        VideoFrame frame;
        while (reader.next(frame)) {
            benchmark::DoNotOptimize(frame.image.bits());
            ++frames;
        }
    }
    state.SetItemsProcessed(frames);
}

void BM_ReaderDecodeAndConvert(benchmark::State& state) {
    readAll(state, -1);
}

void BM_ReaderDecodeAndConvertLibavcodecThreads(benchmark::State& state) {
    readAll(state, 0);
}

// The track command's work on the 640 × 480 file, decoder on one thread as
// the floor's: decoding and converting on the reader's thread, following
// (edge: the window's search at scale 1; face: any size) and each frame's
// line on the caller's. Argument: the score's row.
void BM_TrackVga(benchmark::State& state) {
    if (!haveClip(state)) return;
    const std::string& path = vgaFile();
    const imaging::HeadScoreRow& row = imaging::headScores()[std::size_t(state.range(0))];
    state.SetLabel(std::string(row.name));
    presets::Preset preset = presets::defaultPreset();
    preset.headScore = std::string(row.name);
    TrackSettings settings;
    settings.request = headRequestOf(preset);
    settings.decoderThreads = 1;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const TrackResult result =
            trackVideo(QString::fromStdString(path), settings, [](const QJsonObject& line) {
                benchmark::DoNotOptimize(jsonlines::line(line));
                return true;
            });
        frames += result.frames;
    }
    state.SetItemsProcessed(frames);
}

// The track command on the broadcast clip itself (640 × 360), decoder on one
// thread as the floor's (BM_DecodeAloneOneThread/0), with each row of the
// program's score table by name; the network also with OpenCV on one thread
// (argument 3), where by default it spreads each picture over every core.
void BM_TrackBroadcastClip(benchmark::State& state) {
    if (!haveClip(state)) return;
    static const char* const kRows[] = {"edge", "face", "network", "network"};
    const bool oneThread = state.range(0) == 3;
    presets::Preset preset = presets::defaultPreset();
    preset.headScore = kRows[state.range(0)];
    state.SetLabel(preset.headScore + (oneThread ? ", OpenCV on one thread" : ""));
#ifdef QUORVANE_HAVE_OPENCV
    const int threads = cv::getNumThreads();
    cv::setNumThreads(oneThread ? 1 : threads);
#else
    if (oneThread) {
        state.SkipWithError("built without OpenCV");
        return;
    }
#endif
    TrackSettings settings;
    settings.request = headRequestOf(preset);
    settings.decoderThreads = 1;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const TrackResult result =
            trackVideo(QString::fromStdString(clipPath()), settings, [](const QJsonObject& line) {
                benchmark::DoNotOptimize(jsonlines::line(line));
                return true;
            });
        frames += result.frames;
    }
#ifdef QUORVANE_HAVE_OPENCV
    cv::setNumThreads(threads);
#endif
    state.SetItemsProcessed(frames);
}

// Following alone on the 640 × 480 file's frames, decoded once beforehand:
// each frame prepared whole, anew (argument 0), beside only the part near the
// last head that the window reads, in the buffers kept (argument 1), with the
// face score.
void BM_TrackVgaFollowingFaces(benchmark::State& state) {
    if (!haveClip(state)) return;
    static const std::vector<TBitmap> frames = [] {
        std::vector<TBitmap> all;
        VideoReader reader(vgaFile());
        VideoFrame frame;
        while (reader.next(frame))
            all.push_back(frame.image);
        return all;
    }();
    imaging::FollowSettings follow;
    follow.partsOfFrames = state.range(0) != 0;
    state.SetLabel(follow.partsOfFrames ? "parts near the head" : "whole frames");
    std::int64_t followed = 0, full = 0;
    for (auto _ : state) {
        imaging::HeadFollowing following(imaging::headScore("face"), {}, {}, follow);
        for (const TBitmap& frame : frames) {
            const imaging::FollowedFrame f = following.follow(frame);
            full += f.fullSearch;
            benchmark::DoNotOptimize(f.shown.x);
        }
        followed += std::int64_t(frames.size());
    }
    state.SetItemsProcessed(followed);
    state.counters["full searches"] = double(full) / double(followed);
}

void BM_Write1080p(benchmark::State& state) {
    if (!haveClip(state)) return;
    const VideoEncoding& encoding = videoEncodings::recording()[std::size_t(state.range(0))];
    state.SetLabel(encoding.title);
    std::vector<TBitmap> frames;
    {
        VideoReader reader(fullHdFile());
        VideoFrame frame;
        while (frames.size() < 60 && reader.next(frame))
            frames.push_back(frame.image);
    }
    const std::string path =
        QDir::tempPath().toStdString() + "/quorvane-bench-written." + encoding.extension;
    std::int64_t written = 0;
    for (auto _ : state) {
        VideoWriter writer(path, 1920, 1080, encoding);
        for (const TBitmap& frame : frames)
            writer.push(frame);
        writer.finish();
        written += writer.framesWritten();
    }
    QFile::remove(QString::fromStdString(path));
    state.SetItemsProcessed(written);
}

// Argument: 0 the 640 × 360 clip, 1 the 1920 × 1080 file, 2 the 640 × 480
// file. CPU time is the whole process's: the reader's and the encoders'
// threads count.
BENCHMARK(BM_DecodeAloneOneThread)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ReaderDecodeAndConvert)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ReaderDecodeAndConvertLibavcodecThreads)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Argument: the head score's row (0 edge, 1 face).
BENCHMARK(BM_TrackVga)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Argument: edge, face, network, network with OpenCV on one thread.
BENCHMARK(BM_TrackBroadcastClip)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_TrackVgaFollowingFaces)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Argument: the recording encoding's row.
BENCHMARK(BM_Write1080p)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
