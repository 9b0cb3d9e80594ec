/*
 * Recognises videos by name alone, without opening them; the name test and the dialog filter share
 * one list, so an extension added there reaches both.
 */
#include "capture/video/VideoFiles.h"

#include <QFileInfo>
#include <QStringList>

namespace videoFiles {

const QStringList& extensions() {
    static const QStringList all{"mp4", "m4v",  "mov", "mkv", "webm", "avi", "mjpeg", "mjpg",
                                 "mpg", "mpeg", "ts",  "ogv", "wmv",  "flv", "3gp"};
    return all;
}

// Only the part after the last dot counts: "trip.old.MP4" passes as "mp4".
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
