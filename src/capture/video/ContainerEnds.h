#pragma once
// Whether a file of a container whose demuxer ends its packets quietly at a
// cut reached its own end. These demuxers drop an unfinished last frame (or
// page) and answer "end of file" as at the real end, so the cut is found
// from the container's own structure once the packets ended:
//   - yuv4mpegpipe: the frames are packed back to back, so the last one ends
//     at the file's last byte;
//   - gif: the last image is followed by extension blocks (comments …) and
//     the trailer byte 0x3B, and no image reaches the file's last byte;
//   - ogg: the file ends with a whole page that closes its stream.

#include "files/InputFile.h"

#include <cstdint>
#include <string_view>

namespace containerEnds {

// Whether a packet (or the end of the packets) of the container shows the
// file cut: `packetEnd` is where the packet read last ends in the file
// (pos + size), or -1 when unknown. `atEnd` is false for a packet about to be
// decoded and true once the demuxer said the packets ended. False for every
// other container, and when it cannot be told.
bool cut(std::string_view format, files::InputFile& file, std::int64_t packetEnd, bool atEnd);

} // namespace containerEnds
