#pragma once
// A capture driver: one camera behind driver index N, as one camera back end
// (V4L2 on Linux …) reaches it. The capture window owns at most one connected
// driver and reaches the camera only through this interface; the driver
// registry (DriverRegistry.h) makes the driver for an index.
//
// A back end is one class derived from this one, plus one row in the registry's
// table (see docs-add-a-backend.md). What a driver must do:
// - Construction is cheap and touches no device; connect() opens it.
// - Every call runs on the GUI thread and must return promptly: a wait for a
//   frame is bounded (grabFrame), everything else does not wait at all.
// - Frames are handed over as 24-bit working images (TBitmap), whatever the
//   camera's own pixel format.
// - A camera that goes away mid-capture makes lost() true and every later
//   call fail harmlessly; no call throws for it.
// - The dialog operations have defaults for a camera that offers nothing.

#include "capture/VideoFormat.h"
#include "imaging/TBitmap.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The driver indices a capture window can connect: 0 … 9.
inline constexpr int kDriverCount = 10;

// The size (width, height) each camera was last granted, by a key its back
// end makes for the camera: kept by the driver registry between connections,
// as a camera may forget it when it is closed.
using GrantedSizes = std::map<std::string, std::pair<std::uint32_t, std::uint32_t>>;

// One adjustable setting of a camera (brightness, contrast, a compression
// quality …), as the source and compression dialogs show it.
struct DriverControl {
    enum class Kind { Integer, Boolean, Menu };

    std::uint32_t id = 0; // the driver's own number for it
    QString name;
    Kind kind = Kind::Integer;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    int value = 0;
    QStringList menuItems; // Menu: the text of each value minimum … maximum ("" = not offered)
};

// One frame size in one pixel format that a camera offers.
struct FrameSizeChoice {
    QString pixelFormat; // the driver's name for it ("YUYV 4:2:2", "Motion-JPEG" …)
    int width = 0;
    int height = 0;
};

class CaptureDriver {
public:
    virtual ~CaptureDriver() = default;

    // The camera's own name, for the dialogs' captions.
    virtual QString name() const = 0;

    // Opens the camera; false when there is none at this index or it cannot
    // capture video. Called once per driver; the driver is destroyed to
    // disconnect.
    virtual bool connect() = 0;

    // The format the camera delivers now.
    virtual VideoFormat videoFormat() const = 0;

    // Asks for frames of the record's size; true when the camera took the
    // request. The camera may grant another size: videoFormat() tells.
    virtual bool setVideoFormat(const VideoFormat& format) = 0;

    // The newest frame the camera delivered that no grab has handed out yet,
    // waiting a bounded time (one frame period of the tick) for one; never a
    // frame that waited in a buffer while newer ones came. False when none
    // came in time or the camera has gone; `frame` is then untouched.
    virtual bool grabFrame(TBitmap& frame) = 0;

    // The newest frame the camera has ready now, without waiting: what the live
    // display shows. False when none is ready.
    virtual bool readyFrame(TBitmap& frame) = 0;

    // True once the camera has gone away (unplugged): nothing will come again
    // from this driver.
    virtual bool lost() const = 0;

    // Why the driver was lost, when the person at the window must be told (a
    // damaged file); empty for a camera that was unplugged, which the capture
    // window notes on its picture instead.
    virtual QString failure() const { return {}; }

    // True for a camera that may come back at its place after it was lost
    // (plugged in again): the capture window then watches for it.
    virtual bool mayReturn() const { return false; }

    // The frames a second the source delivers; 0 when it does not say.
    virtual double frameRate() const { return 0; }

    // What the format dialog says of the frames beyond their sizes; empty
    // for nothing.
    virtual QString formatNote() const { return {}; }

    // The frames the camera has delivered since connect(), whether or not a
    // grab took them; 0 from a driver that does not count them.
    virtual std::uint64_t framesDelivered() const { return 0; }

    // What the three dialogs show and change.
    virtual QStringList inputs() const { return {}; }
    virtual int currentInput() const { return -1; }
    virtual bool setInput(int) { return false; }
    virtual std::vector<DriverControl> sourceControls() const { return {}; }
    virtual std::vector<DriverControl> compressionControls() const { return {}; }
    virtual bool setControl(std::uint32_t, int) { return false; }
    virtual std::vector<FrameSizeChoice> frameSizes() const { return {}; }
    // Switches to one of frameSizes(); true when the camera took it.
    virtual bool setFrameSize(const FrameSizeChoice&) { return false; }
};
