#include "capture/video/VideoWriter.h"

#include "base/Exceptions.h"
#include "capture/video/LibAv.h"
#include "capture/video/VideoMessages.h"
#include "pictures/PictureLimits.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Encoders whose frames have a longest side below the picture cap's, with
// that side: libx264 refuses a longer one in its own words only (and leaves
// memory behind), so the size is refused before it is opened.
struct SideLimit {
    const char* encoder;
    int maxSide;
};
constexpr SideLimit kSideLimits[] = {{"libx264", 16384}};

// FFV1 from level 2 on cuts a frame into a grid of h × v slices (v ≤ h <
// 2v, fewer than 32 rows of them, each side at least one pixel) and codes a
// slice of at most 2^27 / 27 pixels in 8-bit colour (8 + 1 bits by 3
// planes); it refuses a slice count whose slices are larger. A frame too
// large for the slices asked for gets the fewest more that fit: the file
// is the same lossless video, in more pieces.
constexpr std::int64_t kFfv1SlicePixels = (std::int64_t(8) << 24) / 27;

// The slice count for a width × height frame, at least `asked`; 0 when no
// grid fits.
int ffv1Slices(int width, int height, int asked) {
    int best = 0;
    for (int rows = 1; rows < 32; ++rows)
        for (int columns = rows; columns < 2 * rows; ++columns) {
            const int count = columns * rows;
            if (count < asked || (best && count >= best) || columns > width || rows > height)
                continue;
            const std::int64_t sliceWidth = (width + columns - 1) / columns;
            const std::int64_t sliceHeight = (height + rows - 1) / rows;
            if (sliceWidth * sliceHeight <= kFfv1SlicePixels) best = count;
        }
    return best;
}

std::string frameMemory(int width, int height) {
    return formatMessage(videoMessages::kFrameMemory,
                         {std::to_string(width), std::to_string(height)});
}

// The writer's message for a failure of the libraries.
std::string stoppedMessage(const std::string& path, int result, int width, int height) {
    return formatMessage(
        videoMessages::kRecordingStopped,
        {path, result == AVERROR(ENOMEM) ? frameMemory(width, height) : libav::errorText(result)});
}

AVDictionary* dictionaryOf(const std::string& options) {
    AVDictionary* dictionary = nullptr;
    if (!options.empty()) av_dict_parse_string(&dictionary, options.c_str(), "=", ":", 0);
    return dictionary;
}

} // namespace

// The libraries' side of a writer: the container, the encoder and the
// conversion of working images to the encoder's format.
struct VideoWriter::Encoder {
    std::string path;
    libav::Output output;
    libav::Codec codec;
    AVStream* stream = nullptr;
    libav::Frame frame; // the encoder's input
    libav::Packet packet;
    libav::Scaler scaler;
    // The pushed image, copied into these rows when libswscale cannot read
    // it straight from the image (libav::convertsInPlace).
    libav::ScratchRows source;
    double rate = 30;
    std::int64_t lastPts = AV_NOPTS_VALUE;

    Encoder(const std::string& path, int width, int height, const VideoEncoding& encoding,
            double frameRate);
    // Each answers 0, or the libraries' error code.
    int encode(const TBitmap& image, double time);
    int writePackets();
    int finish();
    void abandon();
};

VideoWriter::Encoder::Encoder(const std::string& filePath, int width, int height,
                              const VideoEncoding& encoding, double frameRate)
    : path(filePath) {
    libav::silenceDiagnostics();
    if (width <= 0 || height <= 0 || !limits::fits(width, height))
        throw EInvalidGraphic(limits::tooLargeMessage(width, height));
    rate = frameRate > 0 && std::isfinite(frameRate) ? frameRate : 30;

    const AVCodec* encoder = avcodec_find_encoder_by_name(encoding.encoder.c_str());
    AVFormatContext* context = nullptr;
    // "file:" keeps a colon in the name from being read as a protocol.
    if (!encoder || avformat_alloc_output_context2(&context, nullptr, encoding.container.c_str(),
                                                   ("file:" + path).c_str()) < 0)
        throw EInvalidGraphic(formatMessage(videoMessages::kNoEncoder, {path, encoding.encoder}));
    output.reset(context);

    const bool odd = (width % 2) || (height % 2);
    const std::string& formatName =
        odd && !encoding.oddPixelFormat.empty() ? encoding.oddPixelFormat : encoding.pixelFormat;
    AVPixelFormat format = av_get_pix_fmt(formatName.c_str());
    if (format == AV_PIX_FMT_NONE && encoder->pix_fmts) format = encoder->pix_fmts[0];

    stream = avformat_new_stream(output.get(), nullptr);
    codec.reset(avcodec_alloc_context3(encoder));
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!stream || !codec || !frame || !packet) throw std::bad_alloc();

    codec->width = width;
    codec->height = height;
    codec->pix_fmt = format;
    codec->framerate = av_d2q(rate, 1001000);
    codec->time_base = av_inv_q(codec->framerate);
    codec->gop_size = std::max(1, int(std::lround(encoding.keyFrameSeconds * rate)));
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB)) {
        // libswscale converts with BT.601 in video range; the file says so.
        codec->colorspace = AVCOL_SPC_SMPTE170M;
        codec->color_primaries = AVCOL_PRI_SMPTE170M;
        codec->color_trc = AVCOL_TRC_SMPTE170M;
        codec->color_range = AVCOL_RANGE_MPEG;
    }
    if (output->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    for (const SideLimit& limit : kSideLimits)
        if (encoding.encoder == limit.encoder && std::max(width, height) > limit.maxSide)
            throw EInvalidGraphic(
                formatMessage(videoMessages::kEncoderSideLimit,
                              {path, encoding.encoder, std::to_string(limit.maxSide),
                               std::to_string(width), std::to_string(height)}));
    const bool small = std::min(width, height) < encoding.smallSide;
    AVDictionary* encoderOptions =
        dictionaryOf(small ? encoding.smallEncoderOptions : encoding.encoderOptions);
    const AVDictionaryEntry* slices = av_dict_get(encoderOptions, "slices", nullptr, 0);
    if (encoding.encoder == "ffv1" && slices) {
        const int asked = std::max(std::atoi(slices->value), 1);
        const int count = ffv1Slices(width, height, asked);
        if (!count) {
            av_dict_free(&encoderOptions);
            throw EInvalidGraphic(
                formatMessage(videoMessages::kEncoderSliceLimit,
                              {path, encoding.encoder, std::to_string(kFfv1SlicePixels),
                               std::to_string(width), std::to_string(height)}));
        }
        av_dict_set_int(&encoderOptions, "slices", count, 0);
    }
    int result = avcodec_open2(codec.get(), encoder, &encoderOptions);
    av_dict_free(&encoderOptions);
    if (result < 0)
        throw EInvalidGraphic(formatMessage(videoMessages::kEncoderRefused,
                                            {path, encoding.encoder, libav::errorText(result)}));
    if (avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0) throw std::bad_alloc();
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;

    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();

    if (avio_open(&output->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE) < 0)
        throw EFCreateError(formatMessage(messages::kCannotCreateFile, {path}));
    AVDictionary* containerOptions = dictionaryOf(encoding.containerOptions);
    result = avformat_write_header(output.get(), &containerOptions);
    av_dict_free(&containerOptions);
    if (result < 0)
        throw EFCreateError(
            formatMessage(videoMessages::kRecordingStopped, {path, libav::errorText(result)}));
}

int VideoWriter::Encoder::encode(const TBitmap& image, double time) {
    if (image.empty()) return 0;
    int result = av_frame_make_writable(frame.get());
    if (result < 0) return result;
    scaler.reset(sws_getCachedContext(scaler.release(), image.width(), image.height(),
                                      AV_PIX_FMT_BGR24, codec->width, codec->height, codec->pix_fmt,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return AVERROR(EINVAL);
    const int rowBytes = int(image.stride());
    const bool inPlace = libav::convertsInPlace(image.width());
    if (!inPlace) {
        if (!source.fit(rowBytes, image.height())) return AVERROR(ENOMEM);
        av_image_copy_plane(source.data(), source.stride(), image.bits(), rowBytes, rowBytes,
                            image.height());
    }
    const std::uint8_t* planes[4] = {inPlace ? image.bits() : source.data(), nullptr, nullptr,
                                     nullptr};
    const int strides[4] = {inPlace ? rowBytes : source.stride(), 0, 0, 0};
    sws_scale(scaler.get(), planes, strides, 0, image.height(), frame->data, frame->linesize);

    std::int64_t pts = std::llround(time * rate);
    if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) pts = lastPts + 1;
    lastPts = pts;
    frame->pts = pts;
    result = avcodec_send_frame(codec.get(), frame.get());
    return result < 0 ? result : writePackets();
}

int VideoWriter::Encoder::writePackets() {
    for (;;) {
        int result = avcodec_receive_packet(codec.get(), packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
        if (result < 0) return result;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // A failed write of the file shows here: the container reports the
        // file's error with the packet it could not write.
        result = av_interleaved_write_frame(output.get(), packet.get());
        if (result < 0) return result;
    }
}

int VideoWriter::Encoder::finish() {
    int result = avcodec_send_frame(codec.get(), nullptr);
    if (result >= 0) result = writePackets();
    const int trailer = av_write_trailer(output.get());
    const int closed = avio_closep(&output->pb);
    if (result >= 0) result = trailer;
    if (result >= 0) result = closed;
    return std::min(result, 0);
}

void VideoWriter::Encoder::abandon() {
    // What the encoder holds is lost with the disk; the file is finished as
    // far as the disk still takes it.
    av_write_trailer(output.get());
    avio_closep(&output->pb);
}

VideoWriter::VideoWriter(const std::string& path, int width, int height,
                         const VideoEncoding& encoding)
    : VideoWriter(path, width, height, encoding, Options{}) {}

VideoWriter::VideoWriter(const std::string& path, int width, int height,
                         const VideoEncoding& encoding, Options options)
    : m_path(path), m_options(options) {
    try {
        m_encoder = std::make_unique<Encoder>(path, width, height, encoding, options.frameRate);
    } catch (const std::bad_alloc&) {
        throw EFCreateError(
            formatMessage(videoMessages::kRecordingStopped, {path, frameMemory(width, height)}));
    }
    m_options.frameRate = m_encoder->rate;
    m_options.queueFrames = std::max(m_options.queueFrames, 1);
    m_thread = std::thread([this] { run(); });
}

VideoWriter::~VideoWriter() {
    finish();
}

void VideoWriter::run() {
    int result = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_finishing; });
        if (m_queue.empty()) break; // finishing, and everything is written
        Queued item = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        result = m_encoder->encode(item.image, item.time);
        lock.lock();
        if (m_spare.size() < std::size_t(m_options.queueFrames))
            m_spare.push_back(std::move(item.image));
        if (result < 0) break;
        ++m_written;
        m_room.notify_all();
    }
    const bool failedWrite = result < 0;
    if (failedWrite) {
        m_queue.clear();
        m_error = stoppedMessage(m_path, result, m_encoder->codec->width, m_encoder->codec->height);
        m_stopped = true; // push() refuses from now on
        m_room.notify_all();
    }
    lock.unlock();
    if (failedWrite) {
        m_encoder->abandon();
    } else {
        result = m_encoder->finish();
    }
    lock.lock();
    if (result < 0 && m_error.empty())
        m_error = stoppedMessage(m_path, result, m_encoder->codec->width, m_encoder->codec->height);
    m_stopped = true;
    m_room.notify_all();
}

VideoWriter::Push VideoWriter::push(const TBitmap& frame, double time) {
    std::unique_lock lock(m_mutex);
    if (m_stopped || m_finishing) return Push::Stopped;
    if (time < 0) time = double(m_pushed) / m_options.frameRate;
    ++m_pushed;
    if (m_queue.size() >= std::size_t(m_options.queueFrames)) {
        if (m_options.whenFull == WhenFull::Drop) {
            ++m_dropped;
            return Push::Dropped;
        }
        m_room.wait(lock, [this] {
            return m_stopped || m_queue.size() < std::size_t(m_options.queueFrames);
        });
        if (m_stopped) return Push::Stopped;
    }
    Queued item;
    if (!m_spare.empty()) {
        item.image = std::move(m_spare.back());
        m_spare.pop_back();
    }
    try {
        item.image = frame; // into the spare image's memory when it has room
    } catch (const std::bad_alloc&) {
        // As a write that failed: the frames written before are kept.
        m_error = formatMessage(videoMessages::kRecordingStopped,
                                {m_path, frameMemory(frame.width(), frame.height())});
        m_stopped = true;
        return Push::Stopped;
    }
    item.time = time;
    m_queue.push_back(std::move(item));
    m_wake.notify_one();
    return Push::Queued;
}

bool VideoWriter::finish() {
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_all();
    if (!m_joined) {
        m_thread.join();
        m_joined = true;
    }
    const std::lock_guard lock(m_mutex);
    return m_error.empty();
}

bool VideoWriter::failed() const {
    const std::lock_guard lock(m_mutex);
    return !m_error.empty();
}

std::string VideoWriter::error() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
}

std::int64_t VideoWriter::framesWritten() const {
    const std::lock_guard lock(m_mutex);
    return m_written;
}

std::int64_t VideoWriter::framesDropped() const {
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}
