#include "capture/VideoFiles.h"

#include <QFileInfo>
#include <QStringList>

#include <cctype>

namespace videoFiles {

const QStringList& extensions() {
    static const QStringList all{"mp4", "m4v",  "mov", "mkv", "webm", "avi", "mjpeg", "mjpg",
                                 "mpg", "mpeg", "ts",  "ogv", "wmv",  "flv", "3gp"};
    return all;
}

bool isVideoFileName(const QString& path) {
    return extensions().contains(QFileInfo(path).suffix().toLower());
}

QString dialogFilter() {
    QStringList patterns;
    for (const QString& extension : extensions())
        patterns << QStringLiteral("*.") + extension;
    return QStringLiteral("Videos (%1)").arg(patterns.join(QLatin1Char(' ')));
}

} // namespace videoFiles

namespace videoEncodings {

const VideoEncoding& mp4H264() {
    // Fragments that start at each key frame (every two seconds) make the
    // file playable up to the last whole fragment whatever stops the writer.
    // ultrafast: a recording must keep up with the camera on a machine that
    // also decodes and classifies every frame; the files are larger for it.
    static const VideoEncoding encoding{"MP4 (H.264)",
                                        "mp4",
                                        "mp4",
                                        "libx264",
                                        "yuv420p",
                                        "yuv444p",
                                        "preset=ultrafast:crf=20",
                                        0,
                                        "",
                                        "movflags=frag_keyframe+empty_moov+default_base_moof",
                                        2,
                                        false};
    return encoding;
}

const VideoEncoding& mkvFfv1() {
    // Colour as it is (bgr0: blue, green, red and an unused byte), in four
    // slices coded side by side, each with its checksum so damage is found
    // when it is read. FFV1 loses pixels of slices narrower or lower than a
    // few pixels (and of any frame one pixel wide or high at level 3): small
    // frames are coded whole, at level 1.
    static const VideoEncoding encoding{
        "MKV (FFV1, lossless)",        "mkv", "matroska", "ffv1", "bgr0", "",
        "level=3:slicecrc=1:slices=4", 16,    "level=1",  "",     1,      true};
    return encoding;
}

const std::vector<VideoEncoding>& recording() {
    static const std::vector<VideoEncoding> all{mp4H264(), mkvFfv1()};
    return all;
}

const VideoEncoding* forPath(const std::string& path) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return nullptr;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const VideoEncoding& encoding : recording())
        if (encoding.extension == extension) return &encoding;
    return nullptr;
}

} // namespace videoEncodings
