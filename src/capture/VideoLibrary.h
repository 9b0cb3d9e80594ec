#pragma once
// The video library: the reader, the writer and the file driver on FFmpeg's
// libraries (capture/video), a plugin opened when a video is first read or
// written, so that the commands and windows that touch no video start without
// FFmpeg and the hundred and more libraries it brings. Its one entry point,
// found by name, gives this table; the version and sizes guard against a
// library of another build, whose types would not be these.

#include "base/Exceptions.h"
#include "capture/VideoFiles.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

struct VideoLibraryEntry {
    int version;
    std::size_t bitmapSize;        // sizeof(TBitmap)
    std::size_t infoSize;          // sizeof(VideoInfo)
    std::size_t frameSize;         // sizeof(VideoFrame)
    std::size_t encodingSize;      // sizeof(VideoEncoding)
    std::size_t playerOptionsSize; // sizeof(VideoPlayer::Options)
    // As videoFiles::openReader(), openWriter(), player() and firstFramePixels().
    std::unique_ptr<VideoInput> (*openReader)(const std::string& path, VideoInput::Options options);
    std::unique_ptr<VideoOutput> (*openWriter)(const std::string& path, int width, int height,
                                               const VideoEncoding& encoding,
                                               VideoOutput::Options options);
    std::unique_ptr<VideoPlayer> (*player)(const QString& path, VideoPlayer::Options options);
    std::int64_t (*firstFramePixels)(const std::string& path);
};
inline constexpr int kVideoLibraryVersion = 1;
inline constexpr const char* kVideoLibraryEntryName = "quorvaneVideoLibrary";
// The library's file name (src/capture/CMakeLists.txt).
inline constexpr std::string_view kVideoLibraryFile = "quorvane-video.so";

// The video library cannot be used: missing, not a library, or one of
// another build. The message names the file.
class EVideoLibraryError : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

namespace messages {
inline constexpr std::string_view kVideoLibraryMissing =
    "The video library %s cannot be opened: %s";
inline constexpr std::string_view kVideoLibraryWrong =
    "The video library %s is not the one this program was built with: %s";
} // namespace messages

// The video library's path: beside the running program's installed tree
// (<bin>/../lib/quorvane/plugins of the program holding this code, or of the
// interpreter that loaded the Python module), else in the build tree it was
// built in, else under the prefix it was built for. When it is in none of
// them, the installed path, so that the message names where it belongs.
std::filesystem::path videoLibraryPath();

// The table of the library in that file, opened now; raises
// EVideoLibraryError naming the file when it cannot be opened or is not a
// video library of this build.
const VideoLibraryEntry& openVideoLibrary(const std::filesystem::path& file);

// The library's table, opened on the first call (and tried again on the next
// call after a failure); raises EVideoLibraryError naming the file.
const VideoLibraryEntry& videoLibrary();
