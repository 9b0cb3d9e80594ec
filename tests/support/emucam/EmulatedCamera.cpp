/*
 * Plays the part of V4L2 cameras inside the program's own process. A scenario text is parsed into
 * nodes, install() turns each node into a Device, and the calls:: functions then answer open,
 * ioctl, mmap, munmap and close for it out of ordinary memory. An open descriptor is really a
 * timerfd, so a program can wait on it with poll or select. No thread makes frames: the clock is
 * compared with the stream's start when a buffer is queued or dequeued, and the frames that fell
 * due are drawn then. Device state is guarded by one mutex, and a thread-local flag lets the
 * emulator's own system calls through. The frame number drawn into a picture can be read back with
 * frameNumber().
 */
#include "EmulatedCamera.h"

#include "DeviceCalls.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace emucam {

namespace {

using Clock = std::chrono::steady_clock;

// VIDIOC_REQBUFS clamps the requested count to this range and writes the result back: a request
// for 1 buffer gets 2, a request for 32 gets 8.
constexpr unsigned kMinBuffers = 2;
constexpr unsigned kMaxBuffers = 8;
// Each buffer's mmap offset: index · kOffsetStep, clear of libv4l2's own
// offsets for the buffers it converts into.
constexpr std::uint32_t kOffsetStep = 1u << 20;
constexpr int kJpegQuality = 90;

// One frame buffer of a node.
struct Buffer {
    // calls::mmap() hands out the address of this very storage, so it must not be resized while
    // mapped. Moving the vector is fine, since that keeps its heap block.
    std::vector<std::uint8_t> memory;
    std::uint32_t bytesUsed = 0;
    std::uint32_t sequence = 0;
    timeval timestamp{};
    // A buffer goes round in one direction: QBUF makes it Queued, advance() fills it and makes it
    // Done, DQBUF gives it back to the program. STREAMOFF puts it back with the program from
    // either of the other states.
    enum class State { WithProgram, Queued, Done } state = State::WithProgram;
    // mmap calls not yet matched by a munmap. Above zero, releaseBuffers() must keep the memory
    // alive.
    int mappings = 0;
};

// A control the emulator knows how to offer. Whether a given node has it depends on the names in
// the node's own list, matched through controlKey().
struct Control {
    std::uint32_t id;
    const char* name;
    std::uint32_t type;
    int minimum, maximum, step, defaultValue;
    std::vector<const char*> menu;
};

// A new entry here also needs a case in controlKey() and its word in parseScenario(), or no
// scenario can switch it on.
const std::vector<Control>& knownControls() {
    static const std::vector<Control> controls = {
        {V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128, {}},
        {V4L2_CID_CONTRAST, "Contrast", V4L2_CTRL_TYPE_INTEGER, 0, 100, 1, 50, {}},
        {V4L2_CID_POWER_LINE_FREQUENCY,
         "Power Line Frequency",
         V4L2_CTRL_TYPE_MENU,
         0,
         2,
         1,
         1,
         {"Disabled", "50 Hz", "60 Hz"}},
        {V4L2_CID_JPEG_COMPRESSION_QUALITY,
         "Compression Quality",
         V4L2_CTRL_TYPE_INTEGER,
         1,
         100,
         1,
         80,
         {}},
    };
    return controls;
}

// The scenario's word for a control. The default case stands for the JPEG quality control, the one
// id of the table without a case of its own.
const char* controlKey(std::uint32_t id) {
    switch (id) {
    case V4L2_CID_BRIGHTNESS:
        return "brightness";
    case V4L2_CID_CONTRAST:
        return "contrast";
    case V4L2_CID_POWER_LINE_FREQUENCY:
        return "powerline";
    default:
        return "quality";
    }
}

// The live state of one installed node. The device list and each open File share ownership, so a
// device dropped from the list lives on, unplugged, until its last descriptor is closed.
struct Device {
    Node node;
    int number = 0; // which device of its scenario, for bus_info
    int generation = 0;
    bool plugged = true;
    QImage picture;                               // the scenario's picture, RGB888
    std::map<std::pair<int, int>, QImage> scaled; // the picture at each frame size

    // The current format belongs to the device, not to a descriptor: a change made through one is
    // seen by the others and outlasts a close.
    std::uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    int input = 0;
    // Holds just the values a program has set; a control missing here reads as its default.
    std::map<std::uint32_t, int> controlValues;

    int owner = -1; // the descriptor that holds the buffers
    std::vector<Buffer> buffers;
    std::vector<std::vector<std::uint8_t>> retired; // freed buffers still mapped
    // Both queues hold indices into buffers, oldest first, so they must be emptied whenever
    // buffers is.
    std::deque<unsigned> queued;
    std::deque<unsigned> done;
    bool streaming = false;
    Clock::time_point streamStart;
    // Frames whose time has come since STREAMON, dropped ones included. It fixes the sequence
    // number and time stamp of a frame and the moment the next one is due.
    int dueThisStream = 0;

    // Unlike dueThisStream this is not reset by STREAMON, so the stall-after and unplug-after
    // counts run on across restarts of the stream.
    int framesDue = 0;
    int framesFilled = 0;
    // Counts attempts, including those answered with EAGAIN, so a program that polls too eagerly
    // shows up here.
    int dequeues = 0;
    int openFiles = 0;
};

struct File {
    std::shared_ptr<Device> device;
    bool nonBlocking = false;
};

// Never destroyed: a program's last calls (and those of a child it starts
// with the library preloaded) may come after static destructors have run, when
// the pictures could no longer be freed safely.
// Made on first use: a preloaded library's constructor may come first.
std::vector<std::shared_ptr<Device>>& devices() {
    static auto& all = *new std::vector<std::shared_ptr<Device>>;
    return all;
}
std::map<int, File>& files() {
    static auto& all = *new std::map<int, File>;
    return all;
}
// Guards the device list, the descriptor table and the state of the devices. It is not recursive,
// so a thread that holds it must not come back in through calls::, which is what Inside prevents.
std::mutex g_mutex;
std::atomic<bool> g_active = false;
int g_generation = 0;
// Set on a thread while it works inside the emulator: what Qt does for it then
// (loading the JPEG plugin …) goes straight to the system.
thread_local bool t_inside = false;

// Declare it before taking the lock, and do not nest it: the destructor clears the flag outright,
// so the end of an inner guard would also end the outer one.
struct Inside {
    Inside() { t_inside = true; }
    ~Inside() { t_inside = false; }
};

// Whole nanoseconds: 30 fps gives 33,333,333. The max() keeps a rate of zero from dividing by
// zero.
std::chrono::nanoseconds framePeriod(const Device& device) {
    return std::chrono::nanoseconds(1'000'000'000LL / std::max(device.node.fps, 1));
}

std::uint32_t bytesPerLine(std::uint32_t fourcc, int width) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return std::uint32_t(width) * 2;
    case V4L2_PIX_FMT_RGB24:
        return std::uint32_t(width) * 3;
    default:
        return 0; // compressed
    }
}

std::uint32_t imageSize(std::uint32_t fourcc, int width, int height) {
    // A compressed frame gets as much room as an uncompressed 16-bit one.
    const std::uint32_t line = bytesPerLine(fourcc, width);
    // For 640x480, RGB24 gives 1920 · 480 = 921,600 bytes. MJPEG has no line length, so it is
    // given 1280 · 480 = 614,400.
    return (line ? line : std::uint32_t(width) * 2) * std::uint32_t(height);
}

const char* describeFormat(std::uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return "YUYV 4:2:2";
    case V4L2_PIX_FMT_RGB24:
        return "24-bit RGB 8-8-8";
    default:
        return "Motion-JPEG";
    }
}

// Overwrites the whole structure and reads nothing but the device's fourcc, width and height,
// which is why tryFormat() can pass a Device with only those three set.
void fillPix(const Device& device, v4l2_pix_format& pix) {
    pix = v4l2_pix_format{};
    pix.width = std::uint32_t(device.width);
    pix.height = std::uint32_t(device.height);
    pix.pixelformat = device.fourcc;
    pix.field = V4L2_FIELD_NONE;
    pix.bytesperline = bytesPerLine(device.fourcc, device.width);
    pix.sizeimage = imageSize(device.fourcc, device.width, device.height);
    pix.colorspace = V4L2_COLORSPACE_SRGB;
}

// The result points into the node's own format list; null means the format is not offered.
const FormatOffer* offer(const Device& device, std::uint32_t fourcc) {
    for (const FormatOffer& format : device.node.formats)
        if (format.fourcc == fourcc) return &format;
    return nullptr;
}

// What the device makes of a requested format: the pixel format if offered
// (else its first), and the offered size nearest in area, as UVC cameras pick.
void tryFormat(const Device& device, v4l2_pix_format& pix) {
    const FormatOffer* format = offer(device, pix.pixelformat);
    if (!format) format = &device.node.formats.front();
    std::pair<int, int> best = format->sizes.front();
    long long bestDistance = -1;
    for (const auto& [w, h] : format->sizes) {
        const long long rw = pix.width, rh = pix.height;
        const long long common = std::min<long long>(w, rw) * std::min<long long>(h, rh);
        // The distance is the area the two sizes do not share when laid corner on corner. Asked
        // for 640x480, an offer of 320x240 scores 76,800 + 307,200 − 2 · 76,800 = 230,400 and one
        // of 800x600 scores 480,000 + 307,200 − 2 · 307,200 = 172,800, so 800x600 is chosen.
        const long long distance = (long long)w * h + rw * rh - 2 * common;
        // The −1 marks that nothing has been measured yet. On a tie the size listed first stays,
        // and a request for 0x0 ends at the offer with the smallest area.
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = {w, h};
        }
    }
    Device adjusted;
    adjusted.fourcc = format->fourcc;
    adjusted.width = best.first;
    adjusted.height = best.second;
    fillPix(adjusted, pix);
}

void setTimer(int fd, std::chrono::nanoseconds fromNow) {
    itimerspec spec{};
    // A zero it_value would disarm the timer instead of firing it, so a moment that is now or
    // already past becomes 1 ns. The interval stays zero: the timer fires once, and the descriptor
    // then stays readable until it is read.
    const long long ns = std::max<long long>(fromNow.count(), 1);
    spec.it_value.tv_sec = ns / 1'000'000'000LL;
    spec.it_value.tv_nsec = ns % 1'000'000'000LL;
    timerfd_settime(fd, 0, &spec, nullptr);
}

void stopTimer(int fd) {
    // An all-zero setting disarms the timer.
    itimerspec spec{};
    timerfd_settime(fd, 0, &spec, nullptr);
}

void clearTimer(int fd) {
    std::uint64_t expirations;
    // Reading the expiry count makes the descriptor unreadable again. The timerfd is opened
    // non-blocking, so this returns at once when nothing has expired.
    [[maybe_unused]] const auto got = read(fd, &expirations, sizeof expirations);
}

// Makes the descriptors readable exactly when a program should look.
void updateReadiness(Device& device) {
    // Each timer is rebuilt from the device's present state, so call this after a change to
    // plugged, streaming, done or the due counts. The order of the cases matters: being unplugged
    // outranks the rest, and it wakes descriptors that do not own the buffers too.
    for (const auto& [fd, file] : files()) {
        if (file.device.get() != &device) continue;
        clearTimer(fd);
        if (!device.plugged) {
            setTimer(fd, {}); // readable, so a waiting program learns of it
        } else if (fd != device.owner || !device.streaming) {
            stopTimer(fd);
        } else if (!device.done.empty()) {
            // A finished frame is waiting, so the descriptor becomes readable at once.
            setTimer(fd, {});
        } else if (device.node.stallAfter < 0 || device.framesDue < device.node.stallAfter) {
            // The timer only wakes the program; the frame itself is drawn by advance() in the
            // DQBUF that follows. At 25 fps with three frames already due, the next one comes 160
            // ms after STREAMON.
            const auto next = device.streamStart + framePeriod(device) * (device.dueThisStream + 1);
            setTimer(fd, std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()));
        } else {
            // The camera has stalled: the stream counts as running, but a waiting program sees
            // only its own timeout.
            stopTimer(fd);
        }
    }
}

// The picture must be RGB888 and of the size the buffer was allocated for, as the two uncompressed
// branches write without checking the room.
void encode(const QImage& picture, std::uint32_t fourcc, Buffer& buffer) {
    const int width = picture.width();
    const int height = picture.height();
    std::uint8_t* out = buffer.memory.data();
    if (fourcc == V4L2_PIX_FMT_RGB24) {
        // Copied line by line because QImage pads its scan lines to a multiple of four bytes,
        // while the frame is packed tightly.
        for (int y = 0; y < height; ++y)
            std::memcpy(out + std::size_t(y) * width * 3, picture.constScanLine(y),
                        std::size_t(width) * 3);
        buffer.bytesUsed = std::uint32_t(width * height * 3);
    } else if (fourcc == V4L2_PIX_FMT_YUYV) {
        // Full-range BT.601, as libv4l2 decodes it; each pair of pixels shares
        // its two colour differences.
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = picture.constScanLine(y);
            std::uint8_t* row = out + std::size_t(y) * width * 2;
            // Works on pairs, so the width has to be even; parseScenario() turns odd widths away.
            for (int x = 0; x + 1 < width; x += 2) {
                double luma[2], cb = 0, cr = 0;
                for (int i = 0; i < 2; ++i) {
                    const double r = in[3 * (x + i)], g = in[3 * (x + i) + 1],
                                 b = in[3 * (x + i) + 2];
                    luma[i] = 0.299 * r + 0.587 * g + 0.114 * b;
                    // Each pixel adds half its colour difference, which gives the pair's average.
                    // Two pure red pixels have luma 76.245, cb −43.0 and cr 127.5, and are stored
                    // as the bytes 76, 85, 76, 255.
                    cb += (b - luma[i]) * 0.564 / 2;
                    cr += (r - luma[i]) * 0.713 / 2;
                }
                const auto clamp = [](double v) {
                    // Adding 0.5 rounds to nearest, as the cast cuts off the fraction. The clamp
                    // must come before the cast: red's cr of 255.95 would fit, but anything from
                    // 256 up would not.
                    return std::uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
                };
                row[2 * x] = clamp(luma[0]);
                row[2 * x + 1] = clamp(cb + 128);
                row[2 * x + 2] = clamp(luma[1]);
                row[2 * x + 3] = clamp(cr + 128);
            }
        }
        buffer.bytesUsed = std::uint32_t(width * height * 2);
    } else {
        QByteArray jpeg;
        QBuffer sink(&jpeg);
        sink.open(QIODevice::WriteOnly);
        picture.save(&sink, "JPG", kJpegQuality);
        // The length of a JPEG varies with the picture, so the copy is limited to the buffer's
        // size, and bytesUsed tells the program how much of the buffer counts.
        const std::size_t size =
            std::min<std::size_t>(std::size_t(jpeg.size()), buffer.memory.size());
        std::memcpy(out, jpeg.constData(), size);
        buffer.bytesUsed = std::uint32_t(size);
    }
}

// The buffers are kept, because the program may still have them mapped; they go when their owner
// closes. Nothing plugs a device in again: that takes a new install().
void makeUnplugged(Device& device) {
    device.plugged = false;
    device.streaming = false;
    updateReadiness(device);
}

// Brings the device up to now: every frame whose time has come fills the
// oldest queued buffer, or is dropped when none is queued.
void advance(Device& device) {
    if (!device.streaming || !device.plugged) return;
    const auto elapsed = Clock::now() - device.streamStart;
    // Whole periods only: 130 ms into a 25 fps stream, 130 / 40 gives 3 frames due. If two buffers
    // are queued and the program first looks after 200 ms, frames 1 and 2 are filled and 3 to 5
    // are dropped.
    const int due = int(elapsed / framePeriod(device));
    while (device.dueThisStream < due) {
        // Tested before the frame is counted, so with unplug-after 5 the fifth frame still arrives
        // and the device goes when the sixth falls due. Testing it ahead of the stall means that
        // with equal counts the unplugging wins.
        if (device.node.unplugAfter >= 0 && device.framesDue >= device.node.unplugAfter) {
            makeUnplugged(device);
            return;
        }
        // Leaves without counting, so the device stands still at this frame. Buffers already
        // filled can still be dequeued.
        if (device.node.stallAfter >= 0 && device.framesDue >= device.node.stallAfter) return;
        ++device.dueThisStream;
        // The number drawn into the picture counts from 1 and is used up by a dropped frame as
        // well, so a program that falls behind sees a gap.
        const int n = ++device.framesDue;
        if (device.queued.empty()) continue; // dropped
        const unsigned index = device.queued.front();
        device.queued.pop_front();
        Buffer& buffer = device.buffers[index];
        encode(framePicture(device.node, n, device.width, device.height), device.fourcc, buffer);
        // Starts at 0 with each stream and, like the picture's number, skips over dropped frames.
        buffer.sequence = std::uint32_t(device.dueThisStream - 1);
        // The stamp is the moment the frame was due, not the moment it was drawn, so stamps are
        // evenly spaced however late the program calls. On Linux steady_clock is the monotonic
        // clock, which agrees with the flag fillBuffer() sets.
        const auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(
            (device.streamStart + framePeriod(device) * device.dueThisStream).time_since_epoch());
        buffer.timestamp.tv_sec = stamp.count() / 1'000'000;
        buffer.timestamp.tv_usec = stamp.count() % 1'000'000;
        buffer.state = Buffer::State::Done;
        device.done.push_back(index);
        ++device.framesFilled;
    }
}

void releaseBuffers(Device& device) {
    device.streaming = false;
    // A program may free its buffers before unmapping them. Memory still mapped is moved to
    // retired, where its address stays valid until calls::munmap() is given it.
    for (Buffer& buffer : device.buffers)
        if (buffer.mappings > 0) device.retired.push_back(std::move(buffer.memory));
    device.buffers.clear();
    device.queued.clear();
    device.done.clear();
    // With no owner, another descriptor may now ask for buffers.
    device.owner = -1;
}

// Buffers stay allocated, mapped and owned, but each has to be queued again before a later stream
// can fill it.
void streamOff(Device& device) {
    device.streaming = false;
    device.queued.clear();
    device.done.clear();
    for (Buffer& buffer : device.buffers)
        buffer.state = Buffer::State::WithProgram;
}

void fillBuffer(const Device& device, unsigned index, v4l2_buffer& out) {
    const Buffer& buffer = device.buffers[index];
    // Saved first, because the next line wipes the structure, and the program expects its type
    // back.
    const std::uint32_t type = out.type;
    out = v4l2_buffer{};
    out.index = index;
    out.type = type;
    out.memory = V4L2_MEMORY_MMAP;
    out.length = std::uint32_t(buffer.memory.size());
    // calls::mmap() divides this by the same step to find the buffer again: index 3 gives
    // 3,145,728.
    out.m.offset = index * kOffsetStep;
    out.bytesused = buffer.bytesUsed;
    out.sequence = buffer.sequence;
    out.timestamp = buffer.timestamp;
    out.field = V4L2_FIELD_NONE;
    out.flags =
        V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | (buffer.mappings > 0 ? V4L2_BUF_FLAG_MAPPED : 0);
    if (buffer.state == Buffer::State::Queued) out.flags |= V4L2_BUF_FLAG_QUEUED;
    if (buffer.state == Buffer::State::Done) out.flags |= V4L2_BUF_FLAG_DONE;
}

// At most N − 1 characters are copied into the zeroed field, so a long text is cut and still ends
// in a zero.
template <std::size_t N> void copyText(std::uint8_t (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

template <std::size_t N> void copyText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Null both for an id outside the table and for a control this node's scenario does not list, so
// callers need no second check.
const Control* findControl(const Device& device, std::uint32_t id) {
    for (const Control& control : knownControls())
        if (control.id == id && std::find(device.node.controls.begin(), device.node.controls.end(),
                                          controlKey(control.id)) != device.node.controls.end())
            return &control;
    return nullptr;
}

// Should be the last step before returning, as a system call made after it could overwrite errno.
int fail(int error) {
    errno = error;
    return -1;
}

bool isCaptureType(std::uint32_t type) {
    return type == V4L2_BUF_TYPE_VIDEO_CAPTURE;
}

// One ioctl on a plugged device; the lock is held.
int deviceIoctl(Device& device, int fd, const File& file, unsigned long request, void* argument) {
    // A metadata node refuses the format calls and VIDIOC_REQBUFS. It therefore never gets an
    // owner, and the owner checks further down turn away its buffer and stream calls.
    const bool capture = device.node.capture;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(argument);
        *cap = v4l2_capability{};
        copyText(cap->driver, "emucam");
        copyText(cap->card, device.node.card);
        // The first node of the second scenario installed reads platform:emucam-2-0, so devices of
        // successive scenarios can be told apart even at the same path.
        copyText(cap->bus_info, "platform:emucam-" + std::to_string(device.generation) + "-" +
                                    std::to_string(device.number));
        cap->version = 0x060100;
        // device_caps describes this node alone, while capabilities covers the device as a whole.
        // A metadata node therefore still shows video capture in capabilities, and a program has
        // to look at device_caps to tell the two kinds apart.
        cap->device_caps = (capture ? V4L2_CAP_VIDEO_CAPTURE : V4L2_CAP_META_CAPTURE) |
                           V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
        cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING |
                            V4L2_CAP_EXT_PIX_FORMAT | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* description = static_cast<v4l2_fmtdesc*>(argument);
        // The EINVAL past the last index is how a program learns that the list has ended; the
        // other enumerations here end the same way.
        if (!capture || !isCaptureType(description->type) ||
            description->index >= device.node.formats.size())
            return fail(EINVAL);
        const std::uint32_t fourcc = device.node.formats[description->index].fourcc;
        const std::uint32_t index = description->index, type = description->type;
        *description = v4l2_fmtdesc{};
        description->index = index;
        description->type = type;
        description->pixelformat = fourcc;
        description->flags = fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        copyText(description->description, describeFormat(fourcc));
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        const FormatOffer* format = capture ? offer(device, size->pixel_format) : nullptr;
        if (!format || size->index >= format->sizes.size()) return fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = std::uint32_t(format->sizes[size->index].first);
        size->discrete.height = std::uint32_t(format->sizes[size->index].second);
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        // One interval is offered, the same whatever size is asked about; it is the inverse of the
        // rate, so 30 fps reads as 1/30 s.
        if (!capture || !offer(device, interval->pixel_format) || interval->index > 0)
            return fail(EINVAL);
        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval->discrete.numerator = 1;
        interval->discrete.denominator = std::uint32_t(device.node.fps);
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto* format = static_cast<v4l2_format*>(argument);
        if (!capture || !isCaptureType(format->type)) return fail(EINVAL);
        fillPix(device, format->fmt.pix);
        return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto* format = static_cast<v4l2_format*>(argument);
        if (!capture || !isCaptureType(format->type)) return fail(EINVAL);
        // A format that is not offered is not an error: the request is rewritten to the nearest
        // thing the device has, and the program must read back what it got.
        tryFormat(device, format->fmt.pix);
        if (request == VIDIOC_TRY_FMT) return 0;
        const bool change = format->fmt.pix.pixelformat != device.fourcc ||
                            int(format->fmt.pix.width) != device.width ||
                            int(format->fmt.pix.height) != device.height;
        // Allocated buffers were sized for the current format, so it cannot change until they are
        // freed. Setting the format already in force succeeds even then, and also on a
        // refuse-format node.
        if (change && (device.node.refuseFormat || !device.buffers.empty())) {
            fillPix(device, format->fmt.pix);
            return fail(EBUSY);
        }
        device.fourcc = format->fmt.pix.pixelformat;
        device.width = int(format->fmt.pix.width);
        device.height = int(format->fmt.pix.height);
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        // Setting the rate changes nothing: both calls report the scenario's fps, and a program
        // has to accept the rate it reads back.
        auto* parameters = static_cast<v4l2_streamparm*>(argument);
        if (!capture || !isCaptureType(parameters->type)) return fail(EINVAL);
        parameters->parm.capture = v4l2_captureparm{};
        parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parameters->parm.capture.timeperframe = {1, std::uint32_t(device.node.fps)};
        parameters->parm.capture.readbuffers = kMinBuffers;
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto* input = static_cast<v4l2_input*>(argument);
        if (input->index >= device.node.inputs.size()) return fail(EINVAL);
        const std::uint32_t index = input->index;
        *input = v4l2_input{};
        input->index = index;
        input->type = V4L2_INPUT_TYPE_CAMERA;
        copyText(input->name, device.node.inputs[index]);
        return 0;
    }
    case VIDIOC_G_INPUT:
        *static_cast<int*>(argument) = device.input;
        return 0;
    case VIDIOC_S_INPUT: {
        const int index = *static_cast<int*>(argument);
        if (index < 0 || std::size_t(index) >= device.node.inputs.size()) return fail(EINVAL);
        if (device.streaming) return fail(EBUSY);
        device.input = index;
        return 0;
    }
    case VIDIOC_QUERYCTRL: {
        auto* query = static_cast<v4l2_queryctrl*>(argument);
        const Control* found = nullptr;
        // With this flag the program walks the controls by asking for the next id above the last
        // one it saw. The loop picks the smallest such id, so the table's order does not matter.
        // On a node with brightness and powerline, starting from 0 gives brightness, then
        // powerline, then EINVAL.
        if (query->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
            const std::uint32_t after =
                query->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
            for (const Control& control : knownControls())
                if (control.id > after && findControl(device, control.id) &&
                    (!found || control.id < found->id))
                    found = &control;
        } else {
            found = findControl(device, query->id);
        }
        if (!found) return fail(EINVAL);
        *query = v4l2_queryctrl{};
        query->id = found->id;
        query->type = found->type;
        copyText(query->name, found->name);
        query->minimum = found->minimum;
        query->maximum = found->maximum;
        query->step = found->step;
        query->default_value = found->defaultValue;
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto* entry = static_cast<v4l2_querymenu*>(argument);
        const Control* control = findControl(device, entry->id);
        if (!control || control->type != V4L2_CTRL_TYPE_MENU ||
            entry->index >= control->menu.size())
            return fail(EINVAL);
        std::uint8_t name[sizeof entry->name];
        copyText(name, control->menu[entry->index]);
        std::memcpy(entry->name, name, sizeof name);
        return 0;
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
        auto* value = static_cast<v4l2_control*>(argument);
        const Control* control = findControl(device, value->id);
        if (!control) return fail(EINVAL);
        if (request == VIDIOC_G_CTRL) {
            const auto found = device.controlValues.find(control->id);
            value->value =
                found == device.controlValues.end() ? control->defaultValue : found->second;
            return 0;
        }
        // A value out of range is refused, not clamped, and the old value stays.
        if (value->value < control->minimum || value->value > control->maximum) return fail(ERANGE);
        device.controlValues[control->id] = value->value;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        // From here to the end of this case, request is the program's structure and no longer the
        // ioctl number.
        auto* request = static_cast<v4l2_requestbuffers*>(argument);
        if (!capture || !isCaptureType(request->type) || request->memory != V4L2_MEMORY_MMAP)
            return fail(EINVAL);
        // One descriptor at a time holds the buffers. Another gets EBUSY until the owner frees
        // them with a count of 0 or closes.
        if (device.owner >= 0 && device.owner != fd) return fail(EBUSY);
        if (device.streaming) return fail(EBUSY);
        if (request->count == 0) {
            releaseBuffers(device);
            return 0;
        }
        if (device.node.refuseStream) return fail(EBUSY);
        const unsigned count = std::clamp(request->count, kMinBuffers, kMaxBuffers);
        // Asking again replaces the whole set. The old memory is retired if it is still mapped, so
        // new and old addresses never clash.
        releaseBuffers(device);
        device.buffers.resize(count);
        // Rounded up to whole 4096-byte pages, so a program that maps a page-rounded length passes
        // the check in calls::mmap(). 320x240 YUYV needs 153,600 bytes and gets 155,648.
        const std::size_t length =
            (imageSize(device.fourcc, device.width, device.height) + 4095u) & ~std::size_t(4095);
        for (Buffer& buffer : device.buffers)
            buffer.memory.assign(length, 0);
        // Has to come after releaseBuffers(), which clears the owner.
        device.owner = fd;
        request->count = count;
        request->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (!isCaptureType(buffer->type) || buffer->memory != V4L2_MEMORY_MMAP ||
            fd != device.owner)
            return fail(EINVAL);
        if (request == VIDIOC_DQBUF) {
            ++device.dequeues;
            // This is where frames that came due while the program waited are actually drawn. It
            // can also unplug the device, hence the second look at plugged although calls::ioctl()
            // has already checked it.
            advance(device);
            if (!device.plugged) return fail(ENODEV);
            if (!device.streaming) return fail(EINVAL);
            if (device.done.empty()) {
                // Re-arms the timer for the next frame. It must precede fail(), because the read
                // in clearTimer() may set errno itself.
                updateReadiness(device);
                // A blocking read of a camera that delivers nothing would hang
                // the test; every program here opens the device non-blocking.
                return fail(file.nonBlocking ? EAGAIN : EIO);
            }
            const unsigned index = device.done.front();
            device.done.pop_front();
            device.buffers[index].state = Buffer::State::WithProgram;
            fillBuffer(device, index, *buffer);
            // Done after the frame is taken off the list: the descriptor stays readable if another
            // is waiting, and otherwise sleeps until the next is due.
            updateReadiness(device);
            return 0;
        }
        if (buffer->index >= device.buffers.size()) return fail(EINVAL);
        if (request == VIDIOC_QUERYBUF) {
            fillBuffer(device, buffer->index, *buffer);
            return 0;
        }
        advance(device); // frames due before it was queued do not go into it
        Buffer& queued = device.buffers[buffer->index];
        // Only a buffer the program holds can be queued. Otherwise its index could stand in the
        // queue twice, and one frame would overwrite another not yet read.
        if (queued.state != Buffer::State::WithProgram) return fail(EINVAL);
        queued.state = Buffer::State::Queued;
        device.queued.push_back(buffer->index);
        fillBuffer(device, buffer->index, *buffer);
        updateReadiness(device);
        return 0;
    }
    case VIDIOC_STREAMON: {
        if (!isCaptureType(std::uint32_t(*static_cast<int*>(argument))) || fd != device.owner ||
            device.buffers.empty())
            return fail(EINVAL);
        if (device.node.refuseStream) return fail(EIO);
        // A second STREAMON on a running stream succeeds and leaves the clock and the sequence
        // numbers alone.
        if (!device.streaming) {
            device.streaming = true;
            device.streamStart = Clock::now();
            device.dueThisStream = 0;
        }
        updateReadiness(device);
        return 0;
    }
    case VIDIOC_STREAMOFF: {
        if (!isCaptureType(std::uint32_t(*static_cast<int*>(argument))) || fd != device.owner)
            return fail(EINVAL);
        streamOff(device);
        updateReadiness(device);
        return 0;
    }
    default:
        // The usual answer to an ioctl a device does not have, which lets programs probe for
        // optional features.
        return fail(ENOTTY);
    }
}

// Compares the path as plain text, so a symbolic link to a node is not recognised. If two nodes
// share a path, the first is used.
std::shared_ptr<Device> deviceAt(const char* path) {
    for (const auto& device : devices())
        if (device->node.path == path) return device;
    return nullptr;
}

// An unreadable picture is not reported; it ends in the same gradient as a missing one. The final
// conversion matters, because framePicture() copies three bytes per pixel.
void loadPicture(Device& device) {
    if (!device.node.picture.empty())
        device.picture = QImage(QString::fromStdString(device.node.picture));
    if (device.picture.isNull()) {
        // A gradient with every hue, when there is no picture.
        device.picture = QImage(256, 192, QImage::Format_RGB888);
        for (int y = 0; y < device.picture.height(); ++y)
            for (int x = 0; x < device.picture.width(); ++x)
                device.picture.setPixel(x, y, qRgb(x, 255 - y, (x + y) / 2));
    }
    device.picture = device.picture.convertToFormat(QImage::Format_RGB888);
}

} // namespace

bool calls::active() {
    // Relaxed order is enough, since the flag only says whether to look further; the devices
    // themselves are read under g_mutex.
    return g_active.load(std::memory_order_relaxed) && !t_inside;
}

bool calls::open(const char* path, int flags, int& result) {
    if (!path) return false;
    const Inside inside;
    const std::lock_guard lock(g_mutex);
    const std::shared_ptr<Device> device = deviceAt(path);
    if (!device) return false;
    // An unplugged device stays in the list, so its path is answered here with ENOENT and does not
    // reach a real device of the same name.
    if (!device->plugged) {
        result = fail(ENOENT);
        return true;
    }
    // A real descriptor gives a number no other open file has, and one that poll understands. It
    // is always non-blocking, whatever the program asked for, because clearTimer() relies on that;
    // the program's own choice is kept in the File.
    const int fd =
        timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | ((flags & O_CLOEXEC) ? TFD_CLOEXEC : 0));
    if (fd < 0) {
        result = -1;
        return true;
    }
    files()[fd] = File{device, (flags & O_NONBLOCK) != 0};
    ++device->openFiles;
    result = fd;
    return true;
}

bool calls::close(int fd, int& result) {
    const Inside inside;
    const std::lock_guard lock(g_mutex);
    const auto found = files().find(fd);
    if (found == files().end()) return false;
    // A copy, not a reference: after a new install() the File may hold the last share of the
    // device, and erasing it would destroy the device still in use below.
    const std::shared_ptr<Device> device = found->second.device;
    files().erase(found);
    --device->openFiles;
    // Only the owner's close frees the buffers; closing any other descriptor leaves the stream
    // running.
    if (device->owner == fd) releaseBuffers(*device);
    // The table entry is already gone when the number is given back, so a file that is handed the
    // same number next is not mistaken for a camera.
    result = real::close(fd);
    return true;
}

bool calls::ioctl(int fd, unsigned long request, void* argument, int& result) {
    const Inside inside;
    const std::lock_guard lock(g_mutex);
    const auto found = files().find(fd);
    if (found == files().end()) return false;
    Device& device = *found->second.device;
    // Comes before the argument is looked at: once unplugged, the device answers ENODEV to
    // whatever is asked.
    if (!device.plugged) {
        result = fail(ENODEV);
        return true;
    }
    if (!argument) {
        result = fail(EFAULT);
        return true;
    }
    result = deviceIoctl(device, fd, found->second, request, argument);
    return true;
}

bool calls::mmap(std::size_t length, int fd, off_t offset, void*& result) {
    const Inside inside;
    const std::lock_guard lock(g_mutex);
    const auto found = files().find(fd);
    if (found == files().end()) return false;
    Device& device = *found->second.device;
    // The offset is only a key: 2,097,152 means buffer 2. A buffer may be larger than the step,
    // because each has memory of its own and the ranges never meet.
    const std::size_t index = std::size_t(offset) / kOffsetStep;
    if (!device.plugged) {
        errno = ENODEV;
        result = MAP_FAILED;
    } else if (fd != device.owner || offset % kOffsetStep != 0 || index >= device.buffers.size() ||
               length > device.buffers[index].memory.size()) {
        errno = EINVAL;
        result = MAP_FAILED;
    } else {
        ++device.buffers[index].mappings;
        // Nothing is mapped by the system; the program gets the vector's own address, so advance()
        // writes straight into what the program reads.
        result = device.buffers[index].memory.data();
    }
    return true;
}

bool calls::munmap(void* address, int& result) {
    const Inside inside;
    const std::lock_guard lock(g_mutex);
    // Recognised by the start address alone; the length is not passed in. An address found nowhere
    // here goes on to the system's munmap.
    for (const auto& device : devices()) {
        for (Buffer& buffer : device->buffers) {
            if (buffer.memory.data() == address && buffer.mappings > 0) {
                --buffer.mappings;
                result = 0;
                return true;
            }
        }
        auto& retired = device->retired;
        for (auto it = retired.begin(); it != retired.end(); ++it) {
            if (it->data() == address) {
                retired.erase(it); // mapped once: the last mapping is gone
                result = 0;
                return true;
            }
        }
    }
    return false;
}

// Reads one directive per line, each applying to the latest node line. On failure error names the
// line, and scenario is left partly filled, so it should not be used.
bool parseScenario(const std::string& text, const std::string& baseDir, Scenario& scenario,
                   std::string& error) {
    scenario = Scenario{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    std::vector<bool> inputsGiven; // per node: the default input replaced
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in an error matches the text.
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) continue;
        const auto bad = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (keyword == "node") {
            Node node;
            std::string kind;
            if (!(words >> node.path)) return bad("node needs a path");
            if (words >> kind) {
                if (kind != "metadata") return bad("unknown node kind " + kind);
                node.capture = false;
            }
            scenario.nodes.push_back(node);
            inputsGiven.push_back(false);
            continue;
        }
        if (scenario.nodes.empty()) return bad("a node line must come first");
        Node& node = scenario.nodes.back();
        std::string rest;
        // The rest of the line is kept whole, so card, picture and input may contain spaces.
        // Blanks before a trailing # comment stay in it as well.
        std::getline(words >> std::ws, rest);
        std::istringstream values(rest);
        if (keyword == "card") {
            node.card = rest;
        } else if (keyword == "format") {
            FormatOffer format;
            std::string code, size;
            values >> code;
            if (code == "YUYV")
                format.fourcc = V4L2_PIX_FMT_YUYV;
            else if (code == "RGB3")
                format.fourcc = V4L2_PIX_FMT_RGB24;
            else if (code == "MJPG")
                format.fourcc = V4L2_PIX_FMT_MJPEG;
            else
                return bad("unknown pixel format " + code);
            while (values >> size) {
                int w = 0, h = 0;
                // YUYV stores pixels in pairs, hence even widths. The limit of 4096 keeps size
                // sums well inside an int: 4096 · 4096 · 3 is 50,331,648.
                if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 ||
                    w > 4096 || h > 4096 || w % 2)
                    return bad("bad size " + size);
                format.sizes.emplace_back(w, h);
            }
            if (format.sizes.empty()) return bad("format needs a size");
            node.formats.push_back(format);
        } else if (keyword == "fps") {
            if (!(values >> node.fps) || node.fps < 1 || node.fps > 240) return bad("bad fps");
        } else if (keyword == "picture") {
            node.picture = !rest.empty() && rest[0] == '/' ? rest : baseDir + "/" + rest;
        } else if (keyword == "input") {
            // The first input line throws out the default input; later ones add to the list.
            if (!inputsGiven.back()) node.inputs.clear();
            inputsGiven.back() = true;
            node.inputs.push_back(rest);
        } else if (keyword == "controls") {
            std::string name;
            while (values >> name) {
                if (name != "brightness" && name != "contrast" && name != "powerline" &&
                    name != "quality")
                    return bad("unknown control " + name);
                node.controls.push_back(name);
            }
        } else if (keyword == "stall-after") {
            // Zero is allowed and means no frame ever comes. A negative value is refused because
            // the device code takes it as no limit.
            if (!(values >> node.stallAfter) || node.stallAfter < 0) return bad("bad count");
        } else if (keyword == "unplug-after") {
            if (!(values >> node.unplugAfter) || node.unplugAfter < 0) return bad("bad count");
        } else if (keyword == "refuse-format") {
            node.refuseFormat = true;
        } else if (keyword == "refuse-stream") {
            node.refuseStream = true;
        } else {
            return bad("unknown directive " + keyword);
        }
    }
    for (const Node& node : scenario.nodes)
        if (node.capture && node.formats.empty()) {
            error = node.path + ": a capture node needs a format";
            return false;
        }
    return true;
}

void install(const Scenario& scenario) {
    {
        // Qt loads its JPEG writer on first use; done here, outside any call.
        const Inside inside;
        QByteArray jpeg;
        QBuffer sink(&jpeg);
        sink.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB888).save(&sink, "JPG");
    }
    const Inside inside;
    const std::lock_guard lock(g_mutex);
    // Unplugging comes before the list is cleared, so programs waiting on old descriptors wake and
    // get ENODEV. Those descriptors keep their old devices until closed.
    for (const auto& device : devices())
        makeUnplugged(*device);
    devices().clear();
    ++g_generation;
    int number = 0;
    for (const Node& node : scenario.nodes) {
        auto device = std::make_shared<Device>();
        device->node = node;
        device->number = number++;
        device->generation = g_generation;
        // A camera starts in its first listed format and size, as if no program had set one yet.
        if (node.capture) {
            device->fourcc = node.formats.front().fourcc;
            device->width = node.formats.front().sizes.front().first;
            device->height = node.formats.front().sizes.front().second;
            loadPicture(*device);
        }
        devices().push_back(device);
    }
    // Set last, when the device list is complete.
    g_active = true;
}

void uninstall() {
    const Inside inside;
    const std::lock_guard lock(g_mutex);
    for (const auto& device : devices())
        makeUnplugged(*device);
    devices().clear();
    // Descriptors still open keep the emulator answering for them.
    g_active = !files().empty();
}

bool installFromEnvironment() {
    const char* path = std::getenv("QUORVANE_EMUCAM_SCENARIO");
    // No scenario named is the normal case and stays silent; an unreadable or faulty one is
    // reported on stderr. All of these return false and install nothing.
    if (!path || !*path) return false;
    QFile file(QString::fromLocal8Bit(path));
    Scenario scenario;
    std::string error;
    {
        // This guard ends with the block, before install() sets up its own.
        const Inside inside;
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "emucam: cannot read %s\n", path);
            return false;
        }
    }
    if (!parseScenario(file.readAll().toStdString(), QFileInfo(file).absolutePath().toStdString(),
                       scenario, error)) {
        std::fprintf(stderr, "emucam: %s: %s\n", path, error.c_str());
        return false;
    }
    install(scenario);
    return true;
}

NodeStats stats(const std::string& path) {
    const std::lock_guard lock(g_mutex);
    NodeStats result;
    const std::shared_ptr<Device> device = deviceAt(path.c_str());
    // An unknown path gives the default values. For a known one the counts are as of the last
    // queue or dequeue: frames that have fallen due since are not included, as nothing here calls
    // advance().
    if (!device) return result;
    result.openFiles = device->openFiles;
    result.framesDue = device->framesDue;
    result.framesFilled = device->framesFilled;
    result.streaming = device->streaming;
    result.fourcc = device->fourcc;
    result.width = device->width;
    result.height = device->height;
    result.dequeues = device->dequeues;
    return result;
}

void unplug(const std::string& path) {
    const Inside inside;
    const std::lock_guard lock(g_mutex);
    if (const std::shared_ptr<Device> device = deviceAt(path.c_str())) makeUnplugged(*device);
}

QImage framePicture(const Node& node, int n, int width, int height) {
    // The scaled picture is made once per size.
    static std::mutex cacheMutex;
    static auto& cache = *new std::map<std::pair<std::string, std::pair<int, int>>, QImage>;
    QImage scaled;
    {
        const std::lock_guard lock(cacheMutex);
        // Keyed by picture path and size, so nodes with the same picture share an entry. Entries
        // are never dropped, and a picture file changed on disk is not read again.
        QImage& entry = cache[{node.picture, {width, height}}];
        if (entry.isNull()) {
            Device device;
            device.node = node;
            loadPicture(device);
            entry = device.picture
                        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB888);
        }
        // QImage shares its pixels between copies, so this is cheap, and the lock need not be held
        // while the frame is drawn.
        scaled = entry;
    }
    QImage frame(width, height, QImage::Format_RGB888);
    // The picture rolls left a little further with each frame and wraps at the width. The 64-bit
    // product keeps a large n from overflowing; n must not be negative, or the shift would be too.
    const int shift = int((std::int64_t(kShiftPerFrame) * n) % width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = scaled.constScanLine(y);
        std::uint8_t* out = frame.scanLine(y);
        // The first copy takes the line from the shift to its end, the second puts the part that
        // was cut off at the right.
        std::memcpy(out, in + 3 * shift, std::size_t(width - shift) * 3);
        std::memcpy(out + 3 * (width - shift), in, std::size_t(shift) * 3);
    }
    const int stripHeight = std::max(height / kStripDivisor, 2);
    for (int bit = 0; bit < kCodeBits; ++bit) {
        // The strip holds n in binary, highest bit at the left, white for 1. For n = 5 the last
        // three blocks are white, black, white and the others are black. Bits above kCodeBits are
        // lost, so numbers repeat after that many.
        const bool one = (n >> (kCodeBits - 1 - bit)) & 1;
        // Each block ends where the next begins, as both edges come from the same division, so the
        // strip has no gaps when the width is not a multiple of kCodeBits.
        const int x0 = bit * width / kCodeBits;
        const int x1 = (bit + 1) * width / kCodeBits;
        for (int y = 0; y < stripHeight; ++y)
            std::memset(frame.scanLine(y) + 3 * x0, one ? 255 : 0, std::size_t(x1 - x0) * 3);
    }
    return frame;
}

namespace {

template <typename Green> int readCode(int width, int height, Green green) {
    // Too small to hold a strip that can be read, so there is no number to give. Each block needs
    // at least two pixels.
    if (width < kCodeBits * 2 || height < kStripDivisor) return -1;
    const int y = std::max(height / kStripDivisor, 2) / 2;
    int n = 0;
    for (int bit = 0; bit < kCodeBits; ++bit) {
        // Samples the centre of each block on the strip's middle row, away from the edges, where
        // JPEG and scaling blur black into white.
        const int x = (2 * bit + 1) * width / (2 * kCodeBits);
        const int value = green(x, y);
        // Leaves room for compression errors: up to 80 reads as black, from 176 as white. A
        // mid-grey 128 in any block makes the whole result −1.
        if (value > 80 && value < 176) return -1; // neither black nor white: no strip
        n = n << 1 | (value >= 176 ? 1 : 0);
    }
    return n;
}

} // namespace

int frameNumber(const QImage& frame) {
    return readCode(frame.width(), frame.height(),
                    [&](int x, int y) { return qGreen(frame.pixel(x, y)); });
}

int frameNumber(const TBitmap& frame) {
    // Green is the middle one of the three bytes, so this works whichever way round red and blue
    // are stored.
    return readCode(frame.width(), frame.height(),
                    [&](int x, int y) { return int(frame.row(y)[3 * x + 1]); });
}

} // namespace emucam
