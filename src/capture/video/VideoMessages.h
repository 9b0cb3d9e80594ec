#pragma once
// The messages of the video reader and writer. A "%s" is filled in order by
// formatMessage() (base/Exceptions.h): the file's path first.
//
// Which class carries them: a file that cannot be opened raises EFOpenError
// with the program's own "Cannot open file" text, one that cannot be created
// EFCreateError; a file that opens but is not a video the program can play
// raises EInvalidGraphic; a video that breaks off while it plays raises
// EReadError. A frame larger than the picture cap gets the picture readers'
// own message (pictures/PictureLimits.h).

#include <string_view>

namespace videoMessages {
inline constexpr std::string_view kNotAVideo = "%s is not a video file that can be read";
inline constexpr std::string_view kPlaysOtherFiles =
    "%s is not a video file that can be read: it is a %s, which plays other files, and only "
    "the file named is read";
inline constexpr std::string_view kInterrupted = "Reading %s was interrupted";
inline constexpr std::string_view kReadingStopped = "Reading %s stopped: %s";
inline constexpr std::string_view kFrameMemory =
    "a frame of %s x %s pixels could not be held in memory";
inline constexpr std::string_view kNoVideoStream = "%s holds no video stream";
inline constexpr std::string_view kNoDecoder = "%s: its video codec (%s) cannot be decoded";
inline constexpr std::string_view kNoFrames = "%s holds no frame that can be decoded";
inline constexpr std::string_view kCannotConvert =
    "%s: its frames (pixel format %s) cannot be converted";
inline constexpr std::string_view kDamaged = "Video file %s is damaged after %s frames";
inline constexpr std::string_view kNoEncoder = "%s cannot be written: the encoder %s is missing";
inline constexpr std::string_view kEncoderRefused = "%s cannot be written by %s: %s";
inline constexpr std::string_view kEncoderSideLimit =
    "%s cannot be written by %s: its frames are at most %s pixels a side, not %s x %s";
inline constexpr std::string_view kEncoderSliceLimit =
    "%s cannot be written by %s: it codes a frame in slices of at most %s pixels, and a %s x %s "
    "frame cannot be cut into slices that small";
inline constexpr std::string_view kRecordingStopped = "Recording to %s stopped: %s";
} // namespace videoMessages
