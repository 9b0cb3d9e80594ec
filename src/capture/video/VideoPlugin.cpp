// The video library's one entry point (capture/VideoLibrary.h): the
// interface of VideoFiles.h on this folder's classes.
#include "capture/VideoLibrary.h"
#include "capture/video/VideoDecoder.h"
#include "capture/video/VideoFileDriver.h"
#include "capture/video/VideoReader.h"
#include "capture/video/VideoWriter.h"

namespace {

std::unique_ptr<VideoInput> openReader(const std::string& path, VideoInput::Options options) {
    return std::make_unique<VideoReader>(path, options);
}

std::unique_ptr<VideoOutput> openWriter(const std::string& path, int width, int height,
                                        const VideoEncoding& encoding,
                                        VideoOutput::Options options) {
    return std::make_unique<VideoWriter>(path, width, height, encoding, options);
}

std::unique_ptr<VideoPlayer> player(const QString& path, VideoPlayer::Options options) {
    return std::make_unique<VideoFileDriver>(path, std::move(options));
}

// Opening already decodes the first frame, so the size is known without reading on. The width is
// widened first so the product is computed in 64 bits. Errors from opening pass to the caller.
std::int64_t firstFramePixels(const std::string& path) {
    const VideoDecoder decoder(path, VideoDecoder::Options{1});
    return std::int64_t(decoder.info().width) * decoder.info().height;
}

// The values follow the field order of VideoLibraryEntry. The version and type sizes let a caller
// compare its own layouts with these before calling through the pointers.
const VideoLibraryEntry kEntry{
    kVideoLibraryVersion, sizeof(TBitmap),       sizeof(VideoInfo),
    sizeof(VideoFrame),   sizeof(VideoEncoding), sizeof(VideoPlayer::Options),
    &openReader,          &openWriter,           &player,
    &firstFramePixels};

} // namespace

// C linkage keeps the name unmangled for lookup by name, and default visibility exports it. The
// entry is static: callers must not free it.
extern "C" __attribute__((visibility("default"))) const VideoLibraryEntry* quorvaneVideoLibrary() {
    return &kEntry;
}
