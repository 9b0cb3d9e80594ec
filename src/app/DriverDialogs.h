#pragma once
// The driver's own dialogs, built from what the connected camera offers:
// - source: its inputs and its picture controls (brightness, contrast …),
//   each change applied at once; and the choice of a video file to play in
//   the camera's place (or, while one plays, of the cameras again);
// - format: the frame sizes in each pixel format it offers, and what else
//   the driver says of its frames (a file: its codec, rate and length); OK
//   switches to the chosen size;
// - compression: its compression settings, or a note that it has none.
// Each runs modally through the application's dialogs (Dialogs.h); frame ticks
// go on meanwhile.

class CaptureWindow;

namespace driverDialogs {

void runSourceDialog(CaptureWindow& window);
void runFormatDialog(CaptureWindow& window);
void runCompressionDialog(CaptureWindow& window);

// The object names of the dialogs' parts, for whoever answers them.
inline constexpr const char* kInputList = "inputList";
inline constexpr const char* kSizeList = "sizeList";
inline constexpr const char* kNoCompressionNote = "noCompressionNote";
inline constexpr const char* kVideoFileButton = "videoFileButton";
inline constexpr const char* kCamerasButton = "camerasButton";
inline constexpr const char* kFormatNote = "formatNote";

} // namespace driverDialogs
