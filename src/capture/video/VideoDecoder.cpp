#include "capture/video/VideoDecoder.h"

#include "base/Exceptions.h"
#include "capture/video/ContainerEnds.h"
#include "capture/video/LibAv.h"
#include "capture/video/VideoMessages.h"
#include "files/FileNames.h"
#include "files/InputFile.h"
#include "pictures/PictureLimits.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The rate assumed for timing frames that carry no timestamp in a file that
// declares no rate either.
constexpr double kFallbackRate = 25;

double toDouble(AVRational value) {
    return value.num > 0 && value.den > 0 ? av_q2d(value) : 0;
}

// The YUV → RGB matrix a frame was encoded with. Untagged video is taken as
// BT.601, as libswscale and most players do.
int swsColourSpace(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

// Full-range (0 … 255) luma rather than video range (16 … 235): Motion-JPEG
// and most camera files. The "J" formats say so by their name alone.
bool fullRange(const AVFrame& frame) {
    switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

// The same format without the "J": libswscale takes the range separately.
AVPixelFormat withoutJ(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// The length of a stream as Matroska files tag it: "HH:MM:SS.nnnnnnnnn";
// 0 when the tag is missing or not of that form.
double taggedDuration(const AVStream& stream) {
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    if (!tag || std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) != 3) return 0;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// The containers read: each holds its streams in the one file. Demuxers that
// play other files (playlists, lists of files, image sequences by a name's
// pattern, streaming manifests) are not among them, nor is any that reads a
// device. The sound containers are here so that a sound file is told apart
// from a file that is no media at all.
constexpr const char* kContainers =
    "mov,matroska,avi,asf,flv,live_flv,mpeg,mpegts,mpegvideo,m4v,h264,hevc,h261,h263,vc1,ogg,"
    "nut,mxf,dv,gif,apng,yuv4mpegpipe,ivf,obu,rm,wtv,mjpeg,mpjpeg,smjpeg,flic,bink,smk,nsv,"
    "jpeg_pipe,png_pipe,bmp_pipe,webp_pipe,"
    "wav,w64,mp3,flac,aac,ac3,aiff,au,caf,wv,ape";

// The containers that name other files to play, refused with a message that says so.
constexpr const char* kPlaylists = "concat,hls,dash,imf,image2,webm_dash_manifest";

// The bytes libavformat reads through at a time.
constexpr int kReadBlock = 32 * 1024;

} // namespace

struct VideoDecoder::State {
    // First, so it outlives the contexts whose `opaque` it is.
    libav::LoggedErrors logged;
    std::string path;
    Options options;
    VideoInfo info;

    // The file, opened once and checked on its descriptor, read through
    // callbacks of our own: libavformat never opens a name itself.
    std::optional<files::InputFile> file;
    std::int64_t position = 0;
    libav::Io io; // before `input`, which reads through it until closed
    libav::Input input;
    libav::Codec codec;
    libav::Packet packet;
    libav::Frame frame; // the frame decoded last
    int stream = -1;
    AVRational timeBase{0, 1};
    std::int64_t startPts = AV_NOPTS_VALUE; // the timestamp of 0 s
    double streamDuration = 0; // seconds the container says the video stream lasts; 0 if unknown

    bool pending = false;            // `frame` holds a decoded frame not yet handed out
    bool draining = false;           // no more packets: the decoder gives what it holds
    bool damagePending = false;      // the packets ended in damage: once drained, Damaged
    Result finished = Result::Frame; // End or Damaged once the file gave all it will
    std::string damage;
    bool tooLarge = false;  // the damage is a frame beyond the picture cap
    bool stopped = false;   // the End answered was a stop
    bool noMemory = false;  // the libraries ran out of memory for a frame
    std::int64_t index = 0; // the index of the next frame handed out
    double lastTime = -1;
    // Where the video packet read last ends in the file; -1 when unknown.
    std::int64_t packetEnd = -1;

    // The timestamp of every frame handed out or skipped so far, by index, for
    // seeks back (8 bytes a frame: an hour at 30 frames a second is under a
    // megabyte). Usable only while each is larger than the one before.
    std::vector<std::int64_t> seenPts;
    bool seenPtsUsable = true;

    // The conversion to the working image's layout, remade when the frames'
    // size or format changes.
    libav::Scaler scaler;
    int scalerSpace = -1;
    int scalerFullRange = -1;
    // libswscale converts into these rows of a width it cannot convert
    // straight into the working image (libav::convertsInPlace), and they are
    // copied into the image.
    libav::ScratchRows converted;

    bool stopRequested() const { return options.stop && options.stop(); }
    static int readPacket(void* opaque, std::uint8_t* into, int size);
    static std::int64_t seekPacket(void* opaque, std::int64_t offset, int whence);
    static int interrupt(void* opaque);
    static int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
    AVFormatContext* openInput(bool ignoreIndex, int& result);
    void open();
    Result decodeFrame();
    void feed();
    void startDraining();
    bool truncated() const;
    bool endsEarly() const;
    Result fail(std::string message = {});
    std::string noMemoryMessage() const;
    std::int64_t ptsOf(const AVFrame& decoded) const;
    double timeOf(std::int64_t pts);
    void remember(std::int64_t pts);
    bool convert(const AVFrame& decoded, TBitmap& image);
    void reset();
    bool seekToStart();
    bool seekBack(std::int64_t target);
};

int VideoDecoder::State::readPacket(void* opaque, std::uint8_t* into, int size) {
    State& state = *static_cast<State*>(opaque);
    if (state.stopRequested()) return AVERROR_EXIT;
    try {
        const std::size_t got = state.file->readAt(state.position, into, std::size_t(size));
        if (got == 0) return AVERROR_EOF;
        state.position += std::int64_t(got);
        return int(got);
    } catch (const Exception&) {
        return AVERROR(EIO);
    }
}

std::int64_t VideoDecoder::State::seekPacket(void* opaque, std::int64_t offset, int whence) {
    State& state = *static_cast<State*>(opaque);
    std::int64_t size = state.file->size();
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t to;
    switch (whence) {
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = state.position + offset;
        break;
    case SEEK_END:
        to = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    state.position = to;
    return to;
}

int VideoDecoder::State::interrupt(void* opaque) {
    return static_cast<const State*>(opaque)->stopRequested() ? 1 : 0;
}

// A container that asks for another file (a reference to outside media, a
// playlist's entry) gets none: only the file named is read.
int VideoDecoder::State::refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int,
                                          AVDictionary**) {
    return AVERROR(EPERM);
}

// The file's container, opened through `io`; nullptr with the libraries'
// error in `result` when it cannot be. A second try ignores the file's
// index: an MP4 file written in fragments and cut short in the middle of one
// is otherwise refused whole, as its fragments are all read in advance; this
// way it plays up to the cut.
AVFormatContext* VideoDecoder::State::openInput(bool ignoreIndex, int& result) {
    input.reset();
    io.reset();
    position = 0;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBlock));
    if (!buffer) throw std::bad_alloc();
    io.reset(avio_alloc_context(buffer, kReadBlock, 0, this, readPacket, nullptr, seekPacket));
    if (!io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) throw std::bad_alloc();
    context->pb = io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = {interrupt, this};
    context->io_open = refuseNestedOpen;
    context->opaque = &logged;

    // The container is found by its bytes (and the name's extension) first,
    // so that one that would play other files is named in the refusal.
    const AVInputFormat* format = nullptr;
    result = av_probe_input_buffer2(io.get(), &format, path.c_str(), nullptr, 0, 0);
    if (result < 0 || !format) {
        avformat_free_context(context);
        if (result >= 0) result = AVERROR_INVALIDDATA;
        return nullptr;
    }
    if (av_match_list(format->name, kContainers, ',') <= 0) {
        avformat_free_context(context);
        if (av_match_list(format->name, kPlaylists, ',') > 0)
            throw EInvalidGraphic(
                formatMessage(videoMessages::kPlaysOtherFiles,
                              {path, format->long_name ? format->long_name : format->name}));
        throw EInvalidGraphic(formatMessage(videoMessages::kNotAVideo, {path}));
    }
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "protocol_whitelist", "file", 0);
    av_dict_set(&settings, "format_whitelist", kContainers, 0);
    if (ignoreIndex) av_dict_set(&settings, "fflags", "+ignidx", 0);
    // "file:" keeps a colon in the name from being read as a protocol by a
    // container that derives names from it.
    result = avformat_open_input(&context, ("file:" + path).c_str(), format, &settings);
    av_dict_free(&settings);
    return result < 0 ? nullptr : context; // freed by the libraries on failure
}

void VideoDecoder::State::open() {
    libav::silenceDiagnostics();
    reset();
    input.reset();
    io.reset();
    codec.reset();
    scaler.reset();
    stopped = false;

    // Only a regular file, checked on the opened file: a pipe or a device
    // could block the reader forever or feed it without end.
    file.reset();
    const QString name = files::decodeName(QByteArray::fromStdString(path));
    try {
        file.emplace(name);
    } catch (const EFOpenError& error) {
        // A folder keeps the plain message; a pipe or device is named as such.
        struct stat status {};
        if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            throw EFOpenError(formatMessage(messages::kCannotOpenFile, {path}));
        throw;
    }

    int result = 0;
    AVFormatContext* opened = nullptr;
    for (const bool ignoreIndex : {false, true}) {
        opened = openInput(ignoreIndex, result);
        if (opened || stopRequested()) break;
    }
    if (!opened) {
        if (stopRequested()) throw EReadError(formatMessage(videoMessages::kInterrupted, {path}));
        throw EInvalidGraphic(formatMessage(videoMessages::kNotAVideo, {path}));
    }
    input.reset(opened);
    // A file whose streams cannot all be analysed may still play: go on.
    avformat_find_stream_info(input.get(), nullptr);
    if (stopRequested()) throw EReadError(formatMessage(videoMessages::kInterrupted, {path}));

    // The best video stream that is a video: a cover picture in a sound file
    // is one still, not a film.
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0 && (input->streams[stream]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        stream = -1;
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* candidate = input->streams[i];
            if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                stream = int(i);
                break;
            }
        }
    }
    if (stream < 0) throw EInvalidGraphic(formatMessage(videoMessages::kNoVideoStream, {path}));
    AVStream* video = input->streams[stream];
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;

    const AVCodecParameters& parameters = *video->codecpar;
    decoder = avcodec_find_decoder(parameters.codec_id);
    if (!decoder)
        throw EInvalidGraphic(formatMessage(videoMessages::kNoDecoder,
                                            {path, avcodec_get_name(parameters.codec_id)}));
    // The size the file claims is refused before anything of that size exists.
    if (!limits::fits(parameters.width, parameters.height))
        throw EInvalidGraphic(limits::tooLargeMessage(parameters.width, parameters.height));

    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), &parameters) < 0)
        throw EInvalidGraphic(formatMessage(videoMessages::kNoDecoder, {path, decoder->name}));
    constexpr std::int64_t kOneThreadPixels = 1920 * 1088;
    codec->thread_count = options.threads >= 0 ? options.threads
                          : std::int64_t(parameters.width) * parameters.height > kOneThreadPixels
                              ? 0
                              : 1;
    // Damage is reported rather than hidden: a decoder that finds its data
    // broken says so instead of guessing the picture.
    codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
    codec->pkt_timebase = video->time_base;
    codec->opaque = &logged;
    // A frame that grows past the cap mid-file is refused by the decoder itself.
    codec->max_pixels = std::int64_t(limits::kMaxPixels);
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        throw EInvalidGraphic(formatMessage(videoMessages::kNoDecoder, {path, decoder->name}));
    packet.reset(av_packet_alloc());
    frame.reset(av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();

    timeBase = video->time_base;
    startPts = video->start_time;
    streamDuration = video->duration != AV_NOPTS_VALUE && video->duration > 0
                         ? double(video->duration) * toDouble(timeBase)
                         : taggedDuration(*video);

    info = VideoInfo{};
    info.codec = decoder->name;
    info.codecTitle = decoder->long_name ? decoder->long_name : decoder->name;
    info.container = input->iformat->long_name ? input->iformat->long_name : input->iformat->name;
    info.frameRate = toDouble(video->avg_frame_rate);
    if (info.frameRate <= 0) info.frameRate = toDouble(video->r_frame_rate);
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
        info.duration = double(video->duration) * toDouble(timeBase);
    else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        info.duration = double(input->duration) / AV_TIME_BASE;
    info.frameCount = std::max<std::int64_t>(video->nb_frames, 0);

    // The first frame: a file without one is no video to play. What the
    // libraries logged while they looked the file over is not held against
    // it: they try every stream and guess at what they skip.
    logged.clear();
    if (decodeFrame() != Result::Frame) {
        if (stopped) throw EReadError(formatMessage(videoMessages::kInterrupted, {path}));
        if (tooLarge) throw EInvalidGraphic(damage);
        if (noMemory) throw EReadError(damage);
        throw EInvalidGraphic(formatMessage(videoMessages::kNoFrames, {path}));
    }
    pending = true;
    info.width = frame->width;
    info.height = frame->height;
}

void VideoDecoder::State::reset() {
    if (codec) avcodec_flush_buffers(codec.get());
    if (frame) av_frame_unref(frame.get());
    pending = false;
    draining = false;
    damagePending = false;
    finished = Result::Frame;
    damage.clear();
    tooLarge = false;
    stopped = false;
    noMemory = false;
    packetEnd = -1;
    logged.clear();
}

VideoDecoder::Result VideoDecoder::State::fail(std::string message) {
    finished = Result::Damaged;
    if (message.empty())
        message = noMemory ? noMemoryMessage()
                           : formatMessage(videoMessages::kDamaged, {path, std::to_string(index)});
    damage = std::move(message);
    return finished;
}

// The frames' size as the decoder knows it (the file's claim before the
// first frame).
std::string VideoDecoder::State::noMemoryMessage() const {
    const int width = codec ? codec->width : 0;
    const int height = codec ? codec->height : 0;
    return formatMessage(videoMessages::kReadingStopped,
                         {path, formatMessage(videoMessages::kFrameMemory,
                                              {std::to_string(width), std::to_string(height)})});
}

VideoDecoder::Result VideoDecoder::State::decodeFrame() {
    if (finished != Result::Frame) return finished;
    for (;;) {
        const int result = avcodec_receive_frame(codec.get(), frame.get());
        if (result >= 0) {
            // A frame the decoder had to patch up shows what it guessed, not
            // what was filmed: the damage starts here. Some decoders say so
            // only in their log.
            if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT) ||
                logged.decoder) {
                av_frame_unref(frame.get());
                return fail();
            }
            if (!limits::fits(frame->width, frame->height)) {
                const std::string message = limits::tooLargeMessage(frame->width, frame->height);
                av_frame_unref(frame.get());
                tooLarge = true;
                return fail(message);
            }
            if (frame->width <= 0 || frame->height <= 0) {
                av_frame_unref(frame.get());
                return fail();
            }
            return Result::Frame;
        }
        if (result == AVERROR_EOF) {
            if (stopped) {
                finished = Result::End;
                return finished;
            }
            if (damagePending || logged.decoder || endsEarly()) return fail();
            finished = Result::End;
            return finished;
        }
        // A decoder that wants more after it was told the packets ended
        // has nothing more to give either.
        if (result == AVERROR(ENOMEM)) noMemory = true;
        if (result != AVERROR(EAGAIN) || draining) return fail();
        feed();
        if (stopped) {
            finished = Result::End;
            return finished;
        }
    }
}

// Sends the next packet of the video stream to the decoder, or starts
// draining it at the end of the packets or at damage.
void VideoDecoder::State::feed() {
    for (;;) {
        // Asked here too: a small file is read through at once, and then
        // no read asks it any more.
        const int result =
            stopRequested() ? AVERROR_EXIT : av_read_frame(input.get(), packet.get());
        if (result < 0 && (result == AVERROR_EXIT || stopRequested())) {
            stopped = true;
            return;
        }
        if (result < 0) {
            if (result != AVERROR_EOF || truncated() || (input->pb && input->pb->error) ||
                logged.demuxer || containerEnds::cut(input->iformat->name, *file, packetEnd, true))
                damagePending = true;
            startDraining();
            return;
        }
        if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            continue;
        }
        packetEnd = packet->pos >= 0 ? packet->pos + packet->size : -1;
        // A packet cut short by the end of the file, or one the container
        // marks as broken; or the demuxer found broken bytes on its way to
        // it (and skipped what it could not read, so frames are missing).
        // It is not decoded: its picture would be partly guessed.
        if ((packet->flags & AV_PKT_FLAG_CORRUPT) || logged.demuxer ||
            containerEnds::cut(input->iformat->name, *file, packetEnd, false)) {
            av_packet_unref(packet.get());
            damagePending = true;
            startDraining();
            return;
        }
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent == AVERROR(ENOMEM)) noMemory = true;
        if (sent < 0) {
            damagePending = true;
            startDraining();
        }
        return;
    }
}

void VideoDecoder::State::startDraining() {
    draining = true;
    avcodec_send_packet(codec.get(), nullptr);
}

// A file cut short: its index places frames beyond its end. Containers with
// the index in front (MP4 written for streaming, AVI) end their packets
// quietly there, as if the film were over.
bool VideoDecoder::State::truncated() const {
    AVStream* video = input->streams[stream];
    const int entries = avformat_index_get_entries_count(video);
    if (entries <= 0 || !input->pb) return false;
    const AVIndexEntry* last = avformat_index_get_entry(video, entries - 1);
    const std::int64_t size = avio_size(input->pb);
    return last && size > 0 && last->pos + last->size > size;
}

// A file cut short whose container said beforehand how long the video
// lasts (Matroska): its last frame ends well before that. Two frames or a
// tenth of a second of slack allow for containers that round.
bool VideoDecoder::State::endsEarly() const {
    if (streamDuration <= 0 || lastTime < 0) return false;
    const double frameLength = 1 / (info.frameRate > 0 ? info.frameRate : kFallbackRate);
    return lastTime + frameLength < streamDuration - std::max(2 * frameLength, 0.1);
}

std::int64_t VideoDecoder::State::ptsOf(const AVFrame& decoded) const {
    return decoded.best_effort_timestamp != AV_NOPTS_VALUE ? decoded.best_effort_timestamp
                                                           : decoded.pts;
}

double VideoDecoder::State::timeOf(std::int64_t pts) {
    double time;
    if (pts == AV_NOPTS_VALUE) {
        const double rate = info.frameRate > 0 ? info.frameRate : kFallbackRate;
        time = lastTime < 0 ? 0 : lastTime + 1 / rate;
    } else {
        if (startPts == AV_NOPTS_VALUE) startPts = pts;
        time = double(pts - startPts) * toDouble(timeBase);
    }
    lastTime = time;
    return time;
}

void VideoDecoder::State::remember(std::int64_t pts) {
    if (index != std::int64_t(seenPts.size())) return; // seen before
    if (pts == AV_NOPTS_VALUE || (!seenPts.empty() && pts <= seenPts.back())) seenPtsUsable = false;
    seenPts.push_back(pts);
}

bool VideoDecoder::State::convert(const AVFrame& decoded, TBitmap& image) {
    const int width = decoded.width;
    const int height = decoded.height;
    SwsContext* before = scaler.get();
    SwsContext* context = sws_getCachedContext(
        scaler.release(), width, height, withoutJ(AVPixelFormat(decoded.format)), width, height,
        AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    scaler.reset(context);
    if (!context) return false;
    const int space = swsColourSpace(decoded.colorspace);
    const int full = fullRange(decoded) ? 1 : 0;
    if (context != before || space != scalerSpace || full != scalerFullRange) {
        sws_setColorspaceDetails(context, sws_getCoefficients(space), full,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        scalerSpace = space;
        scalerFullRange = full;
    }
    if (image.width() != width || image.height() != height) image = TBitmap(width, height);
    const int rowBytes = int(image.stride());
    const bool inPlace = libav::convertsInPlace(width);
    if (!inPlace && !converted.fit(rowBytes, height)) throw std::bad_alloc();
    std::uint8_t* planes[4] = {inPlace ? image.bits() : converted.data(), nullptr, nullptr,
                               nullptr};
    int strides[4] = {inPlace ? rowBytes : converted.stride(), 0, 0, 0};
    if (sws_scale(context, decoded.data, decoded.linesize, 0, height, planes, strides) != height)
        return false;
    if (!inPlace)
        av_image_copy_plane(image.bits(), rowBytes, converted.data(), converted.stride(), rowBytes,
                            height);
    return true;
}

bool VideoDecoder::State::seekToStart() {
    reset();
    const std::int64_t start = startPts != AV_NOPTS_VALUE ? startPts : 0;
    if (avformat_seek_file(input.get(), stream, INT64_MIN, start, start, 0) < 0) return false;
    // Some files cannot seek exactly: the first frame must be the one seen first.
    if (decodeFrame() != Result::Frame) return false;
    pending = true;
    return seenPts.empty() || ptsOf(*frame) == seenPts.front();
}

// Seeks to the key frame before the frame with the timestamp, and decodes up
// to that frame; false when the file does not land on a frame seen before.
bool VideoDecoder::State::seekBack(std::int64_t target) {
    reset();
    if (av_seek_frame(input.get(), stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    if (decodeFrame() != Result::Frame) return false;
    const auto found = std::lower_bound(seenPts.begin(), seenPts.end(), ptsOf(*frame));
    if (found == seenPts.end() || *found != ptsOf(*frame) || *found > target) return false;
    index = found - seenPts.begin();
    while (ptsOf(*frame) < target) {
        ++index;
        if (decodeFrame() != Result::Frame || ptsOf(*frame) != seenPts[std::size_t(index)])
            return false;
    }
    pending = true;
    lastTime =
        index > 0 ? double(seenPts[std::size_t(index - 1)] - startPts) * toDouble(timeBase) : -1;
    return true;
}

VideoDecoder::VideoDecoder(const std::string& path) : VideoDecoder(path, Options{}) {}

VideoDecoder::VideoDecoder(const std::string& path, Options options)
    : m(std::make_unique<State>()) {
    m->path = path;
    m->options = options;
    try {
        m->open();
    } catch (const std::bad_alloc&) {
        throw EReadError(m->noMemoryMessage());
    }
}

VideoDecoder::~VideoDecoder() = default;

const std::string& VideoDecoder::path() const {
    return m->path;
}

const VideoInfo& VideoDecoder::info() const {
    return m->info;
}

std::int64_t VideoDecoder::nextIndex() const {
    return m->index;
}

const std::string& VideoDecoder::damage() const {
    return m->damage;
}

bool VideoDecoder::stopped() const {
    return m->stopped;
}

VideoDecoder::Result VideoDecoder::next(VideoFrame& out) {
    if (!m->pending) {
        const Result result = m->decodeFrame();
        if (result != Result::Frame) return result;
    }
    m->pending = false;
    const AVFrame& decoded = *m->frame;
    bool converted = false;
    try {
        converted = m->convert(decoded, out.image);
    } catch (const std::bad_alloc&) {
        av_frame_unref(m->frame.get());
        m->noMemory = true;
        return m->fail();
    }
    if (!converted) {
        av_frame_unref(m->frame.get());
        return m->fail(formatMessage(videoMessages::kCannotConvert,
                                     {m->path, libav::pixelFormatName(decoded.format)}));
    }
    const std::int64_t pts = m->ptsOf(decoded);
    m->remember(pts);
    out.index = m->index++;
    out.time = m->timeOf(pts);
    av_frame_unref(m->frame.get());
    return Result::Frame;
}

VideoDecoder::Result VideoDecoder::skip() {
    if (!m->pending) {
        const Result result = m->decodeFrame();
        if (result != Result::Frame) return result;
    }
    m->pending = false;
    const std::int64_t pts = m->ptsOf(*m->frame);
    m->remember(pts);
    m->timeOf(pts);
    ++m->index;
    av_frame_unref(m->frame.get());
    return Result::Frame;
}

void VideoDecoder::rewind() {
    m->index = 0;
    m->lastTime = -1;
    if (m->seekToStart()) return;
    // The file cannot seek (or not exactly): it is opened afresh.
    try {
        m->open();
    } catch (const Exception& error) {
        m->fail(error.message()); // the file changed or went away meanwhile
    } catch (const std::bad_alloc&) {
        m->noMemory = true;
        m->fail();
    }
    m->index = 0;
}

void VideoDecoder::seek(std::int64_t target, const std::atomic<bool>* cancel) {
    if (target <= 0) {
        rewind();
        return;
    }
    if (target < m->index) {
        const bool seen = m->seenPtsUsable && target < std::int64_t(m->seenPts.size());
        if (!(seen && m->seekBack(m->seenPts[std::size_t(target)]))) rewind();
    }
    while (m->index < target && !(cancel && *cancel) && skip() == Result::Frame) {
    }
}
