// The video library opened on first use, and the interface of VideoFiles.h
// on it. Nothing here links FFmpeg.
#include "capture/VideoLibrary.h"

#include "files/PluginFiles.h"

#include <dlfcn.h>

#include <string>
#include <system_error>
#include <vector>

namespace {

// The running code's own file: the program, or the Python module holding
// this code, so that each finds the library of its own tree.
} // namespace

const VideoLibraryEntry& openVideoLibrary(const std::filesystem::path& file) {
    const std::string name = file.string();
    // Never closed: the readers, writers and drivers it made run its code
    // until the program ends. Local, so that its symbols stay its own.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw EVideoLibraryError(formatMessage(messages::kVideoLibraryMissing,
                                               {name, why ? why : "it cannot be loaded"}));
    }
    using Entry = const VideoLibraryEntry* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, kVideoLibraryEntryName));
    if (!entry)
        throw EVideoLibraryError(
            formatMessage(messages::kVideoLibraryWrong,
                          {name, "it has no entry " + std::string(kVideoLibraryEntryName)}));
    const VideoLibraryEntry* e = entry();
    if (!e || e->version != kVideoLibraryVersion || e->bitmapSize != sizeof(TBitmap) ||
        e->infoSize != sizeof(VideoInfo) || e->frameSize != sizeof(VideoFrame) ||
        e->encodingSize != sizeof(VideoEncoding) ||
        e->playerOptionsSize != sizeof(VideoPlayer::Options) || !e->openReader || !e->openWriter ||
        !e->player || !e->firstFramePixels)
        throw EVideoLibraryError(
            formatMessage(messages::kVideoLibraryWrong, {name, "its interface is another"}));
    return *e;
}

std::filesystem::path videoLibraryPath() {
    return files::pluginPath(kVideoLibraryFile, QUORVANE_BUILD_VIDEO_LIBRARY);
}

const VideoLibraryEntry& videoLibrary() {
    // Made once, by the first thread to ask; a failure is not kept, so the
    // next call tries again (and names the file again).
    static const VideoLibraryEntry& entry = openVideoLibrary(videoLibraryPath());
    return entry;
}

namespace videoFiles {

std::unique_ptr<VideoInput> openReader(const std::string& path, VideoInput::Options options) {
    return videoLibrary().openReader(path, options);
}

std::unique_ptr<VideoOutput> openWriter(const std::string& path, int width, int height,
                                        const VideoEncoding& encoding,
                                        VideoOutput::Options options) {
    return videoLibrary().openWriter(path, width, height, encoding, options);
}

std::unique_ptr<VideoPlayer> player(const QString& path, VideoPlayer::Options options) {
    return videoLibrary().player(path, std::move(options));
}

std::int64_t firstFramePixels(const std::string& path) {
    return videoLibrary().firstFramePixels(path);
}

} // namespace videoFiles
