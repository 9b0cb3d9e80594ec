/*
 * Runs one camera: loads libv4l2 on demand, opens the device, streams RGB24 frames on a capture
 * thread and lists inputs, controls and sizes. The first frame asked for starts that thread, which
 * converts the newest buffer, swaps it into m_newest and raises m_newestNumber. grabFrame() and
 * readyFrame() compare that number with the last one they took to tell a new frame from an old
 * one. m_frameMutex guards this exchange, m_deviceMutex the descriptor. The thread takes both
 * locks on its way out, so stopCapture(), which joins it, must be called with neither held.
 */
#include "capture/v4l2/V4l2Driver.h"

#include <libv4l2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Guards against drivers that never end an enumeration.
constexpr int kMaxEnumerated = 256;

// The kernel hands out names in fixed-size arrays. strnlen stops at the first zero byte or at the
// array's end, so a name that fills its array is not read past it.
QString textOf(const std::uint8_t* bytes, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    return QString::fromUtf8(text, qsizetype(strnlen(text, size)));
}

// No class passes both this test and the next, so a control is listed as a source control, as a
// compression control or not at all.
bool isSourceClass(std::uint32_t controlClass) {
    return controlClass == V4L2_CTRL_CLASS_USER || controlClass == V4L2_CTRL_CLASS_CAMERA;
}

bool isCompressionClass(std::uint32_t controlClass) {
    return controlClass == V4L2_CTRL_CLASS_JPEG || controlClass == V4L2_CTRL_CLASS_CODEC;
}

// libv4l2, opened when a camera is first connected: the window and everything
// else that uses no camera start without it and the JPEG decoder it brings.
// The library's interface, bound by name.
struct V4l2Calls {
    // decltype takes only the signature from the libv4l2 header and calls nothing, so these
    // members create no link-time need for the library.
    decltype(&::v4l2_open) open = nullptr;
    decltype(&::v4l2_close) close = nullptr;
    decltype(&::v4l2_ioctl) ioctl = nullptr;
    decltype(&::v4l2_mmap) mmap = nullptr;
    decltype(&::v4l2_munmap) munmap = nullptr;
};

// Function is deduced from the member passed in, so the pointer gets the signature declared for
// it. A missing symbol leaves it null.
template <typename Function> bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The calls, or null where libv4l2 is not installed (then no device
// connects). Opened once, kept for the process.
const V4l2Calls* v4l2Calls() {
    // A static local is initialised once, even with several threads calling. A failure is kept
    // too: a library installed later is found only after a restart of the program.
    static const V4l2Calls* const calls = []() -> const V4l2Calls* {
        // RTLD_NOW resolves the library's symbols here, so one that is incomplete fails now and
        // not in the middle of a capture. The handle is not closed, which keeps the bound pointers
        // valid.
        void* library = dlopen("libv4l2.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static V4l2Calls bound;
        if (!bind(library, "v4l2_open", bound.open) || !bind(library, "v4l2_close", bound.close) ||
            !bind(library, "v4l2_ioctl", bound.ioctl) || !bind(library, "v4l2_mmap", bound.mmap) ||
            !bind(library, "v4l2_munmap", bound.munmap))
            return nullptr;
        return &bound;
    }();
    return calls;
}

// The calls of a driver with a device open: its connect() found them.
const V4l2Calls& v4l2() {
    // Dereferenced without a check, so call it only after v4l2Calls() was seen to be non-null. An
    // m_fd of 0 or more implies that.
    return *v4l2Calls();
}

} // namespace

// Opens nothing; connect() does. The map is held by reference and must outlive the driver.
V4l2Driver::V4l2Driver(QString devicePath, GrantedSizes& grantedSizes)
    : m_path(std::move(devicePath)), m_grantedSizes(grantedSizes) {}

V4l2Driver::~V4l2Driver() {
    // Joins the capture thread as well: destroying a std::thread that is still joinable ends the
    // program.
    closeDevice();
}

QString V4l2Driver::name() const {
    // The card name is known once connect() has read the device, and it stays after a close, so an
    // unplugged camera keeps its name.
    return m_card.isEmpty() ? m_path : m_card;
}

bool V4l2Driver::control(unsigned long request, void* argument) const {
    // Held for the whole ioctl, so the capture thread cannot close the descriptor between the
    // check and the call. The mutex is not recursive: code that already holds it must use
    // streamControl().
    const std::lock_guard lock(m_deviceMutex);
    return streamControl(request, argument);
}

bool V4l2Driver::streamControl(unsigned long request, void* argument) const {
    if (m_fd < 0) return false;
    int result;
    do {
        result = v4l2().ioctl(m_fd, request, argument);
    } while (result < 0 && errno == EINTR);
    // m_lost is only marked here; closing is left to the capture thread or to endStoppedCapture(),
    // because this may run with or without the device lock.
    if (result < 0 && (errno == ENODEV || errno == ENXIO)) m_lost = true;
    return result >= 0;
}

// Needs m_busInfo and m_card, so connect() fills both before it looks up a size. The line breaks
// keep the three parts apart.
std::string V4l2Driver::cameraKey() const {
    // The path alone could name another camera plugged in since.
    return (m_path + QLatin1Char('\n') + m_busInfo + QLatin1Char('\n') + m_card).toStdString();
}

bool V4l2Driver::connect() {
    closeDevice();
    // Cleared after the close, whose own ioctls may set it again. While it is set, startCapture()
    // and setVideoFormat() refuse to work.
    m_lost = false;
    if (!v4l2Calls()) return false;
    const int fd = v4l2().open(m_path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    m_fd = fd;

    v4l2_capability capability{};
    if (!control(VIDIOC_QUERYCAP, &capability)) {
        closeDevice();
        return false;
    }
    // A camera shows up as several nodes; only one of them captures video, the
    // others carry metadata. device_caps describes this node alone.
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                                   ? capability.device_caps
                                   : capability.capabilities;
    // readFormat() comes last, so only a node that can stream video is asked. It fills m_pix,
    // which the size requests below start from.
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING) || !readFormat()) {
        closeDevice();
        return false;
    }
    m_card = textOf(capability.card, sizeof capability.card);
    m_busInfo = textOf(capability.bus_info, sizeof capability.bus_info);

    // A size granted before this camera was last closed is asked for again:
    // the device itself may deliver another and leave the scaling to libv4l2.
    const auto granted = m_grantedSizes.find(cameraKey());
    // A refusal here is not yet a failure: requestSize() has read the format back into m_pix, and
    // the test below goes on from what the device now has.
    if (granted != m_grantedSizes.end() &&
        requestSize(granted->second.first, granted->second.second))
        return true;
    // Frames must come as RGB24, which libv4l2 converts to from whatever the
    // camera sends; keep the camera's size until someone asks for another.
    if (m_pix.pixelformat != V4L2_PIX_FMT_RGB24 && !requestSize(m_pix.width, m_pix.height)) {
        closeDevice();
        return false;
    }
    return true;
}

// On failure m_pix keeps its former value.
bool V4l2Driver::readFormat() {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!control(VIDIOC_G_FMT, &format)) return false;
    m_pix = format.fmt.pix;
    return true;
}

VideoFormat V4l2Driver::videoFormat() const {
    const auto width = std::int32_t(std::min<std::uint32_t>(m_pix.width, kMaxSide));
    const auto height = std::int32_t(std::min<std::uint32_t>(m_pix.height, kMaxSide));
    VideoFormat format = rgb24Format(width, height);
    if (m_pix.pixelformat != V4L2_PIX_FMT_RGB24) {
        format.biCompression = m_pix.pixelformat;
        format.biSizeImage = m_pix.sizeimage;
        // Derived from the row length: 1280 bytes per row at a width of 640 give 1280 * 8 / 640 =
        // 16 bits. A width of 0 would divide by zero, so it gives 0.
        format.biBitCount = width > 0 ? std::uint16_t(std::min<std::uint32_t>(
                                            m_pix.bytesperline * 8 / std::uint32_t(width), 32))
                                      : 0;
    }
    return format;
}

bool V4l2Driver::setVideoFormat(const VideoFormat& request) {
    // A negative height only says the rows are stored top row first.
    const std::int64_t width = request.biWidth;
    // Widened to 64 bits before the sign is turned, since the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const std::int64_t height =
        request.biHeight < 0 ? -std::int64_t(request.biHeight) : std::int64_t(request.biHeight);
    if (m_fd < 0 || m_lost || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    // The size cannot change while buffers of the old size exist.
    stopCapture();
    if (!requestSize(width, height)) return false;
    // Stores the size read back from the device, which may differ from the one asked for.
    m_grantedSizes[cameraKey()] = {m_pix.width, m_pix.height};
    return true;
}

bool V4l2Driver::requestSize(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = std::uint32_t(width);
    format.fmt.pix.height = std::uint32_t(height);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    const bool accepted = control(VIDIOC_S_FMT, &format);
    // Read back whether or not the request was accepted: a driver may adjust the size and still
    // report success, and m_pix must describe what the frames will really be.
    readFormat();
    return accepted && m_pix.pixelformat == V4L2_PIX_FMT_RGB24;
}

bool V4l2Driver::startStreaming() {
    if (m_streaming) return true;
    if (m_fd < 0 || m_lost) return false;

    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver writes back how many buffers it gave, which need not be kBufferCount, so the loop
    // below goes by request.count.
    if (!streamControl(VIDIOC_REQBUFS, &request) || request.count == 0) return false;
    m_streaming = true; // from here on, stopStreaming() releases what was set up

    for (unsigned i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (!streamControl(VIDIOC_QUERYBUF, &buffer)) break;
        void* start = v4l2().mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd,
                                  buffer.m.offset);
        if (start == MAP_FAILED) break;
        // Recorded before it is queued, so that stopStreaming() unmaps it if queueing fails. Its
        // position here equals the driver's buffer index, which dequeue() and convert() rely on.
        m_buffers.push_back({start, buffer.length});
        if (!streamControl(VIDIOC_QBUF, &buffer)) break;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Fewer mappings than buffers means that the loop broke off early; what was set up is then
    // undone.
    if (m_buffers.size() != request.count || !streamControl(VIDIOC_STREAMON, &type)) {
        stopStreaming();
        return false;
    }
    return true;
}

// Uses streamControl() because captureLoop() calls this with m_deviceMutex held, where control()
// would deadlock. Results are ignored so that the cleanup runs to its end on an unplugged device
// too.
void V4l2Driver::stopStreaming() {
    if (!m_streaming) return;
    m_streaming = false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // STREAMOFF takes the queued buffers back from the driver before their memory is unmapped. The
    // request for zero buffers at the end frees them, and a driver may refuse it while they are
    // still mapped.
    streamControl(VIDIOC_STREAMOFF, &type);
    for (const Buffer& buffer : m_buffers)
        v4l2().munmap(buffer.start, buffer.length);
    m_buffers.clear();
    v4l2_requestbuffers release{};
    release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    release.memory = V4L2_MEMORY_MMAP;
    streamControl(VIDIOC_REQBUFS, &release);
}

bool V4l2Driver::startCapture() {
    if (m_captureThread.joinable()) return true; // running, or ended and not yet joined
    if (m_fd < 0 || m_lost || !startStreaming()) return false;
    // Must exist before the thread starts: the thread polls it without a timeout, and it is the
    // only way to wake it when no frame comes.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        stopStreaming();
        return false;
    }
    {
        const std::lock_guard lock(m_frameMutex);
        // Reset before the thread starts. Left over from an earlier run, it would end a grab's
        // wait at once; reset later, it could wipe out the new thread's own report.
        m_captureEnded = false;
        m_firstFrameDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstFrameWaitMs);
    }
    m_captureThread = std::thread([this] { captureLoop(); });
    return true;
}

void V4l2Driver::stopCapture() {
    if (m_captureThread.joinable()) {
        // An eventfd takes writes of exactly eight bytes. Any non-zero count makes it readable,
        // which ends the thread's poll.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wakeFd, &one, sizeof one);
        // After the join no other thread uses the buffers or m_wakeFd, so both can be released
        // without a lock.
        m_captureThread.join();
    }
    if (m_wakeFd >= 0) close(m_wakeFd);
    m_wakeFd = -1;
    stopStreaming();
}

void V4l2Driver::endStoppedCapture() {
    {
        const std::lock_guard lock(m_frameMutex);
        if (!m_captureEnded) return;
    }
    // Called after m_frameMutex is released. If the camera is not lost, the thread is now joined
    // and the next frame asked for starts capture afresh.
    stopCapture();
    if (m_lost) closeDevice();
}

void V4l2Driver::closeDevice() {
    stopCapture();
    // Taken only after stopCapture(), since a capture thread on its way out may need this lock
    // before it can be joined. A second close finds m_fd at -1 and does nothing.
    const std::lock_guard lock(m_deviceMutex);
    if (m_fd >= 0) v4l2().close(m_fd);
    m_fd = -1;
}

bool V4l2Driver::dequeue(v4l2_buffer& buffer) {
    buffer = v4l2_buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    // The index is checked because it is used to address m_buffers. With a non-blocking descriptor
    // an empty queue gives false at once.
    return streamControl(VIDIOC_DQBUF, &buffer) && buffer.index < m_buffers.size();
}

// From here on the camera may overwrite the buffer, so its frame must have been converted or given
// up.
void V4l2Driver::requeue(v4l2_buffer& buffer) {
    streamControl(VIDIOC_QBUF, &buffer);
}

void V4l2Driver::captureLoop() {
    // Trades places with m_newest at each good frame, so two bitmaps serve in turn and none is
    // allocated while the size stays the same.
    TBitmap converted;
    for (;;) {
        pollfd watch[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = poll(watch, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || watch[1].revents) break; // told to end
        // Every buffer filled by now is taken; only the newest frame is kept,
        // so a slow window never sees a frame that waited in a buffer. Each
        // buffer can be ready at most once before it is queued again. Asking
        // poll first spares libv4l2's complaint about an empty queue.
        v4l2_buffer newest{};
        v4l2_buffer buffer;
        bool have = false;
        // With four buffers this makes at most five passes. If frames 1, 2 and 3 are waiting, 1 is
        // requeued once 2 is taken and 2 once 3 is taken, so only 3 is converted.
        for (std::size_t i = 0; i <= m_buffers.size(); ++i) {
            if (i > 0) {
                pollfd more{m_fd, POLLIN, 0};
                if (poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) break;
            }
            if (!dequeue(buffer)) break;
            if (have) requeue(newest);
            newest = buffer;
            have = true;
        }
        if (have) {
            // Converted without m_frameMutex, so the window's thread is held up only by the swap
            // below and not by the pixel work.
            const bool good = convert(newest, converted); // a damaged frame is skipped
            requeue(newest);
            if (good) {
                const std::lock_guard lock(m_frameMutex);
                std::swap(converted, m_newest);
                ++m_newestNumber;
                m_frameArrived.notify_all();
            }
            // Frames come first: an error reported along with a frame is looked at only in a round
            // that yields none.
            continue;
        }
        // An error or hang-up with nothing to take: the device is gone or failing.
        if (m_lost || (watch[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    }
    if (m_lost) {
        // Unplugged: nothing will come again, so the device is let go now.
        const std::lock_guard lock(m_deviceMutex);
        // Unmaps the buffers while the descriptor is still open. It also clears m_streaming, so
        // the stopStreaming() in a later stopCapture() does nothing.
        stopStreaming();
        v4l2().close(m_fd);
        m_fd = -1;
    }
    const std::lock_guard lock(m_frameMutex);
    // Set last, after the device is let go, and on every way out of the loop. The notification
    // spares a waiting grab the rest of its time.
    m_captureEnded = true;
    m_frameArrived.notify_all();
}

bool V4l2Driver::grabFrame(TBitmap& frame) {
    if (!startCapture()) return false;
    {
        std::unique_lock lock(m_frameMutex);
        // Within a frame period, or until the first frame is due.
        const auto deadline = std::max(
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kGrabWaitMs),
            m_newestNumber == 0 ? m_firstFrameDeadline : std::chrono::steady_clock::time_point{});
        // A grab 5 ms after capture started waits until 1000 ms, as 5 + 33 is earlier; one at 990
        // ms waits until 1023 ms. Once a frame has arrived the limit is 33 ms from the call. The
        // predicate also covers a frame that came before the wait.
        m_frameArrived.wait_until(
            lock, deadline, [this] { return m_newestNumber > m_grabbedNumber || m_captureEnded; });
        if (m_newestNumber > m_grabbedNumber) {
            frame = m_newest;
            // A grabbed frame counts as shown too, so readyFrame() does not hand it out again. The
            // reverse does not hold: readyFrame() moves only its own number, and its frame can
            // still be grabbed.
            m_grabbedNumber = m_readyNumber = m_newestNumber;
            return true;
        }
    }
    // Reached on a timeout as well, where it changes nothing because the capture has not ended.
    // The inner scope has released m_frameMutex, which it takes itself.
    endStoppedCapture();
    return false;
}

std::uint64_t V4l2Driver::framesDelivered() const {
    const std::lock_guard lock(m_frameMutex);
    // Frames that convert() rejects are not counted.
    return m_newestNumber;
}

bool V4l2Driver::readyFrame(TBitmap& frame) {
    if (!startCapture()) return false;
    {
        const std::lock_guard lock(m_frameMutex);
        // Does not wait: without a frame newer than the last one shown, the caller gets false and
        // keeps its picture.
        if (m_newestNumber > m_readyNumber) {
            frame = m_newest;
            m_readyNumber = m_newestNumber;
            return true;
        }
    }
    endStoppedCapture();
    return false;
}

bool V4l2Driver::convert(const v4l2_buffer& buffer, TBitmap& frame) const {
    if ((buffer.flags & V4L2_BUF_FLAG_ERROR) || m_pix.pixelformat != V4L2_PIX_FMT_RGB24)
        return false;
    const std::int64_t width = m_pix.width;
    const std::int64_t height = m_pix.height;
    const std::int64_t rowBytes = width * 3;
    // A driver that reports 0 bytes per line is taken to pack its rows without padding.
    const std::int64_t stride = m_pix.bytesperline ? std::int64_t(m_pix.bytesperline) : rowBytes;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || stride < rowBytes)
        return false;
    // The last row needs no padding after it. At 638 x 480 with a stride of 1920, that is 1920 *
    // 479 + 1914 = 921594 bytes.
    const std::int64_t needed = stride * (height - 1) + rowBytes;
    if (std::int64_t(buffer.bytesused) < needed ||
        std::int64_t(m_buffers[buffer.index].length) < needed)
        return false;

    // The bitmap may come back from m_newest with an earlier size, so it is checked at each frame.
    if (frame.width() != width || frame.height() != height)
        frame = TBitmap(int(width), int(height));
    const auto* source = static_cast<const std::uint8_t*>(m_buffers[buffer.index].start);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source + y * stride;
        std::uint8_t* out = frame.row(y);
        // RGB24 is red first; the working image is blue first.
        for (std::int64_t x = 0; x < rowBytes; x += 3) {
            // The bytes 10, 20, 30 (red, green, blue) become 30, 20, 10.
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
        }
    }
    return true;
}

QStringList V4l2Driver::inputs() const {
    QStringList names;
    for (int i = 0; i < kMaxEnumerated; ++i) {
        v4l2_input input{};
        input.index = std::uint32_t(i);
        if (!control(VIDIOC_ENUMINPUT, &input)) break;
        // Names are added in index order without gaps, so a position in the list is the index that
        // setInput() takes.
        names << textOf(input.name, sizeof input.name);
    }
    return names;
}

int V4l2Driver::currentInput() const {
    int index = -1;
    return control(VIDIOC_G_INPUT, &index) ? index : -1;
}

bool V4l2Driver::setInput(int index) {
    stopCapture(); // an input cannot change while streaming
    // Capture is not restarted here; the next grabFrame() or readyFrame() does that.
    return control(VIDIOC_S_INPUT, &index);
}

std::vector<DriverControl> V4l2Driver::controlsOf(bool (*wanted)(std::uint32_t)) const {
    std::vector<DriverControl> controls;
    std::uint32_t lastId = 0;
    for (int i = 0; i < kMaxEnumerated; ++i) {
        v4l2_queryctrl query{};
        // With this flag the driver answers with the first control whose id is above the one
        // given, so starting from 0 walks through them in rising order.
        query.id = lastId | V4L2_CTRL_FLAG_NEXT_CTRL;
        // An id that does not grow would repeat the walk, so it ends the list. lastId moves on
        // before the filter below, so skipped controls are passed as well.
        if (!control(VIDIOC_QUERYCTRL, &query) || query.id <= lastId) break;
        lastId = query.id;
        if (!wanted(V4L2_CTRL_ID2CLASS(query.id)) || (query.flags & V4L2_CTRL_FLAG_DISABLED))
            continue;

        DriverControl item;
        item.id = query.id;
        item.name = textOf(query.name, sizeof query.name);
        item.minimum = query.minimum;
        item.maximum = query.maximum;
        item.step = query.step > 0 ? query.step : 1;
        item.defaultValue = query.default_value;
        switch (query.type) {
        case V4L2_CTRL_TYPE_INTEGER:
            item.kind = DriverControl::Kind::Integer;
            break;
        case V4L2_CTRL_TYPE_BOOLEAN:
            item.kind = DriverControl::Kind::Boolean;
            break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            item.kind = DriverControl::Kind::Menu;
            // Item 0 stands for the minimum: a menu from 1 to 3 gives three items, and value 2 is
            // at position 1. The limit keeps a huge range from filling the list.
            for (int value = query.minimum;
                 value <= query.maximum && value - query.minimum < kMaxEnumerated; ++value) {
                v4l2_querymenu entry{};
                entry.id = query.id;
                entry.index = std::uint32_t(value);
                // A menu may have gaps. A blank item fills each one, so the later items keep their
                // positions.
                if (!control(VIDIOC_QUERYMENU, &entry))
                    item.menuItems << QString();
                else if (query.type == V4L2_CTRL_TYPE_MENU)
                    item.menuItems << textOf(entry.name, sizeof entry.name);
                else
                    item.menuItems << QString::number(entry.value);
            }
            break;
        default:
            continue; // buttons, strings, arrays: nothing a slider can set
        }
        v4l2_control current{};
        current.id = query.id;
        // A control whose value cannot be read shows its default.
        item.value = control(VIDIOC_G_CTRL, &current) ? current.value : query.default_value;
        controls.push_back(std::move(item));
    }
    return controls;
}

std::vector<DriverControl> V4l2Driver::sourceControls() const {
    return controlsOf(isSourceClass);
}

std::vector<DriverControl> V4l2Driver::compressionControls() const {
    return controlsOf(isCompressionClass);
}

// The value goes to the driver as given, without a check against the range listed by controlsOf().
// Capture keeps running.
bool V4l2Driver::setControl(std::uint32_t id, int value) {
    v4l2_control setting{};
    setting.id = id;
    setting.value = value;
    return control(VIDIOC_S_CTRL, &setting);
}

std::vector<FrameSizeChoice> V4l2Driver::frameSizes() const {
    std::vector<FrameSizeChoice> choices;
    for (int f = 0; f < kMaxEnumerated; ++f) {
        v4l2_fmtdesc description{};
        description.index = std::uint32_t(f);
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (!control(VIDIOC_ENUM_FMT, &description)) break;
        const QString pixelFormat = textOf(description.description, sizeof description.description);
        // The limit on choices is shared by all pixel formats. It is tested before each query and
        // a range adds two entries, so the list can reach 257.
        for (int s = 0; s < kMaxEnumerated && choices.size() < std::size_t(kMaxEnumerated); ++s) {
            v4l2_frmsizeenum size{};
            size.index = std::uint32_t(s);
            size.pixel_format = description.pixelformat;
            if (!control(VIDIOC_ENUM_FRAMESIZES, &size)) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                choices.push_back(
                    {pixelFormat, int(size.discrete.width), int(size.discrete.height)});
                continue;
            }
            // A range of sizes: offer its two ends.
            choices.push_back(
                {pixelFormat, int(size.stepwise.min_width), int(size.stepwise.min_height)});
            choices.push_back(
                {pixelFormat, int(size.stepwise.max_width), int(size.stepwise.max_height)});
            // A range is described whole by its first entry, so there is no further index to ask
            // for.
            break;
        }
    }
    return choices;
}

// Only the size counts: frames are always requested as RGB24, so two choices that differ just in
// pixel format ask for the same thing.
bool V4l2Driver::setFrameSize(const FrameSizeChoice& choice) {
    return setVideoFormat(rgb24Format(choice.width, choice.height));
}
