#pragma once
// The capture state of the main window's camera commands: module-level, as
// the rest of Unit1's state, all zero when the program starts.

#include "app/CaptureWindow.h"
#include "capture/VideoFormat.h"

#include <cstdint>

// Timer1's interval: ms, about 30 frames a second.
inline constexpr int kTimerInterval = 33;

// The capture window made by the latest Preview; empty before the first one,
// and after one whose window could not be created.
extern CaptureHandle hCaptureWnd;

// The video format exchanged with the driver. Only biWidth and biHeight are
// written; the rest is what the driver put there.
extern VideoFormat captureFormat;

// The driver search's counter, then the index that accepted (0 … 9), or 10
// when none did.
extern std::int32_t driverIndex;
