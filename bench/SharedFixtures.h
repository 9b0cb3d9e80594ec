#pragma once
// Where the benchmarks find the shared fixtures (the hand-marked office
// pictures, the broadcast clip): the folder QUORVANE_FIXTURES names, else
// ../shared/fixtures beside the project's checkout; empty when neither is
// there. Also the copies of the clip that the video benchmarks read, made
// once per run.

#include "capture/video/VideoReader.h"
#include "capture/video/VideoWriter.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

inline std::string fixturesDir() {
    if (const char* env = std::getenv("QUORVANE_FIXTURES")) return env;
    const std::string beside = std::string(QUORVANE_TEST_DATA) + "/../../../shared/fixtures";
    return std::filesystem::is_directory(beside) ? beside : std::string();
}

// The broadcast clip: 640 × 360 H.264, 275 frames.
inline const std::string& clipPath() {
    static const std::string path = fixturesDir() + "/video/short_hamilton_clip.mp4";
    return path;
}

// False, with the benchmark skipped and told why, when the clip is missing.
inline bool haveClip(benchmark::State& state) {
    if (std::filesystem::exists(clipPath())) return true;
    state.SkipWithError("the broadcast clip is not on this machine: set QUORVANE_FIXTURES to the "
                        "shared fixtures folder");
    return false;
}

// The clip scaled to width × height, its first `frames` frames, coded as
// cameras and phones code (H.264 with B-frames), not as fast as a recording
// is. Made once per run and size, in a folder removed with it at exit.
inline const std::string& clipCopy(int width, int height, int frames) {
    static const QTemporaryDir folder;
    static std::map<std::tuple<int, int, int>, std::string> made;
    std::string& path = made[{width, height, frames}];
    if (!path.empty()) return path;
    path = folder.path().toStdString() + "/" + std::to_string(width) + "x" +
           std::to_string(height) + "-" + std::to_string(frames) + ".mp4";
    VideoReader reader(clipPath());
    VideoEncoding typical = videoEncodings::mp4H264();
    typical.encoderOptions = "preset=veryfast:crf=20";
    VideoWriter writer(path, width, height, typical,
                       {reader.info().frameRate, 4, VideoWriter::WhenFull::Wait});
    VideoFrame frame;
    for (int n = 0; n < frames && reader.next(frame); ++n)
        writer.push(frame.image);
    writer.finish();
    return path;
}
