#pragma once
// Which files the window takes as videos to play as its camera: by the
// name's extension, the containers FFmpeg's libraries read that cameras,
// phones and recorders write. A picture's extension is never among them, so a
// name is either a picture or a video, never both.

#include <QString>

namespace videoFiles {

// The extensions, lower case and without the dot.
const QStringList& extensions();
// True when the name ends in one of them (case ignored).
bool isVideoFileName(const QString& path);
// The open dialog's filter for them: "Videos (*.mp4 *.mkv …)".
QString dialogFilter();

} // namespace videoFiles
