#pragma once
// An emulated V4L2 camera in user space, for tests: it answers the system calls
// that libv4l2 makes for a device path such as /dev/video0 (open, ioctl, mmap,
// munmap, close — libv4l2 makes them through libc's syscall(), other programs
// through the libc functions of the same names), so that libv4l2 and its own
// format conversion (YUYV → RGB24, MJPEG → RGB24) run on its frames exactly as
// on a real camera. Every other path and descriptor goes to the system.
//
// It is linked into a test program (whose definitions of those functions come
// before libc's), or preloaded into the real program as libemucam.so, which
// reads its scenario from the file named by QUORVANE_EMUCAM_SCENARIO.
//
// Each descriptor it hands out is a real timerfd, so poll() needs no
// stand-in: the timer makes the descriptor readable when a frame is due, a
// filled buffer waits, or the camera has been unplugged.
//
// Frames are made when they are due, by the clock: frame n (counted per node
// from 1, across streams) comes n frame periods after streaming began, fills
// the oldest queued buffer, and is dropped when none is queued — so a program
// that does not keep up finds old frames in its buffers, as on a real camera.
// Frame n shows the scenario's picture moved left by kShiftPerFrame · n pixels,
// under a strip of 16 black or white cells that spell n in binary.

#include "imaging/TBitmap.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace emucam {

// The pixel formats a node can offer, as V4L2 four-character codes.
struct FormatOffer {
    std::uint32_t fourcc = 0;               // V4L2_PIX_FMT_YUYV, _RGB24 or _MJPEG
    std::vector<std::pair<int, int>> sizes; // width, height, in the order enumerated
};

// One device node and the camera behind it.
struct Node {
    std::string path;    // "/dev/video0"
    bool capture = true; // false: a metadata-only node of a camera
    std::string card = "Emulated Camera";
    std::vector<FormatOffer> formats;
    int fps = 30;
    std::string picture; // a picture file; empty: a colour gradient
    std::vector<std::string> inputs{"Camera 1"};
    std::vector<std::string> controls; // "brightness", "contrast", "powerline", "quality"
    int stallAfter = -1;               // ≥ 0: no frame after this many
    int unplugAfter = -1;              // ≥ 0: unplugged (ENODEV) once this many frames came
    bool refuseFormat = false;         // VIDIOC_S_FMT fails with EBUSY for any change
    bool refuseStream = false; // buffers cannot be allocated (EBUSY): another program streams
};

struct Scenario {
    std::vector<Node> nodes;
};

// A scenario from its text: one directive a line, '#' starts a comment.
//   node PATH [metadata]        a new node; the lines below describe it
//   card NAME                   format FOURCC WxH [WxH …]   (YUYV, RGB3, MJPG)
//   fps N                       picture FILE (relative to baseDir)
//   input NAME                  (the first replaces the default input)
//   controls NAME …             stall-after K   unplug-after K
//   refuse-format               refuse-stream
// False with `error` set when a line is not understood.
bool parseScenario(const std::string& text, const std::string& baseDir, Scenario& scenario,
                   std::string& error);

// Puts the scenario's nodes in place of any earlier ones, all plugged in, with
// their first format and size current. Descriptors open on earlier nodes stay
// open, and answer ENODEV.
void install(const Scenario& scenario);
// Removes every node: each path is the system's again.
void uninstall();
// install() with the scenario file QUORVANE_EMUCAM_SCENARIO names; false when
// it is not set or cannot be read (the reason on stderr).
bool installFromEnvironment();

// What a node has seen and done.
struct NodeStats {
    int openFiles = 0;    // descriptors open on it now
    int framesDue = 0;    // frames whose time has come (delivered or dropped)
    int framesFilled = 0; // frames put into a buffer
    bool streaming = false;
    std::uint32_t fourcc = 0;
    int width = 0; // the size the device itself delivers
    int height = 0;
    int dequeues = 0; // VIDIOC_DQBUF calls, answered or not
};
NodeStats stats(const std::string& path);

// Unplugs the camera of a node now: every call on it fails with ENODEV, and a
// new open finds no device.
void unplug(const std::string& path);

// Frame n of a node at the given size, before the pixel format's encoding.
QImage framePicture(const Node& node, int n, int width, int height);
// The frame number spelled by the strip of a frame; -1 when none can be read.
int frameNumber(const QImage& frame);
int frameNumber(const TBitmap& frame);

// The strip's cells and rows, and how far the picture moves per frame.
inline constexpr int kCodeBits = 16;
inline constexpr int kStripDivisor = 15; // the strip is height / 15 rows high
inline constexpr int kShiftPerFrame = 4;

} // namespace emucam
