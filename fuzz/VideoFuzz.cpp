// Any bytes as a video file, read through the decoder frame by frame: they
// may be refused or found damaged with the program's messages, but must
// never crash, hang, overrun a frame's memory or allocate without bound.
// The decoder reads by name, so the bytes go to a file of this process's own.
#include "base/Exceptions.h"
#include "capture/video/VideoDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

// Frames decoded at most: a few show whether the frames after the first
// are handled, and keep each input quick.
constexpr int kMaxFrames = 16;

const std::string& scratchPath() {
    static const std::string path = "/tmp/quorvane-video-fuzz-" + std::to_string(getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchPath();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    try {
        VideoDecoder decoder(path, VideoDecoder::Options{1});
        VideoFrame frame;
        for (int n = 0; n < kMaxFrames && decoder.next(frame) == VideoDecoder::Result::Frame; ++n) {
            // Touch the last pixel so a short image shows.
            volatile std::uint8_t last =
                frame.image.bits()[frame.image.stride() * std::size_t(frame.image.height()) - 1];
            (void)last;
        }
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
